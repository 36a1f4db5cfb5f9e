#include "pdf/image/image_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "pdf/core/text_string.h"
#include "pdf/image/image_decoder.h"

bool SaveToFile(std::string_view fileBytes, std::string_view fileName, std::string* error) {
  auto fail = [&](int code) {
    if (error != nullptr) *error = std::strerror(code);
    return false;
  };
  std::string path;
  try {
    path = NameToFileName(fileName);
  } catch (const std::exception&) {
    return fail(ENOMEM);
  }
  if (path.empty()) return fail(ENOENT);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  int failure = 0;
  const char* next = fileBytes.data();
  std::size_t left = fileBytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    // write never returns 0 for a non-empty regular-file request; treat it as a failure
    // rather than spin.
    if (written == 0) {
      failure = EIO;
      break;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure == 0 || fail(failure);
}

std::unique_ptr<TPDFImageDecoder> PrepareImage(const TPDFImage& image) {
  auto decoder = std::make_unique<TPDFImageDecoder>();
  decoder->ExtractionMode = true;
  decoder->Prepare(image.Stream);
  return decoder;
}

bool SaveDecodedImage(TPDFImageDecoder& image, std::string_view fileName, std::string* error) {
  image.Decode();
  return SaveToFile(image.FileView(), fileName, error);
}

bool SaveToFile(const TPDFImage& image, std::string_view fileName) {
  try {
    return SaveDecodedImage(*PrepareImage(image), fileName);
  } catch (...) {
    return false;
  }
}

std::string ImageFileBytes(const TPDFImage& image) {
  std::unique_ptr<TPDFImageDecoder> decoder = PrepareImage(image);
  decoder->Decode();
  return std::string(decoder->FileView());
}

#include "pdf/image/image_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>

#include "pdf/core/text_string.h"
#include "pdf/image/image_decoder.h"

namespace {

// Names of partial files told apart within the process; the process id tells processes.
std::atomic<std::uint64_t> partialCounter{0};

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write never returns 0 for a non-empty regular-file request; treat it as a failure
    // rather than spin.
    if (written == 0) return EIO;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

bool WriteFileAtomically(std::string_view fileName, const std::function<int(int fd)>& write,
                         std::string* error, std::uint64_t* size) {
  auto fail = [&](int code) {
    if (error != nullptr) *error = std::strerror(code);
    return false;
  };
  std::string path;
  std::string partial;
  try {
    path = NameToFileName(fileName);
    // Beside the file, so that the rename stays within one file system; hidden, and named
    // after it, so that a leftover says what it was.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    partial = path.substr(0, nameStart) + "." + path.substr(nameStart) + "." +
              std::to_string(::getpid()) + "-" + std::to_string(partialCounter++) + ".part";
  } catch (const std::exception&) {
    return fail(ENOMEM);
  }
  if (path.empty() || path.back() == '/') return fail(ENOENT);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  int failure = 0;
  try {
    failure = write(fd);
  } catch (const std::bad_alloc&) {
    failure = ENOMEM;
  }
  struct stat st {};
  if (failure == 0 && size != nullptr) *size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // Only a complete file takes the name: a failure leaves neither a cut-short image nor the
  // partial file.
  if (failure == 0 && ::rename(partial.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(partial.c_str());
    return fail(failure);
  }
  return true;
}

bool SaveToFile(std::string_view fileBytes, std::string_view fileName, std::string* error) {
  return WriteFileAtomically(fileName, [&](int fd) { return WriteAll(fd, fileBytes); }, error);
}

std::unique_ptr<TPDFImageDecoder> PrepareImage(const TPDFImage& image, bool withMask) {
  auto decoder = std::make_unique<TPDFImageDecoder>();
  decoder->ExtractionMode = true;
  decoder->Prepare(image.Stream);
  if (withMask) decoder->PrepareMask(image.Stream);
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

#include "pdf/image/image_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "pdf/core/text_string.h"

bool SaveToFile(std::string_view fileBytes, std::string_view fileName) {
  std::string path;
  try {
    path = NameToFileName(fileName);
  } catch (const std::exception&) {
    return false;
  }
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const char* next = fileBytes.data();
  std::size_t left = fileBytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write never returns 0 for a non-empty regular-file request; treat it as a failure
    // rather than spin.
    if (written == 0) {
      ok = false;
      break;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

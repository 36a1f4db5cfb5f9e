#include "pdf/core/file_data.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Closes the descriptor on every path.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Reads what the descriptor gives until its end; false on a read error (errno tells why).
bool ReadAll(int fd, std::string& out) {
  constexpr std::size_t kPiece = 1 << 16;
  std::size_t size = 0;
  for (;;) {
    if (out.size() - size < kPiece) out.resize(size + kPiece);
    const ssize_t got = ::read(fd, out.data() + size, kPiece);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  out.resize(size);
  return true;
}

}  // namespace

std::shared_ptr<const TFileData> TFileData::Open(const std::string& path, std::string* error) {
  auto fail = [&](int code) -> std::shared_ptr<const TFileData> {
    if (error != nullptr) *error = std::strerror(code);
    return nullptr;
  };
  TDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(file.Fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);

  std::shared_ptr<TFileData> data(new (std::nothrow) TFileData());
  if (!data) return fail(ENOMEM);
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Fd, 0);
    if (map != MAP_FAILED) {
      data->map_ = map;
      data->mapSize_ = size;
      data->view_ = std::string_view(static_cast<const char*>(map), size);
      return data;
    }
  }
  try {
    if (!ReadAll(file.Fd, data->owned_)) return fail(errno);
  } catch (const std::bad_alloc&) {
    return fail(ENOMEM);
  } catch (const std::length_error&) {
    return fail(EFBIG);
  }
  data->view_ = data->owned_;
  return data;
}

std::shared_ptr<const TFileData> TFileData::FromBytes(std::string bytes) {
  std::shared_ptr<TFileData> data(new TFileData());
  data->owned_ = std::move(bytes);
  data->view_ = data->owned_;
  return data;
}

TFileData::~TFileData() {
  if (map_ != nullptr) ::munmap(map_, mapSize_);
}

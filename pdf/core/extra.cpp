#include "pdf/core/extra.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <random>
#include <system_error>

// ---------------------------------------------------------------------------------------
// TVantrelPDFStringList

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

int TVantrelPDFStringList::Compare(std::string_view a, std::string_view b) const {
  if (caseSensitive_) return a.compare(b);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TVantrelPDFStringList::Grow() {
  // Small steps while small, a quarter more once past 64 items.
  const int delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
  SetCapacity(capacity_ + delta);
}

void TVantrelPDFStringList::SetCapacity(int capacity) {
  capacity_ = std::max(capacity, Count());
  items_.reserve(static_cast<std::size_t>(capacity_));
}

int TVantrelPDFStringList::AddObject(std::string_view text, void* object) {
  const int index = Count();
  Insert(index, text, object);
  return index;
}

void TVantrelPDFStringList::Insert(int index, std::string_view text, void* object) {
  if (Count() == capacity_) Grow();
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, TVantrelPDFStringItem{std::string(text), object});
}

const std::string& TVantrelPDFStringList::Strings(int index) const {
  if (index < 0) throw std::out_of_range("string list index");
  return items_.at(static_cast<std::size_t>(index)).Text;
}

void* TVantrelPDFStringList::Objects(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].Object
                                       : nullptr;
}

void TVantrelPDFStringList::PutObject(int index, void* object) {
  if (index >= 0 && index < Count()) items_[static_cast<std::size_t>(index)].Object = object;
}

void TVantrelPDFStringList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
}

int TVantrelPDFStringList::IndexOf(std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    if (Compare(items_[static_cast<std::size_t>(i)].Text, text) == 0) return i;
  }
  return -1;
}

int TVantrelPDFStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string_view text = items_[static_cast<std::size_t>(i)].Text;
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos && Compare(text.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::string TVantrelPDFStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& text = items_[static_cast<std::size_t>(i)].Text;
  return text.substr(text.find('=') + 1);
}

void TVantrelPDFStringList::SetText(std::string_view text) {
  Clear();
  if (text.empty()) {
    Add("");
    return;
  }
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\0' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    Add(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = ++i;
  }
  if (start < text.size()) Add(text.substr(start));
}

void TVantrelPDFStringList::Sort() {
  std::sort(items_.begin(), items_.end(),
            [this](const TVantrelPDFStringItem& a, const TVantrelPDFStringItem& b) {
              return Compare(a.Text, b.Text) < 0;
            });
}

// ---------------------------------------------------------------------------------------
// Number lists

int TVantrelPDFIntegerList::Add(std::int32_t value) {
  values_.push_back(value);
  return Count() - 1;
}

int TVantrelPDFIntegerList::IndexOf(std::int32_t value) const {
  const auto it = std::find(values_.begin(), values_.end(), value);
  return it == values_.end() ? -1 : static_cast<int>(it - values_.begin());
}

void TVantrelPDFIntegerList::Sort() { std::sort(values_.begin(), values_.end()); }

void TSortedNumberList::Sort() { std::sort(values_.begin(), values_.end()); }

std::int64_t TSortedNumberList::NextAbove(std::int64_t n) const {
  if (values_.empty()) return 0;
  const auto it = std::upper_bound(values_.begin(), values_.end(), n);
  return it == values_.end() ? values_.back() : *it;
}

bool TVPLSortedUniqueIntegerList::FirstVisit(std::uint32_t n) {
  const std::size_t page = n >> kPageBits;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) pages_[page] = std::make_unique<TPage>();
  auto slot = (*pages_[page])[n & ((1u << kPageBits) - 1)];
  if (slot) return false;
  slot = true;
  return true;
}

// ---------------------------------------------------------------------------------------
// Files

namespace {

// Room for the file buffer of a wide-name stream; whole-file reads bypass it.
constexpr std::size_t kFileBufferSize = 65536;
// InsertIntoStream moves the tail in pieces of this size.
constexpr std::int64_t kInsertChunk = 65536;

int OpenFlags(std::uint32_t mode, int& lockOperation, std::ios::openmode& ioMode) {
  if (mode == kFileCreate) {
    lockOperation = LOCK_EX;
    ioMode = std::ios::in | std::ios::out;
    return O_RDWR | O_CREAT | O_TRUNC;
  }
  const std::uint32_t access = mode & 3;
  const std::uint32_t share = mode >> 4 & 0xF;
  if (access == 3 || share > 4) return -1;
  lockOperation = share == 4 ? 0 : share == 2 ? LOCK_SH : LOCK_EX;
  switch (access) {
    case 0:
      ioMode = std::ios::in;
      return O_RDONLY;
    case 1:
      ioMode = std::ios::out;
      return O_WRONLY;
    default:
      ioMode = std::ios::in | std::ios::out;
      return O_RDWR;
  }
}

}  // namespace

TVantrelPDFWideFileStream::TVantrelPDFWideFileStream(const std::string& fileName,
                                                     std::uint32_t mode)
    : std::iostream(nullptr) {
  int lockOperation = 0;
  std::ios::openmode ioMode{};
  const int flags = OpenFlags(mode, lockOperation, ioMode);
  if (flags < 0) throw EFCreateError();
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) throw EFCreateError();
  struct stat info {};
  bool ok = ::fstat(fd_, &info) == 0 && !S_ISDIR(info.st_mode);
  // Only a lock held by someone else refuses the open; file systems without locks allow it.
  if (ok && lockOperation != 0 && ::flock(fd_, lockOperation | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    ok = false;
  }
  if (!ok) {
    ::close(fd_);
    fd_ = -1;
    throw EFCreateError();
  }
  // The buffer owns the descriptor from here on and closes it.
  try {
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd_, ioMode, kFileBufferSize);
  } catch (...) {
    ::close(fd_);
    throw;
  }
  rdbuf(buffer_.get());
}

TVantrelPDFWideFileStream::~TVantrelPDFWideFileStream() = default;

std::size_t TVantrelPDFWideFileStream::Read(void* buffer, std::size_t count) {
  const std::streamsize n =
      buffer_->sgetn(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t TVantrelPDFWideFileStream::Write(const void* buffer, std::size_t count) {
  const std::streamsize n =
      buffer_->sputn(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::int64_t TVantrelPDFWideFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::ios::seekdir dir = origin == TSeekOrigin::Beginning ? std::ios::beg
                                : origin == TSeekOrigin::Current ? std::ios::cur
                                                                 : std::ios::end;
  const std::streampos pos = buffer_->pubseekoff(offset, dir, std::ios::in | std::ios::out);
  return static_cast<std::int64_t>(std::streamoff(pos));
}

std::int64_t TVantrelPDFWideFileStream::Size() {
  buffer_->pubsync();
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

void TVantrelPDFWideFileStream::SetSize(std::int64_t size) {
  buffer_->pubsync();
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw std::system_error(size < 0 ? EINVAL : errno, std::generic_category(), "SetSize");
  }
  Seek(size, TSeekOrigin::Beginning);
}

bool FileExistsWide(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileWide(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string ExtractFileNameWide(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePathWide(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool CanOpenFileWide(const std::string& name, std::uint32_t mode) {
  try {
    TVantrelPDFWideFileStream stream(name, mode);
    return true;
  } catch (const EFCreateError&) {
    return false;
  }
}

bool InsertIntoStream(std::iostream& stream, std::string_view bytes, std::int64_t position) {
  std::streambuf* buf = stream.rdbuf();
  if (buf == nullptr) return false;
  constexpr auto kBoth = std::ios::in | std::ios::out;
  auto seek = [&](std::int64_t to) {
    return std::streamoff(buf->pubseekpos(to, kBoth)) == to;
  };
  // A relative seek cannot name both positions at once; take the read position, or the
  // write position of a write-only stream.
  std::int64_t old = std::streamoff(buf->pubseekoff(0, std::ios::cur, std::ios::in));
  if (old < 0) old = std::streamoff(buf->pubseekoff(0, std::ios::cur, std::ios::out));
  const std::int64_t end = std::streamoff(buf->pubseekoff(0, std::ios::end, kBoth));
  if (old < 0 || end < 0 || position < 0 || position > end) return false;
  const auto n = static_cast<std::int64_t>(bytes.size());
  if (n > 0) {
    // Grow first, so every later seek stays inside the stream (string streams cannot seek
    // past their end).
    const std::string filler(static_cast<std::size_t>(std::min(n, kInsertChunk)), '\0');
    for (std::int64_t left = n; left > 0;) {
      const std::int64_t piece = std::min(left, kInsertChunk);
      if (buf->sputn(filler.data(), piece) != piece) return false;
      left -= piece;
    }
    std::string chunk(static_cast<std::size_t>(std::min(end - position, kInsertChunk)), '\0');
    for (std::int64_t remaining = end - position; remaining > 0;) {
      const std::int64_t piece = std::min(remaining, kInsertChunk);
      const std::int64_t from = position + remaining - piece;
      if (!seek(from) || buf->sgetn(chunk.data(), piece) != piece) return false;
      if (!seek(from + n) || buf->sputn(chunk.data(), piece) != piece) return false;
      remaining -= piece;
    }
    if (!seek(position) || buf->sputn(bytes.data(), n) != n) return false;
  }
  return seek(old >= position ? old + n : old);
}

// ---------------------------------------------------------------------------------------
// Numbers, dates, names

std::string PadNumber(std::int64_t n, int width) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  if (n < 0) return std::string(w, '0');
  std::string text = std::to_string(n);
  if (text.size() < w) text.insert(0, w - text.size(), '0');
  return text;
}

std::string FormatPDFDate(const std::tm& local, long utcOffsetSeconds) {
  char text[64];
  int len = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
  const long minutes = utcOffsetSeconds / 60;
  if (minutes == 0) {
    std::snprintf(text + len, sizeof text - len, "Z");
  } else {
    const long magnitude = minutes < 0 ? -minutes : minutes;
    std::snprintf(text + len, sizeof text - len, "%c%02ld'%02ld'", minutes > 0 ? '+' : '-',
                  magnitude / 60, magnitude % 60);
  }
  return text;
}

std::string PDFDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatPDFDate(local, local.tm_gmtoff);
}

std::string UniqueShortName() {
  // Opening the system's random source costs more than decoding a small image: seed one
  // generator per thread and draw from it.
  thread_local std::mt19937 device{std::random_device{}()};
  std::string seed;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = device();
    seed.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  seed += std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, seed.size(), reinterpret_cast<const std::uint8_t*>(seed.data()));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  std::string name;
  for (int i = 0; i < 4; ++i) {
    name.push_back("0123456789abcdef"[digest[i] >> 4]);
    name.push_back("0123456789abcdef"[digest[i] & 15]);
  }
  return name;
}

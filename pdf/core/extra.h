// Small containers and platform helpers used across the PDF library.
//
// File names are UTF-8 paths (the library's "wide" names on Linux); NameToFileName in
// text_string.h turns the byte names that callers pass into them. Containers never own the
// objects attached to their items. Only TVantrelPDFWideFileStream throws (EFCreateError when
// a file cannot be opened or created, std::system_error when the size cannot be set);
// TVantrelPDFStringList::Strings throws std::out_of_range for an index the caller got wrong.
#pragma once

#include <bitset>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------
// String list with attached objects

struct TVantrelPDFStringItem {
  std::string Text;
  void* Object = nullptr;  // not owned
};

// An unsorted list of byte strings, each with an optional non-owning object pointer.
// Comparisons (IndexOf, IndexOfName, Sort) ignore ASCII case unless the list is
// case-sensitive; both orders are byte orders otherwise, so equal-length digit keys sort
// numerically.
class TVantrelPDFStringList {
 public:
  TVantrelPDFStringList() = default;
  virtual ~TVantrelPDFStringList() = default;

  int Add(std::string_view text) { return AddObject(text, nullptr); }
  int AddObject(std::string_view text, void* object);
  // Index clamped to 0..Count.
  void Insert(int index, std::string_view text, void* object);

  const std::string& Strings(int index) const;  // std::out_of_range for a bad index
  void* Objects(int index) const;               // nullptr when out of range
  void PutObject(int index, void* object);      // ignored when out of range

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }
  // Never below Count.
  void SetCapacity(int capacity);
  void Clear();

  int IndexOf(std::string_view text) const;
  // First item "name=value" whose name part equals `name`; -1 if none.
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;

  // Replaces the items by the lines of `text`: lines end at NUL, LF, CR or CR LF; an empty
  // text is one empty line; a final line end adds no empty line.
  void SetText(std::string_view text);
  void Sort();

  bool CaseSensitive() const { return caseSensitive_; }
  bool Sorted() const { return false; }

 protected:
  explicit TVantrelPDFStringList(bool caseSensitive) : caseSensitive_(caseSensitive) {}

 private:
  int Compare(std::string_view a, std::string_view b) const;
  void Grow();

  std::vector<TVantrelPDFStringItem> items_;
  int capacity_ = 0;
  bool caseSensitive_ = false;
};

class TVantrelPDFCaseSensitiveStringList : public TVantrelPDFStringList {
 public:
  TVantrelPDFCaseSensitiveStringList() : TVantrelPDFStringList(true) {}
};

// ---------------------------------------------------------------------------------------
// Number lists

class TVantrelPDFIntegerList {
 public:
  int Add(std::int32_t value);
  std::int32_t Get(int index) const { return values_.at(static_cast<std::size_t>(index)); }
  int IndexOf(std::int32_t value) const;
  void Sort();
  int Count() const { return static_cast<int>(values_.size()); }
  void Clear() { values_.clear(); }

 private:
  std::vector<std::int32_t> values_;
};

// Sorted file offsets: NextAbove finds where the bytes of an object end. Values are 64-bit
// so offsets beyond 2 GiB stay exact.
class TSortedNumberList {
 public:
  void Add(std::int64_t value) { values_.push_back(value); }
  void Sort();
  // After Sort: the smallest value above n; the largest value when none is above; 0 when
  // the list is empty.
  std::int64_t NextAbove(std::int64_t n) const;
  int Count() const { return static_cast<int>(values_.size()); }
  void Clear() { values_.clear(); }

 private:
  std::vector<std::int64_t> values_;
};

// Remembers which 32-bit numbers were seen, in pages of 65536 flags made on first use.
class TVPLSortedUniqueIntegerList {
 public:
  // True the first time a number is given, false every later time.
  bool FirstVisit(std::uint32_t n);
  void Clear() { pages_.clear(); }

 private:
  static constexpr std::uint32_t kPageBits = 16;
  using TPage = std::bitset<std::size_t{1} << kPageBits>;  // set: already visited
  std::vector<std::unique_ptr<TPage>> pages_;
};

// ---------------------------------------------------------------------------------------
// Files

// Raised when a file cannot be opened or created; what() is "Error".
class EFCreateError : public std::runtime_error {
 public:
  EFCreateError() : std::runtime_error("Error") {}
};

// Open modes: kFileCreate creates or truncates for reading and writing, exclusively.
// Otherwise the low two bits choose read (0), write (1) or read/write (2), and bits 4..7 the
// sharing: 0 or 1 exclusive, 2 deny write, 3 deny read, 4 deny none; the file must exist.
// Sharing is an advisory lock (flock) between processes that also lock: exclusive and
// "deny read" take an exclusive lock, "deny write" a shared one.
inline constexpr std::uint32_t kFileCreate = 0xFFFF;
inline constexpr std::uint32_t kFileOpenRead = 0x0000;
inline constexpr std::uint32_t kFileOpenWrite = 0x0001;
inline constexpr std::uint32_t kFileOpenReadWrite = 0x0002;
inline constexpr std::uint32_t kFileShareExclusive = 0x0010;
inline constexpr std::uint32_t kFileShareDenyWrite = 0x0020;
inline constexpr std::uint32_t kFileShareDenyRead = 0x0030;
inline constexpr std::uint32_t kFileShareDenyNone = 0x0040;

enum class TSeekOrigin { Beginning, Current, End };

// A file opened by name, usable as a std::iostream (e.g. for TPDFDocument::LoadFromStream)
// and through the Read/Write/Seek calls below. Closes the file when destroyed.
class TVantrelPDFWideFileStream : public std::iostream {
 public:
  TVantrelPDFWideFileStream(const std::string& fileName, std::uint32_t mode);
  ~TVantrelPDFWideFileStream() override;
  TVantrelPDFWideFileStream(const TVantrelPDFWideFileStream&) = delete;
  TVantrelPDFWideFileStream& operator=(const TVantrelPDFWideFileStream&) = delete;

  // Bytes transferred; 0 on failure.
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);
  // The new position, or -1 when the platform refuses.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
  std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  std::int64_t Size();
  // Cuts or extends the file to `size` bytes and moves the position there.
  void SetSize(std::int64_t size);

  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
  std::unique_ptr<std::streambuf> buffer_;  // over fd_; closes it
};

// An existing entry that is not a directory.
bool FileExistsWide(const std::string& name);
bool DeleteFileWide(const std::string& name);
// The part after the last '/'; the whole text when there is none.
std::string ExtractFileNameWide(std::string_view path);
// The part up to and including the last '/'; empty when there is none.
std::string ExtractFilePathWide(std::string_view path);
// Opens (kFileCreate: creates, emptying an existing file) and closes again; true when that
// worked.
bool CanOpenFileWide(const std::string& name, std::uint32_t mode);

// Inserts `bytes` at `position` of a seekable stream, moving the rest towards the end. The
// stream position afterwards is the old one, moved on by the inserted length when it was at
// or after the insertion point. False when the stream cannot seek, read or write.
bool InsertIntoStream(std::iostream& stream, std::string_view bytes, std::int64_t position);

// ---------------------------------------------------------------------------------------
// Numbers, dates, names

// Decimal text of n left-padded with '0' to width; a negative n gives `width` zeros.
std::string PadNumber(std::int64_t n, int width);

// "D:yyyymmddhhmmss" + "Z" for UTC, else "+hh'mm'" (east) or "-hh'mm'" (west).
std::string FormatPDFDate(const std::tm& local, long utcOffsetSeconds);
// The current local time and zone as a PDF date.
std::string PDFDateNow();

// 8 lower-case hexadecimal digits: the start of the MD5 of 16 random bytes and the time.
std::string UniqueShortName();

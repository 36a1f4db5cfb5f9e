// TFileData: the bytes of one input file, read-only, for as long as anyone holds them.
//
// A regular file is mapped rather than read, so loading a document costs no copy of it and
// only the pages the parser and the decoders touch are ever read from disk. What cannot be
// mapped (an empty file, a pipe, a file system without mappings) is read into memory; bytes
// that are already in memory are adopted as they are. Every view handed out stays valid
// while one shared pointer to the data lives: documents and streams keep views into it.
//
// The mapping is private and read-only. A file truncated by another program while it is
// mapped would fault on the lost pages, as with any mapped reader; files are not expected
// to change while they are being extracted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TFileData {
 public:
  // Maps (or reads) the file at `path`, a UTF-8 path. nullptr when it cannot be opened or
  // read; `error`, when given, receives the system's reason.
  static std::shared_ptr<const TFileData> Open(const std::string& path,
                                               std::string* error = nullptr);
  // Adopts bytes already in memory.
  static std::shared_ptr<const TFileData> FromBytes(std::string bytes);

  ~TFileData();
  TFileData(const TFileData&) = delete;
  TFileData& operator=(const TFileData&) = delete;

  std::string_view View() const { return view_; }
  std::size_t Size() const { return view_.size(); }

 private:
  TFileData() = default;

  void* map_ = nullptr;
  std::size_t mapSize_ = 0;
  std::string owned_;
  std::string_view view_;
};

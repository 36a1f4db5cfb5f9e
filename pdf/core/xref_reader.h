// TPDFXRefReader: finds the last cross-reference section of a PDF file in memory and reads
// every section of its /Prev chain (ISO 32000-1, 7.5.4 tables, 7.5.8 streams, 7.5.8.4
// hybrid files). It decides nothing: entries, trailers and section starts go out through
// the three events, newest section first, and the caller keeps what it wants.
//
// The reader only views the file data; the caller keeps it alive while the reader is used.
// Every read is bounded by the data, and every count or number taken from the file is
// checked before it drives a loop or an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

// Highest object number a PDF may use (ISO 32000-1, Annex C.2); entries above it are
// dropped, so a hostile number cannot blow up the caller's tables.
inline constexpr std::int64_t kMaxObjectNumber = 8388607;
// Entries reported per load at most: twice the object-number space. More can only come
// from hostile data (repeated /Index ranges, decompression bombs).
inline constexpr std::int64_t kMaxXRefEntries = 2 * (kMaxObjectNumber + 1);
// Sections nested through /XRefStm at most; a hybrid file needs one level.
inline constexpr int kMaxXRefStmDepth = 4;
// Bytes of a cross-reference stream's dictionary read at most.
inline constexpr std::size_t kXRefStreamDictWindow = 20480;
// Bytes after "trailer" read for the trailer dictionary.
inline constexpr std::size_t kTrailerWindow = 2048;

class TPDFXRefReader {
 public:
  // One entry. type: 'n' in use (value1 offset, value2 generation), 'f' free, 'c' compressed
  // (value1 object stream number, value2 index), ' ' a stream entry of another type.
  using EntryHandler = std::function<void(std::int64_t objectNumber, std::int64_t value1,
                                          char type, std::int64_t value2)>;
  // The trailer dictionary (or cross-reference stream dictionary) as PDF text: a view into
  // the file data, valid while the data lives.
  using TrailerHandler = std::function<void(std::string_view text)>;
  // A section is about to be read at offset (where its keyword or object header was found,
  // which may differ a little from the offset asked for); called again with -offset when it
  // or an older section of its chain failed.
  using SectionHandler = std::function<void(std::int64_t offset)>;

  explicit TPDFXRefReader(std::string_view fileData) : data_(fileData) {}

  EntryHandler OnEntry;
  TrailerHandler OnTrailer;
  SectionHandler OnSection;
  // A classic trailer carried /XRefStm.
  bool HasXRefStm = false;

  // Offset written after the last "startxref" before the last "%%EOF" (or a truncated
  // "%%E" among the last 10 bytes); 0 when none.
  std::int64_t FindStartXRef() const;
  // Reads the section at offset and its /Prev chain. True when all were read; a /Prev that
  // leads back to a section already read ends the chain.
  bool ReadSection(std::int64_t offset);

 private:
  enum class TSectionResult { Failed, Done, Prev };
  // Reads one section; on Prev, prevOffset is the next section of the chain. start: where
  // the section was found (reported through OnSection).
  TSectionResult ReadOneSection(std::int64_t offset, std::int64_t& prevOffset, int depth,
                                std::int64_t& start);
  TSectionResult ReadTable(std::size_t position, std::int64_t& prevOffset, int depth);
  TSectionResult ReadStream(std::size_t position, std::int64_t& prevOffset);
  bool ReadChain(std::int64_t offset, int depth);
  // Reports one entry (numbers outside 0..kMaxObjectNumber are dropped); false once the
  // entry budget is spent.
  bool Entry(std::int64_t objectNumber, std::int64_t value1, char type, std::int64_t value2);

  std::string_view data_;
  std::unordered_set<std::int64_t> visited_;
  std::int64_t entriesReported_ = 0;
};

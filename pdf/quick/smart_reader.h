// TSmartPDFReader: the quick reader's view of a PDF file in memory. It checks the header,
// reads the cross-reference chain with a section reader of its own (tables and streams,
// ISO 32000-1, 7.5.4 and 7.5.8), keeps the trailers, and parses an object only when someone
// asks for it, from just the bytes between its offset and the next known section or object.
//
// Numbers, entry fields, cross-reference stream data and entries, and the bound on nested
// loads are read as the document loader reads them (pdf/core/xref_fields.h,
// load_nesting.h). The section window differs on purpose: this reader tells a table from
// a stream by "<<", a "<<" after "xref" in the 30 bytes around a section offset (from 10
// bytes before it) marking a stream's dictionary unless the table is empty ("xref\n0 0").
// The document reader looks for " obj" in 40 bytes; with 40 here the trailer of a
// one-entry table would come into view when startxref is a few bytes high, and the table
// would be taken for a stream.
//
// Ownership: the reader views the data and never copies it; the caller keeps the bytes
// alive and unchanged for the reader's life. The reader owns one registry holding every
// object it parses (trailers included); pointers it hands out stay valid until it dies.
//
// Failures: construction never throws on bad data and reports through Error(). Objects that
// cannot be found come back as nullptr, unreadable ones as TPDFNull. Every count, size and
// offset taken from the file is checked against the data before it drives a loop or an
// allocation, so hostile input costs memory in proportion to its own size.
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/extra.h"
#include "pdf/core/structure.h"

// Error() values.
inline constexpr int kSmartReaderOpened = 0;
inline constexpr int kSmartReaderNoHeader = 1;
inline constexpr int kSmartReaderNoXRef = 2;

class TSmartPDFReader {
 public:
  // One cross-reference entry. Type 'n' in use (Offset, Generation), 'f' free, 'c' compressed
  // (Offset: number of the object stream, Generation: index inside it); 0 for a slot that no
  // section filled.
  struct TEntry {
    std::int64_t Offset = 0;
    std::int32_t Generation = 0;
    char Type = 0;
  };

  explicit TSmartPDFReader(std::string_view data);
  // The reader views its data: a temporary would be gone before the first object is read.
  explicit TSmartPDFReader(std::string&& data) = delete;
  ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  // kSmartReaderOpened, kSmartReaderNoHeader or kSmartReaderNoXRef.
  int Error() const { return error_; }
  // The version text after "%PDF-", e.g. "1.7".
  const std::string& Version() const { return version_; }
  // Trailer dictionaries (for cross-reference streams the stream's dictionary), newest first.
  const std::vector<TPDFDictionary*>& Trailers() const { return trailers_; }
  TPDFDictionary* MainTrailer() const { return trailers_.empty() ? nullptr : trailers_.front(); }
  // The main trailer has /Encrypt.
  bool Encrypted() const { return encrypted_; }
  bool XRefStreamSeen() const { return xrefStreamSeen_; }
  TPDFStructure& Registry() { return registry_; }

  // Called for every object stream before it is unpacked while Encrypted(): decrypts the
  // container (raw data and dictionary) in place, number being its object number. Returns
  // false when it cannot (no key yet): the objects inside then stay unreadable for now.
  // Without a handler the object streams of an encrypted file are unreadable.
  std::function<bool(TPDFStream& container, std::int32_t number)> OnDecryptContainer;

  // The entry of a number; nullptr when no section filled that slot.
  const TEntry* Entry(std::int32_t number) const;
  // Highest object number any section listed, -1 when none.
  std::int32_t MaxObjectNumber() const { return maxObjectNumber_; }

  // The bytes of an object after its "obj" keyword (for a compressed object, its text inside
  // the object stream); empty for numbers no section lists in use. Valid while the reader
  // lives.
  std::string_view ObjectText(std::int32_t number);
  // The object parsed into `registry` (a stream when stream data follows its dictionary);
  // nullptr when ObjectText is empty or loading nests too deep.
  TPDFObject* LoadObject(std::int32_t number, TPDFStructure& registry);
  // LoadObject into the reader's registry, through a small cache of recent objects.
  TPDFObject* GetObject(std::int32_t number);

  // The trailer value of `key`, looked up in the trailers newest first until one gives a
  // dictionary (references resolved through GetObject); nullptr when none does.
  TPDFDictionary* TrailerDictionary(std::string_view key);
  // The first trailer value of `key` that is a reference, unresolved; nullptr when none.
  TPDFIndRef* TrailerReference(std::string_view key);

 private:
  struct TObjectStream;
  enum class TSectionResult { Failed, Done, Prev };

  int Open();
  void Reset();
  bool ReadHeader();
  bool ReadChain(std::int64_t offset);
  TSectionResult ReadSection(std::int64_t offset, std::int64_t& prev);
  TSectionResult ReadTable(std::size_t position, std::int64_t& prev);
  TSectionResult ReadStream(std::size_t position, std::int64_t& prev);
  // Stores an entry unless its slot is filled (the newest section wins); false once the
  // entry budget is spent.
  bool StoreEntry(std::int64_t number, char type, std::int64_t value1, std::int64_t value2);
  const TObjectStream* ObjectStream(std::int32_t number);

  std::string_view fileData_;  // as handed in
  std::string_view data_;      // from the header on when junk precedes it
  TPDFStructure registry_;
  int error_ = kSmartReaderNoHeader;
  std::string version_;
  std::vector<TPDFDictionary*> trailers_;
  bool encrypted_ = false;
  bool xrefStreamSeen_ = false;

  // Entries by number: a dense table for numbers up to a bound set by the data size, a map
  // for the rare numbers above it.
  std::vector<TEntry> dense_;
  std::size_t denseLimit_ = 0;
  std::unordered_map<std::int32_t, TEntry> sparse_;
  std::int32_t maxObjectNumber_ = -1;
  std::int64_t entryBudget_ = 0;
  TSortedNumberList boundaries_;
  std::unordered_set<std::int64_t> visitedSections_;

  std::unordered_map<std::int32_t, std::unique_ptr<TObjectStream>> objectStreams_;
  std::unordered_map<std::int32_t, TPDFObject*> objectCache_;
  std::deque<std::int32_t> cacheOrder_;
  int loadDepth_ = 0;
};

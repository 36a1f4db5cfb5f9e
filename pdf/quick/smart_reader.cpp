#include "pdf/quick/smart_reader.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "pdf/core/load_nesting.h"
#include "pdf/core/parser.h"
#include "pdf/core/xref_fields.h"
#include "pdf/core/xref_reader.h"

namespace {

// The header must lie within the first KiB; the version is read from the 10 bytes after it.
constexpr std::size_t kHeaderWindow = 1024;
constexpr std::size_t kVersionWindow = 10;
// Window read around a section offset, from kSectionLookBack bytes before it. A "<<" in it
// after "xref" marks a stream section (see the header), so it must not reach the trailer
// of a one-entry table: 30 bytes keep that "<<" out even when the offset is 10 bytes high.
constexpr std::size_t kSectionWindow = 30;
// Bytes of a table's subsection header line read at once.
constexpr std::size_t kSubsectionHeadWindow = 20;
// A table entry: 10 offset digits, space, 5 generation digits, space, type.
constexpr std::size_t kEntryBody = 18;
constexpr std::size_t kEntryGenerationAt = 11;
constexpr std::size_t kEntryTypeAt = 17;
// Entries read per file at most: one per byte of data (a real file spends far more than a
// byte on each object), so decompression bombs and hostile /Index ranges cannot make the
// tables outgrow the file; the floor keeps tiny crafted files readable.
constexpr std::int64_t kMinEntryBudget = 1 << 16;
// Object numbers below data size / 16 (and at least 4096) live in a dense table of 16-byte
// slots, so that table never outgrows the file; higher numbers go to a map.
constexpr std::size_t kBytesPerDenseSlot = 16;
constexpr std::size_t kMinDenseSlots = 4096;
// Parsed objects kept for repeated lookups; older ones are parsed again when asked for.
constexpr std::size_t kObjectCacheCapacity = 100;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsEntrySeparator(char c) { return c == '\n' || c == '\r' || c == ' '; }

}  // namespace

// An object stream unpacked once (ISO 32000-1, 7.5.7): its decoded data and the (object
// number, offset) pairs of its header.
struct TSmartPDFReader::TObjectStream {
  bool Valid = false;
  std::string Data;
  std::int64_t First = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> Pairs;
};

TSmartPDFReader::TSmartPDFReader(std::string_view data) : fileData_(data), data_(data) {
  try {
    error_ = Open();
  } catch (const std::exception&) {
    // Out of memory on hostile sizes: the cross-reference data counts as unusable.
    Reset();
    error_ = kSmartReaderNoXRef;
  }
  if (error_ == kSmartReaderOpened) {
    registry_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
      return GetObject(number);
    };
  }
}

TSmartPDFReader::~TSmartPDFReader() = default;

void TSmartPDFReader::Reset() {
  registry_.Clear();
  trailers_.clear();
  encrypted_ = false;
  xrefStreamSeen_ = false;
  dense_.clear();
  sparse_.clear();
  maxObjectNumber_ = -1;
  boundaries_.Clear();
  visitedSections_.clear();
  objectStreams_.clear();
  objectCache_.clear();
  cacheOrder_.clear();
}

int TSmartPDFReader::Open() {
  const std::size_t header = fileData_.substr(0, kHeaderWindow).find("%PDF-");
  if (!ReadHeader()) return kSmartReaderNoHeader;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // Junk before the header: offsets count from "%PDF-", so read again from there.
      if (header == std::string_view::npos || header == 0) break;
      data_ = fileData_.substr(header);
      Reset();
    }
    entryBudget_ = std::min<std::int64_t>(
        kMaxXRefEntries, static_cast<std::int64_t>(data_.size()) + kMinEntryBudget);
    denseLimit_ = std::min<std::size_t>(static_cast<std::size_t>(kMaxObjectNumber) + 1,
                                        data_.size() / kBytesPerDenseSlot + kMinDenseSlots);
    const std::int64_t start = TPDFXRefReader(data_).FindStartXRef();
    if (start > 0 && ReadChain(start) && !trailers_.empty()) {
      boundaries_.Sort();
      encrypted_ = MainTrailer()->GetValue("Encrypt", false) != nullptr;
      return kSmartReaderOpened;
    }
  }
  return kSmartReaderNoXRef;
}

bool TSmartPDFReader::ReadHeader() {
  const std::string_view head = data_.substr(0, kHeaderWindow);
  std::string_view after;
  if (const std::size_t pdf = head.find("%PDF-"); pdf != std::string_view::npos) {
    after = head.substr(pdf + 5, kVersionWindow);
  } else if (head.find("%!PS-Adobe-") != std::string_view::npos) {
    const std::size_t pdfAt = head.find("PDF-");
    if (pdfAt == std::string_view::npos) return false;
    after = head.substr(pdfAt + 4, kVersionWindow);
  } else {
    return false;
  }
  std::size_t n = 0;
  while (n < after.size() && (IsDigit(after[n]) || after[n] == '.')) ++n;
  const std::string_view version = after.substr(0, n);
  if (!std::any_of(version.begin(), version.end(), IsDigit) || !IsValidNumberText(version)) {
    return false;
  }
  version_ = std::string(version);
  return true;
}

bool TSmartPDFReader::ReadChain(std::int64_t offset) {
  const std::int64_t size = static_cast<std::int64_t>(data_.size());
  for (;;) {
    if (offset <= 0 || offset >= size) return false;
    // A /Prev that leads back to a section already read: the chain is complete.
    if (!visitedSections_.insert(offset).second) return true;
    std::int64_t prev = 0;
    switch (ReadSection(offset, prev)) {
      case TSectionResult::Failed: return false;
      case TSectionResult::Done: return true;
      case TSectionResult::Prev: offset = prev; break;
    }
  }
}

TSmartPDFReader::TSectionResult TSmartPDFReader::ReadSection(std::int64_t offset,
                                                             std::int64_t& prev) {
  const std::size_t at = static_cast<std::size_t>(offset);
  const std::size_t windowStart = at > kSectionLookBack ? at - kSectionLookBack : 0;
  const std::string_view window = data_.substr(windowStart, kSectionWindow);

  const std::size_t xref = FindXRefKeyword(data_, windowStart, window);
  const std::size_t dictionary = window.find("<<");
  const bool table = xref != std::string_view::npos &&
                     (dictionary == std::string_view::npos || dictionary < xref ||
                      window.find("xref\n0 0") != std::string_view::npos);
  if (table) {
    const std::int64_t start = static_cast<std::int64_t>(windowStart + xref);
    // An offset a little off reads the section where it really starts; met again through
    // another offset, it ends the chain like any loop.
    if (start != offset && !visitedSections_.insert(start).second) return TSectionResult::Done;
    // The object before the section ends where the keyword stands.
    boundaries_.Add(start);
    return ReadTable(windowStart + xref + 4, prev);
  }
  if (dictionary != std::string_view::npos) {
    boundaries_.Add(offset);
    return ReadStream(windowStart + dictionary, prev);
  }
  return TSectionResult::Failed;
}

TSmartPDFReader::TSectionResult TSmartPDFReader::ReadTable(std::size_t position,
                                                           std::int64_t& prev) {
  const std::size_t size = data_.size();
  bool budgetLeft = true;
  while (budgetLeft) {
    // Subsection header "first count" (ISO 32000-1, 7.5.4).
    std::string_view head = data_.substr(std::min(position, size), kSubsectionHeadWindow);
    if (head.substr(0, 3).find('%') != std::string_view::npos ||
        head.find("trailer") != std::string_view::npos) {
      break;
    }
    std::size_t p = position;
    while (p < size && !IsDigit(data_[p])) ++p;
    if (p >= size) break;
    head = data_.substr(p, kSubsectionHeadWindow);
    std::size_t i = 0;
    while (i < head.size() && IsDigit(head[i])) ++i;
    const std::string_view firstText = head.substr(0, i);
    while (i < head.size() && !IsDigit(head[i])) ++i;
    const std::size_t countStart = i;
    while (i < head.size() && IsDigit(head[i])) ++i;
    const std::string_view countText = head.substr(countStart, i - countStart);
    if (countText.empty() || i >= head.size() || !IsEntrySeparator(head[i])) break;
    while (i < head.size() && !IsDigit(head[i]) && head[i] != '-') ++i;
    const std::int64_t first = DigitsValue(firstText);
    const std::int64_t count = DigitsValue(countText);
    if (count <= 0) break;
    position = p + i;

    // Entries are 18 bytes and a line end of one or two bytes (19- and 20-byte entries);
    // blank lines between them are skipped too.
    for (std::int64_t k = 0; k < count; ++k) {
      if (position > size || size - position < kEntryBody) {
        position = size;
        break;
      }
      const std::string_view entry = data_.substr(position, kEntryBody);
      // A count larger than the entries that follow.
      if (entry.starts_with("trailer")) break;
      const std::int64_t offset = IntegerText(entry.substr(0, 10));
      const std::int64_t generation = IntegerText(entry.substr(kEntryGenerationAt, 5));
      const char type = entry[kEntryTypeAt] == 'n' ? 'n' : 'f';
      // Numbers past the object-number range are dropped by StoreEntry.
      if (!StoreEntry(SubsectionNumber(first, k), type, offset, generation)) {
        budgetLeft = false;
        break;
      }
      position += kEntryBody;
      while (position < size && IsEntrySeparator(data_[position])) ++position;
    }
  }

  const std::size_t keyword = data_.find("trailer", std::min(position, size));
  if (keyword == std::string_view::npos) return TSectionResult::Failed;
  const std::string_view window = data_.substr(keyword, kTrailerWindow);
  const std::size_t open = window.find("<<");
  const std::size_t close = window.rfind(">>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return TSectionResult::Failed;
  }
  auto* trailer = As<TPDFDictionary>(
      registry_.ParseObject(window.substr(open, close + 2 - open)).Object);
  if (trailer == nullptr) return TSectionResult::Failed;
  trailers_.push_back(trailer);
  if (As<TPDFNumeric>(trailer->GetValue("Prev", false)) == nullptr) return TSectionResult::Done;
  prev = DirectInteger(*trailer, "Prev", 0);
  return TSectionResult::Prev;
}

TSmartPDFReader::TSectionResult TSmartPDFReader::ReadStream(std::size_t position,
                                                            std::int64_t& prev) {
  const std::string_view window = data_.substr(position, kXRefStreamDictWindow);
  const auto [object, consumed] = registry_.ParseObject(window);
  auto* dictionary = As<TPDFDictionary>(object);
  if (dictionary == nullptr || dictionary->TypeName() != "XRef") return TSectionResult::Failed;
  xrefStreamSeen_ = true;
  trailers_.push_back(dictionary);
  if (As<TPDFNumeric>(dictionary->GetValue("Size", false)) == nullptr) {
    return TSectionResult::Failed;
  }

  const TXRefSubsections subsections = XRefSubsections(*dictionary);
  const std::int64_t prevOffset = DirectInteger(*dictionary, "Prev", 0);
  auto result = [&] {
    if (prevOffset < 1) return TSectionResult::Done;
    prev = prevOffset;
    return TSectionResult::Prev;
  };
  std::int64_t widths[3];
  if (!XRefFieldWidths(*dictionary, widths)) return result();
  const std::string_view raw = XRefStreamData(data_, position, consumed, *dictionary);
  if (raw.empty()) return result();

  // Decoded through a private copy of the dictionary, so no stream stays in the registry.
  TPDFStructure scratch;
  auto* scratchDictionary = As<TPDFDictionary>(scratch.ParseObject(window.substr(0, consumed)).Object);
  if (scratchDictionary == nullptr) return result();
  const std::string decoded = scratch.NewStreamWith(scratchDictionary, std::string(raw))->DecodedData();
  ReadXRefStreamEntries(decoded, subsections, widths,
                        [this](std::int64_t number, char type, std::int64_t field2,
                               std::int64_t field3) { return StoreEntry(number, type, field2, field3); });
  return result();
}

bool TSmartPDFReader::StoreEntry(std::int64_t number, char type, std::int64_t value1,
                                 std::int64_t value2) {
  if (entryBudget_ <= 0) return false;
  --entryBudget_;
  // Types other than 0, 1 and 2 are skipped, as are numbers outside the object-number range.
  if (type == ' ' || number < 0 || number > kMaxObjectNumber) return true;
  if (type == 'n' && value1 >= 0 && value1 < static_cast<std::int64_t>(data_.size())) {
    boundaries_.Add(value1);
  }
  const auto n = static_cast<std::int32_t>(number);
  maxObjectNumber_ = std::max(maxObjectNumber_, n);
  TEntry* slot;
  if (static_cast<std::size_t>(n) < denseLimit_) {
    if (static_cast<std::size_t>(n) >= dense_.size()) dense_.resize(static_cast<std::size_t>(n) + 1);
    slot = &dense_[static_cast<std::size_t>(n)];
  } else {
    slot = &sparse_[n];
  }
  // The newest section's entry wins, free entries included.
  if (slot->Type != 0) return true;
  slot->Type = type;
  slot->Offset = value1;
  slot->Generation = ClampToInt32(value2);
  return true;
}

const TSmartPDFReader::TEntry* TSmartPDFReader::Entry(std::int32_t number) const {
  if (number < 0) return nullptr;
  const TEntry* entry = nullptr;
  if (static_cast<std::size_t>(number) < dense_.size()) {
    entry = &dense_[static_cast<std::size_t>(number)];
  } else if (const auto it = sparse_.find(number); it != sparse_.end()) {
    entry = &it->second;
  }
  return entry != nullptr && entry->Type != 0 ? entry : nullptr;
}

std::string_view TSmartPDFReader::ObjectText(std::int32_t number) {
  if (number <= 0) return {};
  const TEntry* entry = Entry(number);
  if (entry == nullptr) return {};
  if (entry->Type == 'n') {
    const std::int64_t size = static_cast<std::int64_t>(data_.size());
    const std::int64_t offset = entry->Offset;
    if (offset < 0 || offset >= size) return {};
    // The object's bytes end where the next object or section begins.
    std::int64_t end = boundaries_.NextAbove(offset);
    if (end <= offset || end > size) end = size;
    const std::string_view body = data_.substr(static_cast<std::size_t>(offset),
                                               static_cast<std::size_t>(end - offset));
    const std::size_t keyword = body.find("obj");
    return keyword == std::string_view::npos ? std::string_view() : body.substr(keyword + 3);
  }
  if (entry->Type != 'c') return {};

  const std::int64_t container = entry->Offset;
  const std::int64_t index = entry->Generation;
  if (container <= 0 || container > kMaxObjectNumber || container == number) return {};
  const TObjectStream* stream = ObjectStream(static_cast<std::int32_t>(container));
  if (stream == nullptr || !stream->Valid || index < 0 ||
      static_cast<std::size_t>(index) >= stream->Pairs.size() ||
      stream->Pairs[static_cast<std::size_t>(index)].first != number) {
    return {};
  }
  // Offsets relative to /First; anything outside the data gives no text.
  const std::int64_t size = static_cast<std::int64_t>(stream->Data.size());
  auto position = [&](std::size_t pair) {
    const std::int64_t relative = stream->Pairs[pair].second;
    return relative < 0 || relative > size - stream->First ? size : stream->First + relative;
  };
  const std::int64_t begin = position(static_cast<std::size_t>(index));
  if (begin >= size) return {};
  std::int64_t end = size;
  if (static_cast<std::size_t>(index) + 1 < stream->Pairs.size()) {
    end = position(static_cast<std::size_t>(index) + 1);
    // Offsets out of order: the text runs to the end of the data.
    if (end <= begin) end = size;
  }
  return std::string_view(stream->Data)
      .substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

const TSmartPDFReader::TObjectStream* TSmartPDFReader::ObjectStream(std::int32_t number) {
  if (const auto it = objectStreams_.find(number); it != objectStreams_.end()) {
    return it->second.get();
  }
  // The container is loaded into a scratch registry: only its unpacked data is kept.
  TPDFStructure scratch;
  scratch.OnLookupObject = registry_.OnLookupObject;
  auto* stream = As<TPDFStream>(LoadObject(number, scratch));
  if (stream == nullptr) return nullptr;
  // Unpacking cipher text would cache garbage for good: wait for the key.
  if (encrypted_ && !(OnDecryptContainer && OnDecryptContainer(*stream, number))) return nullptr;

  auto unpacked = std::make_unique<TObjectStream>();
  const TPDFDictionary& dictionary = *stream->Dictionary();
  const auto* n = As<TPDFNumeric>(dictionary.GetValue("N", true));
  const auto* first = As<TPDFNumeric>(dictionary.GetValue("First", true));
  const std::int64_t count = n != nullptr ? RoundToInt64(n->Value()) : 0;
  if (dictionary.TypeName() == "ObjStm" && count > 0 && first != nullptr) {
    unpacked->Data = stream->DecodedData();
    // Past the data, /First leaves every object outside it.
    unpacked->First = std::clamp<std::int64_t>(RoundToInt64(first->Value()), 0,
                                               static_cast<std::int64_t>(unpacked->Data.size()));
    const std::string header =
        "[ " + unpacked->Data.substr(0, static_cast<std::size_t>(unpacked->First)) + " ]";
    TPDFStructure headerRegistry;
    const auto* pairs = As<TPDFArray>(headerRegistry.ParseObject(header).Object);
    // N pairs of object number and offset, which the header's size bounds.
    if (pairs != nullptr && static_cast<std::int64_t>(pairs->Count() / 2) >= count) {
      unpacked->Pairs.reserve(static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        unpacked->Pairs.emplace_back(RoundToInt64(pairs->NumberAt(2 * i, -1)),
                                     RoundToInt64(pairs->NumberAt(2 * i + 1, -1)));
      }
      unpacked->Valid = true;
    }
  }
  if (!unpacked->Valid) unpacked->Data.clear();
  return objectStreams_.emplace(number, std::move(unpacked)).first->second.get();
}

TPDFObject* TSmartPDFReader::LoadObject(std::int32_t number, TPDFStructure& registry) {
  TNestingGuard guard(loadDepth_);
  if (guard.TooDeep()) return nullptr;
  const std::string_view text = ObjectText(number);
  if (text.empty()) return nullptr;
  auto [object, consumed] = registry.ParseObject(text);
  if (auto* dictionary = As<TPDFDictionary>(object)) {
    // Stream data counts only right after the dictionary (ISO 32000-1, 7.3.8.1), not in
    // whatever unlisted object follows it.
    std::size_t p = consumed;
    while (p < text.size() && IsPDFWhiteSpace(text[p])) ++p;
    if (text.substr(p).starts_with("stream")) {
      const TPDFStreamExtent extent = FindStreamData(text, &registry_);
      if (extent.Found) {
        object = registry.NewStreamWith(dictionary,
                                        std::string(text.substr(extent.Start, extent.Length)));
      }
    }
  }
  const TEntry* entry = Entry(number);
  object->MarkIndirect(number, entry != nullptr && entry->Type == 'n' ? entry->Generation : 0);
  return object;
}

TPDFObject* TSmartPDFReader::GetObject(std::int32_t number) {
  if (const auto it = objectCache_.find(number); it != objectCache_.end()) return it->second;
  TPDFObject* object = LoadObject(number, registry_);
  if (object == nullptr) return nullptr;
  // A load that reached this number again through a reference cached it already.
  if (const auto it = objectCache_.find(number); it != objectCache_.end()) return it->second;
  if (objectCache_.size() >= kObjectCacheCapacity) {
    objectCache_.erase(cacheOrder_.front());
    cacheOrder_.pop_front();
  }
  objectCache_.emplace(number, object);
  cacheOrder_.push_back(number);
  return object;
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) {
  for (TPDFDictionary* trailer : trailers_) {
    TPDFObject* value = trailer->GetValue(key, false);
    if (const auto* reference = As<TPDFIndRef>(value)) value = GetObject(reference->ObjectNumber());
    if (auto* dictionary = As<TPDFDictionary>(value)) return dictionary;
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) {
  for (TPDFDictionary* trailer : trailers_) {
    if (auto* reference = As<TPDFIndRef>(trailer->GetValue(key, false))) return reference;
  }
  return nullptr;
}

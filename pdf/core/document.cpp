#include "pdf/core/document.h"

#include <nettle/md5.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>

#include "pdf/core/load_nesting.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/parser.h"
#include "pdf/core/text_string.h"
#include "pdf/core/xref_fields.h"
#include "pdf/core/xref_reader.h"

namespace {

// Bytes at the start of the file searched for the header and the linearization dictionary.
constexpr std::size_t kHeaderWindow = 1024;
// Characters after "%PDF-" (and after "%!PS-Adobe-") that may hold the version.
constexpr std::size_t kVersionWindow = 10;
constexpr std::size_t kPostScriptVersionWindow = 20;
// Entries collected before the first growth of the entry array.
constexpr std::size_t kInitialEntryCapacity = 1000;

constexpr bool IsVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::string VersionAfter(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && n < kVersionWindow && IsVersionChar(text[n])) ++n;
  return std::string(text.substr(0, n));
}

// The MD5 digest of the current date and time written as text: a fresh file identifier.
std::string DateTimeDigest() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
      1000;
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::string dateTime(text, length);
  dateTime += "." + std::to_string(millis);
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, dateTime.size(), reinterpret_cast<const std::uint8_t*>(dateTime.data()));
  std::string digest(MD5_DIGEST_SIZE, '\0');
  md5_digest(&context, MD5_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
  return digest;
}

// Index of an object stream: a number, or NaN for anything else.
double IndexNumber(const TPDFArray& array, std::size_t index) {
  const auto* number = As<TPDFNumeric>(array.ItemAt(index));
  return number != nullptr ? number->Value() : std::nan("");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Records

TPDFObject* TPDFIndObj::GetObject() {
  if (Loaded) return Object;
  return Document->LoadRecord(*this);
}

TPDFDocument::TPDFDocument() {
  structure_.OnLookupObject = [this](TPDFIndRef*, std::int32_t number, std::int32_t) {
    return ObjectByNumber(number);
  };
  structure_.OnAddObject = [this](TPDFDictionary* dictionary) {
    const TPDFIndObj* record = AddIndirectObject(dictionary);
    return TPDFObjectId{record->ObjectNumber, record->Generation};
  };
  Clear();
}

TPDFDocument::~TPDFDocument() {
  // The page tree and the unpacked object streams refer to registry objects: drop them first.
  pageTree_.reset();
  objectStreams_.clear();
}

void TPDFDocument::Clear() {
  ResetLoadState();
  fileData_ = {};
  file_.reset();
  fileSize_ = 0;
}

void TPDFDocument::ResetLoadState() {
  pageTree_ = std::make_unique<TPDFPageTree>();
  images_.clear();  // they point into the registry cleared below
  objectStreams_.clear();
  fonts_.clear();
  structure_.Clear();
  trailer_ = structure_.NewDictionary();
  haveTrailer_ = false;
  records_.clear();
  sortedNumbers_.clear();
  sectionOffsets_.clear();
  entries_.clear();
  seenNumbers_.clear();
  highestNumber_ = 0;
  version_.clear();
  linearized_ = false;
  ResetSecurity();
}

TPDFIndObj* TPDFDocument::FindObjectRecord(std::int32_t objectNumber) const {
  const auto it = std::lower_bound(
      sortedNumbers_.begin(), sortedNumbers_.end(), objectNumber,
      [](const std::pair<std::int32_t, std::int32_t>& entry, std::int32_t number) {
        return entry.first < number;
      });
  if (it == sortedNumbers_.end() || it->first != objectNumber) return nullptr;
  return records_[static_cast<std::size_t>(it->second)].get();
}

TPDFObject* TPDFDocument::ObjectByNumber(std::int32_t objectNumber) {
  TPDFIndObj* record = FindObjectRecord(objectNumber);
  return record != nullptr ? record->GetObject() : nullptr;
}

void TPDFDocument::RebuildSortedNumbers() {
  sortedNumbers_.clear();
  sortedNumbers_.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    sortedNumbers_.emplace_back(records_[i]->ObjectNumber, static_cast<std::int32_t>(i));
  }
  std::stable_sort(sortedNumbers_.begin(), sortedNumbers_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

TPDFIndObj* TPDFDocument::AddIndirectObject(TPDFObject* object) {
  if (As<TPDFNumeric>(trailer_->GetValue("Size", false)) == nullptr) {
    trailer_->SetValue("Size", structure_.NewNumber(1));
  }
  const std::int32_t number = (sortedNumbers_.empty() ? 0 : sortedNumbers_.back().first) + 1;
  auto record = std::make_unique<TPDFIndObj>(this, number, 0);
  record->Loaded = true;
  record->Object = object;
  // Made here, so never encrypted: the security handler must leave it alone.
  record->Decrypted = true;
  object->MarkIndirect(number, 0);
  TPDFIndObj* result = record.get();
  records_.push_back(std::move(record));
  // The new number is the highest, so the sorted order holds without a full rebuild.
  sortedNumbers_.emplace_back(number, static_cast<std::int32_t>(records_.size() - 1));
  highestNumber_ = number + 1;
  As<TPDFNumeric>(trailer_->GetValue("Size", false))->SetValue(number + 1);
  return result;
}

TPDFIndRef* TPDFDocument::NewReferenceTo(TPDFObject* object) {
  const TPDFIndObj* record = AddIndirectObject(object);
  return structure_.NewReference(record->ObjectNumber, record->Generation);
}

void TPDFDocument::RemoveObjectRecord(std::int32_t objectNumber, std::int32_t generation) {
  const auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& record) {
    return record->ObjectNumber == objectNumber && record->Generation == generation;
  });
  if (it == records_.end()) return;
  records_.erase(it);
  RebuildSortedNumbers();
}

// ---------------------------------------------------------------------------------------
// Loading

bool TPDFDocument::LoadFromStream(std::istream& stream) {
  std::string data;
  try {
    data.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    Clear();
    return false;
  }
  return LoadFromBytes(std::move(data));
}

bool TPDFDocument::LoadFromBytes(std::string data) {
  std::shared_ptr<const TFileData> file;
  try {
    file = TFileData::FromBytes(std::move(data));
  } catch (const std::exception&) {
    Clear();
    return false;
  }
  return LoadFromFileData(std::move(file));
}

bool TPDFDocument::LoadFromFileData(std::shared_ptr<const TFileData> data) {
  Clear();
  noPageTree_ = false;
  if (data == nullptr) return false;
  file_ = std::move(data);
  fileData_ = file_->View();
  fileSize_ = static_cast<std::int64_t>(fileData_.size());
  bool loaded = false;
  try {
    loaded = RunLoadSteps();
    if (!loaded) {
      // Junk before the header: offsets count from "%PDF-", so cut what precedes it and try
      // once more on the cut data.
      const std::size_t header = fileData_.find("%PDF-", 1);
      if (header != std::string::npos) {
        ResetLoadState();
        fileData_.remove_prefix(header);
        loaded = RunLoadSteps();
      }
    }
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    const bool noPageTree = noPageTree_;
    Clear();
    noPageTree_ = noPageTree;
  }
  // Documents whose user password is empty are readable at once.
  try {
    SetPassword("");
  } catch (const std::exception&) {
  }
  return loaded;
}

bool TPDFDocument::RunLoadSteps() {
  if (!ReadHeader()) return false;
  if (!ReadCrossReference()) return false;
  if (AdvancePassword != kNoAdvancePassword) {
    SetPassword(AdvancePassword);
    DecryptAll();
  }
  TPDFDictionary* pages = PagesRoot();
  if (pages == nullptr) {
    noPageTree_ = true;
    return false;
  }
  MakePageTree(pages);
  CheckLinearization();
  return true;
}

bool TPDFDocument::ReadHeader() {
  const std::string_view head = fileData_.substr(0, kHeaderWindow);
  std::string version;
  if (const std::size_t pdf = head.find("%PDF-"); pdf != std::string_view::npos) {
    version = VersionAfter(head.substr(pdf + 5));
  } else if (const std::size_t ps = head.find("%!PS-Adobe-"); ps != std::string_view::npos) {
    const std::string_view after = head.substr(ps + 11, kPostScriptVersionWindow);
    if (const std::size_t p = after.find("PDF-"); p != std::string_view::npos) {
      version = VersionAfter(head.substr(ps + 11 + p + 4));
    }
  }
  if (version.empty() || !IsValidNumberText(version)) return false;
  version_ = std::move(version);
  return true;
}

bool TPDFDocument::ReadCrossReference() {
  TPDFXRefReader reader(fileData_);
  reader.OnEntry = [this](std::int64_t number, std::int64_t value1, char type,
                          std::int64_t value2) { OnXRefEntry(number, value1, type, value2); };
  reader.OnTrailer = [this](std::string_view text) { OnXRefTrailer(text); };
  reader.OnSection = [this](std::int64_t offset) { OnXRefSection(offset); };
  haveTrailer_ = false;
  entries_.clear();
  entries_.reserve(kInitialEntryCapacity);

  if (!reader.ReadSection(reader.FindStartXRef()) || !haveTrailer_) return false;

  // Off-by-one repair: a first subsection numbered from 1 instead of 0 shifts every number
  // up by one; the object at the first entry's offset tells.
  if (!entries_.empty() && entries_.front().ObjectNumber == 2) {
    const auto* size = As<TPDFNumeric>(trailer_->GetValue("Size", true));
    const std::int64_t offset = entries_.front().Offset;
    if (size != nullptr && size->Value() == static_cast<double>(entries_.size()) + 1 &&
        offset >= 0 && offset < DataSize() &&
        fileData_.compare(static_cast<std::size_t>(offset), 7, "1 0 obj") == 0) {
      for (XRefEntry& entry : entries_) --entry.ObjectNumber;
    }
  }
  BuildObjectIndex();
  return true;
}

void TPDFDocument::OnXRefEntry(std::int64_t number, std::int64_t value1, char type,
                               std::int64_t value2) {
  // The reader keeps numbers within 0..kMaxObjectNumber.
  const auto objectNumber = static_cast<std::int32_t>(number);
  highestNumber_ = std::max(highestNumber_, objectNumber);
  if (type != 'n' && type != 'c') return;
  // Sections come newest first: the first in-use entry of a number wins.
  if (seenNumbers_.size() <= static_cast<std::size_t>(objectNumber)) {
    seenNumbers_.resize(static_cast<std::size_t>(objectNumber) + 1, false);
  }
  if (seenNumbers_[static_cast<std::size_t>(objectNumber)]) return;
  // Every in-use object takes at least one byte of the file: more entries than bytes can
  // only come from hostile data, and must not grow the tables further.
  if (static_cast<std::int64_t>(entries_.size()) >= std::max<std::int64_t>(fileSize_, 1)) return;
  seenNumbers_[static_cast<std::size_t>(objectNumber)] = true;
  XRefEntry entry;
  entry.ObjectNumber = objectNumber;
  if (type == 'n') {
    entry.Generation = ClampToInt32(value2);
    entry.Offset = value1;
  } else {
    entry.Compressed = true;
    entry.StreamNumber = ClampToInt32(value1);
    entry.StreamIndex = ClampToInt32(value2);
  }
  entries_.push_back(entry);
}

void TPDFDocument::OnXRefTrailer(std::string_view text) {
  // The newest trailer wins; a cross-reference stream's dictionary serves as one once its
  // stream keys are gone.
  if (haveTrailer_) return;
  auto* dictionary = As<TPDFDictionary>(structure_.ParseObject(text).Object);
  if (dictionary == nullptr) return;
  for (std::string_view key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
    dictionary->Delete(key);
  }
  trailer_ = dictionary;
  haveTrailer_ = true;
}

void TPDFDocument::OnXRefSection(std::int64_t offset) {
  if (offset >= 0) {
    sectionOffsets_.push_back(offset);
    return;
  }
  for (std::int64_t& recorded : sectionOffsets_) {
    if (recorded == -offset) recorded = 0;
  }
}

// Each object's text runs from its offset to the next object or section offset.
void TPDFDocument::BuildObjectIndex() {
  struct TKey {
    std::int64_t Offset;
    std::int32_t Entry;  // -1: a section boundary
  };
  std::vector<TKey> keys;
  keys.reserve(sectionOffsets_.size() + entries_.size());
  for (std::int64_t offset : sectionOffsets_) {
    keys.push_back({std::max<std::int64_t>(offset, 0), -1});
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    keys.push_back({std::max<std::int64_t>(entries_[i].Offset, 0), static_cast<std::int32_t>(i)});
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TKey& a, const TKey& b) { return a.Offset < b.Offset; });

  records_.reserve(records_.size() + entries_.size());
  // Keys sharing an offset all get the text up to the next larger offset: when two entries
  // claim one place, the header check keeps the right one instead of the later one winning.
  std::int64_t nextOffset = DataSize();
  std::vector<std::int64_t> lengths(keys.size());
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (i + 1 < keys.size() && keys[i + 1].Offset > keys[i].Offset) nextOffset = keys[i + 1].Offset;
    lengths[i] = std::max<std::int64_t>(0, nextOffset - keys[i].Offset);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].Entry < 0) continue;
    const XRefEntry& entry = entries_[static_cast<std::size_t>(keys[i].Entry)];
    if (entry.Generation < 0) continue;
    auto record = std::make_unique<TPDFIndObj>(this, entry.ObjectNumber, entry.Generation);
    record->Offset = entry.Offset;
    record->Length = entry.Compressed ? 0 : lengths[i];
    record->Compressed = entry.Compressed;
    record->StreamNumber = entry.StreamNumber;
    record->StreamIndex = entry.StreamIndex;
    records_.push_back(std::move(record));
  }
  entries_.clear();
  entries_.shrink_to_fit();
  seenNumbers_.clear();
  seenNumbers_.shrink_to_fit();
  RebuildSortedNumbers();
}

void TPDFDocument::MakePageTree(TPDFDictionary* root) {
  pageTree_ = std::make_unique<TPDFPageTree>(
      root,
      [this](TPDFObject* object) {
        const TPDFIndObj* record = AddIndirectObject(object);
        return TPDFObjectId{record->ObjectNumber, record->Generation};
      },
      static_cast<std::int32_t>(std::min<std::size_t>(records_.size(),
                                                      std::numeric_limits<std::int32_t>::max())));
  pageTree_->OnLoadObjects = [this](std::int32_t number) { LoadPageObjects(number); };
  pageTree_->OnRemoveRecord = [this](std::int32_t number, std::int32_t generation) {
    RemoveObjectRecord(number, generation);
  };
}

// A linearized file (ISO 32000-1, Annex F) starts with its linearization dictionary.
void TPDFDocument::CheckLinearization() {
  linearized_ = false;
  const std::string_view head = fileData_.substr(0, kHeaderWindow);
  if (head.find("/Linearized") == std::string_view::npos) return;
  const std::size_t obj = head.find(" obj");
  if (obj == std::string_view::npos) return;
  // Back from " obj": over non-digits, the generation, one separator, the object number.
  std::size_t p = obj;
  auto isDigit = [&](std::size_t i) { return head[i] >= '0' && head[i] <= '9'; };
  while (p > 0 && !isDigit(p - 1)) --p;
  while (p > 0 && isDigit(p - 1)) --p;
  if (p > 0) --p;
  const std::size_t numberEnd = p;
  while (p > 0 && isDigit(p - 1)) --p;
  const std::string_view digits = head.substr(p, numberEnd - p);
  if (digits.empty() || digits.size() > 9) return;
  std::int32_t number = 0;
  for (char c : digits) number = number * 10 + (c - '0');
  auto* dictionary = As<TPDFDictionary>(ObjectByNumber(number));
  if (dictionary == nullptr || dictionary->IndexOfKey("Linearized") < 0) return;
  linearized_ = true;
  dictionary->ClearEntries();
}

// ---------------------------------------------------------------------------------------
// Loading objects

TPDFObject* TPDFDocument::LoadRecord(TPDFIndObj& record) {
  // Too deep: answer nothing now, but leave the record unloaded for a shallower caller.
  if (loadDepth_ >= kMaxLoadNesting) return nullptr;
  TNestingGuard guard(loadDepth_);
  // Marked first, so a reference to the object met while it loads resolves to nothing.
  record.Loaded = true;
  TPDFObject* object;
  if (record.Compressed) {
    // Its container is decrypted as a whole before it is unpacked.
    record.Decrypted = true;
    object = LoadCompressedRecord(record);
  } else {
    std::string_view text;
    if (record.Offset > 0 && record.Offset < DataSize()) {
      text = fileData_.substr(static_cast<std::size_t>(record.Offset),
                                                static_cast<std::size_t>(record.Length));
    }
    // Stream data stays in the file data the document holds: no copy of it is made.
    object = ReadIndirectObject(structure_, text, record.ObjectNumber, record.Generation, true);
  }
  record.Object = object;
  OnRecordLoaded(record);
  return object;
}

// An object stored in an object stream (ISO 32000-1, 7.5.7).
TPDFObject* TPDFDocument::LoadCompressedRecord(TPDFIndObj& record) {
  TPDFObject* object = nullptr;
  TPDFIndObj* container = FindObjectRecord(record.StreamNumber);
  auto* stream = container != nullptr ? As<TPDFStream>(container->GetObject()) : nullptr;
  if (stream != nullptr && stream->Dictionary()->TypeName() == "ObjStm") {
    const TPDFObjectStream* unpacked = UnpackObjectStream(*container, *stream);
    const std::int64_t index = record.StreamIndex;
    const std::int64_t count = unpacked->Count;
    if (unpacked->First > 0 && count > 0 && index >= 0 && index < count &&
        static_cast<std::int64_t>(unpacked->Index.size()) >= 2 * count &&
        unpacked->Index[static_cast<std::size_t>(2 * index)] == record.ObjectNumber) {
      const std::size_t size = unpacked->Data.size();
      const auto item = [&](std::int64_t i) {
        return unpacked->Index[static_cast<std::size_t>(i)];
      };
      const double start = item(2 * index + 1);
      double end = static_cast<double>(size) - unpacked->First;
      if (index != count - 1 && !std::isnan(item(2 * index + 3))) end = item(2 * index + 3);
      const double from = unpacked->First + std::nearbyint(start);
      double to = unpacked->First + std::nearbyint(end);
      // Offsets out of order: the object still ends where its text ends.
      if (to < from || to > static_cast<double>(size)) to = static_cast<double>(size);
      if (from >= 0 && from < static_cast<double>(size)) {
        const auto begin = static_cast<std::size_t>(from);
        const std::string_view text =
            std::string_view(unpacked->Data).substr(begin, static_cast<std::size_t>(to) - begin);
        // Objects in an object stream are never streams themselves: the text is parsed as
        // it stands, without an "n g obj" header to build.
        object = structure_.ParseObject(text).Object;
      }
    }
  }
  if (object == nullptr) object = structure_.NewNull();
  object->MarkIndirect(record.ObjectNumber, record.Generation);
  return object;
}

const TPDFObjectStream* TPDFDocument::UnpackObjectStream(TPDFIndObj& container,
                                                         TPDFStream& stream) {
  if (auto* unpacked = dynamic_cast<TPDFObjectStream*>(stream.LinkedObject())) return unpacked;
  DecryptObjectStreamContainer(container);

  auto unpacked = std::make_unique<TPDFObjectStream>();
  auto directInteger = [&](std::string_view key) {
    const auto* number = As<TPDFNumeric>(stream.Dictionary()->GetValue(key, false));
    return number != nullptr ? number->AsInteger() : 0;
  };
  unpacked->First = directInteger("First");
  unpacked->Count = directInteger("N");
  unpacked->Data = stream.DecodedData();
  if (unpacked->First > 0) {
    // The pairs "number offset" before /First, read in a scratch registry that is freed
    // right after.
    const std::string_view head = std::string_view(unpacked->Data).substr(
        0, static_cast<std::size_t>(unpacked->First));
    std::string text = "[ ";
    text += head;
    text += " ]";
    TPDFStructure scratch;
    if (const auto* array = As<TPDFArray>(scratch.ParseObject(text).Object)) {
      unpacked->Index.reserve(array->Count());
      for (std::size_t i = 0; i < array->Count(); ++i) {
        unpacked->Index.push_back(IndexNumber(*array, i));
      }
    }
  }
  TPDFObjectStream* result = unpacked.get();
  stream.SetLinkedObject(result);
  objectStreams_.push_back(std::move(unpacked));
  return result;
}

// ---------------------------------------------------------------------------------------
// Document-level dictionaries

TPDFDictionary* TPDFDocument::Catalog() {
  if (auto* catalog = As<TPDFDictionary>(trailer_->GetValue("Root", true))) return catalog;
  TPDFDictionary* catalog = structure_.NewDictionary();
  trailer_->SetValue("Root", NewReferenceTo(catalog));
  return catalog;
}

TPDFDictionary* TPDFDocument::PagesRoot() {
  return As<TPDFDictionary>(Catalog()->GetValue("Pages", true));
}

TPDFDictionary* TPDFDocument::InfoDictionary() {
  if (auto* info = As<TPDFDictionary>(trailer_->GetValue("Info", true))) return info;
  TPDFDictionary* info = structure_.NewDictionary();
  trailer_->SetValue("Info", NewReferenceTo(info));
  return info;
}

TPDFArray* TPDFDocument::FileIdentifier() {
  if (auto* id = As<TPDFArray>(trailer_->GetValue("ID", true))) return id;
  const std::string digest = DateTimeDigest();
  TPDFArray* id = structure_.NewArrayOf(
      {structure_.NewString(digest, kPDFHexString), structure_.NewString(digest, kPDFHexString)});
  trailer_->SetValue("ID", id);
  return id;
}

void TPDFDocument::NewBlankDocument() {
  Clear();
  version_ = "1.4";
  TPDFStructure& s = structure_;
  TPDFDictionary* catalog = s.NewDictionary();
  TPDFDictionary* pages = s.NewDictionary();
  TPDFDictionary* page = s.NewDictionary();
  TPDFDictionary* info = s.NewDictionary();
  const TPDFIndObj* catalogRecord = AddIndirectObject(catalog);
  const TPDFIndObj* pagesRecord = AddIndirectObject(pages);
  const TPDFIndObj* pageRecord = AddIndirectObject(page);
  const TPDFIndObj* infoRecord = AddIndirectObject(info);
  auto reference = [&](const TPDFIndObj* record) {
    return s.NewReference(record->ObjectNumber, record->Generation);
  };

  catalog->SetValue("Type", s.SharedName("Catalog"));
  catalog->SetValue("Pages", reference(pagesRecord));
  pages->SetValue("Type", s.SharedName("Pages"));
  pages->SetValue("Count", s.NewNumber(1));
  pages->SetValue("Kids", s.NewArrayOf({reference(pageRecord)}));
  page->SetValue("Type", s.SharedName("Page"));
  page->SetValue("Parent", reference(pagesRecord));
  page->SetValue("MediaBox", s.NewNumberArray({0, 0, 612, 792}));
  page->SetValue("CropBox", s.NewNumberArray({0, 0, 612, 792}));
  TPDFDictionary* resources = s.NewDictionary();
  resources->SetValue("ProcSet", s.NewArrayOf({s.NewName("PDF"), s.NewName("Text"),
                                               s.NewName("ImageB"), s.NewName("ImageC"),
                                               s.NewName("ImageI")}));
  page->SetValue("Resources", resources);

  trailer_->SetValue("Root", reference(catalogRecord));
  trailer_->SetValue("Info", reference(infoRecord));
  FileIdentifier();
  MakePageTree(pages);
}

void TPDFDocument::SetInfoText(std::string_view key, std::u16string_view text,
                               bool forceUnicode) {
  if (EncryptionStatus() != 0) return;
  std::string bytes = WideToTextString(text, forceUnicode);
  TPDFDictionary* info = InfoDictionary();
  TPDFObject* value = info->GetValue(key, true);
  if (auto* string = As<TPDFString>(value)) {
    string->SetValue(std::move(bytes));
    return;
  }
  if (auto* stream = As<TPDFStream>(value)) stream->SetData("", false);
  info->SetValue(key, structure_.NewString(std::move(bytes), kPDFLiteralString));
}

// ---------------------------------------------------------------------------------------
// Fonts

TPDFFont* TPDFDocument::AddStandardFont(std::int32_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= kStandardFontNames.size()) return nullptr;
  const std::string_view baseFont = kStandardFontNames[static_cast<std::size_t>(number)];
  TPDFStructure& s = structure_;
  TPDFDictionary* dictionary = s.NewDictionary();
  dictionary->SetValue("Type", s.SharedName("Font"));
  dictionary->SetValue("Subtype", s.SharedName("Type1"));
  dictionary->SetValue("BaseFont", s.NewName(std::string(baseFont)));
  // Symbol and ZapfDingbats carry their own built-in encodings.
  if (baseFont != "Symbol" && baseFont != "ZapfDingbats") {
    dictionary->SetValue("Encoding", s.NewName("WinAnsiEncoding"));
  }
  const TPDFIndObj* record = AddIndirectObject(dictionary);
  fonts_.push_back(std::make_unique<TPDFFont>(number, "F" + std::to_string(fonts_.size() + 1),
                                              dictionary, record->ObjectNumber,
                                              record->Generation));
  return fonts_.back().get();
}

bool TPDFDocument::OwnsFont(const TPDFFont* font) const {
  return font != nullptr && std::any_of(fonts_.begin(), fonts_.end(),
                                        [&](const auto& own) { return own.get() == font; });
}

bool TPDFDocument::OwnsImage(const TPDFImage* image) const {
  if (image == nullptr) return false;
  for (const auto& own : images_) {
    if (own.get() == image) return true;
  }
  return false;
}

TPDFImage* TPDFDocument::AppendImage(std::unique_ptr<TPDFImage> image) {
  ++imageCounter_;
  images_.push_back(std::move(image));
  return images_.back().get();
}

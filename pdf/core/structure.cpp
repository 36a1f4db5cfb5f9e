#include "pdf/core/structure.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "pdf/core/text_string.h"

namespace {

// Deeper containers are written as "null" and not shifted or released deeply: parsed objects
// never nest this far, so only a structure built wrongly through the API gets here.
constexpr int kMaxTreeDepth = 1000;
// Decimals beyond this carry no information for a 64-bit float.
constexpr int kMaxNumberDecimals = 17;
// Dictionaries up to this size are searched linearly; real ones rarely pass a dozen keys.
constexpr std::size_t kKeyIndexThreshold = 32;

// Keys the registry shares between dictionaries; the brackets make substring search match
// whole names only.
constexpr std::string_view kCommonKeyNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][Krdw]"
    "[VantrelPDF]";

bool IsCommonKeyName(std::string_view text) {
  if (text.empty() || text.find_first_of("[]") != std::string_view::npos) return false;
  for (std::size_t pos = kCommonKeyNames.find(text); pos != std::string_view::npos;
       pos = kCommonKeyNames.find(text, pos + 1)) {
    if (pos > 0 && kCommonKeyNames[pos - 1] == '[' && pos + text.size() < kCommonKeyNames.size() &&
        kCommonKeyNames[pos + text.size()] == ']')
      return true;
  }
  return false;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Marks an object as being visited for the length of a recursive walk.
class VisitGuard {
 public:
  explicit VisitGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
  ~VisitGuard() {
    if (entered_) flag_ = false;
  }
  VisitGuard(const VisitGuard&) = delete;
  VisitGuard& operator=(const VisitGuard&) = delete;
  // False when the object was already on the walk's path (a cycle).
  bool Entered() const { return entered_; }

 private:
  bool& flag_;
  bool entered_;
};

void AppendNumber(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  decimals = std::clamp(decimals, 0, kMaxNumberDecimals);
  // Fixed notation of the largest double needs 309 integer digits.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  char* last = end;
  if (std::find(buffer, end, '.') != end) {
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
  }
  std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
  if (text == "-0") text = "0";
  out += text;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TPDFObject

void TPDFObject::MarkIndirect(std::int32_t objectNumber, std::int32_t generation) {
  indirect_ = true;
  indirectNumber_ = objectNumber;
  indirectGeneration_ = generation;
}

std::string TPDFObject::WriteText() const {
  std::string out;
  DoAppendText(out, 0);
  return out;
}

void TPDFObject::AppendText(std::string& out) const { DoAppendText(out, 0); }

void TPDFObject::AppendChild(const TPDFObject* child, std::string& out, int depth) {
  if (child == nullptr) return;
  if (depth > kMaxTreeDepth || child->visiting_) {
    out += "null";
    return;
  }
  child->DoAppendText(out, depth);
}

void TPDFObject::ReleaseDeep() { owner_->Release(this); }

void TPDFObject::ShiftObjectNumbers(std::int32_t) {}

bool TPDFObject::Holds(const TPDFObject*) const { return false; }

// ---------------------------------------------------------------------------------------
// Scalars

void TPDFNull::DoAppendText(std::string& out, int) const { out += "null"; }

void TPDFBoolean::DoAppendText(std::string& out, int) const {
  out += value_ ? "true" : "false";
}

std::int32_t TPDFNumeric::AsInteger() const {
  if (std::isnan(value_)) return 0;
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  const double rounded = std::nearbyint(value_);
  if (rounded <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (rounded >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

void TPDFNumeric::DoAppendText(std::string& out, int) const {
  AppendNumber(out, value_, Owner()->NumberDecimals);
}

std::u16string TPDFString::WideValue() const { return TextStringToWide(value_); }

void TPDFString::DoAppendText(std::string& out, int) const {
  if (hex_ == kPDFHexString) {
    out.reserve(out.size() + value_.size() * 2 + 2);
    out += '<';
    for (unsigned char c : value_) {
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
    out += '>';
    return;
  }
  if (hex_ != kPDFLiteralString) return;
  out += '(';
  for (char c : value_) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  out += ')';
}

void TPDFName::DoAppendText(std::string& out, int) const {
  out += '/';
  for (unsigned char c : value_) {
    if (c <= 32 || c >= 127 || std::string_view("#%()/<>[]{}").find(static_cast<char>(c)) !=
                                   std::string_view::npos) {
      out += '#';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

void TPDFIndRef::DoAppendText(std::string& out, int) const {
  out += std::to_string(objectNumber_);
  out += ' ';
  out += std::to_string(generation_);
  out += " R";
}

TPDFObject* TPDFIndRef::Resolve() {
  const TPDFStructure* owner = Owner();
  if (!owner->OnLookupObject) return nullptr;
  return owner->OnLookupObject(this, objectNumber_, generation_);
}

void TPDFIndRef::ShiftObjectNumbers(std::int32_t delta) {
  // Wraps instead of overflowing: the result is as meaningless either way.
  objectNumber_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(objectNumber_) +
                                            static_cast<std::uint32_t>(delta));
}

// ---------------------------------------------------------------------------------------
// TPDFArray

TPDFObject* TPDFArray::ResolvedItemAt(std::size_t index) const {
  TPDFObject* item = ItemAt(index);
  if (auto* ref = As<TPDFIndRef>(item)) return ref->Resolve();
  return item;
}

double TPDFArray::NumberAt(std::size_t index, double fallback) const {
  const auto* number = As<TPDFNumeric>(ResolvedItemAt(index));
  return number != nullptr ? number->Value() : fallback;
}

void TPDFArray::Add(TPDFObject* object) { items_.push_back(object); }

void TPDFArray::Reserve(std::size_t n) {
  if (items_.capacity() - items_.size() < n) items_.reserve(items_.size() + n);
}

void TPDFArray::DeleteAt(std::size_t index) {
  if (index >= items_.size()) return;
  if (items_[index] != nullptr) Owner()->Release(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TPDFArray::ReplaceAt(std::size_t index, TPDFObject* object) {
  if (index >= items_.size()) return;
  if (items_[index] != nullptr) Owner()->Release(items_[index]);
  items_[index] = object;
}

bool TPDFArray::AllNumeric() const {
  return std::all_of(items_.begin(), items_.end(),
                     [](const TPDFObject* item) { return As<TPDFNumeric>(item) != nullptr; });
}

void TPDFArray::ReleaseDeep() {
  TPDFStructure* owner = Owner();
  for (TPDFObject* item : items_)
    if (item != nullptr) owner->Release(item);
  owner->Release(this);
}

void TPDFArray::ShiftObjectNumbers(std::int32_t delta) {
  VisitGuard guard(visiting_);
  if (!guard.Entered()) return;
  for (TPDFObject* item : items_)
    if (item != nullptr) item->ShiftObjectNumbers(delta);
}

bool TPDFArray::Holds(const TPDFObject* object) const {
  return std::find(items_.begin(), items_.end(), object) != items_.end();
}

void TPDFArray::DoAppendText(std::string& out, int depth) const {
  VisitGuard guard(visiting_);
  const std::size_t start = out.size();
  out += "[ ";
  std::size_t lineStart = start;
  for (const TPDFObject* item : items_) {
    AppendChild(item, out, depth + 1);
    if (out.back() != '\n') out += ' ';
    // Keeps long arrays (page kids, widths) readable and lines short.
    if (out.size() - lineStart > 80) {
      out += '\n';
      lineStart = out.size();
    }
  }
  out += ']';
}

// ---------------------------------------------------------------------------------------
// TPDFDictionary

std::ptrdiff_t TPDFDictionary::IndexOfKey(std::string_view key) const {
  if (entries_.size() > kKeyIndexThreshold) {
    if (!keyIndex_) {
      keyIndex_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
      keyIndex_->reserve(entries_.size());
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first != nullptr) keyIndex_->emplace(entries_[i].first->Value(), i);
    }
    const auto found = keyIndex_->find(key);
    return found != keyIndex_->end() ? static_cast<std::ptrdiff_t>(found->second) : -1;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first != nullptr && entries_[i].first->Value() == key)
      return static_cast<std::ptrdiff_t>(i);
  return -1;
}

void TPDFDictionary::Put(TPDFName* key, TPDFObject* value) {
  if (key == nullptr) return;
  const std::ptrdiff_t index = IndexOfKey(key->Value());
  if (index >= 0) {
    entries_[static_cast<std::size_t>(index)].second = value;
    return;
  }
  entries_.emplace_back(key, value);
  if (keyIndex_) keyIndex_->emplace(key->Value(), entries_.size() - 1);
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
  if (value == this) return;
  Put(Owner()->SharedName(key), value);
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
  const std::ptrdiff_t index = IndexOfKey(key);
  if (index < 0) return nullptr;
  TPDFObject* value = entries_[static_cast<std::size_t>(index)].second;
  if (resolve)
    if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
  return value;
}

std::int32_t TPDFDictionary::GetInteger(std::string_view key, std::int32_t fallback) const {
  const auto* number = As<TPDFNumeric>(GetValue(key, true));
  return number != nullptr ? number->AsInteger() : fallback;
}

double TPDFDictionary::GetNumber(std::string_view key, double fallback) const {
  const auto* number = As<TPDFNumeric>(GetValue(key, true));
  return number != nullptr ? number->Value() : fallback;
}

std::string_view TPDFDictionary::GetName(std::string_view key) const {
  const auto* name = As<TPDFName>(GetValue(key, true));
  return name != nullptr ? std::string_view(name->Value()) : std::string_view();
}

std::string_view TPDFDictionary::TypeName() const {
  const auto* name = As<TPDFName>(GetValue("Type", false));
  return name != nullptr ? std::string_view(name->Value()) : std::string_view();
}

void TPDFDictionary::Remove(std::string_view key) {
  const std::ptrdiff_t index = IndexOfKey(key);
  if (index < 0) return;
  entries_.erase(entries_.begin() + index);
  keyIndex_.reset();
}

void TPDFDictionary::Delete(std::string_view key) {
  const std::ptrdiff_t index = IndexOfKey(key);
  if (index < 0) return;
  auto [name, value] = entries_[static_cast<std::size_t>(index)];
  if (value != nullptr) {
    if (value->KindTag() == TPDFDictionary::kKindTag || value->KindTag() == TPDFArray::kKindTag)
      value->ReleaseDeep();
    else
      Owner()->Release(value);
  }
  if (!IsCommonKeyName(name->Value())) Owner()->Release(name);
  // A release never changes our entries, so the index still holds.
  entries_.erase(entries_.begin() + index);
  keyIndex_.reset();
}

void TPDFDictionary::ClearEntries() {
  TPDFStructure* owner = Owner();
  for (auto& [name, value] : entries_) {
    owner->Release(name);
    if (value != nullptr) owner->Release(value);
  }
  entries_.clear();
  keyIndex_.reset();
}

void TPDFDictionary::CopyFrom(const TPDFDictionary* source) {
  if (source == nullptr || source == this) return;
  if (source->Owner() != Owner()) {
    const std::string text = source->WriteText();
    source = As<TPDFDictionary>(Owner()->ParseObject(text).Object);
    if (source == nullptr) return;
  }
  entries_ = source->entries_;
  keyIndex_.reset();
}

void TPDFDictionary::ReleaseDeep() {
  {
    VisitGuard guard(visiting_);
    if (guard.Entered()) {
      for (auto& [name, value] : entries_) {
        name->ReleaseDeep();
        if (value != nullptr) value->ReleaseDeep();
      }
    }
  }
  // Last: this may free the dictionary.
  Owner()->Release(this);
}

void TPDFDictionary::ShiftObjectNumbers(std::int32_t delta) {
  VisitGuard guard(visiting_);
  if (!guard.Entered()) return;
  for (auto& entry : entries_)
    if (entry.second != nullptr) entry.second->ShiftObjectNumbers(delta);
}

bool TPDFDictionary::Holds(const TPDFObject* object) const {
  return std::any_of(entries_.begin(), entries_.end(), [object](const Entry& entry) {
    return entry.first == object || entry.second == object;
  });
}

void TPDFDictionary::DoAppendText(std::string& out, int depth) const {
  VisitGuard guard(visiting_);
  const bool multiLine = entries_.size() > 1 || Owner()->MultiLineDictionaries;
  out += "<<";
  out += multiLine ? '\n' : ' ';
  for (const auto& [name, value] : entries_) {
    const std::size_t entryStart = out.size();
    try {
      AppendChild(name, out, depth + 1);
      out += ' ';
      if (value != nullptr)
        AppendChild(value, out, depth + 1);
      else
        out += "null";
      if (multiLine && out.back() != '\n') out += '\n';
    } catch (const std::exception&) {
      out.resize(entryStart);
      out += "% bug \n";
    }
  }
  if (entries_.size() == 1 && !Owner()->MultiLineDictionaries) out += ' ';
  out += ">>\n";
}

// ---------------------------------------------------------------------------------------
// TPDFStream

void TPDFStream::SetRawData(std::string bytes) {
  ownData_ = std::move(bytes);
  rawData_ = ownData_;
  const double size = static_cast<double>(rawData_.size());
  if (auto* length = As<TPDFNumeric>(dictionary_->GetValue("Length", false)))
    length->SetValue(size);
  else
    dictionary_->SetValue("Length", Owner()->NewNumber(size));
}

void TPDFStream::SetData(std::string_view bytes, bool compress) {
  if (!compress) {
    SetRawData(std::string(bytes));
    dictionary_->Delete("Filter");
    return;
  }
  std::string packed;
  uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
  packed.resize(packedSize);
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    // Only an allocation failure gets here; storing nothing beats storing garbage.
    packedSize = 0;
  }
  packed.resize(packedSize);
  SetRawData(std::move(packed));
  dictionary_->Delete("Filter");
  dictionary_->SetValue("Filter", Owner()->NewName("FlateDecode"));
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
  if (dictionary == nullptr || dictionary == dictionary_) return;
  TPDFDictionary* old = dictionary_;
  dictionary_ = dictionary;
  Owner()->Release(old);
}

void TPDFStream::ReleaseDeep() {
  TPDFDictionary* dictionary = dictionary_;
  Owner()->Release(this);
  // `this` may be gone now; only the remembered dictionary is used.
  dictionary->ReleaseDeep();
}

void TPDFStream::ShiftObjectNumbers(std::int32_t delta) {
  dictionary_->ShiftObjectNumbers(delta);
}

bool TPDFStream::Holds(const TPDFObject* object) const {
  // The stream also holds its own dictionary: otherwise ReleaseDeep of a stream that stays
  // registered, or of a dictionary holding a direct stream, would free the dictionary under
  // the stream. SetDictionary switches first, so the old dictionary is still freed.
  return object == dictionary_ || dictionary_->Holds(object);
}

void TPDFStream::DoAppendText(std::string& out, int depth) const {
  AppendChild(dictionary_, out, depth + 1);
  out.reserve(out.size() + rawData_.size() + 20);
  out += "stream\n";
  out += rawData_;
  out += "\nendstream";
}

// ---------------------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() { Clear(); }

TPDFStructure::~TPDFStructure() {
  for (TPDFObject* object : objects_) delete object;
}

void TPDFStructure::Clear() {
  for (TPDFObject* object : objects_) delete object;
  objects_.clear();
  objects_.shrink_to_fit();
  sharedKeyCache_.clear();
  MultiLineDictionaries = true;
  NumberDecimals = 4;
}

void TPDFStructure::Reserve(std::size_t n) {
  if (objects_.capacity() - objects_.size() < n) objects_.reserve(objects_.size() + n);
}

bool TPDFStructure::IsRegistered(const TPDFObject* object) const {
  return std::find(objects_.rbegin(), objects_.rend(), object) != objects_.rend();
}

template <class T, class... Args>
T* TPDFStructure::Make(Args&&... args) {
  // Growth is geometric (push_back), so registration stays amortised constant time.
  std::unique_ptr<T> object(new T(this, std::forward<Args>(args)...));
  objects_.push_back(object.get());
  return object.release();
}

TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }
TPDFBoolean* TPDFStructure::NewBoolean(bool value) { return Make<TPDFBoolean>(value); }
TPDFNumeric* TPDFStructure::NewNumber(double value) { return Make<TPDFNumeric>(value); }
TPDFString* TPDFStructure::NewString(std::string bytes, std::uint8_t hex) {
  return Make<TPDFString>(std::move(bytes), hex);
}
TPDFName* TPDFStructure::NewName(std::string text) { return Make<TPDFName>(std::move(text)); }
TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(); }
TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }
TPDFIndRef* TPDFStructure::NewReference(std::int32_t objectNumber, std::int32_t generation) {
  return Make<TPDFIndRef>(objectNumber, generation);
}

TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> objects) {
  TPDFArray* array = NewArray();
  array->items_.assign(objects.begin(), objects.end());
  return array;
}

TPDFArray* TPDFStructure::NewArrayOf(std::initializer_list<TPDFObject*> objects) {
  return NewArrayOf(std::span<TPDFObject* const>(objects.begin(), objects.size()));
}

TPDFArray* TPDFStructure::NewNumberArray(std::span<const int> integers) {
  TPDFArray* array = NewArray();
  array->items_.reserve(integers.size());
  for (int value : integers) array->items_.push_back(NewNumber(value));
  return array;
}

TPDFArray* TPDFStructure::NewNumberArray(std::initializer_list<int> integers) {
  return NewNumberArray(std::span<const int>(integers.begin(), integers.size()));
}

TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress) {
  TPDFStream* stream = Make<TPDFStream>(NewDictionary(), std::string());
  stream->SetData(data, compress);
  return stream;
}

TPDFStream* TPDFStructure::NewStreamWith(TPDFDictionary* dictionary, std::string rawData) {
  if (dictionary == nullptr) dictionary = NewDictionary();
  return Make<TPDFStream>(dictionary, std::move(rawData));
}

TPDFStream* TPDFStructure::NewStreamView(TPDFDictionary* dictionary, std::string_view rawData) {
  if (dictionary == nullptr) dictionary = NewDictionary();
  return Make<TPDFStream>(dictionary, rawData);
}

TPDFName* TPDFStructure::SharedName(std::string_view text) {
  TPDFName* name = nullptr;
  if (IsCommonKeyName(text)) {
    // The first registered name with this text stays first once it is shared (shared names
    // are never released), so one scan per key and registry is enough.
    for (const auto& [key, cached] : sharedKeyCache_)
      if (key == text) return cached;
    name = FindName(text);
  }
  if (name == nullptr) name = NewName(std::string(text));
  name->SetShared(true);
  if (IsCommonKeyName(text)) sharedKeyCache_.emplace_back(name->Value(), name);
  return name;
}

TPDFName* TPDFStructure::FindName(std::string_view text) const {
  for (TPDFObject* object : objects_)
    if (auto* name = As<TPDFName>(object); name != nullptr && name->Value() == text) return name;
  return nullptr;
}

void TPDFStructure::Release(TPDFObject* object) {
  if (object == nullptr) return;
  auto found = std::find(objects_.rbegin(), objects_.rend(), object);
  if (found == objects_.rend()) return;
  if (const auto* name = As<TPDFName>(object); name != nullptr && name->Shared()) return;
  for (const TPDFObject* holder : objects_)
    if (holder->Holds(object)) return;
  objects_.erase(std::next(found).base());
  delete object;
}

// PDF object model: the registry TPDFStructure and the object kinds it owns.
//
// Ownership: every object is owned by exactly one TPDFStructure, the registry whose factories
// created it. Containers (arrays, dictionaries, streams) hold raw, non-owning pointers to
// objects of the same registry. Objects die when the registry is cleared or destroyed, or
// earlier when Release finds that no registered object still holds them. Never delete an
// object, and never keep one beyond its registry's life.
//
// Absence: a missing key, an out-of-range index or an unresolvable reference is nullptr.
// Consumers test the kind with As<T>() and treat any other kind as absent.
//
// Indirect references are resolved through the registry's OnLookupObject event; a registry
// without a handler resolves every reference to nullptr.
//
// Not thread-safe: one registry and its objects are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TPDFStructure;
class TPDFObject;
class TPDFNull;
class TPDFBoolean;
class TPDFNumeric;
class TPDFString;
class TPDFName;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;

// Object number and generation of an indirect object.
struct TPDFObjectId {
  std::int32_t Number = 0;
  std::int32_t Generation = 0;
};

// Result of TPDFStructure::ParseObject: the object (never nullptr) and the number of bytes
// read, leading white space and comments included.
struct TPDFParseResult {
  TPDFObject* Object = nullptr;
  std::size_t Consumed = 0;
};

// Base of whatever a consumer attaches to a stream as its LinkedObject (the document attaches
// the unpacked form of an object stream). The stream never owns it.
class TPDFLinkedData {
 public:
  virtual ~TPDFLinkedData() = default;
};

// String modes of TPDFString::Hex.
inline constexpr std::uint8_t kPDFLiteralString = 0;
inline constexpr std::uint8_t kPDFHexString = 1;

class TPDFObject {
 public:
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  TPDFStructure* Owner() const { return owner_; }
  char KindTag() const { return kindTag_; }

  // Indirect identity: set by MarkIndirect when the object was loaded as "n g obj".
  bool IsIndirect() const { return indirect_; }
  std::int32_t IndirectNumber() const { return indirectNumber_; }
  std::int32_t IndirectGeneration() const { return indirectGeneration_; }
  void MarkIndirect(std::int32_t objectNumber, std::int32_t generation);

  // The object in PDF syntax. AppendText appends the same text to `out`.
  std::string WriteText() const;
  void AppendText(std::string& out) const;

  // Offers the object's parts, then the object itself, to Owner()->Release. Parts still held
  // by this container stay registered; see TPDFStructure::Release.
  virtual void ReleaseDeep();
  // Adds delta to the object number of every TPDFIndRef reachable through this object.
  virtual void ShiftObjectNumbers(std::int32_t delta);
  // True if this object directly holds `object` as an item, key or value.
  virtual bool Holds(const TPDFObject* object) const;

 protected:
  TPDFObject(TPDFStructure* owner, char kindTag) : owner_(owner), kindTag_(kindTag) {}
  virtual ~TPDFObject() = default;

  // Appends the PDF text; depth is the container nesting level of this object.
  virtual void DoAppendText(std::string& out, int depth) const = 0;
  static void AppendChild(const TPDFObject* child, std::string& out, int depth);

  // Set while a container is being written, shifted or released, so a cycle built through
  // the API ends instead of recursing forever.
  mutable bool visiting_ = false;

 private:
  friend class TPDFStructure;

  TPDFStructure* owner_;
  bool indirect_ = false;
  std::int32_t indirectNumber_ = 0;
  std::int32_t indirectGeneration_ = 0;
  char kindTag_;
};

// Kind test without RTTI: nullptr unless `object` is of kind T.
template <class T>
T* As(TPDFObject* object) {
  return object != nullptr && object->KindTag() == T::kKindTag ? static_cast<T*>(object)
                                                               : nullptr;
}
template <class T>
const T* As(const TPDFObject* object) {
  return object != nullptr && object->KindTag() == T::kKindTag
             ? static_cast<const T*>(object)
             : nullptr;
}

class TPDFNull final : public TPDFObject {
 public:
  static constexpr char kKindTag = '0';

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  explicit TPDFNull(TPDFStructure* owner) : TPDFObject(owner, kKindTag) {}
};

class TPDFBoolean final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'B';
  bool Value() const { return value_; }
  void SetValue(bool value) { value_ = value; }

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFBoolean(TPDFStructure* owner, bool value) : TPDFObject(owner, kKindTag), value_(value) {}
  bool value_;
};

class TPDFNumeric final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'n';
  double Value() const { return value_; }
  void SetValue(double value) { value_ = value; }
  // Rounded to the nearest integer, ties to even; saturates at the 32-bit range, NaN gives 0.
  std::int32_t AsInteger() const;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFNumeric(TPDFStructure* owner, double value) : TPDFObject(owner, kKindTag), value_(value) {}
  double value_;
};

class TPDFString final : public TPDFObject {
 public:
  static constexpr char kKindTag = 's';
  const std::string& Value() const { return value_; }
  void SetValue(std::string bytes) { value_ = std::move(bytes); }
  // kPDFLiteralString or kPDFHexString; any other mode writes an empty text.
  std::uint8_t Hex() const { return hex_; }
  void SetHex(std::uint8_t mode) { hex_ = mode; }
  // The value as a PDF text string converted to UTF-16 (FE FF UTF-16BE or PDFDocEncoding).
  std::u16string WideValue() const;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFString(TPDFStructure* owner, std::string value, std::uint8_t hex)
      : TPDFObject(owner, kKindTag), value_(std::move(value)), hex_(hex) {}
  std::string value_;
  std::uint8_t hex_;
};

class TPDFName final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'N';
  // The name's bytes without the slash, #xx escapes already decoded.
  const std::string& Value() const { return value_; }
  // Shared names (dictionary keys made by SharedName) are never freed by Release.
  bool Shared() const { return shared_; }
  void SetShared(bool shared) { shared_ = shared; }

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFName(TPDFStructure* owner, std::string value)
      : TPDFObject(owner, kKindTag), value_(std::move(value)) {}
  std::string value_;
  bool shared_ = false;
};

class TPDFArray final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'A';

  std::size_t Count() const { return items_.size(); }
  // The item, or nullptr when out of range or an empty slot.
  TPDFObject* ItemAt(std::size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
  }
  // ItemAt, with a reference item resolved one level (nullptr when unresolvable).
  TPDFObject* ResolvedItemAt(std::size_t index) const;
  // Number value of the (resolved) item, or `fallback` when it is not a number.
  double NumberAt(std::size_t index, double fallback) const;
  const std::vector<TPDFObject*>& Items() const { return items_; }

  void Add(TPDFObject* object);
  // Makes room for at least n more items without reallocating.
  void Reserve(std::size_t n);
  // Offers the item to Owner()->Release, then closes the gap; out of range does nothing.
  void DeleteAt(std::size_t index);
  // Offers the old item to Owner()->Release, then stores `object`; out of range does nothing.
  void ReplaceAt(std::size_t index, TPDFObject* object);
  // True if every item is a TPDFNumeric (true for an empty array).
  bool AllNumeric() const;

  void ReleaseDeep() override;
  void ShiftObjectNumbers(std::int32_t delta) override;
  bool Holds(const TPDFObject* object) const override;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  explicit TPDFArray(TPDFStructure* owner) : TPDFObject(owner, kKindTag) {}
  std::vector<TPDFObject*> items_;
};

class TPDFDictionary final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'D';
  using Entry = std::pair<TPDFName*, TPDFObject*>;

  std::size_t Count() const { return entries_.size(); }
  // (key, value) at a position; (nullptr, nullptr) when out of range.
  Entry EntryAt(std::size_t index) const {
    return index < entries_.size() ? entries_[index] : Entry{nullptr, nullptr};
  }
  const std::vector<Entry>& Entries() const { return entries_; }
  // Position of the first key whose text equals `key` byte for byte, or -1.
  std::ptrdiff_t IndexOfKey(std::string_view key) const;

  // Replaces the value of an existing key with the same text (the old value is not released),
  // else appends the pair. A nullptr key is ignored.
  void Put(TPDFName* key, TPDFObject* value);
  // Put(Owner()->SharedName(key), value); does nothing when value is this dictionary.
  void SetValue(std::string_view key, TPDFObject* value);
  // The value of the key; with resolve, a reference is resolved one level (nullptr when
  // its target is missing).
  TPDFObject* GetValue(std::string_view key, bool resolve) const;
  // GetValue(key, true) as an integer (AsInteger) when it is a number, else `fallback`.
  std::int32_t GetInteger(std::string_view key, std::int32_t fallback) const;
  // GetValue(key, true) as a double when it is a number, else `fallback`.
  double GetNumber(std::string_view key, double fallback) const;
  // Text of GetValue(key, true) when it is a name, else empty. Valid while the registry lives.
  std::string_view GetName(std::string_view key) const;
  // Text of the /Type value when it is a name (not resolved), else empty.
  std::string_view TypeName() const;

  // Drops the entry keeping the order of the others; nothing is released.
  void Remove(std::string_view key);
  // Offers the value (ReleaseDeep for a dictionary or array) and the key (unless a common
  // key name) for release, then drops the entry.
  void Delete(std::string_view key);
  // Offers every key and value to Release, then drops all entries.
  void ClearEntries();
  // Same owner: the entries become a copy of source's entry list (same objects). Another
  // owner: source is written as text and re-parsed into this owner first.
  void CopyFrom(const TPDFDictionary* source);

  void ReleaseDeep() override;
  void ShiftObjectNumbers(std::int32_t delta) override;
  bool Holds(const TPDFObject* object) const override;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  explicit TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner, kKindTag) {}
  std::vector<Entry> entries_;
  // Key text -> position, built once a dictionary grows large, so that hostile dictionaries
  // with many keys do not make parsing quadratic. Views point into the key names, which the
  // dictionary holds and so keeps registered.
  mutable std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> keyIndex_;
};

class TPDFStream final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'S';

  // Never nullptr.
  TPDFDictionary* Dictionary() const { return dictionary_; }
  // Bytes as stored in the file, still encoded by the stream's filters: the stream's own
  // bytes, or a view into its document's file data (see NewStreamView).
  std::string_view RawData() const { return rawData_; }
  // Not owned; nullptr unless a consumer attaches something.
  TPDFLinkedData* LinkedObject() const { return linkedObject_; }
  void SetLinkedObject(TPDFLinkedData* linked) { linkedObject_ = linked; }

  // Stores the bytes and sets /Length to their count (a direct number is updated in place,
  // anything else is replaced by a new number).
  void SetRawData(std::string bytes);
  // compress: Flate-encodes the bytes, stores them and sets /Filter /FlateDecode.
  // Otherwise stores them as they are and removes /Filter.
  void SetData(std::string_view bytes, bool compress);
  // Offers the old dictionary for release, then uses `dictionary` (nullptr is ignored).
  void SetDictionary(TPDFDictionary* dictionary);
  // The raw data passed through the stream's filters (defined with the stream filters).
  std::string DecodedData() const;

  void ReleaseDeep() override;
  void ShiftObjectNumbers(std::int32_t delta) override;
  // Answers for the dictionary and its entries.
  bool Holds(const TPDFObject* object) const override;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, std::string rawData)
      : TPDFObject(owner, kKindTag), dictionary_(dictionary), ownData_(std::move(rawData)),
        rawData_(ownData_) {}
  TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, std::string_view borrowed)
      : TPDFObject(owner, kKindTag), dictionary_(dictionary), rawData_(borrowed) {}
  TPDFDictionary* dictionary_;
  // The bytes the stream owns; rawData_ views them, or borrowed bytes when they are empty.
  std::string ownData_;
  std::string_view rawData_;
  TPDFLinkedData* linkedObject_ = nullptr;
};

class TPDFIndRef final : public TPDFObject {
 public:
  static constexpr char kKindTag = 'I';

  std::int32_t ObjectNumber() const { return objectNumber_; }
  std::int32_t Generation() const { return generation_; }
  // The target through Owner()->OnLookupObject; nullptr without a handler or target.
  TPDFObject* Resolve();

  void ShiftObjectNumbers(std::int32_t delta) override;

 protected:
  void DoAppendText(std::string& out, int depth) const override;

 private:
  friend class TPDFStructure;
  TPDFIndRef(TPDFStructure* owner, std::int32_t objectNumber, std::int32_t generation)
      : TPDFObject(owner, kKindTag), objectNumber_(objectNumber), generation_(generation) {}
  std::int32_t objectNumber_;
  std::int32_t generation_;
};

// The registry: owns every object created through its factories.
class TPDFStructure {
 public:
  // Resolves (reference, object number, generation) to an object or nullptr.
  using LookupHandler = std::function<TPDFObject*(TPDFIndRef*, std::int32_t, std::int32_t)>;
  // Turns a dictionary into a new indirect object; returns its number and generation.
  using AddObjectHandler = std::function<TPDFObjectId(TPDFDictionary*)>;

  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  LookupHandler OnLookupObject;
  AddObjectHandler OnAddObject;
  // Write every dictionary with one entry per line.
  bool MultiLineDictionaries = true;
  // Maximum number of decimals when numbers are written.
  int NumberDecimals = 4;

  // Frees every registered object, empties the registry and resets the settings.
  void Clear();
  // Makes room for at least n more registrations without reallocating.
  void Reserve(std::size_t n);
  // Registered objects (the used part) and the free slots after them.
  std::size_t ObjectCount() const { return objects_.size(); }
  std::size_t FreeTailCount() const { return objects_.capacity() - objects_.size(); }
  TPDFObject* ObjectAt(std::size_t index) const {
    return index < objects_.size() ? objects_[index] : nullptr;
  }
  // Pointer comparison only: safe to ask about an object that was already freed.
  bool IsRegistered(const TPDFObject* object) const;

  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool value);
  TPDFNumeric* NewNumber(double value);
  TPDFString* NewString(std::string bytes, std::uint8_t hex);
  TPDFName* NewName(std::string text);
  TPDFArray* NewArray();
  TPDFDictionary* NewDictionary();
  TPDFIndRef* NewReference(std::int32_t objectNumber, std::int32_t generation);
  TPDFArray* NewArrayOf(std::span<TPDFObject* const> objects);
  TPDFArray* NewArrayOf(std::initializer_list<TPDFObject*> objects);
  TPDFArray* NewNumberArray(std::span<const int> integers);
  TPDFArray* NewNumberArray(std::initializer_list<int> integers);
  // A stream with a fresh dictionary, then SetData(data, compress).
  TPDFStream* NewStream(std::string_view data, bool compress);
  // A stream on an existing dictionary (nullptr: a fresh one) and raw bytes; /Length untouched.
  TPDFStream* NewStreamWith(TPDFDictionary* dictionary, std::string rawData);
  // The same with borrowed bytes: the stream views them, so they must outlive it (a
  // document's file data, which the document keeps until its registry is cleared).
  TPDFStream* NewStreamView(TPDFDictionary* dictionary, std::string_view rawData);

  // The name used for dictionary keys: a common key name reuses the first registered name
  // with that text; every other text gets a new name. The result is marked Shared.
  TPDFName* SharedName(std::string_view text);
  // The first registered name whose text equals `text`, or nullptr.
  TPDFName* FindName(std::string_view text) const;

  // Parses the first object of `text` into this registry. Never fails: anything unreadable
  // gives a new TPDFNull. Never reads outside `text`.
  TPDFParseResult ParseObject(std::string_view text);

  // Frees the object unless it is not registered, is a shared name, or is still held by a
  // registered object.
  void Release(TPDFObject* object);

 private:
  template <class T, class... Args>
  T* Make(Args&&... args);

  // Owned: freed by Clear, Release and the destructor.
  std::vector<TPDFObject*> objects_;
  // First registered name for each common key text, found once by SharedName.
  std::vector<std::pair<std::string_view, TPDFName*>> sharedKeyCache_;
};

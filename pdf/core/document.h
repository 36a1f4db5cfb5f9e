// TPDFDocument: a PDF file held in memory, its indirect objects loaded lazily by number.
//
// Ownership: the document holds the file data (shared: a mapping of the file, or bytes in
// memory; the raw data of the streams it loads are views into it), one registry (TPDFStructure) holding every
// object it loads or creates, one TPDFIndObj record per indirect object, the unpacked object
// streams, the page tree and the fonts. Pointers it hands out stay valid until Clear, the
// next load or destruction; callers never free them.
//
// Loading (LoadFromStream, LoadFromBytes) reads the cross-reference data and the page tree
// only; each object is parsed the first time a reference to it is resolved. A failed load
// returns false and leaves the document cleared (NoPageTree tells a catalog without a page
// tree from other failures). Loading never throws, whatever the bytes.
//
// Encryption: EncryptionStatus is 0 for plain files, 1 for the standard security handler,
// 2 for encryption this library cannot open. Once a password is accepted (after loading the
// empty one is tried), every object is decrypted in place once, before anyone reads it;
// without an accepted password encrypted objects stay as stored.
//
// Not thread-safe: one document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/file_data.h"
#include "pdf/core/image_record.h"
#include "pdf/core/page_content.h"
#include "pdf/core/security_handler.h"
#include "pdf/core/structure.h"

class TPDFDocument;
class TPDFPageTree;

// The "no password given" marker of AdvancePassword.
inline constexpr std::string_view kNoAdvancePassword = "%%EQDCUHXSXRYVQDPAATANSATMW%%";

// One in-use cross-reference entry kept while loading.
struct XRefEntry {
  std::int32_t ObjectNumber = 0;
  std::int32_t Generation = 0;
  std::int64_t Offset = 0;  // 0 for compressed entries
  bool InUse = true;
  std::int32_t StreamNumber = 0;  // object stream holding a compressed entry
  std::int32_t StreamIndex = 0;   // its index within that stream
  bool Compressed = false;
};

// One indirect object: where its text lies, and the object once loaded.
class TPDFIndObj {
 public:
  TPDFIndObj(TPDFDocument* document, std::int32_t objectNumber, std::int32_t generation)
      : Document(document), ObjectNumber(objectNumber), Generation(generation) {}

  // Loads the object on first use and returns the same object afterwards. nullptr while the
  // object is being loaded (a reference to itself met during its own parse) or when loading
  // nests too deep.
  TPDFObject* GetObject();
  // Loads the object and decrypts it once with its object key (security handler).
  void DecryptOnce();

  TPDFDocument* Document;
  std::int32_t ObjectNumber;
  std::int32_t Generation;
  bool Loaded = false;
  TPDFObject* Object = nullptr;  // owned by the document's registry
  std::int64_t Offset = 0;       // of the object's text in the file data; 0: none
  std::int64_t Length = 0;
  bool Decrypted = false;
  bool Compressed = false;       // stored in an object stream
  std::int32_t StreamNumber = 0;
  std::int32_t StreamIndex = 0;
};

// An object stream unpacked once and kept: attached to its stream as the LinkedObject,
// owned by the document.
class TPDFObjectStream final : public TPDFLinkedData {
 public:
  std::string Data;                // the decoded stream
  std::vector<double> Index;       // the number pairs before /First; NaN for a non-number
  std::int32_t First = 0;          // /First
  std::int32_t Count = 0;          // /N
};

class TPDFDocument {
 public:
  TPDFDocument();
  virtual ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Password given before loading; kNoAdvancePassword means none. When one is given, the
  // whole document is decrypted with it right after the cross-reference is read.
  std::string AdvancePassword{kNoAdvancePassword};

  // Empties the document: no objects, an empty trailer, an empty page tree, no fonts.
  void Clear();
  // Reads the whole stream, then LoadFromBytes.
  bool LoadFromStream(std::istream& stream);
  // Loads a whole PDF file held in `data`. On failure the document is cleared.
  bool LoadFromBytes(std::string data);
  // The same over file data that others may share (a mapped file); the document keeps it.
  bool LoadFromFileData(std::shared_ptr<const TFileData> data);
  // An empty one-page document (version 1.4, US Letter), page 1 selected.
  void NewBlankDocument();

  TPDFStructure& Structure() { return structure_; }
  // The newest trailer (or cross-reference stream dictionary); never nullptr.
  TPDFDictionary* Trailer() const { return trailer_; }
  // /Root, resolved; a new empty catalog when it is not a dictionary.
  TPDFDictionary* Catalog();
  // /Pages of the catalog when a dictionary, else nullptr.
  TPDFDictionary* PagesRoot();
  // /Info, resolved; a new empty indirect dictionary when absent.
  TPDFDictionary* InfoDictionary();
  // /ID when an array; otherwise a new pair of equal MD5 strings, stored as /ID.
  TPDFArray* FileIdentifier();
  // Stores a text string in the info dictionary; does nothing for encrypted documents.
  void SetInfoText(std::string_view key, std::u16string_view text, bool forceUnicode);

  // Records. FindObjectRecord ignores generations; nullptr when there is none.
  TPDFIndObj* FindObjectRecord(std::int32_t objectNumber) const;
  // The object with that number, loaded on first use; nullptr when there is none.
  TPDFObject* ObjectByNumber(std::int32_t objectNumber);
  std::size_t ObjectRecordCount() const { return records_.size(); }
  // Records in file order (index order of the object index, then added objects).
  TPDFIndObj* ObjectRecordAt(std::size_t index) const {
    return index < records_.size() ? records_[index].get() : nullptr;
  }
  // Makes `object` (of this registry) a new indirect object: the next free number,
  // generation 0; /Size follows.
  TPDFIndObj* AddIndirectObject(TPDFObject* object);
  // AddIndirectObject, then a new reference to it.
  TPDFIndRef* NewReferenceTo(TPDFObject* object);
  // Drops the first record with both numbers.
  void RemoveObjectRecord(std::int32_t objectNumber, std::int32_t generation);
  // Highest object number met in the cross-reference, later the next number to hand out.
  std::int32_t HighestNumber() const { return highestNumber_; }

  // Header version ("1.4"); empty when nothing is loaded.
  const std::string& Version() const { return version_; }
  // The loaded bytes (after any junk before the header); empty when nothing is loaded.
  std::string_view FileData() const { return fileData_; }
  // What FileData views; nullptr when nothing is loaded.
  const std::shared_ptr<const TFileData>& SharedFileData() const { return file_; }
  std::int64_t FileSize() const { return fileSize_; }
  // Loading failed because the catalog has no page tree.
  bool NoPageTree() const { return noPageTree_; }
  // The file starts with a linearization dictionary.
  bool Linearized() const { return linearized_; }
  // Never nullptr; an empty tree when nothing is loaded.
  TPDFPageTree& PageTree() { return *pageTree_; }
  // Offsets of the cross-reference sections read by the last load (0 for failed ones).
  const std::vector<std::int64_t>& SectionOffsets() const { return sectionOffsets_; }

  // Security (standard security handler).
  // 0 not encrypted, 1 encrypted with a supported handler, 2 encrypted and not supported.
  int EncryptionStatus();
  // True for the user / owner password; for a plain document exactly when it is empty.
  bool CheckUserPassword(std::string_view password);
  bool CheckOwnerPassword(std::string_view password);
  // Accepts the password when either check passes; later loads decrypt with its key.
  void SetPassword(std::string_view password);
  // Decrypts every record not in an object stream and drops /Encrypt.
  bool DecryptAll();
  // Decrypts the object with this number and, recursively, what it references.
  void LoadPageObjects(std::int32_t objectNumber);
  // Decrypts an object stream's container before it is unpacked.
  void DecryptObjectStreamContainer(TPDFIndObj& container);
  // Decrypts one loaded object with its object key.
  void DecryptRecordObject(TPDFIndObj& record);

  // Fonts: standard Type 1 font `number` of kStandardFontNames as a new indirect font
  // dictionary; nullptr for a number outside the table.
  TPDFFont* AddStandardFont(std::int32_t number);
  std::size_t FontCount() const { return fonts_.size(); }
  TPDFFont* FontAt(std::size_t index) const {
    return index < fonts_.size() ? fonts_[index].get() : nullptr;
  }
  bool OwnsFont(const TPDFFont* font) const;

  // Image list: records added by image discovery, in order; freed with the document.
  std::size_t ImageCount() const { return images_.size(); }
  // 0-based; nullptr outside the list.
  TPDFImage* ImageAt(std::int64_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < images_.size()
               ? images_[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  bool OwnsImage(const TPDFImage* image) const;
  // Appends a record; counts it in ImageCounter.
  TPDFImage* AppendImage(std::unique_ptr<TPDFImage> image);
  // Records ever added; never reset by a search.
  std::int32_t ImageCounter() const { return imageCounter_; }

 private:
  friend class TPDFIndObj;

  // Size of the file data, which is less than FileSize after leading junk was cut.
  std::int64_t DataSize() const { return static_cast<std::int64_t>(fileData_.size()); }
  // Clear, except for the file data.
  void ResetLoadState();
  bool RunLoadSteps();
  bool ReadHeader();
  bool ReadCrossReference();
  void OnXRefEntry(std::int64_t objectNumber, std::int64_t value1, char type,
                   std::int64_t value2);
  void OnXRefTrailer(std::string_view text);
  void OnXRefSection(std::int64_t offset);
  void BuildObjectIndex();
  void RebuildSortedNumbers();
  void CheckLinearization();
  void MakePageTree(TPDFDictionary* root);
  void ResetSecurity();

  // The object loader behind TPDFIndObj::GetObject.
  TPDFObject* LoadRecord(TPDFIndObj& record);
  TPDFObject* LoadCompressedRecord(TPDFIndObj& record);
  const TPDFObjectStream* UnpackObjectStream(TPDFIndObj& container, TPDFStream& stream);

  TPDFStructure structure_;
  std::shared_ptr<const TFileData> file_;
  std::string_view fileData_;
  std::int64_t fileSize_ = 0;
  std::string version_;
  TPDFDictionary* trailer_ = nullptr;
  std::vector<std::unique_ptr<TPDFIndObj>> records_;
  // (object number, position in records_), ascending by number.
  std::vector<std::pair<std::int32_t, std::int32_t>> sortedNumbers_;
  std::unique_ptr<TPDFPageTree> pageTree_;
  std::vector<std::int64_t> sectionOffsets_;
  std::vector<XRefEntry> entries_;
  std::vector<bool> seenNumbers_;
  std::vector<std::unique_ptr<TPDFObjectStream>> objectStreams_;
  std::vector<std::unique_ptr<TPDFFont>> fonts_;
  std::vector<std::unique_ptr<TPDFImage>> images_;
  std::int32_t imageCounter_ = 0;
  std::int32_t highestNumber_ = 0;
  // Indirect objects being loaded right now (nesting through references).
  int loadDepth_ = 0;
  bool haveTrailer_ = false;
  bool noPageTree_ = false;
  bool linearized_ = false;

  // Security state (document_security.cpp).
  // A record has just loaded: decrypted at once when a password has been accepted.
  void OnRecordLoaded(TPDFIndObj& record);
  // Decrypts what loaded before the key was known; re-unpacks object streams read encrypted.
  void DecryptLoadedRecords();

  bool securityRead_ = false;
  int encryptionStatus_ = 0;
  std::string acceptedPassword_;
  TPDFSecurityHandler security_;
  // The file key of the accepted password; empty while none is accepted.
  std::string fileKey_;
  // The empty password was tried since loading began.
  bool emptyPasswordTried_ = false;
  // Object streams unpacked while still encrypted.
  std::vector<std::int32_t> encryptedUnpacks_;
};

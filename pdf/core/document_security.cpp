// The document's side of the standard security handler: which objects are decrypted, and when.
//
// Once a password is accepted, every object already loaded is decrypted in place and every
// object loaded from then on is decrypted as it loads, each record exactly once
// (TPDFIndObj::Decrypted). So whatever path reaches an object first (the page tree, image
// discovery, a form XObject, a colour space's lookup or ICC stream, a function, JBIG2 globals)
// it sees plain bytes. Objects inside object streams are never decrypted themselves: their
// container is, before it is unpacked. The encryption dictionary and cross-reference streams
// are stored in the clear (ISO 32000-1, 7.6.1) and are left alone.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pdf/core/document.h"

namespace {

constexpr std::string_view kCryptFilter = "Crypt";

// ISO 32000-1, 7.4.10 and 7.6.5: a stream whose first filter is /Crypt names its own crypt
// filter (/Name, Identity by default) instead of /StmF; with /EncryptMetadata false the
// metadata streams are stored in the clear.
TPDFCryptMethod StreamMethodOf(const TPDFSecurityHandler& handler,
                               const TPDFDictionary& dictionary) {
  if (handler.Version() < 4) return handler.StreamMethod();
  TPDFObject* filter = dictionary.GetValue("Filter", true);
  const TPDFName* first = As<TPDFName>(filter);
  if (const auto* filters = As<TPDFArray>(filter)) first = As<TPDFName>(filters->ItemAt(0));
  if (first != nullptr && first->Value() == kCryptFilter) {
    TPDFObject* parms = dictionary.GetValue("DecodeParms", true);
    if (const auto* list = As<TPDFArray>(parms)) parms = list->ResolvedItemAt(0);
    const auto* parmsDictionary = As<TPDFDictionary>(parms);
    const std::string_view name =
        parmsDictionary != nullptr ? parmsDictionary->GetName("Name") : std::string_view();
    // An unknown crypt filter leaves the data as stored, like Identity.
    return name == "StdCF" ? handler.StandardFilterMethod() : TPDFCryptMethod::Identity;
  }
  if (!handler.EncryptMetadata() && dictionary.TypeName() == "Metadata") {
    return TPDFCryptMethod::Identity;
  }
  return handler.StreamMethod();
}

// Calls visit for the object and every object it holds directly (dictionary values, array
// items, a stream's dictionary and its values), never following references. Each container
// once, so a cycle built through the object API ends.
template <class Visit>
void WalkDirectObjects(TPDFObject* root, const Visit& visit) {
  std::vector<TPDFObject*> pending{root};
  std::unordered_set<const TPDFObject*> containers;
  while (!pending.empty()) {
    TPDFObject* object = pending.back();
    pending.pop_back();
    if (object == nullptr) continue;
    const bool container = As<TPDFDictionary>(object) != nullptr ||
                           As<TPDFArray>(object) != nullptr || As<TPDFStream>(object) != nullptr;
    if (container && !containers.insert(object).second) continue;
    visit(object);
    if (auto* stream = As<TPDFStream>(object)) {
      pending.push_back(stream->Dictionary());
    } else if (auto* dictionary = As<TPDFDictionary>(object)) {
      for (const auto& [key, value] : dictionary->Entries()) pending.push_back(value);
    } else if (auto* array = As<TPDFArray>(object)) {
      for (TPDFObject* item : array->Items()) pending.push_back(item);
    }
  }
}

// The first string of /ID: an input of the key derivation, stored in the clear.
std::string FirstIdentifier(TPDFDictionary& trailer) {
  const auto* id = As<TPDFArray>(trailer.GetValue("ID", true));
  const auto* first = id != nullptr ? As<TPDFString>(id->ResolvedItemAt(0)) : nullptr;
  return first != nullptr ? first->Value() : std::string();
}

}  // namespace

void TPDFDocument::ResetSecurity() {
  securityRead_ = false;
  encryptionStatus_ = 0;
  acceptedPassword_.clear();
  security_.Clear();
  fileKey_.clear();
  emptyPasswordTried_ = false;
  encryptedUnpacks_.clear();
}

int TPDFDocument::EncryptionStatus() {
  if (securityRead_) return encryptionStatus_;
  securityRead_ = true;
  security_.Clear();
  encryptionStatus_ = 0;
  TPDFObject* encrypt = trailer_->GetValue("Encrypt", false);
  if (encrypt == nullptr) return encryptionStatus_;
  // The encryption dictionary and an indirect /ID are in the clear: marked before they load,
  // so no key ever touches them.
  for (TPDFObject* value : {encrypt, trailer_->GetValue("ID", false)}) {
    if (const auto* reference = As<TPDFIndRef>(value)) {
      if (TPDFIndObj* record = FindObjectRecord(reference->ObjectNumber())) {
        record->Decrypted = true;
      }
    }
  }
  if (auto* reference = As<TPDFIndRef>(encrypt)) encrypt = reference->Resolve();
  security_.Read(encrypt, FirstIdentifier(*trailer_));
  encryptionStatus_ = security_.Status();
  return encryptionStatus_;
}

bool TPDFDocument::CheckUserPassword(std::string_view password) {
  switch (EncryptionStatus()) {
    case 0: return password.empty();
    case 1: return security_.UserKey(password).has_value();
    default: return false;
  }
}

bool TPDFDocument::CheckOwnerPassword(std::string_view password) {
  switch (EncryptionStatus()) {
    case 0: return password.empty();
    case 1: return security_.OwnerKey(password).has_value();
    default: return false;
  }
}

void TPDFDocument::SetPassword(std::string_view password) {
  if (password.empty()) emptyPasswordTried_ = true;
  const int status = EncryptionStatus();
  std::optional<std::string> key;
  bool accepted = status == 0 && password.empty();
  if (status == 1) {
    key = security_.UserKey(password);
    if (!key) key = security_.OwnerKey(password);
    accepted = key.has_value();
  }
  if (!accepted) {
    // Objects decrypted so far stay so; nothing more is decrypted until a password fits.
    acceptedPassword_.clear();
    fileKey_.clear();
    return;
  }
  acceptedPassword_.assign(1, '!');
  acceptedPassword_.append(password);
  if (key) {
    fileKey_ = std::move(*key);
    DecryptLoadedRecords();
  }
}

void TPDFDocument::DecryptLoadedRecords() {
  // Loading never adds records, but walk by index all the same.
  for (std::size_t i = 0; i < records_.size(); ++i) {
    TPDFIndObj& record = *records_[i];
    if (record.Loaded && record.Object != nullptr && !record.Decrypted) record.DecryptOnce();
  }
  if (encryptedUnpacks_.empty()) return;
  // Object streams unpacked before the key was known hold cipher text: unpack them again,
  // and load their objects afresh on next use. The stale objects stay in the registry.
  const std::unordered_set<std::int32_t> stale(encryptedUnpacks_.begin(), encryptedUnpacks_.end());
  encryptedUnpacks_.clear();
  for (std::int32_t number : stale) {
    const TPDFIndObj* container = FindObjectRecord(number);
    if (auto* stream = container != nullptr ? As<TPDFStream>(container->Object) : nullptr) {
      stream->SetLinkedObject(nullptr);
    }
  }
  for (const auto& record : records_) {
    if (record->Compressed && record->Loaded && record->Object != nullptr &&
        stale.contains(record->StreamNumber)) {
      record->Loaded = false;
      record->Object = nullptr;
      record->Decrypted = false;
    }
  }
}

void TPDFDocument::OnRecordLoaded(TPDFIndObj& record) {
  if (!fileKey_.empty() && !record.Decrypted) record.DecryptOnce();
}

bool TPDFDocument::DecryptAll() {
  if (EncryptionStatus() != 1 || fileKey_.empty()) return false;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!records_[i]->Compressed) records_[i]->DecryptOnce();
  }
  // The document is plain from now on: drop the encryption dictionary and its record.
  std::optional<TPDFObjectId> encryptId;
  if (const auto* reference = As<TPDFIndRef>(trailer_->GetValue("Encrypt", false))) {
    encryptId = TPDFObjectId{reference->ObjectNumber(), reference->Generation()};
  }
  trailer_->Delete("Encrypt");
  if (encryptId) {
    const TPDFIndObj* record = FindObjectRecord(encryptId->Number);
    if (record != nullptr && As<TPDFDictionary>(record->Object) != nullptr) {
      RemoveObjectRecord(record->ObjectNumber, record->Generation);
    }
  }
  const std::string accepted = acceptedPassword_;
  ResetSecurity();
  acceptedPassword_ = accepted;
  return true;
}

void TPDFDocument::LoadPageObjects(std::int32_t objectNumber) {
  if (fileKey_.empty()) return;
  // Each record is walked once: the first visit marks it decrypted, which ends cycles.
  std::vector<std::int32_t> pending{objectNumber};
  while (!pending.empty()) {
    TPDFIndObj* record = FindObjectRecord(pending.back());
    pending.pop_back();
    if (record == nullptr || record->Decrypted) continue;
    record->DecryptOnce();
    if (!record->Decrypted) continue;
    WalkDirectObjects(record->Object, [&](TPDFObject* object) {
      if (const auto* reference = As<TPDFIndRef>(object)) {
        pending.push_back(reference->ObjectNumber());
      }
    });
  }
}

void TPDFDocument::DecryptObjectStreamContainer(TPDFIndObj& container) {
  if (EncryptionStatus() != 1) return;
  // Met before the empty password was tried (while loading): it opens most encrypted files,
  // and the page tree itself may sit in this stream.
  if (fileKey_.empty() && !emptyPasswordTried_) SetPassword("");
  if (!fileKey_.empty()) container.DecryptOnce();
  if (!container.Decrypted) encryptedUnpacks_.push_back(container.ObjectNumber);
}

void TPDFDocument::DecryptRecordObject(TPDFIndObj& record) {
  if (record.Object == nullptr || fileKey_.empty()) return;
  if (const auto* stream = As<TPDFStream>(record.Object);
      stream != nullptr && stream->Dictionary()->TypeName() == "XRef") {
    return;
  }
  // One key per method: a stream's own crypt filter may differ from the strings'.
  std::optional<std::string> keys[4];
  auto keyFor = [&](TPDFCryptMethod method) -> const std::string& {
    auto& key = keys[static_cast<std::size_t>(method)];
    if (!key) key = security_.ObjectKey(fileKey_, record.ObjectNumber, record.Generation, method);
    return *key;
  };
  WalkDirectObjects(record.Object, [&](TPDFObject* object) {
    if (auto* string = As<TPDFString>(object)) {
      const TPDFCryptMethod method = security_.StringMethod();
      if (method != TPDFCryptMethod::Identity) {
        string->SetValue(TPDFSecurityHandler::Decrypt(method, keyFor(method), string->Value()));
      }
    } else if (auto* stream = As<TPDFStream>(object)) {
      const TPDFCryptMethod method = StreamMethodOf(security_, *stream->Dictionary());
      if (method != TPDFCryptMethod::Identity) {
        stream->SetRawData(TPDFSecurityHandler::Decrypt(method, keyFor(method), stream->RawData()));
      }
    }
  });
}

void TPDFIndObj::DecryptOnce() {
  GetObject();
  // Without a key there is nothing to decrypt with; the record waits for one.
  if (Decrypted || Object == nullptr || Document->fileKey_.empty()) return;
  Decrypted = true;
  Document->DecryptRecordObject(*this);
}

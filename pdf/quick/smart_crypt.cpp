#include "pdf/quick/smart_crypt.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/structure.h"

TSmartPDFCrypt::TSmartPDFCrypt(const TPDFDictionary* encrypt, std::string firstId, int status)
    : status_(status), firstId_(std::move(firstId)) {
  if (status_ == 1) handler_.Read(encrypt, firstId_);
}

const std::optional<std::string>& TSmartPDFCrypt::UserKey(std::string_view password) const {
  if (!userMemo_.Valid || userMemo_.Password != password) {
    userMemo_ = {std::string(password), handler_.UserKey(password), true};
  }
  return userMemo_.Key;
}

const std::optional<std::string>& TSmartPDFCrypt::OwnerKey(std::string_view password) const {
  if (!ownerMemo_.Valid || ownerMemo_.Password != password) {
    ownerMemo_ = {std::string(password), handler_.OwnerKey(password), true};
  }
  return ownerMemo_.Key;
}

bool TSmartPDFCrypt::CheckUserPassword(std::string_view password) const {
  switch (status_) {
    case 0: return password.empty();
    case 1: return UserKey(password).has_value();
    default: return false;
  }
}

bool TSmartPDFCrypt::CheckOwnerPassword(std::string_view password) const {
  switch (status_) {
    case 0: return password.empty();
    case 1: return OwnerKey(password).has_value();
    default: return false;
  }
}

void TSmartPDFCrypt::SetPassword(std::string_view password) {
  acceptedPassword_.clear();
  fileKey_.clear();
  std::optional<std::string> key;
  bool accepted = status_ == 0 && password.empty();
  if (status_ == 1) {
    key = UserKey(password);
    if (!key) key = OwnerKey(password);
    accepted = key.has_value();
  }
  if (!accepted) return;
  acceptedPassword_.assign(1, '!');
  acceptedPassword_.append(password);
  if (key) fileKey_ = std::move(*key);
}

void TSmartPDFCrypt::DecryptObject(TPDFObject& object, std::int32_t number,
                                   std::int32_t generation) const {
  if (fileKey_.empty()) return;
  const TPDFCryptMethod stringMethod = handler_.StringMethod();
  const TPDFCryptMethod streamMethod = handler_.StreamMethod();
  const std::string stringKey = handler_.ObjectKey(fileKey_, number, generation, stringMethod);
  const std::string streamKey = handler_.ObjectKey(fileKey_, number, generation, streamMethod);
  // Iterative, each container once, so neither deep nesting nor a cycle built through the
  // object API can run away.
  std::vector<TPDFObject*> pending{&object};
  std::unordered_set<const TPDFObject*> seen;
  while (!pending.empty()) {
    TPDFObject* current = pending.back();
    pending.pop_back();
    if (current == nullptr || !seen.insert(current).second) continue;
    if (auto* string = As<TPDFString>(current)) {
      string->SetValue(TPDFSecurityHandler::Decrypt(stringMethod, stringKey, string->Value()));
    } else if (auto* stream = As<TPDFStream>(current)) {
      stream->SetRawData(TPDFSecurityHandler::Decrypt(streamMethod, streamKey, stream->RawData()));
      pending.push_back(stream->Dictionary());
    } else if (auto* dictionary = As<TPDFDictionary>(current)) {
      for (const auto& [key, value] : dictionary->Entries()) pending.push_back(value);
    } else if (auto* array = As<TPDFArray>(current)) {
      for (TPDFObject* item : array->Items()) pending.push_back(item);
    }
  }
}

// TSmartPDFCrypt: the quick reader's password checks and decryption. The standard security
// handler's algorithms (key derivation, password checks, object keys, RC4 and AES) are the
// document's own, through TPDFSecurityHandler; this class adds the quick reader's status
// rule and keeps the accepted password and the file key.
//
// It copies what it reads from the encryption dictionary and holds no PDF object. Nothing
// here throws on bad data: a wrong password gives no key, a wrong key wrong bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/core/security_handler.h"

class TPDFDictionary;
class TPDFObject;

class TSmartPDFCrypt {
 public:
  // status: 0 not encrypted, 1 encrypted, 2 /Encrypt without a version (see TSmartPDFInfo).
  // encrypt: the encryption dictionary (read only while constructing; nullptr for status 0).
  // firstId: the first string of the trailer's /ID, empty when there is none.
  TSmartPDFCrypt(const TPDFDictionary* encrypt, std::string firstId, int status);

  int Status() const { return status_; }
  // Status 0: true exactly for the empty password. Status 1: the standard handler's checks;
  // a dictionary the handler cannot open fails both. Status 2: false.
  bool CheckUserPassword(std::string_view password) const;
  bool CheckOwnerPassword(std::string_view password) const;
  // When the user or else the owner check passes: accepted password "!" + password and the
  // file key that check derived. Otherwise both become empty.
  void SetPassword(std::string_view password);
  const std::string& AcceptedPassword() const { return acceptedPassword_; }
  const std::string& FileKey() const { return fileKey_; }
  const std::string& FirstId() const { return firstId_; }
  // The encryption record as read (version, revision, key length, methods).
  const TPDFSecurityHandler& Handler() const { return handler_; }

  // Decrypts the object of (number, generation) in place with its object key: strings,
  // dictionary values and array items throughout, and a stream's raw data followed by its
  // dictionary. References are not followed. Does nothing without a file key.
  void DecryptObject(TPDFObject& object, std::int32_t number, std::int32_t generation) const;

 private:
  // The handler's key for a password, remembered for the last password asked: opening checks
  // the same password several times, and the AES-256 derivation is costly.
  struct TKeyMemo {
    std::string Password;
    std::optional<std::string> Key;
    bool Valid = false;
  };
  const std::optional<std::string>& UserKey(std::string_view password) const;
  const std::optional<std::string>& OwnerKey(std::string_view password) const;

  TPDFSecurityHandler handler_;
  mutable TKeyMemo userMemo_;
  mutable TKeyMemo ownerMemo_;
  int status_ = 0;
  std::string firstId_;
  std::string acceptedPassword_;
  std::string fileKey_;
};

// TPDFSecurityHandler: the standard security handler (ISO 32000-1, 7.6.3 and 7.6.5; ISO
// 32000-2, 7.6.4 for revisions 5 and 6). It reads an encryption dictionary, checks user and
// owner passwords, derives the file key and the object keys, and decrypts string and stream
// bytes.
//
// It keeps copies of what it reads and holds no PDF object, so it may outlive the registry
// it read from. Nothing here fails or throws: a dictionary it cannot open gives status 2, a
// wrong password no key, a wrong key wrong bytes.
//
// Supported: /Filter /Standard with /V 1 or 2 and /R 2 or 3 (RC4, 40 to 128 bits), /V 4 /R 4
// with the crypt filter StdCF (/CFM /V2 or /AESV2) or /Identity for strings and streams, and
// /V 5 with /R 5 or 6 (/CFM /AESV3, AES-256). Anything else is status 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TPDFObject;
class TPDFDictionary;

// How one kind of data (strings, streams) is encrypted.
enum class TPDFCryptMethod : std::uint8_t {
  Identity,  // stored in the clear
  RC4,       // /V2: RC4 with the object key
  AESV2,     // AES-128-CBC with the object key
  AESV3,     // AES-256-CBC with the file key
};

class TPDFSecurityHandler {
 public:
  // Forgets everything: status 0.
  void Clear();
  // Reads an encryption dictionary (the resolved /Encrypt value: anything but a dictionary
  // gives status 2) with the first string of the trailer's /ID (empty when there is none).
  void Read(const TPDFObject* encrypt, std::string_view firstId);

  // 0 nothing read, 1 a supported handler, 2 encrypted in a way this handler cannot open.
  int Status() const { return status_; }
  int Version() const { return version_; }
  int Revision() const { return revision_; }
  // File key length in bytes (5..16 for RC4, 16 for AES-128, 32 for AES-256).
  std::size_t KeyLength() const { return keyLength_; }
  std::uint32_t Permissions() const { return permissions_; }
  bool EncryptMetadata() const { return encryptMetadata_; }
  TPDFCryptMethod StringMethod() const { return stringMethod_; }
  TPDFCryptMethod StreamMethod() const { return streamMethod_; }
  // The method of the standard crypt filter StdCF (for a stream's own /Crypt filter).
  TPDFCryptMethod StandardFilterMethod() const { return standardMethod_; }

  // The file key when `password` is the user (or owner) password; nothing otherwise or when
  // the status is not 1.
  std::optional<std::string> UserKey(std::string_view password) const;
  std::optional<std::string> OwnerKey(std::string_view password) const;

  // The key for one object's strings and streams (ISO 32000-1, 7.6.2, algorithm 1); the file
  // key itself for AES-256.
  std::string ObjectKey(std::string_view fileKey, std::int32_t objectNumber,
                        std::int32_t generation, TPDFCryptMethod method) const;
  // Decrypts bytes with an object key by `method`; Identity returns them unchanged.
  static std::string Decrypt(TPDFCryptMethod method, std::string_view objectKey,
                             std::string_view data);

 private:
  bool ReadCryptFilters(const TPDFDictionary& encrypt);
  std::string LegacyFileKey(std::string_view password) const;
  std::string LegacyUserValue(std::string_view fileKey) const;
  std::string LegacyOwnerKey(std::string_view password) const;
  bool LegacyUserValueMatches(std::string_view computed) const;
  std::string HashV5(std::string_view password, std::string_view salt,
                     std::string_view userData) const;

  int status_ = 0;
  int version_ = 0;
  int revision_ = 0;
  std::size_t keyLength_ = 0;
  std::uint32_t permissions_ = 0;
  bool encryptMetadata_ = true;
  std::string owner_;  // /O
  std::string user_;   // /U
  std::string ownerEncrypted_;  // /OE (revisions 5 and 6)
  std::string userEncrypted_;   // /UE
  std::string firstId_;
  TPDFCryptMethod standardMethod_ = TPDFCryptMethod::Identity;
  TPDFCryptMethod stringMethod_ = TPDFCryptMethod::Identity;
  TPDFCryptMethod streamMethod_ = TPDFCryptMethod::Identity;
};

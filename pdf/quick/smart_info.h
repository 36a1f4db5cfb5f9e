// TSmartPDFInfo: what the quick reader needs before it can read a document's objects: the
// encryption status, the password and its checks (TSmartPDFCrypt), and the catalog and
// document information found through the trailers.
//
// Ownership: the info uses the reader it was made with (not owned; it must outlive the info)
// and installs the reader's container decryption while it lives. Dictionaries it hands out
// belong to the reader's registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/quick/smart_crypt.h"

class TPDFDictionary;
class TPDFIndRef;
class TSmartPDFReader;

class TSmartPDFInfo {
 public:
  // Reads the encryption dictionary, applies `password` (SetPassword) and finds the catalog.
  TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password);
  ~TSmartPDFInfo();
  TSmartPDFInfo(const TSmartPDFInfo&) = delete;
  TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

  // 0 not encrypted; 1 encrypted (an /Encrypt dictionary with a /V other than 0, supported or
  // not: an unsupported one fails every password check); 2 /Encrypt with /V absent or 0.
  int EncryptionStatus() const { return status_; }
  const std::string& Password() const { return password_; }
  TSmartPDFCrypt& Crypt() { return *crypt_; }
  const TSmartPDFCrypt& Crypt() const { return *crypt_; }

  // Stores the password, applies it to the crypt and reads the catalog and info again.
  void SetPassword(std::string_view password);

  // nullptr when absent.
  TPDFIndRef* CatalogReference() const { return catalogReference_; }
  TPDFDictionary* Catalog() const { return catalog_; }
  TPDFIndRef* InfoReference() const { return infoReference_; }
  TPDFDictionary* Info() const { return info_; }

 private:
  void ReadCatalog();

  TSmartPDFReader& reader_;
  std::string password_;
  int status_ = 0;
  std::unique_ptr<TSmartPDFCrypt> crypt_;
  TPDFIndRef* catalogReference_ = nullptr;
  TPDFDictionary* catalog_ = nullptr;
  TPDFIndRef* infoReference_ = nullptr;
  TPDFDictionary* info_ = nullptr;
};

// The document's security hooks. Until the standard security handler is wired in, a file
// with /Encrypt reports status 2 (not supported): it loads, its page tree is read, and its
// strings and streams stay as stored. The handler replaces these bodies; the loader already
// calls them at the right places (after loading, before unpacking an object stream, when a
// page's objects are needed).
#include "pdf/core/document.h"

void TPDFDocument::ResetSecurity() {
  securityRead_ = false;
  encryptionStatus_ = 0;
  acceptedPassword_.clear();
}

int TPDFDocument::EncryptionStatus() {
  if (!securityRead_) {
    securityRead_ = true;
    encryptionStatus_ = trailer_->GetValue("Encrypt", false) != nullptr ? 2 : 0;
  }
  return encryptionStatus_;
}

bool TPDFDocument::CheckUserPassword(std::string_view password) {
  return EncryptionStatus() == 0 && password.empty();
}

bool TPDFDocument::CheckOwnerPassword(std::string_view password) {
  return EncryptionStatus() == 0 && password.empty();
}

void TPDFDocument::SetPassword(std::string_view password) {
  if (CheckUserPassword(password) || CheckOwnerPassword(password)) {
    acceptedPassword_.assign(1, '!');
    acceptedPassword_.append(password);
  } else {
    acceptedPassword_.clear();
  }
}

bool TPDFDocument::DecryptAll() { return EncryptionStatus() == 0; }

void TPDFDocument::LoadPageObjects(std::int32_t) {}

void TPDFDocument::DecryptObjectStreamContainer(TPDFIndObj&) {}

void TPDFDocument::DecryptRecordObject(TPDFIndObj&) {}

void TPDFIndObj::DecryptOnce() {
  GetObject();
  if (Decrypted) return;
  Decrypted = true;
  Document->DecryptRecordObject(*this);
}

#include "pdf/quick/smart_link.h"

#include <exception>

TSmartPDFLink::TSmartPDFLink(std::string_view data, std::string_view password) {
  try {
    Open(data, password);
  } catch (const std::exception&) {
    // Out of memory on hostile sizes: an open that failed like any other.
    success_ = false;
    if (failureText_.empty()) failureText_ = kSmartBadStructure;
  }
  if (!success_) {
    document_.reset();
    info_.reset();
    reader_.reset();
  }
}

TSmartPDFLink::~TSmartPDFLink() {
  document_.reset();
  info_.reset();
  reader_.reset();
}

void TSmartPDFLink::Open(std::string_view data, std::string_view password) {
  reader_ = std::make_unique<TSmartPDFReader>(data);
  if (reader_->Error() != kSmartReaderOpened) {
    failureText_ = kSmartBadStructure;
    return;
  }
  info_ = std::make_unique<TSmartPDFInfo>(*reader_, password);
  switch (info_->EncryptionStatus()) {
    case 0: success_ = true; break;
    case 1:
      success_ = info_->Crypt().CheckUserPassword(password) ||
                 info_->Crypt().CheckOwnerPassword(password);
      if (!success_) failureText_ = kSmartBadPassword;
      break;
    default: break;  // /Encrypt without a version: no success and no text
  }
  if (!success_) return;
  info_->SetPassword(password);
  document_ = std::make_unique<TSmartPDFDocument>(*reader_);
}

std::int32_t TSmartPDFLink::PageCount() const {
  return success_ && document_ != nullptr ? document_->PageCount() : 0;
}

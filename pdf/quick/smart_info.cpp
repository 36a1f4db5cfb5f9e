#include "pdf/quick/smart_info.h"

#include <utility>

#include "pdf/core/structure.h"
#include "pdf/quick/smart_reader.h"

namespace {

// The first string of the main trailer's /ID: an input of the key derivation. None is made
// up when it is missing.
std::string FirstIdentifier(const TPDFDictionary* trailer) {
  const auto* id = trailer != nullptr ? As<TPDFArray>(trailer->GetValue("ID", true)) : nullptr;
  const auto* first = id != nullptr ? As<TPDFString>(id->ResolvedItemAt(0)) : nullptr;
  return first != nullptr ? first->Value() : std::string();
}

}  // namespace

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password)
    : reader_(reader) {
  // Object streams of an encrypted file are decrypted as a whole before they are unpacked,
  // with the key of (container number, generation 0).
  reader_.OnDecryptContainer = [this](TPDFStream& container, std::int32_t number) {
    if (status_ != 1) return true;
    if (crypt_ == nullptr || crypt_->FileKey().empty()) return false;
    crypt_->DecryptObject(container, number, 0);
    return true;
  };
  const TPDFDictionary* encrypt = reader_.TrailerDictionary("Encrypt");
  if (encrypt != nullptr) {
    const auto* version = As<TPDFNumeric>(encrypt->GetValue("V", false));
    status_ = version != nullptr && version->AsInteger() != 0 ? 1 : 2;
  }
  crypt_ = std::make_unique<TSmartPDFCrypt>(encrypt, FirstIdentifier(reader_.MainTrailer()),
                                            status_);
  SetPassword(password);
}

TSmartPDFInfo::~TSmartPDFInfo() { reader_.OnDecryptContainer = nullptr; }

void TSmartPDFInfo::SetPassword(std::string_view password) {
  password_ = std::string(password);
  crypt_->SetPassword(password);
  ReadCatalog();
}

void TSmartPDFInfo::ReadCatalog() {
  catalogReference_ = reader_.TrailerReference("Root");
  catalog_ = reader_.TrailerDictionary("Root");
  infoReference_ = reader_.TrailerReference("Info");
  info_ = reader_.TrailerDictionary("Info");
}

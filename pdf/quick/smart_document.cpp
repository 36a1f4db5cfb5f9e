#include "pdf/quick/smart_document.h"

#include <algorithm>

#include "pdf/core/structure.h"
#include "pdf/quick/smart_reader.h"

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& reader) : reader_(reader) {
  catalogReference_ = reader_.TrailerReference("Root");
  catalog_ = reader_.TrailerDictionary("Root");
  infoReference_ = reader_.TrailerReference("Info");
  info_ = reader_.TrailerDictionary("Info");
  if (catalog_ == nullptr) return;
  // The root page node is an indirect object (ISO 32000-1, 7.7.2); a direct dictionary is
  // not taken.
  pagesReference_ = As<TPDFIndRef>(catalog_->GetValue("Pages", false));
  if (pagesReference_ != nullptr) {
    pages_ = As<TPDFDictionary>(LookupObject(pagesReference_->ObjectNumber()));
  }
  ReadAcroForm();
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

void TSmartPDFDocument::ReadAcroForm() {
  TPDFObject* value = catalog_->GetValue("AcroForm", false);
  if (auto* direct = As<TPDFDictionary>(value)) {
    // A direct form becomes an object of its own, numbered after every object there is,
    // and the catalog refers to it; the changed catalog is a new object too.
    std::int32_t highest = std::max(reader_.MaxObjectNumber(), 0);
    for (const auto& [number, dictionary] : newObjects_) highest = std::max(highest, number);
    const std::int32_t number = highest + 1;
    newObjects_.emplace_back(number, direct);
    acroFormReference_ = catalog_->Owner()->NewReference(number, 0);
    catalog_->SetValue("AcroForm", acroFormReference_);
    if (catalogReference_ != nullptr) {
      newObjects_.emplace_back(catalogReference_->ObjectNumber(), catalog_);
    }
    acroForm_ = direct;
  } else if (auto* reference = As<TPDFIndRef>(value)) {
    acroFormReference_ = reference;
    acroForm_ = As<TPDFDictionary>(LookupObject(reference->ObjectNumber()));
  }
  if (acroForm_ != nullptr) form_ = std::make_unique<TPDFAcroForm>(acroForm_);
}

TPDFObject* TSmartPDFDocument::LookupObject(std::int32_t number) {
  for (const auto& [own, dictionary] : newObjects_) {
    if (own == number) return dictionary;
  }
  return reader_.GetObject(number);
}

std::int32_t TSmartPDFDocument::PageCount() {
  if (pages_ == nullptr) return 1;
  TPDFObject* count = pages_->GetValue("Count", false);
  if (const auto* reference = As<TPDFIndRef>(count)) count = LookupObject(reference->ObjectNumber());
  const auto* number = As<TPDFNumeric>(count);
  // A negative count would show as a negative number of pages; the page tree reads it as
  // none as well.
  return number != nullptr ? std::max(number->AsInteger(), 0) : 1;
}

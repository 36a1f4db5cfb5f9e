// TSmartPDFDocument: the catalog, the root page node and the interactive form of a file
// opened by the quick reader, and its page count.
//
// Ownership: uses the reader it was made with (not owned; it must outlive the document).
// Every dictionary it hands out belongs to the reader's registry. Objects the document adds
// (new objects) take precedence over the file's objects of the same number.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/quick/acro_form.h"

class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TSmartPDFReader;

class TSmartPDFDocument {
 public:
  explicit TSmartPDFDocument(TSmartPDFReader& reader);
  ~TSmartPDFDocument();
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  // The root page node's /Count (resolved when it is a reference); 1 when there is no root
  // page node or its /Count is not a number; a negative /Count counts as no pages.
  std::int32_t PageCount();

  // An object by number: a new object of this document first, else the file's.
  TPDFObject* LookupObject(std::int32_t number);

  // nullptr when absent.
  TPDFIndRef* CatalogReference() const { return catalogReference_; }
  TPDFDictionary* Catalog() const { return catalog_; }
  TPDFIndRef* InfoReference() const { return infoReference_; }
  TPDFDictionary* Info() const { return info_; }
  TPDFIndRef* PagesReference() const { return pagesReference_; }
  TPDFDictionary* Pages() const { return pages_; }
  TPDFIndRef* AcroFormReference() const { return acroFormReference_; }
  TPDFDictionary* AcroForm() const { return acroForm_; }
  const TPDFAcroForm* Form() const { return form_.get(); }
  const std::vector<std::pair<std::int32_t, TPDFDictionary*>>& NewObjects() const {
    return newObjects_;
  }

 private:
  void ReadAcroForm();

  TSmartPDFReader& reader_;
  TPDFIndRef* catalogReference_ = nullptr;
  TPDFDictionary* catalog_ = nullptr;
  TPDFIndRef* infoReference_ = nullptr;
  TPDFDictionary* info_ = nullptr;
  TPDFIndRef* pagesReference_ = nullptr;
  TPDFDictionary* pages_ = nullptr;
  TPDFIndRef* acroFormReference_ = nullptr;
  TPDFDictionary* acroForm_ = nullptr;
  std::unique_ptr<TPDFAcroForm> form_;
  std::vector<std::pair<std::int32_t, TPDFDictionary*>> newObjects_;
};

// TPDFAcroForm: the least of an interactive form (ISO 32000-1, 12.7.2) that the quick reader
// hands its /AcroForm dictionary to. It keeps the dictionary and its /Fields array without
// resolving any field, so opening a file reads no object beyond those asked for.
//
// Ownership: neither the dictionary nor the array is owned; both belong to the registry that
// parsed them and must not be used after it dies.
#pragma once

#include <cstddef>

#include "pdf/core/structure.h"

class TPDFAcroForm {
 public:
  explicit TPDFAcroForm(TPDFDictionary* dictionary)
      : dictionary_(dictionary),
        fields_(dictionary != nullptr ? As<TPDFArray>(dictionary->GetValue("Fields", true))
                                      : nullptr) {}

  TPDFDictionary* Dictionary() const { return dictionary_; }
  // The /Fields array (references to the root fields), nullptr when there is none.
  TPDFArray* Fields() const { return fields_; }
  std::size_t FieldCount() const { return fields_ != nullptr ? fields_->Count() : 0; }

 private:
  TPDFDictionary* dictionary_;
  TPDFArray* fields_;
};

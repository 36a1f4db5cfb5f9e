// ReadFilterChain and TPDFStream::DecodedData: the one reading of /Filter and /DecodeParms.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/filter_chain.h"
#include "pdf/core/filters.h"
#include "pdf/core/structure.h"

namespace {

// ISO 32000-1, Table 94 (ISO 32000-2, Table 92): abbreviation, full name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAbbreviations = {{
    {"AHx", "ASCIIHexDecode"},
    {"A85", "ASCII85Decode"},
    {"LZW", "LZWDecode"},
    {"Fl", "FlateDecode"},
    {"RL", "RunLengthDecode"},
    {"CCF", kCCITTFaxDecode},
    {"DCT", kDCTDecode},
}};

// Predictor parameters (ISO 32000-1, Table 8); without a dictionary, none.
TPDFFlateParms ReadPredictorParms(const TPDFDictionary* parms) {
  TPDFFlateParms p;
  if (parms == nullptr) return p;
  p.Predictor = parms->GetInteger("Predictor", 1);
  p.Colors = parms->GetInteger("Colors", 1);
  p.BitsPerComponent = parms->GetInteger("BitsPerComponent", 8);
  p.Columns = parms->GetInteger("Columns", 1);
  return p;
}

// A value as a list: an array's items resolved once, anything else a list of one.
std::vector<TPDFObject*> Items(TPDFObject* value) {
  std::vector<TPDFObject*> list;
  if (const auto* array = As<TPDFArray>(value)) {
    list.reserve(array->Count());
    for (std::size_t i = 0; i < array->Count(); ++i) list.push_back(array->ResolvedItemAt(i));
  } else if (value != nullptr) {
    list.push_back(value);
  }
  return list;
}

}  // namespace

std::string_view FullFilterName(std::string_view name) {
  for (const auto& [abbreviation, full] : kAbbreviations)
    if (name == abbreviation) return full;
  return name;
}

TFilterChain ReadFilterChain(const TPDFDictionary& dictionary) {
  TFilterChain chain;
  const std::vector<TPDFObject*> filters = Items(dictionary.GetValue("Filter", true));
  if (filters.empty()) return chain;
  TPDFObject* parms = dictionary.GetValue("DecodeParms", true);
  if (parms == nullptr) parms = dictionary.GetValue("DP", true);
  const std::vector<TPDFObject*> parameters =
      As<TPDFArray>(parms) != nullptr || As<TPDFDictionary>(parms) != nullptr
          ? Items(parms)
          : std::vector<TPDFObject*>{};

  for (std::size_t i = 0; i < filters.size(); ++i) {
    const auto* name = As<TPDFName>(filters[i]);
    if (name == nullptr) continue;
    if (!chain.Names.empty()) chain.Names += '+';
    chain.Names += name->Value();
    const TPDFDictionary* q = i < parameters.size() ? As<TPDFDictionary>(parameters[i]) : nullptr;
    const std::string_view full = FullFilterName(name->Value());

    TFilterStep step;
    if (full == "FlateDecode") {
      step.Kind = TFilterStep::TKind::Flate;
      step.Predictor = ReadPredictorParms(q);
    } else if (full == "LZWDecode") {
      step.Kind = TFilterStep::TKind::LZW;
      step.Predictor = ReadPredictorParms(q);
      step.EarlyChange = q == nullptr || q->GetInteger("EarlyChange", 1) == 1;
    } else if (full == "ASCII85Decode") {
      step.Kind = TFilterStep::TKind::ASCII85;
    } else if (full == "ASCIIHexDecode") {
      step.Kind = TFilterStep::TKind::ASCIIHex;
    } else if (full == "RunLengthDecode") {
      step.Kind = TFilterStep::TKind::RunLength;
    } else {
      if (full == kDCTDecode || full == kCCITTFaxDecode || full == kJBIG2Decode ||
          full == kJPXDecode) {
        chain.Codec = full;
        chain.CodecParms = q;
      }
      continue;  // Crypt and unknown names: the data passes unchanged
    }
    chain.Steps.push_back(step);
  }
  return chain;
}

std::string TPDFStream::DecodedData() const {
  const TFilterChain chain = ReadFilterChain(*dictionary_);
  return RunFilterChain(rawData_, chain.Steps);
}

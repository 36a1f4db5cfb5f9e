// TPDFStream::DecodedData: the general filter chain over /Filter and /DecodeParms.
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/filters.h"
#include "pdf/core/structure.h"

namespace {

struct TNamedFilter {
  std::string_view Name;
  const TPDFDictionary* Parms = nullptr;  // nullptr: no parameters
};

TPDFFlateParms ReadPredictorParms(const TPDFDictionary& parms) {
  TPDFFlateParms p;
  p.Colors = parms.GetInteger("Colors", 1);
  p.BitsPerComponent = parms.GetInteger("BitsPerComponent", 8);
  p.Columns = parms.GetInteger("Columns", 1);
  p.Predictor = parms.GetInteger("Predictor", 1);
  return p;
}

// One filter over `data`. Names without a decoder here (the image codecs, Crypt, and the
// abbreviations that only inline images may use) leave the data unchanged.
std::string ApplyFilter(const TNamedFilter& step, std::string_view data) {
  const std::string_view name = step.Name;
  if (name == "FlateDecode" || name == "Fl") {
    if (step.Parms == nullptr) return InflateData(data);
    const TPDFFlateParms parms = ReadPredictorParms(*step.Parms);
    return parms.Predictor < 2 ? InflateData(data) : ApplyPredictor(data, parms);
  }
  if (name == "LZWDecode") {
    if (step.Parms == nullptr) return LZWDecodeData(data, true);
    const bool earlyChange = step.Parms->GetInteger("EarlyChange", 1) == 1;
    return LZWDecodeData(data, earlyChange, ReadPredictorParms(*step.Parms));
  }
  if (name == "ASCII85Decode" || name == "A85") return ASCII85DecodeData(data);
  // Object, cross-reference, function and ICC streams may use these too (ISO 32000-1,
  // Table 6); passing them through would hand hex text or runs to the parser.
  if (name == "ASCIIHexDecode") return ASCIIHexDecodeData(data);
  if (name == "RunLengthDecode") return RunLengthDecodeData(data);
  return std::string(data);
}

std::vector<TNamedFilter> FilterSteps(const TPDFDictionary& dictionary) {
  std::vector<TNamedFilter> steps;
  TPDFObject* filter = dictionary.GetValue("Filter", true);
  if (const TPDFName* name = As<TPDFName>(filter)) {
    steps.push_back({name->Value()});
  } else if (const TPDFArray* array = As<TPDFArray>(filter)) {
    for (const TPDFObject* item : array->Items()) {
      if (const TPDFName* n = As<TPDFName>(item)) steps.push_back({n->Value()});
    }
  }
  if (steps.empty()) return steps;

  TPDFObject* parms = dictionary.GetValue("DecodeParms", true);
  if (parms == nullptr) parms = dictionary.GetValue("DP", true);
  if (const TPDFDictionary* single = As<TPDFDictionary>(parms)) {
    steps[0].Parms = single;
  } else if (const TPDFArray* list = As<TPDFArray>(parms)) {
    // Items are taken as they stand: a reference counts as no parameters.
    for (std::size_t i = 0; i < steps.size() && i < list->Count(); ++i) {
      steps[i].Parms = As<TPDFDictionary>(list->ItemAt(i));
    }
  }
  return steps;
}

}  // namespace

std::string TPDFStream::DecodedData() const {
  const std::vector<TNamedFilter> steps = FilterSteps(*dictionary_);
  if (steps.empty()) return std::string(rawData_);
  std::string data = ApplyFilter(steps[0], rawData_);
  for (std::size_t i = 1; i < steps.size(); ++i) data = ApplyFilter(steps[i], data);
  return data;
}

// Input: PDF objects, "stream\n", then data. The first object is the image dictionary; the
// others are objects 1 0 R, 2 0 R, ... (dictionaries become streams carrying the same data,
// so lookups, profiles and calculator programs are reachable).
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t split = input.find("stream\n");
  std::string_view text = input.substr(0, split);
  const std::string_view data = split == input.npos ? "" : input.substr(split + 7);
  TPDFStructure registry;
  std::vector<TPDFObject*> objects;
  for (int i = 0; i < 16 && !text.empty(); ++i) {
    const TPDFParseResult parsed = registry.ParseObject(text);
    if (parsed.Consumed == 0) break;
    text.remove_prefix(parsed.Consumed);
    auto* dictionary = As<TPDFDictionary>(parsed.Object);
    objects.push_back(dictionary ? registry.NewStreamWith(dictionary, std::string(data))
                                 : parsed.Object);
  }
  registry.OnLookupObject = [&](TPDFIndRef*, std::int32_t n, std::int32_t) {
    return n > 0 && static_cast<std::size_t>(n) < objects.size() ? objects[n] : nullptr;
  };
  if (auto* image = objects.empty() ? nullptr : As<TPDFStream>(objects[0])) {
    TPDFImageDecoder decoder;
    decoder.ExtractionMode = true;
    decoder.LoadImage(image);
    decoder.CentrePixel();
    decoder.TakeFileBytes();
  }
  return 0;
}

// Document loading on arbitrary bytes, then every object resolved, every page looked up and
// selected, and the resources read: whatever the file, this must end without a crash, a
// hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  TPDFDocument document;
  document.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < document.ObjectRecordCount(); ++i) {
    if (TPDFObject* object = document.ObjectRecordAt(i)->GetObject()) object->WriteText();
  }
  TPDFPageTree& tree = document.PageTree();
  for (std::int32_t n = 1; n <= tree.PageCount(); ++n) {
    tree.SelectPage(n);
    tree.PageResources();
    tree.PageIndexOf(tree.PageReference(n));
  }
  return 0;
}

#include "pdf/image/image_discovery.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/extra.h"
#include "pdf/core/image_record.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/image/image_decoder.h"

namespace {

// Forms and patterns nest; a hostile file can chain thousands of them. Deeper resources
// than this are not walked (real files nest a handful of levels).
constexpr int kMaxResourceNesting = 64;

// The work list of mode 1: image references in order of first occurrence, keyed by the
// reference's text ("n g R"), so that each image stream is decoded once.
class TImageWorkList {
 public:
  void Add(TPDFIndRef* reference) {
    std::string key = std::to_string(reference->ObjectNumber()) + ' ' +
                      std::to_string(reference->Generation()) + " R";
    if (keys_.insert(std::move(key)).second) references_.push_back(reference);
  }
  const std::vector<TPDFIndRef*>& References() const { return references_; }

 private:
  std::unordered_set<std::string> keys_;
  std::vector<TPDFIndRef*> references_;
};

class TResourceWalker {
 public:
  explicit TResourceWalker(TImageWorkList& work) : work_(work) {}

  void CollectResourceImages(const TPDFDictionary* dictionary) {
    if (dictionary == nullptr || depth_ >= kMaxResourceNesting) return;
    // Walking a form again finds nothing new (its images are already in the work list), so
    // each dictionary is walked once: this stops cycles and keeps a form that is used many
    // times, or a chain of forms each naming the next twice, from costing exponential time.
    if (!walked_.insert(dictionary).second) return;
    ++depth_;
    Walk(dictionary);
    --depth_;
  }

  void CollectAnnotationImages(const TPDFDictionary* page) {
    auto* annots = As<TPDFArray>(page->GetValue("Annots", true));
    if (annots == nullptr) return;
    for (std::size_t i = 0; i < annots->Count(); ++i) {
      auto* reference = As<TPDFIndRef>(annots->ItemAt(i));
      if (reference == nullptr) continue;
      auto* annotation = As<TPDFDictionary>(reference->Resolve());
      if (annotation == nullptr) continue;
      auto* appearance = As<TPDFDictionary>(ResolveOnce(annotation->GetValue("AP", false)));
      if (appearance == nullptr) continue;
      // A dictionary of appearance states is not walked.
      if (auto* normal = As<TPDFStream>(ResolveOnce(appearance->GetValue("N", false)))) {
        CollectResourceImages(normal->Dictionary());
      }
    }
  }

 private:
  static TPDFObject* ResolveOnce(TPDFObject* object) {
    if (auto* reference = As<TPDFIndRef>(object)) return reference->Resolve();
    return object;
  }

  void Walk(const TPDFDictionary* dictionary) {
    auto* resources = As<TPDFDictionary>(dictionary->GetValue("Resources", true));
    if (resources == nullptr) return;
    if (auto* xobjects = As<TPDFDictionary>(resources->GetValue("XObject", true))) {
      for (std::size_t i = 0; i < xobjects->Count(); ++i) {
        auto* reference = As<TPDFIndRef>(xobjects->EntryAt(i).second);
        if (reference == nullptr) continue;
        auto* stream = As<TPDFStream>(reference->Resolve());
        if (stream == nullptr) continue;
        const std::string_view subtype = stream->Dictionary()->GetName("Subtype");
        if (subtype == "Image") {
          work_.Add(reference);
        } else if (subtype == "Form") {
          CollectResourceImages(stream->Dictionary());
        }
      }
    }
    if (auto* patterns = As<TPDFDictionary>(resources->GetValue("Pattern", true))) {
      for (std::size_t i = 0; i < patterns->Count(); ++i) {
        auto* reference = As<TPDFIndRef>(patterns->EntryAt(i).second);
        if (reference == nullptr) continue;
        auto* stream = As<TPDFStream>(reference->Resolve());
        if (stream != nullptr && stream->Dictionary()->TypeName() == "Pattern") {
          CollectResourceImages(stream->Dictionary());
        }
      }
    }
  }

  TImageWorkList& work_;
  std::unordered_set<const TPDFDictionary*> walked_;
  int depth_ = 0;
};

// The image references the pages use (those `wanted` accepts, when given), in the order of
// the walk.
void WalkPages(TPDFDocument& document, TImageWorkList& work,
               const std::function<bool(std::int32_t)>& wanted = {}) {
  TResourceWalker walker(work);
  TPDFPageTree& pages = document.PageTree();
  const std::int32_t pageCount = pages.PageCount();
  for (std::int32_t n = 1; n <= pageCount; ++n) {
    if (wanted && !wanted(n)) continue;
    const TPDFDictionary* page = pages.FindPage(n);
    if (page == nullptr) continue;
    walker.CollectResourceImages(page);
    walker.CollectAnnotationImages(page);
  }
}

}  // namespace

std::int32_t FindImagesByPages(TPDFDocument& document) {
  TImageWorkList work;
  WalkPages(document, work);
  std::int32_t count = 0;
  for (TPDFIndRef* reference : work.References()) {
    const std::int32_t number = reference->ObjectNumber();
    const std::int32_t generation = reference->Generation();
    if (auto* stream = As<TPDFStream>(reference->Resolve())) {
      AddImage(document, stream, number, generation);
      ++count;
    }
  }
  return count;
}

std::unordered_set<const TPDFStream*> ImagesShownByPages(
    TPDFDocument& document, const std::function<bool(std::int32_t page)>& wanted) {
  TImageWorkList work;
  WalkPages(document, work, wanted);
  std::unordered_set<const TPDFStream*> shown;
  for (TPDFIndRef* reference : work.References())
    if (auto* stream = As<TPDFStream>(reference->Resolve())) shown.insert(stream);
  return shown;
}

std::int32_t FindImagesByObjects(TPDFDocument& document, bool skipMasks) {
  // Every image XObject of the file, in record order.
  std::vector<std::pair<TPDFIndObj*, TPDFStream*>> images;
  for (std::size_t i = 0; i < document.ObjectRecordCount(); ++i) {
    TPDFIndObj* record = document.ObjectRecordAt(i);
    auto* stream = As<TPDFStream>(record->GetObject());
    if (stream == nullptr) continue;
    const TPDFDictionary* dictionary = stream->Dictionary();
    const std::string_view type = dictionary->TypeName();
    if (!type.empty() && type != "XObject") continue;
    auto* subtype = As<TPDFName>(dictionary->GetValue("Subtype", false));
    if (subtype == nullptr || subtype->Value() != "Image") continue;
    images.emplace_back(record, stream);
  }
  // Masks that go into their images' alpha are left out, unless a page draws them too.
  std::unordered_set<const TPDFStream*> leftOut;
  if (skipMasks) {
    for (const auto& [record, stream] : images) {
      for (std::string_view key : {"SMask", "Mask"})
        if (auto* mask = As<TPDFStream>(stream->Dictionary()->GetValue(key, true)))
          if (mask != stream) leftOut.insert(mask);
    }
    TImageWorkList drawn;
    WalkPages(document, drawn);
    for (TPDFIndRef* reference : drawn.References())
      if (auto* stream = As<TPDFStream>(reference->Resolve())) leftOut.erase(stream);
  }
  std::int32_t count = 0;
  for (const auto& [record, stream] : images) {
    if (leftOut.contains(stream)) continue;
    AddImage(document, stream, record->ObjectNumber, record->Generation);
    ++count;
  }
  return count;
}

void AddImage(TPDFDocument& document, TPDFStream* stream, std::int32_t objectNumber,
              std::int32_t generation) {
  auto image = std::make_unique<TPDFImage>();
  {
    // What the record shows needs only the dictionary; the data is decoded when saved.
    TPDFImageDecoder decoder;
    decoder.ExtractionMode = true;
    decoder.Prepare(stream, true);
    image->Width = decoder.Width();
    image->Height = decoder.Height();
    image->Kind = decoder.Kind();
    image->FilterNames = decoder.FilterNames();
    image->ColourFamily = decoder.ColourFamily();
  }
  image->Stream = stream;
  image->Name = "VantrelPDFIm" + UniqueShortName();
  TPDFStructure& registry = document.Structure();
  image->Reference = registry.NewReference(objectNumber, generation);
  auto* target = As<TPDFStream>(image->Reference->Resolve());
  image->ImageDictionary = target != nullptr ? target->Dictionary() : registry.NewDictionary();
  document.AppendImage(std::move(image));
}

#include "pdf/core/page_tree.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Marks the content streams the library made itself, so that they are reused.
constexpr std::string_view kOwnContentMark = "Krdw";

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, AddObjectHandler addObject,
                           std::int32_t maxPageCount)
    : OnAddObject(std::move(addObject)), MaxPageCount(maxPageCount) {
  painter_.OnFlush = [this] { StoreContent(); };
  annotations_.OnPageIndex = [this](std::int32_t number, std::int32_t generation) {
    return PageIndexOf(number, generation);
  };
  if (root == nullptr) return;
  root_ = root;
  registry_ = root->Owner();
  painter_.NumberDecimals = registry_->NumberDecimals;
  SelectPage(1);
}

TPDFPageTree::~TPDFPageTree() = default;

std::int32_t TPDFPageTree::PageCount() {
  if (root_ == nullptr) return 0;
  const std::int32_t count = std::min(std::max(root_->GetInteger("Count", 0), 0), MaxPageCount);
  const std::size_t slots = std::min(static_cast<std::size_t>(count), kMaxPageCacheSlots);
  if (pageCache_.size() != slots) pageCache_.resize(slots, nullptr);
  return count;
}

void TPDFPageTree::SetLastReference(TPDFIndRef* reference, TPDFArray* kids) {
  lastReference_ = reference;
  lastReferenceNumber_ = reference != nullptr ? reference->ObjectNumber() : 0;
  lastReferenceGeneration_ = reference != nullptr ? reference->Generation() : 0;
  lastKids_ = kids;
}

TPDFDictionary* TPDFPageTree::FindPage(std::int32_t n) {
  const std::int32_t count = PageCount();
  if (n < 1 || n > count) return nullptr;
  TPDFDictionary* page = Lookup(n, count);
  if (static_cast<std::size_t>(n - 1) < pageCache_.size()) pageCache_[n - 1] = page;
  return page;
}

// ISO 32000-1, 7.7.3.2: pages are numbered in the order of the kids arrays; /Count of an
// intermediate node lets the walk skip its subtree.
TPDFDictionary* TPDFPageTree::Lookup(std::int32_t n, std::int32_t count) {
  lastParent_ = root_;
  TPDFArray* kids = As<TPDFArray>(root_->GetValue("Kids", true));
  if (kids == nullptr) return nullptr;

  if (kids->Count() == static_cast<std::size_t>(count)) {
    // A flat tree: page n is kid n.
    SetLastReference(As<TPDFIndRef>(kids->ItemAt(static_cast<std::size_t>(n - 1))), kids);
    auto* page = As<TPDFDictionary>(kids->ResolvedItemAt(static_cast<std::size_t>(n - 1)));
    if (page != nullptr && page->TypeName() == "Page") return page;
  }

  // The walk only ever descends into one node per level, so it is a loop, not a recursion;
  // a node met twice on the way down means the tree has a cycle.
  std::unordered_set<const TPDFDictionary*> descended{root_};
  std::int64_t running = 0;
  for (;;) {
    TPDFArray* next = nullptr;
    for (std::size_t i = 0; i < kids->Count() && next == nullptr; ++i) {
      if (++walkSteps_ > MaxWalkSteps) return nullptr;
      auto* reference = As<TPDFIndRef>(kids->ItemAt(i));
      if (reference == nullptr) continue;
      SetLastReference(reference, kids);
      auto* node = As<TPDFDictionary>(reference->Resolve());
      if (node == nullptr) continue;
      const std::string_view type = node->TypeName();
      if (type == "Pages") {
        // A negative /Count would renumber the pages before it; it counts as empty.
        const std::int64_t nodeCount = std::max(node->GetInteger("Count", 0), 0);
        if (running + nodeCount < n) {
          running += nodeCount;
          continue;
        }
        auto* nodeKids = As<TPDFArray>(node->GetValue("Kids", true));
        if (nodeKids == nullptr) continue;
        if (!descended.insert(node).second) return nullptr;
        lastParent_ = node;
        next = nodeKids;
      } else if (type == "Page") {
        if (running + 1 == n) return node;
        ++running;
      }
    }
    if (next == nullptr) return nullptr;
    kids = next;
  }
}

TPDFIndRef* TPDFPageTree::PageReference(std::int32_t n) {
  TPDFIndRef* reference = FindPage(n) != nullptr ? lastReference_ : nullptr;
  if (currentPageNumber_ > 0) FindPage(currentPageNumber_);
  return reference;
}

std::int32_t TPDFPageTree::PageIndexOf(const TPDFIndRef* reference) {
  return reference != nullptr ? PageIndexOf(reference->ObjectNumber(), reference->Generation())
                              : 0;
}

std::int32_t TPDFPageTree::PageIndexOf(std::int32_t objectNumber, std::int32_t generation) {
  const std::int32_t count = PageCount();
  if (count == 0) return 0;
  if (auto* kids = As<TPDFArray>(root_->GetValue("Kids", true));
      kids != nullptr && kids->Count() == static_cast<std::size_t>(count)) {
    for (std::size_t i = 0; i < kids->Count(); ++i) {
      const auto* kid = As<TPDFIndRef>(kids->ItemAt(i));
      if (kid != nullptr && kid->ObjectNumber() == objectNumber &&
          kid->Generation() == generation) {
        return static_cast<std::int32_t>(i + 1);
      }
    }
  }
  std::int32_t found = 0;
  for (std::int32_t i = 1; i <= count && found == 0; ++i) {
    if (FindPage(i) != nullptr && lastReference_ != nullptr &&
        lastReferenceNumber_ == objectNumber && lastReferenceGeneration_ == generation) {
      found = i;
    }
  }
  if (currentPageNumber_ > 0) FindPage(currentPageNumber_);
  return found;
}

TPDFObject* TPDFPageTree::MakeIndirect(TPDFObject* object) {
  if (!OnAddObject) return object;
  const TPDFObjectId id = OnAddObject(object);
  return registry_->NewReference(id.Number, id.Generation);
}

TPDFStream* TPDFPageTree::NewMarkedContentStream() {
  TPDFStream* stream = registry_->NewStream("", false);
  stream->Dictionary()->SetValue("LC", registry_->SharedName(kOwnContentMark));
  return stream;
}

void TPDFPageTree::SelectPage(std::int32_t n) {
  const std::int32_t count = PageCount();
  if (n < 1 || n > count) n = currentPageNumber_;
  TPDFDictionary* page = nullptr;
  if (n >= 1) {
    const std::size_t slot = static_cast<std::size_t>(n - 1);
    page = slot < pageCache_.size() && pageCache_[slot] != nullptr ? pageCache_[slot]
                                                                    : FindPage(n);
  }
  if (page == nullptr) {
    if (OnPageSelected) OnPageSelected(nullptr);
    return;
  }

  currentPageNumber_ = n;
  currentPage_ = page;
  contentStreams_.clear();
  pageLoaded_ = false;
  if (auto* annots = As<TPDFArray>(page->GetValue("Annots", true))) {
    annotations_.SetAnnots(annots);
  } else {
    annotations_.Clear();
  }

  // /Contents becomes an array of stream references (ISO 32000-1, 7.7.3.3, Table 30).
  TPDFObject* contents = page->GetValue("Contents", false);
  auto* array = As<TPDFArray>(contents);
  if (contents == nullptr) {
    array = registry_->NewArray();
    array->Add(MakeIndirect(NewMarkedContentStream()));
    page->SetValue("Contents", array);
  } else if (auto* reference = As<TPDFIndRef>(contents)) {
    array = As<TPDFArray>(reference->Resolve());
    if (array == nullptr) {
      array = registry_->NewArray();
      array->Add(reference);
      page->SetValue("Contents", array);
    }
  } else if (array == nullptr) {
    // A direct stream or a stray value: held by the new array, replaced below if no stream.
    array = registry_->NewArray();
    array->Add(contents);
    page->SetValue("Contents", array);
  }

  auto* last = array->Count() > 0 ? As<TPDFStream>(array->ResolvedItemAt(array->Count() - 1))
                                  : nullptr;
  if (last == nullptr ||
      (!AlwaysAppend && last->Dictionary()->GetName("LC") != kOwnContentMark) ||
      (!NoSizeLimit && last->RawData().size() > kMaxReusedContentSize)) {
    array->Add(MakeIndirect(NewMarkedContentStream()));
  }
  contentStreams_.reserve(array->Count());
  std::size_t replacements = 0;
  for (std::size_t i = 0; i < array->Count(); ++i) {
    auto* stream = As<TPDFStream>(array->ResolvedItemAt(i));
    replacements += stream == nullptr;
    contentStreams_.push_back(stream);
  }
  if (replacements > 0) {
    // Each ReplaceAt offers the old item for release, which looks through every object of
    // the registry; beyond a few items a fresh array takes the place of the old one.
    TPDFArray* target = array;
    if (replacements > kMaxContentsReplacedInPlace) {
      target = registry_->NewArray();
      target->Reserve(array->Count());
      page->SetValue("Contents", target);
    }
    for (std::size_t i = 0; i < contentStreams_.size(); ++i) {
      TPDFStream*& stream = contentStreams_[i];
      if (stream == nullptr) {
        stream = registry_->NewStream("", false);
        TPDFObject* item = MakeIndirect(stream);
        if (target == array) {
          array->ReplaceAt(i, item);
        } else {
          target->Add(item);
        }
      } else if (target != array) {
        target->Add(array->ItemAt(i));
      }
    }
  }

  painter_.Reset();
  painter_.SetContentSource(contentStreams_.back());
  pageLoaded_ = true;
  if (OnPageSelected) OnPageSelected(page);
}

TPDFDictionary* TPDFPageTree::PageResources() {
  if (currentPage_ == nullptr) return nullptr;
  TPDFDictionary* holder = currentPage_;
  TPDFObject* resources = currentPage_->GetValue("Resources", false);
  if (resources == nullptr) {
    // Inherited from the immediate parent only (ISO 32000-1, 7.7.3.4).
    FindPage(currentPageNumber_);
    if (lastParent_ != nullptr) {
      resources = lastParent_->GetValue("Resources", false);
      if (resources != nullptr) holder = lastParent_;
    }
  }
  if (resources == nullptr) {
    TPDFDictionary* fresh = registry_->NewDictionary();
    currentPage_->SetValue("Resources", fresh);
    return fresh;
  }
  if (auto* reference = As<TPDFIndRef>(resources)) resources = reference->Resolve();
  if (auto* dictionary = As<TPDFDictionary>(resources)) return dictionary;
  TPDFDictionary* fresh = registry_->NewDictionary();
  holder->Delete("Resources");
  holder->SetValue("Resources", fresh);
  return fresh;
}

void TPDFPageTree::AddFontToPage(const TPDFFont& font) {
  TPDFDictionary* resources = PageResources();
  if (resources == nullptr) return;
  auto* fonts = As<TPDFDictionary>(resources->GetValue("Font", true));
  if (fonts == nullptr) {
    if (resources->GetValue("Font", false) != nullptr) resources->Delete("Font");
    fonts = registry_->NewDictionary();
    resources->SetValue("Font", fonts);
  }
  const auto* existing = As<TPDFIndRef>(fonts->GetValue(font.ResourceName(), false));
  if (existing != nullptr && existing->ObjectNumber() == font.ObjectNumber() &&
      existing->Generation() == font.Generation()) {
    return;
  }
  if (existing == nullptr && fonts->GetValue(font.ResourceName(), false) != nullptr) return;
  fonts->SetValue(font.ResourceName(),
                  registry_->NewReference(font.ObjectNumber(), font.Generation()));
}

void TPDFPageTree::StoreContent() {
  if (contentStreams_.empty()) return;
  contentStreams_.back()->SetData(painter_.Text(), false);
}

void TPDFPageTree::FireLoadObjects() {
  if (OnLoadObjects && lastReference_ != nullptr) OnLoadObjects(lastReferenceNumber_);
}

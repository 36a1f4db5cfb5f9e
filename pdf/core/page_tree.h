// TPDFPageTree: the pages of a document by 1-based number (ISO 32000-1, 7.7.3).
//
// The tree reads the /Pages node dictionaries of one registry; it owns none of them, and the
// registry must outlive the tree. It owns its painter and annotation list. Missing or
// malformed nodes make pages unreachable (nullptr) but never fail the tree; a node that is
// its own descendant ends the lookup with nothing.
//
// Selecting a page changes the document in memory: the page gets a marked content stream to
// draw on and its /Contents becomes an array. The file data is never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "pdf/core/page_content.h"
#include "pdf/core/structure.h"

// Raw data size above which the library's own last content stream is not reused: drawing
// would rewrite (and re-encode) that much data for each change.
inline constexpr std::size_t kMaxReusedContentSize = 500000;
// Page-cache slots kept at most; a hostile /Count must not allocate gigabytes, and pages
// beyond are looked up again each time.
inline constexpr std::size_t kMaxPageCacheSlots = std::size_t{1} << 20;

// Non-stream items of a page's /Contents replaced in place at most; more are written to a
// new array instead, since each in-place replacement costs a pass over the whole registry.
inline constexpr std::size_t kMaxContentsReplacedInPlace = 64;
// Kids visited by all the walks of one tree at most. Walking every page of a real
// 100000-page tree in order stays below it; a hostile tree whose every lookup wades through
// all its kids would otherwise take hours. Lookups beyond it find nothing (the flat fast path
// still works).
inline constexpr std::int64_t kMaxPageWalkSteps = std::int64_t{1} << 25;

class TPDFPageTree {
 public:
  // Makes any object a new indirect object and returns its numbers.
  using AddObjectHandler = std::function<TPDFObjectId(TPDFObject* object)>;

  // root nullptr: an empty tree (no pages). Otherwise selects page 1. addObject makes the
  // streams the tree creates indirect objects; without it they are stored as direct objects.
  // maxPageCount: see MaxPageCount.
  explicit TPDFPageTree(TPDFDictionary* root = nullptr, AddObjectHandler addObject = {},
                        std::int32_t maxPageCount = std::numeric_limits<std::int32_t>::max());
  ~TPDFPageTree();
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // Events set by the owning document; all optional.
  // Called with the object number of the page of the most recent lookup (FireLoadObjects).
  std::function<void(std::int32_t objectNumber)> OnLoadObjects;
  // Removes an object record from the document.
  std::function<void(std::int32_t objectNumber, std::int32_t generation)> OnRemoveRecord;
  AddObjectHandler OnAddObject;
  // Called with the current page after every SelectPage (nullptr when none was found).
  std::function<void(TPDFDictionary* page)> OnPageSelected;

  // The largest page count the tree reports. The document sets it to its number of object
  // records: every page is a distinct indirect object, so a larger /Count is hostile and
  // would make callers walk billions of missing pages.
  std::int32_t MaxPageCount = std::numeric_limits<std::int32_t>::max();
  // Budget of kid visits for all lookups of this tree (see kMaxPageWalkSteps).
  std::int64_t MaxWalkSteps = kMaxPageWalkSteps;
  // false: the library's own last content stream (marked /LC /Krdw) is reused.
  bool AlwaysAppend = false;
  // false: a reusable content stream above kMaxReusedContentSize is not reused.
  bool NoSizeLimit = false;

  TPDFDictionary* Root() const { return root_; }
  TPDFStructure* Registry() const { return registry_; }

  // /Count of the root (resolved), 0 when negative or without a root, at most MaxPageCount.
  std::int32_t PageCount();
  // Page n (1-based) or nullptr. Sets the last-lookup fields below.
  TPDFDictionary* FindPage(std::int32_t n);
  // The reference through which page n is reached (nullptr when none); the last-lookup fields
  // describe the current page again afterwards.
  TPDFIndRef* PageReference(std::int32_t n);
  // 1-based number of the page with these reference numbers; 0 when none.
  std::int32_t PageIndexOf(std::int32_t objectNumber, std::int32_t generation);
  std::int32_t PageIndexOf(const TPDFIndRef* reference);
  // Makes page n current; an out-of-range n re-selects the current page.
  void SelectPage(std::int32_t n);
  // The current page's /Resources, else its parent's, else a new empty dictionary stored in
  // the page. nullptr only when no page is selected.
  TPDFDictionary* PageResources();
  // Lists the font in the current page's /Font resources under its resource name.
  void AddFontToPage(const TPDFFont& font);
  // The painter's flush handler: its text becomes the data of the last content stream.
  void StoreContent();
  // OnLoadObjects with the page of the most recent lookup.
  void FireLoadObjects();

  std::int32_t CurrentPageNumber() const { return currentPageNumber_; }
  TPDFDictionary* CurrentPage() const { return currentPage_; }
  // Fields of the most recent lookup.
  TPDFDictionary* LastParent() const { return lastParent_; }
  TPDFIndRef* LastReference() const { return lastReference_; }
  std::int32_t LastReferenceNumber() const { return lastReferenceNumber_; }
  std::int32_t LastReferenceGeneration() const { return lastReferenceGeneration_; }
  TPDFArray* LastKids() const { return lastKids_; }
  // The current page's content streams, in order.
  const std::vector<TPDFStream*>& ContentStreams() const { return contentStreams_; }
  bool PageLoaded() const { return pageLoaded_; }

  TPDFPagePainter& Painter() { return painter_; }
  TPDFAnnotationList& Annotations() { return annotations_; }

 private:
  TPDFDictionary* Lookup(std::int32_t n, std::int32_t count);
  void SetLastReference(TPDFIndRef* reference, TPDFArray* kids);
  TPDFStream* NewMarkedContentStream();
  // A reference to `object` made indirect through OnAddObject; the object itself without it.
  TPDFObject* MakeIndirect(TPDFObject* object);

  TPDFStructure* registry_ = nullptr;
  TPDFDictionary* root_ = nullptr;
  std::int32_t currentPageNumber_ = 0;
  TPDFDictionary* currentPage_ = nullptr;
  TPDFDictionary* lastParent_ = nullptr;
  TPDFIndRef* lastReference_ = nullptr;
  std::int32_t lastReferenceNumber_ = 0;
  std::int32_t lastReferenceGeneration_ = 0;
  TPDFArray* lastKids_ = nullptr;
  std::vector<TPDFDictionary*> pageCache_;
  std::int64_t walkSteps_ = 0;
  std::vector<TPDFStream*> contentStreams_;
  bool pageLoaded_ = false;
  TPDFPagePainter painter_;
  TPDFAnnotationList annotations_;
};

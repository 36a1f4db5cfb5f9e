#include "pdf/core/page_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document.h"
#include "support/pdf_builder.h"

namespace {

std::unique_ptr<TPDFDocument> Load(const std::vector<std::string>& objects) {
  auto document = std::make_unique<TPDFDocument>();
  EXPECT_TRUE(document->LoadFromBytes(testpdf::Build(objects)));
  return document;
}

std::string Page(int parent, const std::string& extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + extra + ">>";
}

// Object number of the page found for n, 0 when none.
int PageNumberOf(TPDFPageTree& tree, int n) {
  TPDFDictionary* page = tree.FindPage(n);
  return page != nullptr ? page->IndirectNumber() : 0;
}

TEST(PageTree, FlatTree) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [5 0 R 3 0 R 4 0 R] /Count 3 >>", Page(2),
                        Page(2), Page(2)});
  TPDFPageTree& tree = document->PageTree();
  EXPECT_EQ(tree.PageCount(), 3);
  EXPECT_EQ(PageNumberOf(tree, 1), 5);
  EXPECT_EQ(PageNumberOf(tree, 2), 3);
  EXPECT_EQ(PageNumberOf(tree, 3), 4);
  EXPECT_EQ(tree.FindPage(0), nullptr);
  EXPECT_EQ(tree.FindPage(4), nullptr);
  EXPECT_EQ(tree.LastParent(), tree.Root());

  TPDFIndRef* reference = tree.PageReference(2);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->ObjectNumber(), 3);
  // The last-lookup fields describe the current page (1) again.
  EXPECT_EQ(tree.LastReferenceNumber(), 5);
  EXPECT_EQ(tree.PageIndexOf(4, 0), 3);
  EXPECT_EQ(tree.PageIndexOf(4, 1), 0);
  EXPECT_EQ(tree.PageIndexOf(reference), 2);
}

// Root -> [A (3 pages), B (4 pages)]: page 5 is B's second page, found without walking A.
TEST(PageTree, IntermediateNodesAreSkippedByCount) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R 11 0 R] /Count 4 >>"};
  for (int i = 0; i < 3; ++i) objects.push_back(Page(3));
  for (int i = 0; i < 4; ++i) objects.push_back(Page(4));
  auto document = Load(objects);
  TPDFPageTree& tree = document->PageTree();
  EXPECT_EQ(tree.PageCount(), 7);
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(PageNumberOf(tree, n), n + 4);
  EXPECT_EQ(PageNumberOf(tree, 5), 9);
  EXPECT_EQ(tree.LastParent()->IndirectNumber(), 4);
  EXPECT_EQ(tree.LastReferenceNumber(), 9);
  EXPECT_EQ(tree.PageIndexOf(10, 0), 6);
}

TEST(PageTree, MalformedNodes) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Objects;
    int Count;
    std::vector<int> Pages;  // object number of pages 1..Count, 0 for none
  };
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::vector<TCase> cases = {
      {"direct kid not counted",
       {catalog, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R 4 0 R] /Count 2 >>", Page(2),
        Page(2)},
       2,
       {3, 4}},
      // The walk skips it; page 2 still comes from the flat fast path (kid 2).
      {"kid without /Type skipped",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Parent 2 0 R >>",
        Page(2)},
       2,
       {4, 4}},
      {"negative /Count", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count -3 >>", Page(2)}, 0, {}},
      {"missing /Count", {catalog, "<< /Type /Pages /Kids [3 0 R] >>", Page(2)}, 0, {}},
      {"indirect /Count", {catalog, "<< /Type /Pages /Kids [4 0 R] /Count 3 0 R >>", "1", Page(2)},
       1,
       {4}},
      {"/Count larger than the pages",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>", Page(2)},
       3,
       {3, 0, 0}},
      {"kids not an array", {catalog, "<< /Type /Pages /Kids 3 0 R /Count 1 >>", Page(2)}, 1, {0}},
      // A node that lists itself, and two nodes that list each other: no page, no hang.
      {"node is its own kid",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 5 >>", Page(2)},
       2,
       {0, 4}},
      {"cycle through the root",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 4 >>",
        "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 4 >>", Page(3)},
       4,
       {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto document = Load(c.Objects);
    TPDFPageTree& tree = document->PageTree();
    EXPECT_EQ(tree.PageCount(), c.Count);
    for (std::size_t n = 0; n < c.Pages.size(); ++n) {
      EXPECT_EQ(PageNumberOf(tree, static_cast<int>(n) + 1), c.Pages[n]) << "page " << n + 1;
    }
    EXPECT_EQ(tree.PageIndexOf(99, 0), 0);
  }
}

// A /Count far above the objects of the file would make every caller walk that many missing
// pages; the tree reports at most as many pages as there are objects.
TEST(PageTree, HostileCountIsBounded) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", Page(2)});
  TPDFPageTree& tree = document->PageTree();
  EXPECT_LE(tree.PageCount(), static_cast<std::int32_t>(document->ObjectRecordCount()));
  EXPECT_EQ(PageNumberOf(tree, 1), 3);
  EXPECT_EQ(tree.PageIndexOf(99, 0), 0);
}

// Every lookup of a tree whose kids are all non-pages walks all of them; the tree's walk
// budget ends that, so visiting every page stays linear in the end.
TEST(PageTree, WalkBudgetEndsHostileWalks) {
  constexpr int kKids = 2000;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < kKids; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Count 0 >>");
  }
  objects.push_back(Page(2));
  kids += std::to_string(3 + kKids) + " 0 R";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kKids) + " >>";
  auto document = Load(objects);
  TPDFPageTree& tree = document->PageTree();
  ASSERT_EQ(tree.PageCount(), kKids);
  tree.MaxWalkSteps = 10 * kKids;
  // Page 1 is found after walking every kid; the budget lets a few such walks through.
  EXPECT_EQ(PageNumberOf(tree, 1), 3 + kKids);
  int found = 0;
  for (int n = 2; n <= kKids; ++n) found += PageNumberOf(tree, n) != 0;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(PageNumberOf(tree, 1), 0);
}

TEST(PageTree, SelectPageMakesContentsAnArrayWithAMarkedStream) {
  auto document =
      Load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            Page(2, "/Contents 5 0 R"), Page(2), testpdf::Stream("", "BT ET")});
  TPDFPageTree& tree = document->PageTree();
  // Loading selected page 1: one stream reference became [5 0 R, marked stream].
  TPDFDictionary* page = tree.CurrentPage();
  ASSERT_NE(page, nullptr);
  auto* contents = As<TPDFArray>(page->GetValue("Contents", false));
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->Count(), 2u);
  EXPECT_EQ(As<TPDFIndRef>(contents->ItemAt(0))->ObjectNumber(), 5);
  auto* marked = As<TPDFStream>(contents->ResolvedItemAt(1));
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->Dictionary()->GetName("LC"), "Krdw");
  EXPECT_TRUE(marked->IsIndirect());
  ASSERT_EQ(tree.ContentStreams().size(), 2u);
  EXPECT_EQ(tree.ContentStreams()[0]->RawData(), "BT ET");
  EXPECT_TRUE(tree.PageLoaded());

  // Selecting it again reuses the marked stream: no new objects.
  const std::size_t records = document->ObjectRecordCount();
  tree.SelectPage(1);
  EXPECT_EQ(document->ObjectRecordCount(), records);
  EXPECT_EQ(contents->Count(), 2u);

  // Page 2 has no /Contents: it gets an array holding one marked stream.
  std::vector<TPDFDictionary*> selected;
  tree.OnPageSelected = [&](TPDFDictionary* p) { selected.push_back(p); };
  tree.SelectPage(2);
  EXPECT_EQ(tree.CurrentPageNumber(), 2);
  auto* second = As<TPDFArray>(tree.CurrentPage()->GetValue("Contents", false));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Count(), 1u);
  // Out of range: the current page is selected again.
  tree.SelectPage(7);
  EXPECT_EQ(tree.CurrentPageNumber(), 2);
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected.back(), tree.CurrentPage());
}

TEST(PageTree, ContentsItemsThatAreNoStreamsAreReplaced) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        Page(2, "/Contents [4 0 R 9 0 R 5 0 R]"), "(not a stream)",
                        "<< /LC /Krdw /Length 0 >>\nstream\n\nendstream"});
  TPDFPageTree& tree = document->PageTree();
  ASSERT_EQ(tree.ContentStreams().size(), 3u);
  auto* contents = As<TPDFArray>(tree.CurrentPage()->GetValue("Contents", false));
  // The marked stream at the end is the library's own and is reused.
  EXPECT_EQ(contents->Count(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    auto* stream = As<TPDFStream>(contents->ResolvedItemAt(i));
    ASSERT_NE(stream, nullptr) << i;
    EXPECT_TRUE(stream->RawData().empty());
  }
}

// Many non-stream items (a hostile page) are replaced all the same, in a new array.
TEST(PageTree, ManyContentsItemsThatAreNoStreams) {
  std::string items;
  for (int i = 0; i < 5000; ++i) items += "4 0 R ";
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        Page(2, "/Contents [" + items + "]"), "(not a stream)"});
  TPDFPageTree& tree = document->PageTree();
  ASSERT_EQ(tree.ContentStreams().size(), 5001u);
  auto* contents = As<TPDFArray>(tree.CurrentPage()->GetValue("Contents", false));
  ASSERT_EQ(contents->Count(), 5001u);
  for (std::size_t i = 0; i < contents->Count(); ++i) {
    ASSERT_EQ(contents->ResolvedItemAt(i), tree.ContentStreams()[i]) << i;
  }
}

TEST(PageTree, PainterWritesToTheLastContentStream) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2, "/Contents 4 0 R"),
                        "<< /LC /Krdw /Length 5 >>\nstream\nBT ET\nendstream"});
  TPDFPageTree& tree = document->PageTree();
  // The page's only stream is the library's own: it is reused, not followed by another.
  ASSERT_EQ(tree.ContentStreams().size(), 1u);
  TPDFPagePainter& painter = tree.Painter();
  EXPECT_EQ(painter.Text(), "BT ET");
  painter.AppendText(" q Q");
  painter.Flush();
  EXPECT_EQ(tree.ContentStreams().back()->RawData(), "BT ET q Q");
  EXPECT_EQ(tree.ContentStreams().back()->Dictionary()->GetInteger("Length", 0), 9);

  TPDFFont* font = document->AddStandardFont(4);
  painter.SetFont(font, 12);
  tree.SelectPage(1);
  EXPECT_EQ(painter.FontSize(), 12);
  EXPECT_EQ(painter.CurrentFont(), font);
  EXPECT_EQ(painter.Text(), "BT ET q Q");
}

TEST(PageTree, ResourcesAreInheritedFromTheParentOnly) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  {
    auto document = Load({catalog,
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Mark 1 >> >>",
                          Page(2)});
    EXPECT_EQ(document->PageTree().PageResources()->GetInteger("Mark", 0), 1);
  }
  {
    auto document = Load({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page(2, "/Resources 4 0 R"), "<< /Mark 2 >>"});
    EXPECT_EQ(document->PageTree().PageResources()->GetInteger("Mark", 0), 2);
  }
  for (const std::string& resources : {std::string(""), std::string("/Resources 7")}) {
    SCOPED_TRACE(resources);
    auto document = Load({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page(2, resources)});
    TPDFPageTree& tree = document->PageTree();
    TPDFDictionary* made = tree.PageResources();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Count(), 0u);
    EXPECT_EQ(tree.CurrentPage()->GetValue("Resources", false), made);
    EXPECT_EQ(tree.PageResources(), made);
  }
}

TEST(PageTree, AddFontToPage) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        Page(2, "/Resources << /Font << /F1 9 0 R >> >>")});
  TPDFPageTree& tree = document->PageTree();
  TPDFFont* font = document->AddStandardFont(4);
  ASSERT_EQ(font->ResourceName(), "F1");
  tree.AddFontToPage(*font);
  auto* fonts = As<TPDFDictionary>(tree.PageResources()->GetValue("Font", true));
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->Count(), 1u);
  EXPECT_EQ(As<TPDFIndRef>(fonts->GetValue("F1", false))->ObjectNumber(), font->ObjectNumber());
  EXPECT_EQ(fonts->GetValue("F1", true), font->Dictionary());
}

TEST(PageTree, EmptyTree) {
  TPDFPageTree tree;
  EXPECT_EQ(tree.PageCount(), 0);
  EXPECT_EQ(tree.FindPage(1), nullptr);
  EXPECT_EQ(tree.PageReference(1), nullptr);
  EXPECT_EQ(tree.PageIndexOf(1, 0), 0);
  EXPECT_EQ(tree.PageResources(), nullptr);
  tree.SelectPage(1);
  EXPECT_EQ(tree.CurrentPageNumber(), 0);
  tree.FireLoadObjects();
}

TEST(PageTree, FireLoadObjectsNamesTheLastPageFound) {
  auto document = Load({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", Page(2), Page(2)});
  TPDFPageTree& tree = document->PageTree();
  std::vector<std::int32_t> loaded;
  tree.OnLoadObjects = [&](std::int32_t number) { loaded.push_back(number); };
  tree.FindPage(2);
  tree.FireLoadObjects();
  EXPECT_EQ(loaded, std::vector<std::int32_t>{4});
}

}  // namespace

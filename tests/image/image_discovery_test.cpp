#include "pdf/image/image_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/structure.h"
#include "pdf/image/image_export.h"
#include "support/corpus.h"
#include "support/pdf_builder.h"

namespace {

// A 1 x 1 RGB image with no filter.
const std::string kImage =
    testpdf::Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8",
                    std::string("\xFF\x00\x00", 3));

std::string Form(std::string_view resources) {
  return testpdf::Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " +
                             std::string(resources),
                         "");
}

// Object numbers of the records in order.
std::vector<int> FoundObjects(const std::vector<std::string>& objects, int mode = 1,
                              int searches = 1) {
  TPDFDocument document;
  EXPECT_TRUE(document.LoadFromBytes(testpdf::Build(objects)));
  for (int i = 0; i < searches; ++i) {
    if (mode == 1) {
      FindImagesByPages(document);
    } else {
      FindImagesByObjects(document, mode == 3);  // 3: mode 2 without masks
    }
  }
  std::vector<int> found;
  for (std::size_t i = 0; i < document.ImageCount(); ++i) {
    found.push_back(document.ImageAt(static_cast<std::int64_t>(i))->Reference->ObjectNumber());
  }
  return found;
}

const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";

std::string Page(std::string_view resources, std::string_view extra = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " +
         std::string(resources) + " " + std::string(extra) + " >>";
}

TEST(ImageDiscovery, SharedImageOnTwoPagesIsRecordedOnce) {
  EXPECT_EQ(FoundObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          Page("<< /XObject << /A 5 0 R /B 6 0 R >> >>"),
                          Page("<< /XObject << /Other 6 0 R /X 5 0 R >> >>"), kImage, kImage}),
            (std::vector<int>{5, 6}));
}

TEST(ImageDiscovery, FormUsedOnThreePagesRecordsItsImagesOnceInFirstPosition) {
  EXPECT_EQ(FoundObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                          Page("<< /XObject << /F 6 0 R >> >>"),
                          Page("<< /XObject << /I 8 0 R /F 6 0 R >> >>"),
                          Page("<< /XObject << /F 6 0 R >> >>"),
                          Form("<< /XObject << /Im 7 0 R >> >>"), kImage, kImage}),
            (std::vector<int>{7, 8}));
}

TEST(ImageDiscovery, WhatPagesDoNotReachIsNotFound) {
  // Inherited resources, a pattern without /Type /Pattern, and appearance states.
  const std::string pattern =
      testpdf::Stream("/PatternType 1 /Resources << /XObject << /P 8 0 R >> >>", "");
  EXPECT_EQ(FoundObjects({kCatalog,
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << "
                          "/Inherited 5 0 R >> >> >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [4 0 R] "
                          "/Resources << /Pattern << /P 7 0 R >> >> >>",
                          "<< /Type /Annot /Subtype /Widget /AP << /N << /On 6 0 R >> >> >>",
                          kImage, Form("<< /XObject << /A 9 0 R >> >>"), pattern, kImage,
                          kImage}),
            std::vector<int>{});
}

TEST(ImageDiscovery, PatternsAndAnnotationAppearancesAreWalked) {
  const std::string pattern =
      testpdf::Stream("/Type /Pattern /PatternType 1 /Resources << /XObject << /P 6 0 R >> >>", "");
  EXPECT_EQ(FoundObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page("<< /Pattern << /P 5 0 R >> >>", "/Annots [4 0 R]"),
                          "<< /Type /Annot /AP << /N 7 0 R >> >>", pattern, kImage,
                          Form("<< /XObject << /A 8 0 R >> >>"), kImage}),
            (std::vector<int>{6, 8}));
}

TEST(ImageDiscovery, FormCyclesAndChainsEnd) {
  // Forms 5 and 6 name each other; 6 also names the image.
  EXPECT_EQ(FoundObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page("<< /XObject << /F 5 0 R >> >>"), "",
                          Form("<< /XObject << /G 6 0 R /Self 5 0 R >> >>"),
                          Form("<< /XObject << /F 5 0 R /I 7 0 R >> >>"), kImage}),
            (std::vector<int>{7}));
}

TEST(ImageDiscovery, ObjectModeFindsEveryImageStreamIncludingSoftMasks) {
  const std::string masked = testpdf::Stream(
      "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/SMask 6 0 R",
      std::string("\x80", 1));
  const std::string mask = testpdf::Stream(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string("\x10", 1));
  const std::vector<std::string> objects = {
      kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      Page("<< /XObject << /A 5 0 R >> >>"), Form("<< >>"), masked, mask,
      testpdf::Stream("/Type /Other /Subtype /Image", "")};
  EXPECT_EQ(FoundObjects(objects, 1), (std::vector<int>{5}));
  EXPECT_EQ(FoundObjects(objects, 2), (std::vector<int>{5, 6}));
  // When masks go into their images' alpha they are left out, unless a page draws them.
  EXPECT_EQ(FoundObjects(objects, 3), (std::vector<int>{5}));
  std::vector<std::string> drawn = objects;
  drawn[2] = Page("<< /XObject << /A 5 0 R /M 6 0 R >> >>");
  EXPECT_EQ(FoundObjects(drawn, 3), (std::vector<int>{5, 6}));
}

TEST(ImageDiscovery, SearchingTwiceDoublesTheList) {
  EXPECT_EQ(FoundObjects({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page("<< /XObject << /A 4 0 R >> >>"), kImage},
                         1, 2),
            (std::vector<int>{4, 4}));
}

TEST(ImageDiscovery, RecordsCarryKindBytesAndDictionary) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a JPEG \xFF\xD9";
  TPDFDocument document;
  ASSERT_TRUE(document.LoadFromBytes(testpdf::OnePageWithImages(
      {testpdf::Stream("/Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode",
                       jpeg),
       kImage})));
  ASSERT_EQ(FindImagesByPages(document), 2);
  const TPDFImage* first = document.ImageAt(0);
  EXPECT_EQ(first->Kind, ImageKind::JPEG);
  EXPECT_EQ(first->Width, 2);
  EXPECT_EQ(first->Height, 3);
  EXPECT_EQ(first->ImageDictionary->GetName("Filter"), "DCTDecode");
  const TPDFImage* second = document.ImageAt(1);
  EXPECT_EQ(second->Kind, ImageKind::BMP);
  EXPECT_EQ(document.ImageCounter(), 2);

  // Records are decoded when saved: the JPEG as stored, the bitmap as a BMP file.
  const std::string folder = testpdf::MakeTempFolder();
  ASSERT_TRUE(SaveToFile(*first, folder + "/1.jpg"));
  EXPECT_EQ(testcorpus::ReadFile(folder + "/1.jpg"), jpeg);
  EXPECT_FALSE(SaveToFile(*first, folder + "/no/such/1.jpg"));
  const std::string bmp = ImageFileBytes(*second);
  ASSERT_EQ(bmp.size(), 58u);  // 54-byte header and one padded 24-bit row
  EXPECT_EQ(bmp.substr(54, 3), std::string("\0\0\xFF", 3));  // blue, green, red
  EXPECT_EQ(ImageFileBytes(*second), bmp) << "saving twice gives the same bytes";
}

}  // namespace

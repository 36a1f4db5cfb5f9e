#include "pdf/facade/vantrel_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pdf_builder.h"

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg bytes \xFF\xD9";

std::string TwoImagePdf() {
  return testpdf::OnePageWithImages(
      {testpdf::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode",
                       kJpeg),
       testpdf::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8",
                       std::string(1, '\x40'))});
}

TEST(Facade, BlankDocumentBeforeAnyLoad) {
  TVantrelPDF pdf;
  EXPECT_NE(pdf.CurrentDocument(), nullptr);
  EXPECT_EQ(pdf.SelectedImageKind(), ImageKind::None);
  EXPECT_EQ(pdf.ApplyPassword("anything"), 3) << "not encrypted";
  EXPECT_EQ(pdf.FindImages(), 0);
  EXPECT_EQ(pdf.ImageByIndex(1), nullptr);
  EXPECT_EQ(pdf.SaveSelectedImage("/nonexistent/x.jpg"), 0);
  EXPECT_EQ(pdf.DirectPageCount(nullptr), 0);
  EXPECT_EQ(pdf.CurrentDocumentSummary().PageCount, 1);
}

TEST(Facade, FailedLoadsKeepTheCurrentDocument) {
  TVantrelPDF pdf;
  TPDFDocument* blank = pdf.CurrentDocument();
  EXPECT_EQ(pdf.LoadFromFile("/nonexistent/file.pdf"), 0);
  EXPECT_EQ(pdf.LoadFromBytes("not a pdf"), 0);
  // A catalog without a page tree is told apart.
  EXPECT_EQ(pdf.LoadFromBytes(testpdf::Build({"<< /Type /Catalog >>"})), 2);
  EXPECT_EQ(pdf.CurrentDocument(), blank);
  EXPECT_EQ(pdf.FindImages(), 0);
}

TEST(Facade, FindSelectAndSave) {
  const std::string path = testpdf::WriteTempFile("two images.pdf", TwoImagePdf());
  TVantrelPDF pdf;
  ASSERT_EQ(pdf.LoadFromFile(path), 1);
  EXPECT_EQ(pdf.ApplyPassword(""), 3);
  ASSERT_EQ(pdf.FindImages(), 2);
  EXPECT_EQ(pdf.ImageByIndex(0), nullptr);
  EXPECT_EQ(pdf.ImageByIndex(3), nullptr);
  EXPECT_EQ(pdf.SelectedImageKind(), ImageKind::None) << "nothing selected before SelectImage";

  ASSERT_EQ(pdf.SelectImage(pdf.ImageByIndex(1)), 1);
  EXPECT_EQ(pdf.SelectedImageKind(), ImageKind::JPEG);
  EXPECT_EQ(pdf.SelectImage(nullptr), 0);
  EXPECT_EQ(pdf.SelectedImageKind(), ImageKind::JPEG) << "a refused selection keeps the previous one";

  const std::string out = std::filesystem::path(path).parent_path() / "1.jpg";
  ASSERT_EQ(pdf.SaveSelectedImage(out), 1);
  EXPECT_EQ(ReadFile(out), kJpeg);
  EXPECT_EQ(pdf.SaveSelectedImage("/nonexistent/dir/1.jpg"), 0);

  ASSERT_EQ(pdf.SelectImage(pdf.ImageByIndex(2)), 1);
  EXPECT_EQ(pdf.SelectedImageKind(), ImageKind::BMP);
  TImageSummary summary;
  ASSERT_TRUE(pdf.SelectedImageSummary(summary));
  EXPECT_EQ(summary.ObjectNumber, 5);
  EXPECT_EQ(summary.ColourSpace, "DeviceGray");

  // A second search appends; image numbers continue.
  EXPECT_EQ(pdf.FindImages(), 2);
  EXPECT_NE(pdf.ImageByIndex(4), nullptr);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(Facade, RecordsOfAnotherDocumentAreRefused) {
  TVantrelPDF a;
  TVantrelPDF b;
  ASSERT_EQ(a.LoadFromBytes(TwoImagePdf()), 1);
  ASSERT_EQ(b.LoadFromBytes(TwoImagePdf()), 1);
  ASSERT_EQ(a.FindImages(), 2);
  ASSERT_EQ(b.FindImages(), 2);
  EXPECT_EQ(a.SelectImage(b.ImageByIndex(1)), 0);
}

}  // namespace

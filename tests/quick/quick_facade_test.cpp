// The facade's direct access over the quick reader, and the page-count job that the file list
// uses: handles, page counts and the 404 / 409 failure codes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/job/extract_job.h"
#include "pdf/facade/vantrel_pdf.h"
#include "support/pdf_builder.h"

namespace {

const std::string kThreePages =
    testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 3 >>"});

TEST(QuickFacade, OpenDirectHandsOutHandlesItKnows) {
  TVantrelPDF pdf;
  TSmartPDFLink* first = pdf.OpenDirect(kThreePages, "");
  TSmartPDFLink* second = pdf.OpenDirect(kThreePages, "anything");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pdf.LastErrorCode, 0);
  EXPECT_EQ(pdf.CheckDirectHandle(first), first);
  EXPECT_EQ(pdf.DirectPageCount(first), 3);
  EXPECT_EQ(pdf.DirectPageCount(second), 3);

  TVantrelPDF other;
  EXPECT_EQ(other.CheckDirectHandle(first), nullptr);
  EXPECT_EQ(other.DirectPageCount(first), 0);
  EXPECT_EQ(pdf.DirectPageCount(nullptr), 0);
}

TEST(QuickFacade, FailuresSetTheErrorCode) {
  testpdf::Options noVersion;
  noVersion.TrailerExtra = " /Encrypt << /Filter /Standard >>";
  testpdf::Options unsupported;
  unsupported.TrailerExtra = " /Encrypt << /Filter /Standard /V 3 >>";
  struct TCase {
    const char* Name;
    std::string Data;
    int Code;
  };
  const TCase cases[] = {
      {"not a PDF", "this is not a PDF", 409},
      {"no cross-reference data", "%PDF-1.4\n1 0 obj << >> endobj\n", 409},
      {"password the handler cannot check",
       testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 3 >>"}, unsupported), 404},
      {"Encrypt without a version",
       testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 3 >>"}, noVersion), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVantrelPDF pdf;
    EXPECT_EQ(pdf.OpenDirect(c.Data, ""), nullptr);
    EXPECT_EQ(pdf.LastErrorCode, c.Code);
  }
}

TEST(QuickFacade, PageCountJobUsesThePassword) {
  const std::string folder = testpdf::MakeTempFolder();
  const std::string encrypted = folder + "/encrypted.pdf";
  {
    std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/security/rc4_128.pdf",
                     std::ios::binary);
    std::ofstream(encrypted, std::ios::binary) << in.rdbuf();
  }
  const std::string plain = testpdf::WriteTempFile("plain.pdf", kThreePages);
  EXPECT_EQ(CountPdfPages(plain, ""), 3);
  EXPECT_EQ(CountPdfPages(encrypted, "u"), 1);
  EXPECT_EQ(CountPdfPages(encrypted, "o"), 1);
  EXPECT_EQ(CountPdfPages(encrypted, ""), 0);
  EXPECT_EQ(CountPdfPages(folder + "/missing.pdf", ""), 0);
}

}  // namespace

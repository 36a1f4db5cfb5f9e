#include "app/job/extract_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/pdf_builder.h"

namespace {

struct FolderCase {
  const char* Name;
  const char* Base;
  const char* FileName;
  const char* Expected;
};

TEST(OutputFolder, BaseAndStem) {
  const FolderCase cases[] = {
      {"only last extension cut", "/docs/", "report.final.pdf", "/docs/report.final/"},
      {"base without slash", "/out", "a.pdf", "/out/a/"},
      {"name without dot", "/out/", "README", "/out//"},
      {"leading dot", "/out/", ".pdf", "/out//"},
      {"empty base", "", "a.pdf", "/a/"},
      {"non-ASCII and spaces", "/o/", "B\xC3\xA4richt 1.PDF", "/o/B\xC3\xA4richt 1/"},
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(OutputFolderFor(c.Base, c.FileName), c.Expected) << c.Name;
  }
}

TEST(TrimText, BlanksAndControlCharacters) {
  EXPECT_EQ(TrimText("  \t secret \r\n"), "secret");
  EXPECT_EQ(TrimText("a b"), "a b");
  EXPECT_EQ(TrimText("\x01\x1f"), "");
  EXPECT_EQ(TrimText(""), "");
}

TEST(MakeOutputFolder, CreatesOneLevelOnly) {
  const std::string root = testpdf::MakeTempFolder();
  EXPECT_EQ(MakeOutputFolder(root + "/a/"), "");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a"));
  EXPECT_EQ(MakeOutputFolder(root + "/a/"), "") << "an existing folder is fine";
  EXPECT_NE(MakeOutputFolder(root + "/x/y/"), "") << "two levels are not created";
  std::filesystem::remove_all(root);
}

TEST(Listing, HeaderAndRows) {
  std::vector<TImageSummary> rows(2);
  rows[0] = {12, 0, 640, 480, 1, "DCTDecode", "DeviceRGB"};
  rows[1] = {13, 2, 1, 1, 2, "", ""};
  EXPECT_EQ(ListingText(rows),
            "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
            "1\t12\t0\t640\t480\tjpg\tDCTDecode\tDeviceRGB\n"
            "2\t13\t2\t1\t1\tbmp\t-\t-\n");
}

TEST(ExtractFileImages, UnreadableSourcesFailToOpenAndWriteNothing) {
  const std::string folder = testpdf::MakeTempFolder() + "/";
  const std::string out = folder + "out/";
  ASSERT_EQ(MakeOutputFolder(out), "");
  testpdf::WriteTempFile("x", "");  // unrelated file elsewhere
  std::filesystem::create_directory(folder + "dir.pdf");
  {
    std::FILE* f = std::fopen((folder + "empty.pdf").c_str(), "wb");
    std::fclose(f);
  }
  for (const char* name : {"missing.pdf", "dir.pdf", "empty.pdf"}) {
    EXPECT_EQ(ExtractFileImages(folder, name, "", out, nullptr), ResultOpenFailed) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_EQ(CountPdfPages(folder + "missing.pdf", ""), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace

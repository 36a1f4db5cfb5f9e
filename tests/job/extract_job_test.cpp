#include "app/job/extract_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/job/worker_pool.h"
#include "support/corpus.h"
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
  std::vector<TImageSummary> rows(3);
  rows[0] = {12, 0, 640, 480, ImageKind::JPEG, "DCTDecode", "DeviceRGB", ""};
  rows[1] = {13, 2, 1, 1, ImageKind::BMP, "", "", ""};
  rows[2] = {14, 0, 9, 9, ImageKind::BMP, "CCITTFaxDecode", "DeviceGray", "tif"};
  EXPECT_EQ(ListingText(rows),
            "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
            "1\t12\t0\t640\t480\tjpg\tDCTDecode\tDeviceRGB\n"
            "2\t13\t2\t1\t1\tbmp\t-\t-\n"
            "3\t14\t0\t9\t9\ttif\tCCITTFaxDecode\tDeviceGray\n");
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

std::uint32_t LE32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The success path: each image under its number, JPEG data as stored and a BMP of the
// decoded pixels, and the listing beside them; without writing, only the listing.
TEST(ExtractFileImages, WritesEachImageUnderItsNumberAndTheListing) {
  const std::string jpeg = "\xFF\xD8 stored as it is \xFF\xD9";
  const std::string source = testpdf::WriteTempFile(
      "two.pdf",
      testpdf::OnePageWithImages(
          {testpdf::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /DCTDecode",
                           jpeg),
           testpdf::Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Filter /AHx",
                           "10F0>")}));
  const std::filesystem::path path(source);
  const std::string folder = path.parent_path().string() + "/";
  const std::string listing =
      "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
      "1\t4\t0\t1\t1\tjpg\tDCTDecode\tDeviceRGB\n"
      "2\t5\t0\t2\t1\tbmp\tAHx\tDeviceGray\n";

  const std::string out = folder + "out/";
  ASSERT_EQ(MakeOutputFolder(out), "");
  TJobOptions options;
  options.ListingName = "images.tsv";
  ASSERT_EQ(ExtractFileImages(folder, "two.pdf", "", out, nullptr, options), ResultComplete);
  EXPECT_EQ(FileNames(out), (std::vector<std::string>{"1.jpg", "2.bmp", "images.tsv"}));
  EXPECT_EQ(testcorpus::ReadFile(out + "1.jpg"), jpeg);
  EXPECT_EQ(testcorpus::ReadFile(out + "images.tsv"), listing);
  // A 24-bit BMP, bottom-up, of the two grey samples; rows padded to 4 bytes.
  const std::string bmp = testcorpus::ReadFile(out + "2.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(LE32(bmp, 18), 2u);
  EXPECT_EQ(LE32(bmp, 22), 1u);
  EXPECT_EQ(LE32(bmp, 28) & 0xFFFF, 24u);
  EXPECT_EQ(bmp.substr(LE32(bmp, 10)), std::string("\x10\x10\x10\xF0\xF0\xF0\0\0", 8));

  const std::string listOnly = folder + "list/";
  ASSERT_EQ(MakeOutputFolder(listOnly), "");
  std::vector<TImageSummary> rows;
  options.WriteImages = false;
  options.Listing = &rows;
  ASSERT_EQ(ExtractFileImages(folder, "two.pdf", "", listOnly, nullptr, options), ResultComplete);
  EXPECT_EQ(FileNames(listOnly), (std::vector<std::string>{"images.tsv"}));
  EXPECT_EQ(ListingText(rows), listing);
  std::filesystem::remove_all(folder);
}

// Images of every kind the job writes, decoded by one worker and by four: the same files
// under the same numbers, and the progress rises to 100 as images finish.
TEST(ExtractFileImages, WorkersShareTheImagesAndChangeNothing) {
  std::vector<std::string> images;
  for (int i = 0; i < 24; ++i) {
    const std::string size = " /Width " + std::to_string(3 + i) + " /Height " +
                             std::to_string(2 + i % 5) + " /BitsPerComponent 8 ";
    const std::string pixels(static_cast<std::size_t>((3 + i) * (2 + i % 5)), char(17 * i));
    switch (i % 4) {
      case 0:
        images.push_back(testpdf::Stream("/Subtype /Image /ColorSpace /DeviceRGB /Filter "
                                         "/DCTDecode" + size,
                                         "\xFF\xD8 jpeg " + std::to_string(i) + "\xFF\xD9"));
        break;
      case 1:
        images.push_back(testpdf::Stream(
            "/Subtype /Image /ColorSpace /DeviceRGB /Filter /FlateDecode" + size,
            testpdf::Deflate(pixels + pixels + pixels)));
        break;
      case 2:
        images.push_back(testpdf::Stream("/Subtype /Image /ColorSpace /DeviceGray" + size,
                                         pixels));
        break;
      default:
        images.push_back(testpdf::Stream(
            "/Subtype /Image /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>]" + size,
            std::string(pixels.size(), char(i % 2))));
        break;
    }
  }
  const std::string folder = testpdf::MakeTempFolder() + "/";
  const std::string source = testpdf::WriteTempFile("many.pdf", testpdf::OnePageWithImages(images));
  const std::filesystem::path path(source);
  std::map<int, std::vector<std::string>> files;
  for (int workers : {1, 4}) {
    TWorkerPool pool(workers);
    TJobOptions options;
    options.Pool = &pool;
    std::vector<int> progress;
    const std::string out = folder + std::to_string(workers) + "/";
    ASSERT_EQ(MakeOutputFolder(out), "");
    ASSERT_EQ(ExtractFileImages(path.parent_path().string() + "/", path.filename().string(),
                                "", out, [&](int percent) { progress.push_back(percent); },
                                options),
              ResultComplete);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) &&
                std::adjacent_find(progress.begin(), progress.end()) == progress.end())
        << "rising, each value once";
    for (int i = 1; i <= 24; ++i) {
      files[workers].push_back(testcorpus::ReadFile(out + std::to_string(i) +
                                                    (i % 4 == 1 ? ".jpg" : ".bmp")));
    }
  }
  EXPECT_EQ(files[1], files[4]);
  EXPECT_EQ(files[1][0], "\xFF\xD8 jpeg 0\xFF\xD9");
  EXPECT_EQ(files[1][1].substr(0, 2), "BM");
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(path.parent_path());
}

// The window's progress callback takes its time (a queued signal, a repaint): images that
// finish while it runs must still count, or the job waits for them for ever.
TEST(ExtractFileImages, ImagesThatFinishWhileProgressIsReportedAreCounted) {
  const std::vector<std::string> images(
      40, testpdf::Stream("/Subtype /Image /ColorSpace /DeviceGray /Width 2 /Height 2 "
                          "/BitsPerComponent 8",
                          std::string(4, '\x40')));
  const std::filesystem::path path(
      testpdf::WriteTempFile("slow.pdf", testpdf::OnePageWithImages(images)));
  const std::string out = testpdf::MakeTempFolder() + "/";
  for (int round = 0; round < 5; ++round) {
    TWorkerPool pool(2);
    TJobOptions options;
    options.Pool = &pool;
    int last = 0;
    EXPECT_EQ(ExtractFileImages(path.parent_path().string() + "/", path.filename().string(), "",
                                out,
                                [&](int percent) {
                                  last = percent;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                },
                                options),
              ResultComplete);
    EXPECT_EQ(last, 100);
  }
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(path.parent_path());
}

}  // namespace

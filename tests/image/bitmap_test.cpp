#include "pdf/image/bitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "pdf/core/image_record.h"
#include "pdf/image/image_export.h"
#include "support/pdf_builder.h"

namespace {

std::uint32_t LE32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

std::uint32_t LE16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes.at(at)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at + 1))) << 8;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct LayoutCase {
  const char* name;
  int bitsPerPixel;
  int width, height;
  std::uint32_t fileSize, pixelOffset, colours, stride;
};

// ctest and failures name the case, not its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class BitmapLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(BitmapLayout, HeaderFieldsMatchTheFormat) {
  const LayoutCase& c = GetParam();
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(c.bitsPerPixel));
  ASSERT_TRUE(bitmap.SetSize(c.width, c.height));
  EXPECT_EQ(bitmap.Stride(), c.stride);
  const std::string bmp = bitmap.BMPBytes();
  ASSERT_EQ(bmp.size(), c.fileSize);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(LE32(bmp, 2), c.fileSize);
  EXPECT_EQ(LE32(bmp, 6), 0u);
  EXPECT_EQ(LE32(bmp, 10), c.pixelOffset);
  EXPECT_EQ(LE32(bmp, 14), 40u);
  EXPECT_EQ(LE32(bmp, 18), static_cast<std::uint32_t>(c.width));
  EXPECT_EQ(LE32(bmp, 22), static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(LE16(bmp, 26), 1u);
  EXPECT_EQ(LE16(bmp, 28), static_cast<std::uint32_t>(c.bitsPerPixel));
  EXPECT_EQ(LE32(bmp, 30), 0u);
  EXPECT_EQ(LE32(bmp, 34), c.stride * c.height);
  EXPECT_EQ(LE32(bmp, 38), 0u);
  EXPECT_EQ(LE32(bmp, 42), 0u);
  EXPECT_EQ(LE32(bmp, 46), c.colours);
  EXPECT_EQ(LE32(bmp, 50), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BitmapLayout,
    testing::Values(
        // 54 header bytes and two rows of 9 pixel bytes + 3 padding bytes.
        LayoutCase{"Rgb3x2", 24, 3, 2, 78, 54, 0, 12},
        LayoutCase{"Bilevel1x1", 1, 1, 1, 66, 62, 2, 4},
        LayoutCase{"Bilevel33x1", 1, 33, 1, 70, 62, 2, 8},
        LayoutCase{"Grey5x1", 8, 5, 1, 1078 + 8, 1078, 256, 8},
        LayoutCase{"Argb2x2", 32, 2, 2, 54 + 16, 54, 0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, RowsAreWrittenBottomFirstWithZeroPadding) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) bitmap.Row(y)[i] = static_cast<std::uint8_t>(0x10 * (y + 1) + i);
  const std::string bmp = bitmap.BMPBytes();
  ASSERT_EQ(bmp.size(), 78u);
  // Stored row 0 is the bottom row (y = 1).
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(bmp[54 + i]), 0x20 + i);
    EXPECT_EQ(static_cast<std::uint8_t>(bmp[66 + i]), 0x10 + i);
  }
  for (int i = 9; i < 12; ++i) {
    EXPECT_EQ(bmp[54 + i], 0);
    EXPECT_EQ(bmp[66 + i], 0);
  }
}

TEST(Bitmap, ColourTablesAndPixelsReadBack) {
  TBitmap bilevel;
  ASSERT_TRUE(bilevel.SetPixelFormat(1));
  ASSERT_TRUE(bilevel.SetSize(9, 1));
  EXPECT_EQ(bilevel.ColourTableEntry(0), 0x000000u);
  EXPECT_EQ(bilevel.ColourTableEntry(1), 0xFFFFFFu);
  bilevel.SetColourTableEntry(1, 0x00332211);  // red 0x11, green 0x22, blue 0x33
  bilevel.Row(0)[1] = 0x80;                    // pixel 8: leftmost bit of the second byte
  EXPECT_EQ(bilevel.Pixel(8, 0), 0x00332211u);
  EXPECT_EQ(bilevel.Pixel(7, 0), 0u);
  std::string bmp = bilevel.BMPBytes();
  // Entries as blue, green, red, 0.
  EXPECT_EQ(bmp.substr(54, 8), std::string("\0\0\0\0\x33\x22\x11\0", 8));

  TBitmap grey;
  ASSERT_TRUE(grey.SetPixelFormat(8));
  ASSERT_TRUE(grey.SetSize(2, 1));
  EXPECT_EQ(grey.ColourTableEntry(200), 0xC8C8C8u);
  grey.SetColourTableEntry(7, 0x00010203);
  grey.Row(0)[1] = 7;
  EXPECT_EQ(grey.Pixel(1, 0), 0x00010203u);
  bmp = grey.BMPBytes();
  EXPECT_EQ(bmp.substr(54 + 4 * 7, 4), std::string("\x01\x02\x03\0", 4));

  TBitmap rgb;
  ASSERT_TRUE(rgb.SetSize(2, 2));
  EXPECT_EQ(rgb.Pixel(1, 1), 0u) << "a newly sized 24-bit bitmap is black";
  rgb.Row(1)[3] = 0x30;  // blue
  rgb.Row(1)[4] = 0x20;  // green
  rgb.Row(1)[5] = 0x10;  // red
  EXPECT_EQ(rgb.Pixel(1, 1), 0x00302010u);
  EXPECT_EQ(rgb.Pixel(2, 1), 0u) << "outside the bitmap";
  EXPECT_EQ(rgb.Pixel(-1, 0), 0u);
}

TEST(Bitmap, EmptyAndHostileSizesGiveNoBytes) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.BMPBytes().empty());
  ASSERT_TRUE(bitmap.SetSize(5, 0));
  EXPECT_TRUE(bitmap.BMPBytes().empty());

  struct Hostile {
    int bpp;
    std::int32_t width, height;
  };
  for (const Hostile& h : {Hostile{24, -1, 5}, Hostile{24, 5, -1}, Hostile{24, 100000, 100000},
                           Hostile{32, INT32_MAX, 1}, Hostile{1, INT32_MAX, INT32_MAX},
                           Hostile{8, 1, INT32_MAX}}) {
    TBitmap b;
    ASSERT_TRUE(b.SetPixelFormat(h.bpp));
    ASSERT_TRUE(b.SetSize(4, 4));
    EXPECT_FALSE(b.SetSize(h.width, h.height)) << h.width << " x " << h.height;
    EXPECT_TRUE(b.Empty());
    EXPECT_TRUE(b.BMPBytes().empty());
    EXPECT_EQ(b.Pixel(0, 0), 0u);
  }
  EXPECT_FALSE(bitmap.SetPixelFormat(16));
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
}

TEST(Bitmap, TakeAndCopyKeepEveryByte) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(8));
  ASSERT_TRUE(bitmap.SetSize(3, 3));
  bitmap.SetColourTableEntry(1, 0x00FF0000);
  bitmap.Row(2)[2] = 1;
  TBitmap copy;
  copy.CopyFrom(bitmap);
  EXPECT_EQ(copy.Pixel(2, 2), 0x00FF0000u);
  const std::string expected = bitmap.BMPBytes();
  EXPECT_EQ(copy.BMPBytes(), expected);
  EXPECT_EQ(bitmap.TakeBMPBytes(), expected);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_TRUE(bitmap.BMPBytes().empty());
  // The emptied bitmap is usable again.
  ASSERT_TRUE(bitmap.SetSize(1, 1));
  EXPECT_EQ(bitmap.BMPBytes().size(), 1078u + 4);
}

TEST(Bitmap, ChangingTheFormatClearsThePixels) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(2, 2));
  bitmap.Row(0)[0] = 0xFF;
  ASSERT_TRUE(bitmap.SetPixelFormat(1));
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
  EXPECT_EQ(bitmap.BMPBytes().size(), 62u + 8);
}

TEST(SaveToFile, WritesTheBytesUnchanged) {
  const std::string folder = testpdf::MakeTempFolder();
  const std::string path = folder + "/1.bmp";
  const std::string bytes("BM\0\x01\xFF", 5);
  ASSERT_TRUE(SaveToFile(bytes, path));
  EXPECT_EQ(ReadFile(path), bytes);
  // Saving again replaces the file with identical bytes.
  ASSERT_TRUE(SaveToFile(bytes, path));
  EXPECT_EQ(ReadFile(path), bytes);
  // Empty bytes give an empty file, replacing the old content.
  ASSERT_TRUE(SaveToFile("", path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST(SaveToFile, UncreatablePathFailsAndLeavesNoFile) {
  const std::string folder = testpdf::MakeTempFolder();
  const std::string path = folder + "/missing/1.jpg";
  std::string why;
  EXPECT_FALSE(SaveToFile("data", path, &why));
  EXPECT_EQ(why, "No such file or directory");
  struct stat st {};
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  EXPECT_FALSE(SaveToFile("data", ""));
  EXPECT_FALSE(SaveToFile("data", folder)) << "a folder is not a file";
}

// A write that fails halfway (here: the file-size limit, as a full disk would) keeps the
// older file as it was and leaves no partial file behind.
TEST(SaveToFile, AFailedWriteKeepsTheOldFileAndLeavesNoPartial) {
  const std::string folder = testpdf::MakeTempFolder();
  const std::string path = folder + "/1.bmp";
  ASSERT_TRUE(SaveToFile("old image", path));
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    const bool saved = SaveToFile(std::string(10000, 'x'), path, &why);
    _exit(!saved && why == "File too large" ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "false, with the reason";
  EXPECT_EQ(ReadFile(path), "old image");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "1.bmp");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(SaveToFile, AcceptsUtf16Names) {
  const std::string folder = testpdf::MakeTempFolder();
  // FE FF then "a.bmp" in UTF-16BE.
  std::string name = folder + "/a.bmp";
  std::string wide("\xFE\xFF", 2);
  for (char c : name) {
    wide += '\0';
    wide += c;
  }
  ASSERT_TRUE(SaveToFile("xy", wide));
  EXPECT_EQ(ReadFile(name), "xy");
}

}  // namespace

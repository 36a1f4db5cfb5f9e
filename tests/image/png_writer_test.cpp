#include "pdf/image/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Chunk {
  std::string Type;
  std::string Data;
};

std::uint32_t Big32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

// The chunks after the signature; each CRC is checked against zlib's.
std::vector<Chunk> Chunks(const std::string& png) {
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n"));
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Big32(png, at);
    Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(Big32(png, at + 8 + length), crc) << chunk.Type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

std::string Inflate(const std::string& data) {
  std::string out(1 << 16, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Compress(const std::string& data) {
  std::string out(compressBound(data.size()), '\0');
  uLongf size = out.size();
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

std::string Png(const TPNGWriter& writer) {
  std::string out;
  writer.WriteTo(out);
  return out;
}

TBitmap Bitmap24(int width, int height, std::uint32_t colour) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.Row(y) + 3 * x;
      p[0] = std::uint8_t(colour >> 16), p[1] = std::uint8_t(colour >> 8), p[2] = std::uint8_t(colour);
    }
  return bitmap;
}

TEST(PNGWriter, OneWhitePixelWithoutProfile) {
  const std::string png = Png(TPNGWriter(Bitmap24(1, 1, 0xFFFFFF)));
  const std::vector<Chunk> chunks = Chunks(png);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].Type, "IHDR");
  EXPECT_EQ(chunks[0].Data, std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  EXPECT_EQ(chunks[1].Type, "pHYs");
  EXPECT_EQ(chunks[1].Data, std::string("\0\0\0\1\0\0\0\1\1", 9));
  EXPECT_EQ(chunks[2].Type, "IDAT");
  EXPECT_EQ(chunks[2].Data, Compress(std::string("\0\xFF\xFF\xFF", 4)));
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(PNGWriter, ProfileGoesBetweenPhysAndImageData) {
  TPNGWriter writer(Bitmap24(2, 1, 0x102030));
  const std::string profile(300, 'p');
  writer.SetICCProfile(profile);
  const std::vector<Chunk> chunks = Chunks(Png(writer));
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[1].Type, "pHYs");
  ASSERT_EQ(chunks[2].Type, "iCCP");
  EXPECT_EQ(chunks[2].Data.substr(0, 12), std::string("VPLProfile\0\0", 12));
  EXPECT_EQ(Inflate(chunks[2].Data.substr(12)), profile);
  EXPECT_EQ(chunks[3].Type, "IDAT");
}

// Decoded by libpng: rows, colours and every format of source bitmap.
TEST(PNGWriter, LibpngReadsTheColoursOfEveryFormat) {
  TBitmap grey;
  grey.SetPixelFormat(8);
  grey.SetSize(3, 2);
  grey.Row(1)[2] = 200;
  TBitmap bilevel;
  bilevel.SetPixelFormat(1);
  bilevel.SetSize(3, 2);
  bilevel.Row(1)[0] = 0x20;  // pixel 2 of row 1 white
  TBitmap wide;
  wide.SetPixelFormat(32);
  wide.SetSize(3, 2);
  wide.Row(1)[8] = 0x11, wide.Row(1)[9] = 0x22, wide.Row(1)[10] = 0x33, wide.Row(1)[11] = 0x44;
  TBitmap colour = Bitmap24(3, 2, 0);
  colour.Row(1)[6] = 0x11, colour.Row(1)[7] = 0x22, colour.Row(1)[8] = 0x33;
  struct Case {
    const char* name;
    const TBitmap& bitmap;
    std::vector<int> lastPixel;  // red, green, blue of pixel (2, 1)
  } cases[] = {{"8 bits", grey, {200, 200, 200}},
               {"1 bit", bilevel, {255, 255, 255}},
               {"32 bits", wide, {0x33, 0x22, 0x11}},
               {"24 bits", colour, {0x33, 0x22, 0x11}}};
  for (const Case& c : cases) {
    const std::string png = Png(TPNGWriter(c.bitmap));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << c.name;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << c.name;
    EXPECT_EQ(std::vector<int>(pixels.begin() + 15, pixels.end()), c.lastPixel) << c.name;
    EXPECT_EQ(std::vector<int>(pixels.begin(), pixels.begin() + 3), (std::vector<int>{0, 0, 0}))
        << c.name;
  }
}

TEST(PNGWriter, RowsAreUnfilteredRGBAtAnyLevel) {
  for (int level : {TPNGWriter::kDefaultCompressionLevel, 0, 9}) {
    TPNGWriter writer(Bitmap24(3, 2, 0x0A0B0C));
    writer.CompressionLevel = level;
    writer.SetICCProfile("profile");
    const std::vector<Chunk> chunks = Chunks(Png(writer));
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(Inflate(chunks[2].Data.substr(12)), "profile") << level;
    EXPECT_EQ(Inflate(chunks[3].Data), std::string("\0\x0C\x0B\x0A\x0C\x0B\x0A\x0C\x0B\x0A"
                                                   "\0\x0C\x0B\x0A\x0C\x0B\x0A\x0C\x0B\x0A",
                                                   20))
        << level;
  }
}

TEST(PNGWriter, ResolutionTransparencyAndAlpha) {
  TPNGWriter writer(Bitmap24(4, 3, 0x030201));
  writer.Resolution = 300;
  writer.SetTransparentColour(0x332211);
  writer.SetAlpha({"\x10\x20", "\x30\x40"});
  const std::vector<Chunk> chunks = Chunks(Png(writer));
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].Data[9], 6);  // colour type 6
  EXPECT_EQ(Big32(chunks[1].Data, 0), 11812u);  // 300 x 10000 div 254 + 1
  EXPECT_EQ(chunks[2].Type, "tRNS");
  EXPECT_EQ(chunks[2].Data, std::string("\0\x11\0\x22\0\x33", 6));
  // Alpha row r * (2 - 1) div (3 - 1), column x * (2 - 1) div (4 - 1).
  const std::string rows = Inflate(chunks[3].Data);
  ASSERT_EQ(rows.size(), 3u * 17);
  auto alpha = [&](int y, int x) { return int(std::uint8_t(rows[17 * y + 1 + 4 * x + 3])); };
  EXPECT_EQ((std::vector<int>{alpha(0, 0), alpha(0, 3), alpha(1, 3), alpha(2, 0), alpha(2, 3)}),
            (std::vector<int>{0x10, 0x20, 0x20, 0x30, 0x40}));

  // One row and one column: every pixel takes the first alpha sample.
  TPNGWriter single(Bitmap24(1, 1, 0));
  single.SetAlpha({"\x55\x66"});
  EXPECT_EQ(Inflate(Chunks(Png(single))[2].Data), std::string("\0\0\0\0\x55", 5));
}

TEST(PNGWriter, EmptyBitmap) {
  const std::vector<Chunk> chunks = Chunks(Png(TPNGWriter(TBitmap())));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(Big32(chunks[0].Data, 0), 0u);
  EXPECT_EQ(chunks[2].Data, Compress(""));
}

}  // namespace

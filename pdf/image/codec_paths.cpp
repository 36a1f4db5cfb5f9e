// The decoder's codec paths: CCITT fax, JBIG2 and JPEG 2000 data, and the colour-managed
// conversion of ICC-based images. Data a codec cannot decode leaves the bitmap empty (the
// image yields an empty file); the conversion leaves the bitmap as decoded when no
// colour-management engine is available.
#include "pdf/image/image_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <utility>

#include "pdf/codecs/ccitt/ccitt_decoder.h"
#include "pdf/codecs/jbig2/jbig2_decoder.h"
#include "pdf/canvas/picasso.h"
#include "pdf/image/jpeg2000_bitmap.h"

namespace {

// Colour `index` of an RGB lookup table as 0x00BBGGRR; missing entries are black.
std::uint32_t LookupRGB(const std::string& lookup, std::size_t index) {
  if (lookup.size() < 3 * index + 3) return 0;
  auto byte = [&](std::size_t at) { return std::uint32_t{std::uint8_t(lookup[at])}; };
  return byte(3 * index) | byte(3 * index + 1) << 8 | byte(3 * index + 2) << 16;
}

}  // namespace

void TPDFImageDecoder::DecodeCCITT() {
  // Width and Height rule, as for every other image; Columns and Rows are not read.
  if (width_ <= 0 || height_ <= 0) return;
  if (!bitmap_.SetPixelFormat(1) || !bitmap_.SetSize(width_, height_)) return;

  // Colour table entry 0 is a white fax pixel, entry 1 a black one. A white fax pixel is
  // sample 1 unless BlackIs1, so an Indexed space over RGB shows lookup colour 1 there.
  std::uint32_t white = 0xFFFFFF;
  std::uint32_t black = 0x000000;
  if (!isImageMask_ && family_ == "Indexed" && baseFamily_ == "DeviceRGB" && hival_ > 0) {
    white = LookupRGB(lookup_, 1);
    black = LookupRGB(lookup_, 0);
  }
  if ((Param("BlackIs1") == "true") != DecodeStartsInverted()) std::swap(white, black);
  bitmap_.SetColourTableEntry(0, white);
  bitmap_.SetColourTableEntry(1, black);

  // The codec writes packed rows top first into the bitmap's own pixel memory, which the
  // rows are then spread over and turned upside down in: a hostile size costs one buffer,
  // not two.
  const std::size_t rows = static_cast<std::size_t>(height_);
  const std::size_t packed = TVPLCCITTDecoder::RowStride(width_);
  const std::size_t stride = bitmap_.Stride();
  std::uint8_t* const pixels = bitmap_.Row(height_ - 1);  // the lowest address
  TVPLCCITTDecoder decoder(width_, height_, 1, Param("EncodedByteAlign") == "true");
  try {
    decoder.Decode(ParamInteger("K", 0), std::span<std::uint8_t>(pixels, rows * stride),
                   view_);
  } catch (const ECCITTError&) {
    // Damaged two-dimensional data keeps the rows decoded before the damage, as the other
    // modes do; letting it out would end the image search and lose every other image.
  }
  // Last row first, so that no row is overwritten before it has moved.
  for (std::size_t r = rows; r-- > 0;) {
    std::memmove(pixels + r * stride, pixels + r * packed, packed);
    std::memset(pixels + r * stride + packed, 0, stride - packed);
  }
  for (std::size_t r = 0; r < rows / 2; ++r)
    std::swap_ranges(pixels + r * stride, pixels + (r + 1) * stride,
                     pixels + (rows - 1 - r) * stride);
}

void TPDFImageDecoder::DecodeJBIG2() {
  TVPLJBIG2Decoder decoder;
  try {
    if (!decoder.Decode(view_, jbig2Globals_)) return;
  } catch (const EJBIG2Error&) {
    return;  // damaged or unsupported data: the image yields an empty file
  }
  // Entry 0 is a white JBIG2 pixel and entry 1 a black one; the page size counts, not the
  // dictionary's.
  if (!bitmap_.SetPixelFormat(8) || !bitmap_.SetSize(decoder.Width(), decoder.Height())) return;
  std::uint32_t white = 0xFFFFFF;
  std::uint32_t black = 0x000000;
  if (!isImageMask_ && family_ == "Indexed" && baseFamily_ == "DeviceRGB" && hival_ > 0) {
    white = LookupRGB(lookup_, 1);
    black = LookupRGB(lookup_, 0);
  }
  if (DecodeStartsInverted()) std::swap(white, black);
  bitmap_.SetColourTableEntry(0, white);
  bitmap_.SetColourTableEntry(1, black);
  // One byte per pixel, 0 or 1, expanded from the packed rows eight pixels at a time.
  static const std::array<std::array<std::uint8_t, 8>, 256> kSpread = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) table[b][i] = static_cast<std::uint8_t>((b >> (7 - i)) & 1);
    return table;
  }();
  const std::size_t width = static_cast<std::size_t>(decoder.Width());
  for (std::int32_t r = 0; r < decoder.Height(); ++r) {
    const std::span<const std::uint8_t> packed = decoder.PackedRow(r);
    std::uint8_t* out = bitmap_.Row(r);
    const std::size_t whole = width / 8;
    for (std::size_t k = 0; k < whole; ++k) std::memcpy(out + 8 * k, kSpread[packed[k]].data(), 8);
    if (width % 8 != 0) std::memcpy(out + 8 * whole, kSpread[packed[whole]].data(), width % 8);
  }
}

void TPDFImageDecoder::DecodeJPX() {
  TJpeg2000Bitmap image;
  // An Indexed space's lookup maps the samples themselves, whatever palette the data holds
  // (ISO 32000-1, 7.4.9: the dictionary's colour space overrides the data's).
  image.IndexSamples = family_ == "Indexed";
  try {
    image.LoadFromBytes(view_);
  } catch (const std::exception&) {
    return;  // the bitmap stays empty, and so does the image's file
  }
  bitmap_ = std::move(static_cast<TBitmap&>(image));
  if (family_ == "Indexed") ExpandIndexed();
}

void TPDFImageDecoder::ApplyICCProfile() {
  if (!hasIccProfile_) return;
  hasIccProfile_ = false;
  const std::string profile = std::move(iccProfile_);
  if (bitmap_.BitsPerPixel() != 24 || bitmap_.Empty()) return;
  // The canvas converts the bitmap's rows in place to sRGB, with the pixels that drawing
  // the bitmap as a PNG carrying the profile would give; without its engine it leaves
  // them as they are.
  TPDFPicasso canvas;
  canvas.AttachCanvas({bitmap_.Row(0), bitmap_.Width(), bitmap_.Height(),
                       -static_cast<std::ptrdiff_t>(bitmap_.Stride()), 24},
                      TGDIPlusSettings{});
  canvas.ConvertCanvas(profile);
}

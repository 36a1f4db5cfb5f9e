// The file formats found images are written in, beyond the BMP of the default:
//
//   BMP     JPEG data as .jpg, every other image as a BMP file (the default).
//   PNG     JPEG data as .jpg, every other image as a PNG: 1-bit grey for bilevel images
//           (or a two-colour palette), 8-bit grey, RGB, a palette for Indexed images whose
//           colours fit one; 16-bit grey and RGB samples keep their 16 bits.
//   Native  the image's own data where a standard file holds it, without decoding: DCT as
//           .jpg, JPEG 2000 as .jp2 (a JP2 file as stored, or a raw codestream wrapped in the
//           JP2 boxes with its size and colour), CCITT as .tif (the G3/G4 data as it is,
//           with K, BlackIs1, EncodedByteAlign and the size in the tags, where TIFF has a
//           way to say them); everything else as PNG.
//
// PNGs are written through libpng at a fast level, each row with the filter that suits it;
// TIFFs through libtiff's raw strip writing. Every file goes through the partial-file
// rename of image_export.h, so a failure never leaves one cut short.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

class TBitmap;
class TPDFImageDecoder;

enum class TImageFormat : std::uint8_t { BMP, PNG, Native };

// "bmp", "png", "native"; false for anything else.
bool ParseImageFormat(std::string_view text, TImageFormat& format);

struct TSaveOptions {
  TImageFormat Format = TImageFormat::BMP;
  // PNG and native only: an image with a soft mask, a stencil mask or a colour key becomes
  // one PNG with alpha (a JPEG too, when it is grey or colour), instead of an opaque image.
  bool Alpha = false;
};

// Whether images are written with their masks as alpha: asked for, in a format with PNG.
inline bool WantsAlpha(const TSaveOptions& options) {
  return options.Alpha && options.Format != TImageFormat::BMP;
}

// The extension (without the dot) of a prepared image's file in that format. The decoder's
// PrepareMask must have run when WantsAlpha(options).
std::string ImageFileExtension(const TPDFImageDecoder& prepared, const TSaveOptions& options);

// A digest of what an image decodes to (its pixels, alpha, size and format; or the data a
// file keeps as it is): two images with equal digests make the same file. Two CRC-64s of
// different polynomials: a chance collision between two images is one in 2^128.
struct TContentDigest {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  bool operator==(const TContentDigest&) const = default;
};

// What a save did beyond succeeding.
struct TSaveResult {
  bool Written = false;     // false when the content check declined the file
  std::uint64_t Bytes = 0;  // the file's size
  std::string Sha256;       // of the file, in lower-case hex, when asked for
};

// Decodes the prepared image as far as its format needs and writes the file (the name
// carries the extension ImageFileExtension gave). `check`, when set, gets the decoded
// content's digest before anything is written and returns false to write nothing (a
// duplicate). `sha256`: the file's digest goes into the result. False when the file cannot
// be written (`error`: the system's reason). Exceptions of decoding (memory) pass through.
bool SaveImageAs(TPDFImageDecoder& prepared, std::string_view fileName,
                 const TSaveOptions& options, std::string* error = nullptr,
                 TSaveResult* result = nullptr,
                 const std::function<bool(const TContentDigest&)>& check = {},
                 bool sha256 = false);

// The PNG of a decoded bitmap (see above): `grey` says a 24-bit bitmap holds grey levels
// only, `palette` that one of at most 256 colours should be written as a palette; `alpha`,
// when not empty, one opacity byte per pixel (the PNG is then grey or colour with alpha).
// 0, or the system's error code.
int WritePng(int fd, const TBitmap& bitmap, bool grey, bool palette,
             const std::vector<std::uint8_t>& alpha = {});
// The 16-bit PNG of an image decoded with KeepSamples16.
int WritePng16(int fd, const TPDFImageDecoder& image);

// A JP2 file around a raw JPEG 2000 codestream: signature, file type, header (image size,
// components, depth; colour: sRGB, greyscale or CMYK by component count, or the ICC
// profile when there is one) and the codestream. Empty when the codestream's SIZ marker
// cannot be read.
std::string WrapCodestream(std::string_view codestream, std::string_view iccProfile);

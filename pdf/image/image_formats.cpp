#include "pdf/image/image_formats.h"

#include <isa-l/crc64.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pdf/core/crypto.h"
#include "pdf/core/text_string.h"
#include "pdf/image/bitmap.h"
#include "pdf/image/image_decoder.h"
#include "pdf/image/image_export.h"

namespace {

// zlib level of PNG output: the fastest; a PNG the user wants smaller can be recompressed.
constexpr int kPngCompressionLevel = 1;
// Output buffered before each write to the file.
constexpr std::size_t kPngWriteBuffer = 1 << 16;

std::uint32_t Read16(std::string_view data, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(data[at])} << 8 |
         static_cast<std::uint8_t>(data[at + 1]);
}
std::uint32_t Read32(std::string_view data, std::size_t at) {
  return Read16(data, at) << 16 | Read16(data, at + 2);
}

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A box (ISO/IEC 15444-1, I.4): length, type, content.
void PutBox(std::string& out, const char* type, std::string_view content) {
  Put32(out, static_cast<std::uint32_t>(8 + content.size()));
  out.append(type, 4);
  out.append(content);
}

// A file just written, read back whole (for its digest).
std::string ReadFileBack(std::string_view fileName) {
  std::ifstream in(NameToFileName(fileName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsJP2File(std::string_view data) {
  static constexpr char kSignature[] = "\x00\x00\x00\x0C" "jP  \r\n\x87\n";
  return data.substr(0, 12) == std::string_view(kSignature, 12);
}

bool IsCodestream(std::string_view data) {
  return data.size() >= 4 && data.substr(0, 4) == std::string_view("\xFF\x4F\xFF\x51", 4);
}

// CCITT data a TIFF can hold as it is (TIFF 6.0: Compression 2, 3 and 4): Group 4 (K < 0)
// whose rows are not byte-aligned; Group 3 (K >= 0) with EOL codes, byte-aligned or not;
// one-dimensional rows each starting on a byte without EOL codes (Modified Huffman). TIFF
// has no way to say aligned Group 4 rows, or Group 3 rows without EOL codes otherwise.
bool TiffCanHoldCcitt(const TPDFImageDecoder& image) {
  const std::int32_t k = image.CodecInteger("K", 0);
  const bool aligned = image.CodecParameter("EncodedByteAlign") == "true";
  const bool endOfLine = image.CodecParameter("EndOfLine") == "true";
  if (k < 0) return !aligned;
  return endOfLine || (k == 0 && aligned);
}

// The TIFF of CCITT data (TIFF 6.0, sections 11 and "Modified Huffman": Compression 2, 3
// and 4 with their options), written as one raw strip.
int WriteCcittTiff(int fd, const TPDFImageDecoder& image, std::string_view data) {
  static std::once_flag silence;
  std::call_once(silence, [] {
    // libtiff reports to standard error by default; the save's result tells the caller.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  const int own = ::dup(fd);
  if (own < 0) return errno;
  TIFF* tiff = TIFFFdOpen(own, "image.tif", "w");
  if (tiff == nullptr) {
    ::close(own);
    return EIO;
  }
  const std::int32_t k = image.CodecInteger("K", 0);
  const bool aligned = image.CodecParameter("EncodedByteAlign") == "true";
  const bool endOfLine = image.CodecParameter("EndOfLine") == "true";
  std::uint16_t compression = COMPRESSION_CCITTFAX4;
  std::uint32_t options = 0;
  if (k >= 0 && !endOfLine) {
    compression = COMPRESSION_CCITTRLE;  // one-dimensional rows, each byte-aligned, no EOL
  } else if (k >= 0) {
    compression = COMPRESSION_CCITTFAX3;
    if (k > 0) options |= GROUP3OPT_2DENCODING;
    if (aligned) options |= GROUP3OPT_FILLBITS;
  }
  const auto width = static_cast<std::uint32_t>(image.Width());
  const auto height = static_cast<std::uint32_t>(image.Height());
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) &&
            // The fax's white runs are white unless BlackIs1 or a [1 0] Decode turns them.
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                         image.BilevelInverted() ? PHOTOMETRIC_MINISBLACK
                                                 : PHOTOMETRIC_MINISWHITE);
  if (ok && compression == COMPRESSION_CCITTFAX3)
    ok = TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, options);
  errno = 0;
  if (ok) {
    ok = TIFFWriteRawStrip(tiff, 0, const_cast<char*>(data.data()),
                           static_cast<tmsize_t>(data.size())) >= 0;
  }
  const int writeError = errno;
  ok = ok && TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  if (ok) return 0;
  return writeError != 0 ? writeError : EIO;
}

// libpng's output through a buffer to the descriptor; the first error stops it.
struct TPngSink {
  int Fd;
  std::vector<char> Buffer;
  int Error = 0;

  void Flush() {
    if (Error == 0 && !Buffer.empty()) Error = WriteAll(Fd, {Buffer.data(), Buffer.size()});
    Buffer.clear();
  }
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
  sink->Buffer.insert(sink->Buffer.end(), data, data + size);
  if (sink->Buffer.size() >= kPngWriteBuffer) sink->Flush();
  if (sink->Error != 0) png_error(png, "write failed");
}

void PngFlush(png_structp png) { static_cast<TPngSink*>(png_get_io_ptr(png))->Flush(); }

// libpng's messages go nowhere; errors end the write through the jump buffer.
void PngSilent(png_structp, png_const_charp) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// How the bitmap's rows become PNG rows.
enum class TPngRows {
  Copy,         // the stored bytes: 1-bit (bits inverted when Invert), 8-bit grey
  IndexToBits,  // 8-bit values 0 and 1 (bilevel images) packed to 1 bit (inverted too)
  BgrToRgb,     // 24-bit colour
  BgrToGrey,    // 24-bit grey levels: one byte of three
  BgrxToRgb,    // 32-bit: the fourth byte is no colour
  Palette,      // 24-bit colour through the palette's index map
  GreyAlpha,    // any bitmap's grey level, then the alpha byte
  ColourAlpha,  // any bitmap's colour, then the alpha byte
};

struct TPngPlan {
  int Depth = 8;
  int ColourType = PNG_COLOR_TYPE_RGB;
  TPngRows Rows = TPngRows::BgrToRgb;
  bool Invert = false;
  std::vector<png_color> Colours;
  std::unordered_map<std::uint32_t, std::uint8_t> Index;  // colour -> palette index
};

png_color PngColour(std::uint32_t colour) {
  return {static_cast<png_byte>(colour), static_cast<png_byte>(colour >> 8),
          static_cast<png_byte>(colour >> 16)};
}

// The colours of a 24-bit bitmap when they fit a palette (at most 256), in order of first
// appearance; false as soon as there are more.
bool CollectPalette(const TBitmap& bitmap, TPngPlan& plan) {
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.Row(y);
    for (std::int32_t x = 0; x < bitmap.Width(); ++x, p += 3) {
      const std::uint32_t colour = std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[0]} << 16;
      if (plan.Index.contains(colour)) continue;
      if (plan.Colours.size() == 256) return false;
      plan.Index.emplace(colour, static_cast<std::uint8_t>(plan.Colours.size()));
      plan.Colours.push_back(PngColour(colour));
    }
  }
  return true;
}

TPngPlan PlanPng(const TBitmap& bitmap, bool grey, bool palette, bool alpha) {
  TPngPlan plan;
  if (alpha) {
    // Every layout reads its colour through the bitmap's own pixel lookup.
    plan.ColourType = grey ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
    plan.Rows = grey ? TPngRows::GreyAlpha : TPngRows::ColourAlpha;
    return plan;
  }
  constexpr std::uint32_t kBlack = 0x000000;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  // Two colours in 1 bit: grey when they are black and white (either way round), else a
  // palette of the two.
  auto twoColours = [&](TPngRows rows) {
    const std::uint32_t zero = bitmap.ColourTableEntry(0);
    const std::uint32_t one = bitmap.ColourTableEntry(1);
    plan.Depth = 1;
    plan.Rows = rows;
    if ((zero == kBlack && one == kWhite) || (zero == kWhite && one == kBlack)) {
      plan.ColourType = PNG_COLOR_TYPE_GRAY;
      plan.Invert = zero == kWhite;
    } else {
      plan.ColourType = PNG_COLOR_TYPE_PALETTE;
      plan.Colours = {PngColour(zero), PngColour(one)};
    }
  };
  switch (bitmap.BitsPerPixel()) {
    case 1:
      twoColours(TPngRows::Copy);
      return plan;
    case 8: {
      bool ramp = true;
      for (int i = 0; i < 256 && ramp; ++i) ramp = bitmap.ColourTableEntry(i) == 0x010101u * i;
      if (ramp) {
        plan.ColourType = PNG_COLOR_TYPE_GRAY;
        plan.Rows = TPngRows::Copy;
      } else {
        twoColours(TPngRows::IndexToBits);  // bilevel images (JBIG2) use entries 0 and 1
      }
      return plan;
    }
    case 32:
      // Four JPEG 2000 components: the fourth is CMYK's black or an opacity nothing here
      // tells apart; shown as a BMP shows it, without it.
      plan.Rows = TPngRows::BgrxToRgb;
      return plan;
    default:
      break;
  }
  if (grey) {
    plan.ColourType = PNG_COLOR_TYPE_GRAY;
    plan.Rows = TPngRows::BgrToGrey;
  } else if (palette && CollectPalette(bitmap, plan)) {
    plan.ColourType = PNG_COLOR_TYPE_PALETTE;
    plan.Rows = TPngRows::Palette;
    const std::size_t n = plan.Colours.size();
    plan.Depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  } else {
    plan.Colours.clear();
    plan.Index.clear();
  }
  return plan;
}

// One PNG row of bitmap row y into `out`; `alpha` holds a byte per pixel of the bitmap.
void MakePngRow(const TBitmap& bitmap, const TPngPlan& plan, std::int32_t y,
                const std::vector<std::uint8_t>& alpha, png_bytep out) {
  const std::uint8_t* in = bitmap.Row(y);
  const std::size_t width = static_cast<std::size_t>(bitmap.Width());
  const std::uint8_t* opacity = alpha.empty() ? nullptr : alpha.data() + width * static_cast<std::size_t>(y);
  switch (plan.Rows) {
    case TPngRows::GreyAlpha:
      for (std::size_t x = 0; x < width; ++x, out += 2) {
        out[0] = static_cast<png_byte>(bitmap.Pixel(static_cast<std::int32_t>(x), y));
        out[1] = opacity[x];
      }
      break;
    case TPngRows::ColourAlpha:
      for (std::size_t x = 0; x < width; ++x, out += 4) {
        const std::uint32_t colour = bitmap.Pixel(static_cast<std::int32_t>(x), y);
        out[0] = static_cast<png_byte>(colour);
        out[1] = static_cast<png_byte>(colour >> 8);
        out[2] = static_cast<png_byte>(colour >> 16);
        out[3] = opacity[x];
      }
      break;
    case TPngRows::Copy:
      if (plan.Invert)
        for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) out[i] = static_cast<png_byte>(~in[i]);
      else
        std::memcpy(out, in, bitmap.RowBytes());
      break;
    case TPngRows::IndexToBits:
      std::memset(out, 0, (width + 7) / 8);
      for (std::size_t x = 0; x < width; ++x)
        if (((in[x] & 1) != 0) != plan.Invert) out[x >> 3] |= static_cast<png_byte>(0x80 >> (x & 7));
      break;
    case TPngRows::BgrToRgb:
      for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
    case TPngRows::BgrToGrey:
      for (std::size_t x = 0; x < width; ++x) out[x] = in[3 * x];
      break;
    case TPngRows::BgrxToRgb:
      for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
    case TPngRows::Palette: {
      const int depth = plan.Depth;
      std::memset(out, 0, (width * static_cast<std::size_t>(depth) + 7) / 8);
      for (std::size_t x = 0; x < width; ++x, in += 3) {
        const std::uint32_t colour = std::uint32_t{in[2]} | std::uint32_t{in[1]} << 8 |
                                     std::uint32_t{in[0]} << 16;
        const unsigned index = plan.Index.at(colour);
        const std::size_t bit = x * static_cast<std::size_t>(depth);
        out[bit >> 3] |= static_cast<png_byte>(index << (8 - depth - (bit & 7)));
      }
      break;
    }
  }
}

// The libpng calls, apart from every C++ object: png_error jumps back to the setjmp here.
// The PNG's header and its rows, each made by `makeRow(y, row)`.
struct TPngShape {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int Depth = 8;
  int ColourType = PNG_COLOR_TYPE_RGB;
  const std::vector<png_color>* Colours = nullptr;  // for a palette
};

int EncodePng(TPngSink& sink, const TPngShape& shape,
              const std::function<void(std::int32_t, png_bytep)>& makeRow,
              std::vector<png_byte>& row) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngSilent);
  if (png == nullptr) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return sink.Error != 0 ? sink.Error : EIO;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, shape.Width, shape.Height, shape.Depth, shape.ColourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (shape.Colours != nullptr && !shape.Colours->empty()) {
    png_set_PLTE(png, info, shape.Colours->data(), static_cast<int>(shape.Colours->size()));
  }
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < shape.Height; ++y) {
    makeRow(static_cast<std::int32_t>(y), row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

bool ParseImageFormat(std::string_view text, TImageFormat& format) {
  if (text == "bmp") {
    format = TImageFormat::BMP;
  } else if (text == "png") {
    format = TImageFormat::PNG;
  } else if (text == "native") {
    format = TImageFormat::Native;
  } else {
    return false;
  }
  return true;
}

std::string ImageFileExtension(const TPDFImageDecoder& prepared, const TSaveOptions& options) {
  if (WantsAlpha(options) && prepared.HasMask())
    return !prepared.KeepJPEG() || prepared.JpegDecodable() ? "png" : "jpg";
  if (prepared.KeepJPEG()) return "jpg";
  switch (options.Format) {
    case TImageFormat::BMP: return "bmp";
    case TImageFormat::PNG: return "png";
    case TImageFormat::Native: break;
  }
  if (prepared.Codec() == "JPXDecode") return "jp2";
  // A CCITT image in a colour of its own (Indexed) is no fax a TIFF shows alike.
  if (prepared.Codec() == "CCITTFaxDecode" && TiffCanHoldCcitt(prepared) &&
      prepared.ColourFamily() != "Indexed")
    return "tif";
  return "png";
}

bool SaveImageAs(TPDFImageDecoder& prepared, std::string_view fileName,
                 const TSaveOptions& options, std::string* error, TSaveResult* result,
                 const std::function<bool(const TContentDigest&)>& check, bool sha256) {
  TSaveResult scratch;
  TSaveResult& done = result != nullptr ? *result : scratch;
  done = {};
  const std::string extension = ImageFileExtension(prepared, options);
  const bool alpha = WantsAlpha(options) && prepared.HasMask();
  // 16-bit samples keep their 16 bits, unless an alpha channel of 8 comes with them.
  const bool deep = extension == "png" && !alpha && prepared.Has16BitSamples();
  const bool encoded = extension == "jp2" || extension == "tif";
  prepared.Decode({.KeepEncoded = encoded, .Alpha = alpha && extension == "png",
                   .KeepSamples16 = deep});

  // What the file shows, and how it is written.
  std::string_view bytes;  // a file written as it is
  std::string wrapped;
  std::function<int(int)> write;
  const TBitmap& bitmap = prepared.Bitmap();
  if (extension == "jpg" || extension == "bmp") {
    bytes = prepared.FileView();
  } else if (extension == "tif") {
    bytes = prepared.Encoded();
    if (!bytes.empty()) write = [&](int fd) { return WriteCcittTiff(fd, prepared, bytes); };
  } else if (extension == "jp2") {
    // A JP2 file is kept as stored; a raw codestream gets its boxes; anything else cannot
    // be a JPEG 2000 image and gives an empty file, as decoding it would.
    bytes = prepared.Encoded();
    if (!IsJP2File(bytes)) {
      wrapped = IsCodestream(bytes) ? WrapCodestream(bytes, prepared.IccProfile()) : "";
      bytes = wrapped;
    }
  } else if (!bitmap.Empty()) {
    if (deep && !prepared.Samples16().empty()) {
      write = [&](int fd) { return WritePng16(fd, prepared); };
    } else {
      const bool grey = (prepared.ColourFamily() == "DeviceGray" && !prepared.KeepJPEG()) ||
                        prepared.IsImageMask();
      const bool palette = prepared.ColourFamily() == "Indexed";
      write = [&, grey, palette](int fd) {
        return WritePng(fd, bitmap, grey, palette, prepared.Alpha());
      };
    }
  }

  if (check) {
    TContentDigest digest;
    auto add = [&](const void* data, std::size_t size) {
      digest.A = crc64_ecma_refl(digest.A, static_cast<const std::uint8_t*>(data), size);
      digest.B = crc64_iso_refl(digest.B, static_cast<const std::uint8_t*>(data), size);
    };
    add(extension.data(), extension.size());
    if (write && !bitmap.Empty()) {
      // The bitmap as a BMP holds its size, format, colours and pixels; alpha and 16-bit
      // samples besides.
      const std::string_view file = const_cast<TBitmap&>(bitmap).FileView();
      add(file.data(), file.size());
      add(prepared.Alpha().data(), prepared.Alpha().size());
      add(prepared.Samples16().data(), prepared.Samples16().size());
    } else {
      add(bytes.data(), bytes.size());
      if (extension == "tif") {
        // The tags a TIFF takes from the dictionary make it another file too.
        const std::string tags = std::to_string(prepared.Width()) + 'x' +
                                 std::to_string(prepared.Height()) + ' ' +
                                 std::to_string(prepared.CodecInteger("K", 0)) +
                                 (prepared.BilevelInverted() ? " inverted" : "") +
                                 std::string(prepared.CodecParameter("EncodedByteAlign")) +
                                 std::string(prepared.CodecParameter("EndOfLine"));
        add(tags.data(), tags.size());
      }
    }
    if (!check(digest)) return true;
  }
  const bool saved = write ? WriteFileAtomically(fileName, write, error, &done.Bytes)
                           : SaveToFile(bytes, fileName, error);
  if (!saved) return false;
  done.Written = true;
  if (!write) done.Bytes = bytes.size();
  if (sha256) {
    const std::string digest =
        write ? SHA256Digest(ReadFileBack(fileName)) : SHA256Digest(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : digest) {
      done.Sha256 += kHex[c >> 4];
      done.Sha256 += kHex[c & 15];
    }
  }
  return true;
}

int WritePng(int fd, const TBitmap& bitmap, bool grey, bool palette,
             const std::vector<std::uint8_t>& alpha) {
  const bool withAlpha =
      alpha.size() == static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height());
  const TPngPlan plan = PlanPng(bitmap, grey, palette, withAlpha);
  const int channels = plan.ColourType == PNG_COLOR_TYPE_RGB         ? 3
                       : plan.ColourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : plan.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
  std::vector<png_byte> row(
      (static_cast<std::size_t>(bitmap.Width()) * channels * plan.Depth + 7) / 8 + 1);
  TPngSink sink{fd, {}, 0};
  sink.Buffer.reserve(kPngWriteBuffer);
  const TPngShape shape{static_cast<std::uint32_t>(bitmap.Width()),
                        static_cast<std::uint32_t>(bitmap.Height()), plan.Depth, plan.ColourType,
                        &plan.Colours};
  const int result = EncodePng(
      sink, shape,
      [&](std::int32_t y, png_bytep out) { MakePngRow(bitmap, plan, y, alpha, out); }, row);
  if (result != 0) return result;
  sink.Flush();
  return sink.Error;
}

int WritePng16(int fd, const TPDFImageDecoder& image) {
  const std::size_t channels = image.ColourFamily() == "DeviceRGB" ? 3 : 1;
  const std::size_t rowBytes = static_cast<std::size_t>(image.Width()) * channels * 2;
  const std::string_view samples = image.Samples16();
  const bool invert = image.SamplesInverted();
  std::vector<png_byte> row(rowBytes + 1);
  TPngSink sink{fd, {}, 0};
  sink.Buffer.reserve(kPngWriteBuffer);
  const TPngShape shape{static_cast<std::uint32_t>(image.Width()),
                        static_cast<std::uint32_t>(image.Height()), 16,
                        channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, nullptr};
  const int result = EncodePng(
      sink, shape,
      [&](std::int32_t y, png_bytep out) {
        // Both hold samples big-endian; rows past the data read as zero, as decoding has it.
        const std::size_t start = static_cast<std::size_t>(y) * rowBytes;
        const std::size_t have = start < samples.size() ? std::min(rowBytes, samples.size() - start) : 0;
        std::memcpy(out, samples.data() + start, have);
        std::memset(out + have, 0, rowBytes - have);
        if (invert)
          for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<png_byte>(~out[i]);
      },
      row);
  if (result != 0) return result;
  sink.Flush();
  return sink.Error;
}

std::string WrapCodestream(std::string_view codestream, std::string_view iccProfile) {
  // SIZ (ISO/IEC 15444-1, A.5.1) right after SOC: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz,
  // four tile fields, Csiz, then Ssiz, XRsiz, YRsiz per component.
  if (!IsCodestream(codestream) || codestream.size() < 42) return {};
  const std::uint32_t width = Read32(codestream, 8) - Read32(codestream, 16);
  const std::uint32_t height = Read32(codestream, 12) - Read32(codestream, 20);
  const std::uint32_t components = Read16(codestream, 40);
  if (components == 0 || codestream.size() < 42 + 3 * std::size_t{components}) return {};
  // Bits per component (I.5.3.1): Ssiz when every component has the same, else 255.
  std::uint32_t depth = static_cast<std::uint8_t>(codestream[42]);
  for (std::uint32_t c = 1; c < components; ++c)
    if (static_cast<std::uint8_t>(codestream[42 + 3 * c]) != depth) depth = 255;

  std::string header;
  std::string ihdr;
  Put32(ihdr, height);
  Put32(ihdr, width);
  ihdr.push_back(static_cast<char>(components >> 8));
  ihdr.push_back(static_cast<char>(components));
  ihdr.push_back(static_cast<char>(depth));
  ihdr.append("\x07\x00\x00", 3);  // compression 7 (JPEG 2000), colours known, no IPR
  PutBox(header, "ihdr", ihdr);
  std::string colour;
  if (!iccProfile.empty()) {
    colour.append("\x02\x00\x00", 3);  // method 2: an ICC profile
    colour.append(iccProfile);
  } else {
    // Enumerated (I.5.3.3): 16 sRGB, 17 greyscale, 12 CMYK.
    colour.append("\x01\x00\x00", 3);
    Put32(colour, components >= 4 ? 12 : components >= 3 ? 16 : 17);
  }
  PutBox(header, "colr", colour);

  std::string file("\x00\x00\x00\x0C" "jP  \r\n\x87\n", 12);
  PutBox(file, "ftyp", std::string_view("jp2 \x00\x00\x00\x00jp2 ", 12));
  PutBox(file, "jp2h", header);
  if (codestream.size() > 0xFFFFFFFFu - 8) return {};  // beyond a plain box length
  PutBox(file, "jp2c", codestream);
  return file;
}

#include "pdf/image/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1A\n";
constexpr char kProfileName[] = "VPLProfile";
// Colour types of IHDR (ISO/IEC 15948, 11.2.2).
constexpr std::uint8_t kTruecolour = 2;
constexpr std::uint8_t kTruecolourAlpha = 6;
// zlib counts bytes in 32-bit uInt: larger data goes through in pieces of this size.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;
// Output buffer of one deflate call.
constexpr std::size_t kDeflateChunk = std::size_t{1} << 15;

void Append32(std::string& out, std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

// Length, type (the name padded with blanks and cut to 4 characters), data and the CRC-32 of
// type and data.
void AppendChunk(std::string& out, std::string_view name, std::string_view data) {
  char type[4] = {' ', ' ', ' ', ' '};
  std::memcpy(type, name.data(), std::min<std::size_t>(name.size(), 4));
  Append32(out, static_cast<std::uint32_t>(data.size()));
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  for (std::size_t at = 0; at < data.size();) {
    const uInt piece = static_cast<uInt>(std::min(data.size() - at, kZlibPiece));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), piece);
    at += piece;
  }
  Append32(out, static_cast<std::uint32_t>(crc));
}

// zlib stream of everything fed to it.
class TDeflater {
 public:
  explicit TDeflater(int level) {
    if (deflateInit(&stream_, level) != Z_OK) throw std::bad_alloc();
  }
  ~TDeflater() { deflateEnd(&stream_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  void Feed(const void* data, std::size_t size) { Run(data, size, Z_NO_FLUSH); }
  std::string Finish() {
    Run(nullptr, 0, Z_FINISH);
    return std::move(out_);
  }

 private:
  void Run(const void* data, std::size_t size, int flush) {
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    do {
      const uInt piece = static_cast<uInt>(std::min(size, kZlibPiece));
      stream_.avail_in = piece;
      size -= piece;
      const int mode = size == 0 ? flush : Z_NO_FLUSH;
      int result;
      do {
        Bytef chunk[kDeflateChunk];
        stream_.next_out = chunk;
        stream_.avail_out = sizeof chunk;
        result = deflate(&stream_, mode);
        out_.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream_.avail_out);
      } while (stream_.avail_out == 0 || (mode == Z_FINISH && result == Z_OK));
    } while (size > 0);
  }

  z_stream stream_{};
  std::string out_;
};

// A 24-bit copy of any bitmap: blue, green, red of each pixel's colour.
TBitmap To24Bits(const TBitmap& source) {
  TBitmap copy;
  if (source.BitsPerPixel() == 24) {
    copy.CopyFrom(source);
    return copy;
  }
  copy.SetPixelFormat(24);
  if (!copy.SetSize(source.Width(), source.Height())) return copy;
  for (std::int32_t y = 0; y < source.Height(); ++y) {
    std::uint8_t* out = copy.Row(y);
    for (std::int32_t x = 0; x < source.Width(); ++x, out += 3) {
      const std::uint32_t colour = source.Pixel(x, y);
      out[0] = static_cast<std::uint8_t>(colour >> 16);
      out[1] = static_cast<std::uint8_t>(colour >> 8);
      out[2] = static_cast<std::uint8_t>(colour);
    }
  }
  return copy;
}

}  // namespace

TPNGWriter::TPNGWriter(const TBitmap& bitmap) : bitmap_(To24Bits(bitmap)) {}

void TPNGWriter::SetICCProfile(std::string_view profile) {
  iccProfile_.clear();
  try {
    TDeflater deflater(CompressionLevel);
    deflater.Feed(profile.data(), profile.size());
    iccProfile_ = deflater.Finish();
  } catch (const std::bad_alloc&) {
    iccProfile_.clear();
  }
}

void TPNGWriter::SetAlpha(std::vector<std::string> rows) {
  alpha_ = true;
  alphaRows_ = std::move(rows);
}

void TPNGWriter::SetTransparentColour(std::uint32_t colour) {
  transparent_ = true;
  transparentColour_ = colour;
}

void TPNGWriter::WriteTo(std::string& out) const {
  out.append(kSignature, sizeof kSignature - 1);

  std::string header;
  Append32(header, static_cast<std::uint32_t>(bitmap_.Width()));
  Append32(header, static_cast<std::uint32_t>(bitmap_.Height()));
  // Bit depth 8, colour type, compression 0, filter 0, interlace 0.
  header += {8, char(alpha_ ? kTruecolourAlpha : kTruecolour), 0, 0, 0};
  AppendChunk(out, "IHDR", header);

  std::string physical;
  const auto perMetre = static_cast<std::uint32_t>(std::int64_t{Resolution} * 10000 / 254 + 1);
  Append32(physical, perMetre);
  Append32(physical, perMetre);
  physical += '\x01';  // the unit is the metre
  AppendChunk(out, "pHYs", physical);

  if (transparent_) {
    const std::uint32_t c = transparentColour_;
    AppendChunk(out, "tRNS", std::string{0, char(c), 0, char(c >> 8), 0, char(c >> 16)});
  }
  if (!iccProfile_.empty()) {
    std::string profile(kProfileName, sizeof kProfileName);  // the name and its zero byte
    profile += '\0';                                         // compression method 0
    profile += iccProfile_;
    AppendChunk(out, "iCCP", profile);
  }
  std::string rows;
  AppendRows(rows);
  AppendChunk(out, "IDAT", rows);
  AppendChunk(out, "IEND", {});
}

// Every row as filter byte 0 and red, green, blue (and alpha) per pixel, compressed.
void TPNGWriter::AppendRows(std::string& out) const {
  const std::size_t width = static_cast<std::size_t>(bitmap_.Width());
  const std::size_t height = static_cast<std::size_t>(bitmap_.Height());
  const std::size_t channels = alpha_ ? 4 : 3;
  std::vector<std::uint8_t> row(1 + width * channels);  // row[0] stays filter type 0
  TDeflater deflater(CompressionLevel);
  for (std::size_t y = 0; y < height && !bitmap_.Empty(); ++y) {
    const std::uint8_t* in = bitmap_.Row(static_cast<std::int32_t>(y));
    std::uint8_t* p = row.data() + 1;
    if (!alpha_) {
      for (std::size_t x = 0; x < width; ++x, in += 3, p += 3) {
        p[0] = in[2];
        p[1] = in[1];
        p[2] = in[0];
      }
    } else {
      // Nearest neighbour: a single row or column spans the whole bitmap.
      const std::size_t rowCount = alphaRows_.size();
      const std::string* alphaRow =
          rowCount == 0 ? nullptr
                        : &alphaRows_[height > 1 ? y * (rowCount - 1) / (height - 1) : 0];
      const std::size_t alphaWidth = alphaRow != nullptr ? alphaRow->size() : 0;
      for (std::size_t x = 0; x < width; ++x, in += 3, p += 4) {
        p[0] = in[2];
        p[1] = in[1];
        p[2] = in[0];
        p[3] = alphaWidth == 0
                   ? 0xFF
                   : static_cast<std::uint8_t>(
                         (*alphaRow)[width > 1 ? x * (alphaWidth - 1) / (width - 1) : 0]);
      }
    }
    deflater.Feed(row.data(), row.size());
  }
  out = deflater.Finish();
}

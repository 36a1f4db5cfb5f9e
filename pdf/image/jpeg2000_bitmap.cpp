#include "pdf/image/jpeg2000_bitmap.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TBytes = std::span<const std::uint8_t>;

const char kUnknownFileType[] = "Unknown JPEG 2000 file type";
const char kDecodingFailed[] = "JPEG 2000 image decoding failed";

// The JP2 signature box (ISO/IEC 15444-1, I.5.1) and SOC followed by SIZ (A.4.1, A.5.1).
constexpr std::uint8_t kJP2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr std::uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

std::uint32_t Read16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Read32(const std::uint8_t* p) { return Read16(p) << 16 | Read16(p + 2); }

constexpr std::uint32_t BoxType(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}
constexpr std::uint32_t kHeaderBox = BoxType("jp2h");
constexpr std::uint32_t kChannelDefinitionBox = BoxType("cdef");
constexpr std::uint32_t kPaletteBox = BoxType("pclr");
constexpr std::uint32_t kCodestreamBox = BoxType("jp2c");

// Calls visit(type, contents) for each box (ISO/IEC 15444-1, I.4) until it returns false or
// a length is malformed. A length of 0 runs to the end; a box running past the data is cut
// at its end, as truncated files keep their last box.
template <typename Visit>
void ForEachBox(TBytes data, Visit&& visit) {
  std::size_t at = 0;
  while (data.size() - at >= 8) {
    const std::size_t available = data.size() - at;
    std::uint64_t length = Read32(&data[at]);
    const std::uint32_t type = Read32(&data[at + 4]);
    std::size_t header = 8;
    if (length == 1) {
      if (available < 16) return;
      length = std::uint64_t{Read32(&data[at + 8])} << 32 | Read32(&data[at + 12]);
      header = 16;
    } else if (length == 0) {
      length = available;
    }
    if (length < header) return;
    const std::size_t size = length > available ? available : static_cast<std::size_t>(length);
    if (!visit(type, data.subspan(at + header, size - header))) return;
    at += size;
  }
}

// One entry of the channel definition box (I.5.3.6).
struct TChannelDefinition {
  std::uint16_t Cn = 0;
  std::uint16_t Typ = 0;
  std::uint16_t Asoc = 0;
};

// What the JP2 boxes say beyond OpenJPEG's image: the channel definitions in box order, the
// palette's column count (its channels replace the index component) and the codestream.
struct TJP2Boxes {
  std::vector<TChannelDefinition> Channels;
  std::uint32_t PaletteChannels = 0;
  TBytes Codestream;
};

TJP2Boxes ReadJP2Boxes(TBytes data) {
  TJP2Boxes boxes;
  bool haveHeader = false;
  ForEachBox(data, [&](std::uint32_t type, TBytes contents) {
    if (type == kHeaderBox && !haveHeader) {
      haveHeader = true;
      ForEachBox(contents, [&](std::uint32_t inner, TBytes box) {
        if (inner == kChannelDefinitionBox && boxes.Channels.empty() && box.size() >= 2) {
          const std::size_t n = std::min<std::size_t>(Read16(box.data()), (box.size() - 2) / 6);
          for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* entry = box.data() + 2 + 6 * i;
            boxes.Channels.push_back({static_cast<std::uint16_t>(Read16(entry)),
                                      static_cast<std::uint16_t>(Read16(entry + 2)),
                                      static_cast<std::uint16_t>(Read16(entry + 4))});
          }
        } else if (inner == kPaletteBox && box.size() >= 3) {
          boxes.PaletteChannels = box[2];  // NPC
        }
        return true;
      });
      return true;
    }
    if (type == kCodestreamBox) {
      boxes.Codestream = contents;
      return false;
    }
    return true;
  });
  return boxes;
}

// Precincts of one tile-component of tw x th samples decomposed `levels` times: resolution r
// is the tile reduced 2^(levels-r) times, cut into precincts of 2^PPx x 2^PPy (A.6.1, B.6).
// Precinct sizes of 2^0 on a 2^32-sample row count beyond 64 bits: 128-bit arithmetic.
using TCount = unsigned __int128;

TCount PrecinctsPerTileComponent(std::uint64_t tw, std::uint64_t th, unsigned levels,
                                 const std::uint8_t* sizes) {
  TCount total = 0;
  for (unsigned r = 0; r <= levels; ++r) {
    const unsigned shift = levels - r;
    const std::uint64_t w = (tw + (std::uint64_t{1} << shift) - 1) >> shift;
    const std::uint64_t h = (th + (std::uint64_t{1} << shift) - 1) >> shift;
    const unsigned ppx = sizes ? (sizes[r] & 0x0F) : 15, ppy = sizes ? (sizes[r] >> 4) : 15;
    total += TCount{(w + (std::uint64_t{1} << ppx) - 1) >> ppx} * ((h + (std::uint64_t{1} << ppy) - 1) >> ppy);
  }
  return total;
}

// Code-blocks of one tile-component, at least: each band of resolution r (the LL band of
// the tile reduced 2^levels times, or three bands reduced 2^(levels-r+1) times) cut into
// blocks of 2^xcb x 2^ycb, no larger than the band's share of a precinct (B.6, B.7).
TCount CodeBlocksPerTileComponent(std::uint64_t tw, std::uint64_t th, unsigned levels,
                                  unsigned xcb, unsigned ycb, const std::uint8_t* sizes) {
  TCount total = 0;
  for (unsigned r = 0; r <= levels; ++r) {
    const unsigned shift = r == 0 ? levels : levels - r + 1;
    const std::uint64_t w = (tw + (std::uint64_t{1} << shift) - 1) >> shift;
    const std::uint64_t h = (th + (std::uint64_t{1} << shift) - 1) >> shift;
    const unsigned ppx = sizes ? (sizes[r] & 0x0F) : 15, ppy = sizes ? (sizes[r] >> 4) : 15;
    const unsigned bx = std::min(xcb, r == 0 ? ppx : std::max(ppx, 1u) - 1);
    const unsigned by = std::min(ycb, r == 0 ? ppy : std::max(ppy, 1u) - 1);
    total += TCount{r == 0 ? 1u : 3u} * ((w + (std::uint64_t{1} << bx) - 1) >> bx) *
             ((h + (std::uint64_t{1} << by) - 1) >> by);
  }
  return total;
}

// Tiles and tile-components of the SIZ marker segment (A.5.1), and the packets and
// code-blocks that the main header's COD segment (A.6.1) asks for, within the caps and the
// data. A segment too short or inconsistent to count is left to OpenJPEG, which refuses it.
bool HeaderWithinLimits(TBytes codestream) {
  constexpr std::size_t kSizFields = 38;  // Rsiz .. Csiz
  if (codestream.size() < 6 + kSizFields ||
      !std::equal(std::begin(kCodestreamStart), std::end(kCodestreamStart), codestream.begin()))
    return true;
  const std::uint8_t* siz = codestream.data() + 6;
  const std::uint64_t xsiz = Read32(siz + 2), ysiz = Read32(siz + 6);
  const std::uint64_t xosiz = Read32(siz + 10), yosiz = Read32(siz + 14);
  const std::uint64_t xtsiz = Read32(siz + 18), ytsiz = Read32(siz + 22);
  const std::uint64_t xtosiz = Read32(siz + 26), ytosiz = Read32(siz + 30);
  const std::uint64_t csiz = Read16(siz + 34);
  if (xtsiz == 0 || ytsiz == 0 || xtosiz >= xsiz || ytosiz >= ysiz || xosiz >= xsiz ||
      yosiz >= ysiz)
    return true;
  const std::uint64_t tiles =
      ((xsiz - xtosiz + xtsiz - 1) / xtsiz) * ((ysiz - ytosiz + ytsiz - 1) / ytsiz);
  if (tiles > kMaxJpxTiles || tiles * csiz > kMaxJpxTileComponents ||
      (tiles > kJpxTilesWithoutData && tiles > codestream.size() / kMinJpxTileBytes))
    return false;

  // The main header's marker segments up to the first tile-part, for COD.
  std::size_t at = 4 + Read16(codestream.data() + 4);
  while (at + 4 <= codestream.size() && codestream[at] == 0xFF && codestream[at + 1] != 0x90) {
    const std::size_t length = Read16(&codestream[at + 2]);
    if (length < 2 || at + 2 + length > codestream.size()) break;
    if (codestream[at + 1] == 0x52 && length >= 12) {
      const std::uint8_t* cod = &codestream[at + 4];  // Scod onwards
      const std::uint64_t layers = Read16(cod + 2);
      const unsigned levels = cod[5];
      const bool ownPrecincts = (cod[0] & 1) != 0;
      if (levels > 32 || (ownPrecincts && length < 12u + levels + 1)) break;
      const std::uint64_t tw = std::min(xtsiz, xsiz - std::max(xosiz, xtosiz));
      const std::uint64_t th = std::min(ytsiz, ysiz - std::max(yosiz, ytosiz));
      const std::uint8_t* precincts = ownPrecincts ? cod + 10 : nullptr;
      const TCount packets = TCount{layers * csiz * tiles} *
                             PrecinctsPerTileComponent(tw, th, levels, precincts);
      // Code-block sizes are 2^(2 + value), the values at most 8 (A.6.1).
      const unsigned xcb = 2u + std::min<unsigned>(cod[6], 8);
      const unsigned ycb = 2u + std::min<unsigned>(cod[7], 8);
      const TCount blocks = TCount{csiz * tiles} *
                            CodeBlocksPerTileComponent(tw, th, levels, xcb, ycb, precincts);
      return packets <= std::max<std::uint64_t>(kJpxPacketsWithoutData, codestream.size()) &&
             blocks <= std::max<TCount>(kJpxCodeBlocksWithoutData, TCount{codestream.size()} * 8);
    }
    at += 2 + length;
  }
  return true;
}

// The samples OpenJPEG will hold for the image whose header it has read, palette channels
// included, and the pixels of the bitmap made from them, against the caps. The bitmap
// covers the whole reference grid, so heavily subsampled components must not let a
// 136-byte stream ask for a gigabyte of pixels.
bool SamplesWithinLimits(const opj_image_t& image, std::uint32_t paletteChannels,
                         std::size_t dataSize) {
  if (image.comps == nullptr || image.numcomps == 0 || image.x1 <= image.x0 ||
      image.y1 <= image.y0)
    return false;
  const std::uint64_t width = image.x1 - image.x0;
  const std::uint64_t height = image.y1 - image.y0;
  const std::uint64_t pixels = width * height;  // below 2^64: both sides are 32-bit
  if (pixels > kMaxJpxSamples) return false;
  std::uint64_t samples = paletteChannels * pixels;
  for (std::uint32_t i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& comp = image.comps[i];
    if (comp.dx == 0 || comp.dy == 0) return false;
    samples += ((width + comp.dx - 1) / comp.dx) * ((height + comp.dy - 1) / comp.dy);
    if (samples > kMaxJpxSamples) return false;
  }
  const std::uint64_t backed =
      dataSize > kMaxJpxSamples / kMaxJpxSamplesPerByte ? kMaxJpxSamples
                                                         : dataSize * kMaxJpxSamplesPerByte;
  return std::max(samples, pixels) <= std::max(kJpxSamplesWithoutData, backed);
}

// OpenJPEG reads through this: the bytes in memory, with a file's behaviour at the end (a
// skip or seek past it succeeds, the next read reports the end).
struct TSource {
  const std::uint8_t* Data = nullptr;
  std::uint64_t Size = 0;
  std::uint64_t Position = 0;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& source = *static_cast<TSource*>(user);
  if (source.Position >= source.Size) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(count, source.Size - source.Position));
  std::memcpy(buffer, source.Data + source.Position, n);
  source.Position += n;
  return n;
}

OPJ_OFF_T SkipSource(OPJ_OFF_T count, void* user) {
  auto& source = *static_cast<TSource*>(user);
  if (count < 0) {
    const std::uint64_t back = static_cast<std::uint64_t>(-(count + 1)) + 1;
    if (back > source.Position) return -1;
    source.Position -= back;
    return count;
  }
  const std::uint64_t forward = static_cast<std::uint64_t>(count);
  source.Position = forward > std::numeric_limits<std::uint64_t>::max() - source.Position
                        ? std::numeric_limits<std::uint64_t>::max()
                        : source.Position + forward;
  return count;
}

OPJ_BOOL SeekSource(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<TSource*>(user)->Position = static_cast<std::uint64_t>(offset);
  return OPJ_TRUE;
}

void Silent(const char*, void*) {}

struct TCodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A sample of `precision` bits to a byte: signed samples are shifted to unsigned, 8-bit ones
// keep their low byte, others scale by 255 / (2^precision - 1), truncating; only the low 8
// bits of the result are kept, so samples outside the range wrap rather than clamp.
// Palette indices (`index`) are not scaled: they keep their value, clamped to a byte.
class TScaler {
 public:
  TScaler(std::uint32_t precision, bool isSigned, bool index) : index_(index) {
    // OpenJPEG delivers 32-bit samples; palette columns may claim up to 128 bits.
    precision_ = static_cast<int>(std::clamp<std::uint32_t>(precision, 1, 32));
    offset_ = isSigned ? std::int64_t{1} << (precision_ - 1) : 0;
    max_ = (std::int64_t{1} << precision_) - 1;
    if (precision_ != 8 && precision_ <= kTablePrecision) {
      table_.resize(static_cast<std::size_t>(max_) + 1);
      for (std::int64_t v = 0; v <= max_; ++v) table_[v] = static_cast<std::uint8_t>(v * 255 / max_);
    }
  }

  std::uint8_t operator()(std::int32_t sample) const {
    if (index_) return static_cast<std::uint8_t>(std::clamp(sample, 0, 255));
    const std::int64_t v = sample + offset_;
    if (precision_ == 8) return static_cast<std::uint8_t>(v);
    if (v >= 0 && v <= max_ && !table_.empty()) return table_[static_cast<std::size_t>(v)];
    return static_cast<std::uint8_t>(v * 255 / max_);
  }

 private:
  // Up to 16 bits a table of 64 K entries beats a division per sample.
  static constexpr int kTablePrecision = 16;
  bool index_ = false;
  int precision_ = 8;
  std::int64_t offset_ = 0;
  std::int64_t max_ = 255;
  std::vector<std::uint8_t> table_;
};

// Channel types: 0 unspecified, 1-3 red, green, blue, 4 luminance, 5-6 Cb, Cr, 7 opacity.
int ChannelType(const TChannelDefinition& definition, OPJ_COLOR_SPACE space) {
  const int asoc = definition.Asoc;
  if (definition.Typ == 0) {
    if (space == OPJ_CLRSPC_SRGB && asoc >= 1 && asoc <= 3) return asoc;
    if (space == OPJ_CLRSPC_GRAY && asoc == 1) return 4;
    if (space == OPJ_CLRSPC_SYCC && asoc >= 1 && asoc <= 3) return 3 + asoc;
    return 0;
  }
  if (definition.Typ == 1 && asoc == 0) return 7;
  return 0;
}

// The byte of a pixel that component `index` (of `used`) with channel type `type` fills;
// blue is byte 0.
int ByteOffset(int type, int index, int used, OPJ_COLOR_SPACE space) {
  switch (type) {
    case 1: return 2;
    case 2: case 5: return 1;
    case 3: case 6: return 0;
    case 7: return 3;
    case 4: return space == OPJ_CLRSPC_SYCC ? 2 : 0;
    default: return used - 1 - index;
  }
}

// OpenJPEG moves colour channels to the position their cdef association names (I.5.3.6)
// before it hands the image over. Replaying its swaps tells, for each position, which
// component of the codestream is there, so types read per component follow the samples.
std::vector<std::uint32_t> OriginalIndices(std::vector<TChannelDefinition> definitions,
                                           std::uint32_t count) {
  std::vector<std::uint32_t> origin(count);
  for (std::uint32_t k = 0; k < count; ++k) origin[k] = k;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const std::uint32_t cn = definitions[i].Cn;
    const std::uint32_t asoc = definitions[i].Asoc;
    if (cn >= count || asoc == 0 || asoc == 65535) continue;
    const std::uint32_t acn = asoc - 1;
    if (acn >= count || cn == acn || definitions[i].Typ != 0) continue;
    std::swap(origin[cn], origin[acn]);
    for (std::size_t j = i + 1; j < definitions.size(); ++j) {
      if (definitions[j].Cn == cn)
        definitions[j].Cn = static_cast<std::uint16_t>(acn);
      else if (definitions[j].Cn == acn)
        definitions[j].Cn = static_cast<std::uint16_t>(cn);
    }
  }
  return origin;
}

std::uint8_t ClampToByte(double value) {
  const long rounded = std::lrint(value);  // to nearest, halves to even
  return static_cast<std::uint8_t>(std::clamp(rounded, 0L, 255L));
}

// Fills byte `offset` of each pixel with the scaled samples (or the indices) of one
// component.
void PlaceComponent(TBitmap& bitmap, const opj_image_comp_t& comp, int offset, bool index) {
  const std::size_t step = static_cast<std::size_t>(bitmap.BitsPerPixel() / 8);
  const std::uint64_t width = static_cast<std::uint64_t>(bitmap.Width());
  const std::uint64_t height = static_cast<std::uint64_t>(bitmap.Height());
  const std::uint64_t delivered = std::uint64_t{comp.w} * comp.h;
  const TScaler scale(comp.prec, comp.sgnd != 0, index);
  const std::int32_t* samples = comp.data;

  if (comp.dx == 1 && comp.dy == 1) {
    // Read at the bitmap's width; samples the decoder did not deliver stay black.
    for (std::uint64_t r = 0; r < height; ++r) {
      const std::uint64_t first = r * width;
      if (first >= delivered) break;
      const std::uint64_t count = std::min(width, delivered - first);
      std::uint8_t* out = bitmap.Row(static_cast<std::int32_t>(r)) + offset;
      const std::int32_t* in = samples + first;
      for (std::uint64_t x = 0; x < count; ++x, out += step) *out = scale(in[x]);
    }
    return;
  }

  // Each sample covers a dx x dy block. Only this component's byte is repeated down the
  // block: the rows below already hold the other components' own samples.
  for (std::uint64_t i = 0; i < comp.h; ++i) {
    const std::uint64_t y = i * comp.dy;
    if (y >= height) break;
    std::uint8_t* row = bitmap.Row(static_cast<std::int32_t>(y));
    const std::int32_t* in = samples + i * comp.w;
    for (std::uint64_t j = 0; j < comp.w; ++j) {
      const std::uint64_t x = j * comp.dx;
      if (x >= width) break;
      const std::uint8_t value = scale(in[j]);
      const std::uint64_t end = std::min<std::uint64_t>(x + comp.dx, width);
      for (std::uint64_t k = x; k < end; ++k) row[k * step + offset] = value;
    }
    const std::uint64_t last = std::min<std::uint64_t>(y + comp.dy, height);
    for (std::uint64_t copy = y + 1; copy < last; ++copy) {
      std::uint8_t* to = bitmap.Row(static_cast<std::int32_t>(copy));
      for (std::uint64_t x = 0; x < width; ++x) to[x * step + offset] = row[x * step + offset];
    }
  }
}

// sYCC to RGB in place (IEC 61966-2-1 Amendment 1): Y in the red byte, Cb in green, Cr in
// blue.
void ConvertSYCC(TBitmap& bitmap) {
  std::array<double, 256> redCr{}, greenCb{}, greenCr{}, blueCb{};
  for (int v = 0; v < 256; ++v) {
    redCr[v] = 1.402 * (v - 128);
    greenCb[v] = 0.34414 * (v - 128);
    greenCr[v] = 0.71414 * (v - 128);
    blueCb[v] = 1.772 * (v - 128);
  }
  const std::size_t step = static_cast<std::size_t>(bitmap.BitsPerPixel() / 8);
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.Row(y);
    for (std::int32_t x = 0; x < bitmap.Width(); ++x, p += step) {
      const double luma = p[2];
      const std::uint8_t cb = p[1], cr = p[0];
      p[2] = ClampToByte(luma + redCr[cr]);
      p[1] = ClampToByte(luma - greenCb[cb] - greenCr[cr]);
      p[0] = ClampToByte(luma + blueCb[cb]);
    }
  }
}

// Unsigned 8-bit full-resolution components, one per byte of a `Bytes`-byte pixel.
template <int Bytes>
void Interleave(TBitmap& bitmap, const std::vector<std::pair<const opj_image_comp_t*, int>>& placed) {
  const std::size_t width = static_cast<std::size_t>(bitmap.Width());
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* out = bitmap.Row(y);
    const std::int32_t* in[Bytes];
    int at[Bytes];
    for (int i = 0; i < Bytes; ++i) {
      in[i] = placed[i].first->data + static_cast<std::size_t>(y) * width;
      at[i] = placed[i].second;
    }
    for (std::size_t x = 0; x < width; ++x, out += Bytes)
      for (int i = 0; i < Bytes; ++i) out[at[i]] = static_cast<std::uint8_t>(in[i][x]);
  }
}

// The decoded image as pixels: format by component count, each component to its byte; or
// the indices of the first component alone.
void PlaceComponents(TBitmap& bitmap, const opj_image_t& image,
                     const std::vector<TChannelDefinition>& channels, bool index) {
  const std::uint32_t count = image.numcomps;
  if (image.comps == nullptr || count == 0 || image.x1 <= image.x0 || image.y1 <= image.y0)
    throw EJpeg2000Error(kDecodingFailed);
  for (std::uint32_t k = 0; k < count; ++k)
    if (image.comps[k].data == nullptr || image.comps[k].dx == 0 || image.comps[k].dy == 0)
      throw EJpeg2000Error(kDecodingFailed);
  const int used = !index && (count == 3 || count == 4) ? static_cast<int>(count) : 1;
  const int bitsPerPixel = used == 3 ? 24 : used == 4 ? 32 : 8;
  const std::uint64_t width = image.x1 - image.x0;
  const std::uint64_t height = image.y1 - image.y0;
  if (!TBitmap::SizeAllowed(bitsPerPixel, static_cast<std::int64_t>(width),
                            static_cast<std::int64_t>(height)) ||
      !bitmap.SetPixelFormat(bitsPerPixel) ||
      !bitmap.SetSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
    throw EJpeg2000Error(kDecodingFailed);

  const OPJ_COLOR_SPACE space = image.color_space;
  std::vector<int> types(count, 0);
  for (const TChannelDefinition& definition : channels)
    if (definition.Cn < count && types[definition.Cn] == 0)
      types[definition.Cn] = ChannelType(definition, space);
  const std::vector<std::uint32_t> origin = OriginalIndices(channels, count);
  const int pixelBytes = bitsPerPixel / 8;

  std::vector<std::pair<const opj_image_comp_t*, int>> placed;  // component, byte offset
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t index = origin[k];
    if (index >= static_cast<std::uint32_t>(used)) continue;
    // An 8-bit pixel has one byte for its one component, whatever its type.
    const int offset =
        pixelBytes == 1 ? 0 : ByteOffset(types[index], static_cast<int>(index), used, space);
    if (offset >= 0 && offset < pixelBytes) placed.emplace_back(&image.comps[k], offset);
  }

  // Most images: unsigned 8-bit components at full resolution, interleaved in one pass.
  const bool plain = std::all_of(placed.begin(), placed.end(), [&](const auto& p) {
    const opj_image_comp_t& c = *p.first;
    return c.dx == 1 && c.dy == 1 && c.prec == 8 && c.sgnd == 0 && c.w == width && c.h >= height;
  });
  if (plain && placed.size() == static_cast<std::size_t>(pixelBytes)) {
    if (pixelBytes == 1) Interleave<1>(bitmap, placed);
    if (pixelBytes == 3) Interleave<3>(bitmap, placed);
    if (pixelBytes == 4) Interleave<4>(bitmap, placed);
  } else {
    for (const auto& [comp, offset] : placed) PlaceComponent(bitmap, *comp, offset, index);
  }
  if (space == OPJ_CLRSPC_SYCC && used >= 3) ConvertSYCC(bitmap);
}

}  // namespace

int TJpeg2000Bitmap::DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 1, kMaxJpxThreads);
}

void TJpeg2000Bitmap::LoadFromStream(std::istream& stream) {
  const std::istream::pos_type start = stream.tellg();
  const std::string data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  stream.clear();
  std::size_t consumed = 0;
  try {
    consumed = LoadFromBytes(data);
  } catch (...) {
    if (start != std::istream::pos_type(-1)) stream.seekg(start);
    throw;
  }
  if (start != std::istream::pos_type(-1))
    stream.seekg(start + static_cast<std::istream::off_type>(consumed));
}

std::size_t TJpeg2000Bitmap::LoadFromBytes(std::string_view data) {
  SetSize(0, 0);
  const TBytes bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
  if (bytes.size() >= 8 && std::equal(std::begin(kJP2Signature), std::end(kJP2Signature), bytes.begin()))
    format = OPJ_CODEC_JP2;
  else if (bytes.size() >= 8 &&
           std::equal(std::begin(kCodestreamStart), std::end(kCodestreamStart), bytes.begin()))
    format = OPJ_CODEC_J2K;
  else
    throw EJpeg2000Error(kUnknownFileType);

  TJP2Boxes boxes;
  if (format == OPJ_CODEC_JP2)
    boxes = ReadJP2Boxes(bytes);
  else
    boxes.Codestream = bytes;
  if (!HeaderWithinLimits(boxes.Codestream)) throw EJpeg2000Error(kDecodingFailed);

  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj_create_decompress(format));
  if (!codec) throw EJpeg2000Error(kDecodingFailed);
  opj_set_info_handler(codec.get(), Silent, nullptr);
  opj_set_warning_handler(codec.get(), Silent, nullptr);
  opj_set_error_handler(codec.get(), Silent, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);  // full resolution, all quality layers
  if (IndexSamples) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(codec.get(), &parameters)) throw EJpeg2000Error(kDecodingFailed);
  // Without thread support in OpenJPEG this fails and decoding runs on the calling thread.
  if (Threads > 1) opj_codec_set_threads(codec.get(), std::min(Threads, kMaxJpxThreads));

  constexpr std::size_t kMinStreamBuffer = std::size_t{1} << 10;
  constexpr std::size_t kMaxStreamBuffer = std::size_t{1} << 20;  // OpenJPEG's own chunk size
  TSource source{bytes.data(), bytes.size(), 0};
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(opj_stream_create(
      std::clamp(bytes.size(), kMinStreamBuffer, kMaxStreamBuffer), OPJ_TRUE));
  if (!stream) throw EJpeg2000Error(kDecodingFailed);
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), bytes.size());
  opj_stream_set_read_function(stream.get(), ReadSource);
  opj_stream_set_skip_function(stream.get(), SkipSource);
  opj_stream_set_seek_function(stream.get(), SeekSource);

  opj_image_t* header = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
  std::unique_ptr<opj_image_t, TImageDeleter> image(header);
  if (!headerRead || !image || !SamplesWithinLimits(*image, boxes.PaletteChannels, bytes.size()))
    throw EJpeg2000Error(kDecodingFailed);
  if (!opj_decode(codec.get(), stream.get(), image.get())) throw EJpeg2000Error(kDecodingFailed);
  // Reads what follows the codestream; the image stands whatever that holds.
  opj_end_decompress(codec.get(), stream.get());

  // Without OpenJPEG's channel mapping the channel definitions describe nothing it holds.
  PlaceComponents(*this, *image, IndexSamples ? std::vector<TChannelDefinition>{} : boxes.Channels,
                  IndexSamples);
  return static_cast<std::size_t>(std::min(source.Position, source.Size));
}

// Raw samples to pixels (ISO 32000-1, 8.9.5): the decoder's hot path for every image that
// is neither JPEG nor a bilevel codec. Rows are unpacked to one byte per sample through a
// 256-entry table, then converted by one tight loop per colour family; per-pixel colour
// conversions (CMYK, Lab, DeviceN, Indexed palettes, Separation tints) are cached so that a
// repeated colour is computed once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "pdf/core/filters.h"
#include "pdf/image/colour_space.h"
#include "pdf/image/image_decoder.h"

namespace {

// Entries of the direct-mapped colour caches: a few thousand distinct colours cover
// graphics completely and cost 16 KiB.
constexpr std::size_t kColourCacheSize = 4096;

// Sample rows of the (possibly short) data: a row that lies wholly in the data is read in
// place, anything past its end reads as zero.
class TSampleRows {
 public:
  TSampleRows(std::string_view data, std::size_t stride) : data_(data), stride_(stride) {}

  const std::uint8_t* Row(std::size_t r) {
    const std::size_t start = r * stride_;
    if (start <= data_.size() && stride_ <= data_.size() - start)
      return reinterpret_cast<const std::uint8_t*>(data_.data()) + start;
    if (pad_.size() != stride_) pad_.assign(stride_, 0);
    if (!padClean_) std::fill(pad_.begin(), pad_.end(), 0);
    padClean_ = true;
    if (start < data_.size()) {
      std::memcpy(pad_.data(), data_.data() + start, data_.size() - start);
      padClean_ = false;
    }
    return pad_.data();
  }

 private:
  std::string_view data_;
  std::size_t stride_;
  std::vector<std::uint8_t> pad_;
  bool padClean_ = true;
};

using TSampleTable = std::array<std::uint8_t, 256>;

// Sample value -> byte. scaled: v * 255 / (2^bits - 1) (integer division); else the value
// itself. invert: 255 minus that.
TSampleTable MakeSampleTable(int bits, bool scaled, bool invert) {
  TSampleTable table{};
  const int top = bits >= 8 ? 255 : (1 << bits) - 1;
  for (int v = 0; v < 256; ++v) {
    int value = v;
    if (scaled && v <= top) value = bits >= 8 ? v : v * 255 / top;
    table[v] = static_cast<std::uint8_t>(invert ? 255 - value : value);
  }
  return table;
}

// Indexed sample value -> palette index through the Decode array: for Indexed spaces its
// range is [0 2^bits-1] (ISO 32000-1, 8.9.5.2), so [2^bits-1 0] reverses the palette. Indices
// round to the nearest (halves up) and clamp to 0..255; hival clamps them later. Without a
// Decode array (fewer than two numbers) the sample is the index.
TSampleTable IndexTable(int bits, const std::vector<double>& decode) {
  TSampleTable table = MakeSampleTable(bits, false, false);
  if (decode.size() < 2 || bits < 1 || bits > 8) return table;
  const int top = (1 << bits) - 1;
  const double low = decode[0], high = decode[1];
  for (int v = 0; v <= top; ++v) {
    // Both ends are finite; a range beyond the doubles gives an infinite index, never NaN.
    const double index = v == 0 ? low : low + v * (high - low) / top;
    table[v] = index >= 255 ? 255
               : index > 0  ? static_cast<std::uint8_t>(std::floor(index + 0.5))
                            : 0;
  }
  return table;
}

// `count` samples of 1, 2 or 4 bits, most significant first, through `table`.
template <int Bits>
void UnpackPacked(const std::uint8_t* src, std::size_t count, const TSampleTable& table,
                  std::uint8_t* dst) {
  constexpr int kPerByte = 8 / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  const std::size_t whole = count / kPerByte;
  for (std::size_t i = 0; i < whole; ++i) {
    const unsigned byte = src[i];
    for (int j = 0; j < kPerByte; ++j) dst[j] = table[(byte >> (8 - Bits * (j + 1))) & kMask];
    dst += kPerByte;
  }
  const std::size_t rest = count % kPerByte;
  for (std::size_t j = 0; j < rest; ++j)
    dst[j] = table[(src[whole] >> (8 - Bits * (j + 1))) & kMask];
}

// One byte per sample for `count` samples of a row; returns the samples, which are `src`
// itself when the table changes nothing at 8 bits.
const std::uint8_t* UnpackRow(const std::uint8_t* src, int bits, std::size_t count,
                              const TSampleTable& table, bool identity, std::uint8_t* dst) {
  switch (bits) {
    case 1: UnpackPacked<1>(src, count, table, dst); break;
    case 2: UnpackPacked<2>(src, count, table, dst); break;
    case 4: UnpackPacked<4>(src, count, table, dst); break;
    case 8:
      if (identity) return src;
      for (std::size_t i = 0; i < count; ++i) dst[i] = table[src[i]];
      break;
    default:  // 16: the high-order byte of each sample
      for (std::size_t i = 0; i < count; ++i) dst[i] = table[src[2 * i]];
      break;
  }
  return dst;
}

void PutColour(std::uint8_t* pixel, TPDFColor colour) {
  pixel[0] = static_cast<std::uint8_t>(colour >> 16);  // blue
  pixel[1] = static_cast<std::uint8_t>(colour >> 8);   // green
  pixel[2] = static_cast<std::uint8_t>(colour);        // red
}

TPDFColor RGBColour(const TPDFRGB& rgb) {
  return TPDFColor{UnitToByte(rgb.R)} | TPDFColor{UnitToByte(rgb.G)} << 8 |
         TPDFColor{UnitToByte(rgb.B)} << 16;
}

// Direct-mapped cache from up to four sample bytes to a colour.
class TColourCache {
 public:
  TColourCache() : keys_(kColourCacheSize, kEmpty), colours_(kColourCacheSize) {}

  template <class Convert>
  TPDFColor Get(std::uint32_t key, Convert&& convert) {
    const std::size_t slot = (key * 2654435761u) >> 20 & (kColourCacheSize - 1);
    if (keys_[slot] != key) {
      colours_[slot] = convert();
      keys_[slot] = key;
    }
    return colours_[slot];
  }

 private:
  // Keys have at most 32 bits, so a 64-bit key outside that range marks an empty slot.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> keys_;
  std::vector<TPDFColor> colours_;
};

// A colour per byte value, computed on first use. A conversion that throws leaves its entry
// unset and passes the exception on, ending the conversion at that pixel.
class TLazyPalette {
 public:
  template <class Convert>
  TPDFColor Get(std::uint8_t v, Convert&& convert) {
    if (!ready_[v]) {
      colours_[v] = convert(v);
      ready_[v] = true;
    }
    return colours_[v];
  }

 private:
  std::array<bool, 256> ready_{};
  std::array<TPDFColor, 256> colours_{};
};

// Entry v of an Indexed space's lookup table as a colour: indices above hival take hival;
// bases other than these, and entries the table is too short for, are black. Lab entries
// keep their bytes (L* red, a* green, b* blue) for ApplyLab. Throws what a DeviceN tint
// transform throws.
TPDFColor IndexedColour(std::uint8_t v, std::int32_t hival, const std::string& lookup,
                        const std::string& base, const TPDFSimpleColorManager& manager,
                        TPDFDeviceNColorSpace* deviceN) {
  const std::int32_t index = v >= hival ? hival : v;
  if (index < 0) return 0;
  const std::size_t i = static_cast<std::size_t>(index);
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(lookup[at]); };
  if (base == "DeviceRGB" || base == "Lab") {
    if (lookup.size() < 3 * i + 3) return 0;
    return TPDFColor{byte(3 * i)} | TPDFColor{byte(3 * i + 1)} << 8 |
           TPDFColor{byte(3 * i + 2)} << 16;
  }
  if (base == "DeviceGray") {
    if (lookup.size() <= i) return 0;
    return TPDFColor{byte(i)} * 0x010101u;
  }
  if (base == "DeviceCMYK") {
    if (lookup.size() < 4 * i + 4) return 0;
    return RGBColour(manager.CMYKToRGB(byte(4 * i) / 255.0, byte(4 * i + 1) / 255.0,
                                       byte(4 * i + 2) / 255.0, byte(4 * i + 3) / 255.0));
  }
  if (base == "DeviceN" && deviceN != nullptr) {
    const std::size_t n =
        static_cast<std::size_t>(std::max<std::int32_t>(deviceN->ColorantCount(), 0));
    if (lookup.size() < n * i + n) return 0;
    std::vector<double> tints(n);
    for (std::size_t k = 0; k < n; ++k) tints[k] = byte(n * i + k) / 255.0;
    return deviceN->TintToColor(tints);
  }
  return 0;  // any other base stays black
}

}  // namespace

bool TPDFImageDecoder::SampleLayout(std::uint64_t& stride, std::uint64_t& components) const {
  if (width_ <= 0 || height_ <= 0) return false;  // no content: an empty file
  const int bits = bitsPerComponent_;
  const bool readable = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;

  // A stencil mask has one component whatever colour space a careless producer names.
  components = 1;
  if (!isImageMask_) {
    if (family_ == "Lab" || family_ == "DeviceRGB") {
      components = 3;
    } else if (family_ == "DeviceCMYK") {
      components = 4;
    } else if (family_ == "DeviceN") {
      const std::int32_t colorants = deviceNSpace_ ? deviceNSpace_->ColorantCount() : 0;
      components = static_cast<std::uint64_t>(std::max<std::int32_t>(colorants, 0));
    }
  }
  const std::uint64_t width = static_cast<std::uint64_t>(width_);
  const std::uint64_t samples = width * components;  // < 2^31 * 2^31: no overflow
  if (samples > UINT64_MAX / 32) return false;  // a DeviceN count no data could back
  stride = width;
  if (readable) stride = (samples * static_cast<std::uint64_t>(bits) + 7) / 8;
  return stride == 0 || static_cast<std::uint64_t>(height_) <= UINT64_MAX / stride;
}

void TPDFImageDecoder::DecodeSamples() {
  std::uint64_t stride = 0;
  std::uint64_t components = 0;
  if (!SampleLayout(stride, components)) return;
  const int bits = bitsPerComponent_;
  const bool readable = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  const std::uint64_t height = static_cast<std::uint64_t>(height_);

  // Data far shorter than the size claims: no image rather than a huge black one.
  const std::uint64_t present = view_.size();
  const std::uint64_t required = height * stride;
  if (required > present && required - present > kMaxMissingSampleBytes &&
      present < required / kMinSampleCoverage)
    return;

  const bool invert = DecodeStartsInverted() != isImageMask_;

  if (wantAlpha_ && !colourKey_.empty() && readable)
    MatchColourKey(static_cast<std::size_t>(stride), static_cast<std::size_t>(components));

  // Path 1: bilevel grey stays one bit per pixel.
  if (family_ == "DeviceGray" && bits == 1 && !isImageMask_) {
    if (!bitmap_.SetPixelFormat(1) || !bitmap_.SetSize(width_, height_)) return;
    TSampleRows rows(view_, static_cast<std::size_t>(stride));
    bitmap_.SetColourTableEntry(0, 0x000000);
    bitmap_.SetColourTableEntry(1, 0xFFFFFF);
    for (std::int32_t y = 0; y < height_; ++y) {
      const std::uint8_t* src = rows.Row(static_cast<std::size_t>(y));
      std::uint8_t* dst = bitmap_.Row(y);
      if (invert)
        for (std::uint64_t i = 0; i < stride; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
      else
        std::memcpy(dst, src, static_cast<std::size_t>(stride));
    }
    return;
  }

  // Path 2: 24 bits per pixel, black where nothing is converted.
  if (!bitmap_.SetPixelFormat(24) || !bitmap_.SetSize(width_, height_)) return;
  const bool grey = family_ == "DeviceGray" || family_ == "Separation" || isImageMask_;
  try {
    if (readable)
      ConvertSamples(static_cast<std::size_t>(stride), grey, invert,
                     static_cast<std::size_t>(components));
    if (hasIccProfile_) ApplyICCProfile();
    if (family_ == "Lab" || (family_ == "Indexed" && baseFamily_ == "Lab")) ApplyLab();
    if (family_ == "Separation") ApplySeparation();
  } catch (const std::exception&) {
    // A failing tint transform ends the conversion; the pixels written so far stay.
  }
}

void TPDFImageDecoder::ConvertSamples(std::size_t stride, bool grey, bool invert,
                                      std::size_t components) {
  const int bits = bitsPerComponent_;
  const std::size_t width = static_cast<std::size_t>(width_);
  const std::size_t count = width * components;
  TSampleRows rows(view_, stride);
  std::vector<std::uint8_t> buffer(count);
  const TSampleTable scaled = MakeSampleTable(bits, true, false);
  // Colour images map each component through its Decode range; grey images follow the
  // inversion rule, Indexed images map samples to indices (IndexTable) and Lab takes no
  // Decode array.
  const bool colour =
      family_ == "DeviceRGB" || family_ == "DeviceCMYK" || family_ == "DeviceN";
  const std::vector<std::array<std::uint8_t, 256>> remap =
      colour && !grey ? DecodeRemap(components) : std::vector<std::array<std::uint8_t, 256>>{};
  // Runs `pixels(samples, out)` on each unpacked row.
  auto eachRow = [&](const TSampleTable& table, bool identity, auto&& pixels) {
    const bool remapped = !remap.empty();
    for (std::int32_t y = 0; y < height_; ++y) {
      std::uint8_t* unpacked = buffer.data();
      const std::uint8_t* s = UnpackRow(rows.Row(static_cast<std::size_t>(y)), bits, count,
                                        table, identity && !remapped, unpacked);
      if (remapped)
        for (std::size_t i = 0, c = 0; i < count; ++i, c = c + 1 == components ? 0 : c + 1)
          unpacked[i] = remap[c][unpacked[i]];
      pixels(s, bitmap_.Row(y));
    }
  };
  const bool plain8 = bits == 8;

  if (grey) {
    const TSampleTable table = MakeSampleTable(bits, true, invert);
    eachRow(table, plain8 && !invert, [&](const std::uint8_t* s, std::uint8_t* out) {
      for (std::size_t x = 0; x < width; ++x, out += 3)
        out[0] = out[1] = out[2] = s[x * components];
    });
  } else if (family_ == "DeviceRGB" || family_ == "Lab") {
    eachRow(scaled, plain8, [&](const std::uint8_t* s, std::uint8_t* out) {
      for (std::size_t x = 0; x < width; ++x, s += 3, out += 3) {
        out[0] = s[2];
        out[1] = s[1];
        out[2] = s[0];
      }
    });
  } else if (family_ == "DeviceCMYK") {
    TColourCache cache;
    const TPDFSimpleColorManager& manager = *colourManager_;
    eachRow(scaled, plain8, [&](const std::uint8_t* s, std::uint8_t* out) {
      for (std::size_t x = 0; x < width; ++x, s += 4, out += 3) {
        const std::uint32_t key = std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 |
                                  std::uint32_t{s[2]} << 8 | s[3];
        PutColour(out, cache.Get(key, [&] {
                    return RGBColour(manager.CMYKToRGB(s[0] / 255.0, s[1] / 255.0,
                                                       s[2] / 255.0, s[3] / 255.0));
                  }));
      }
    });
  } else if (family_ == "DeviceN") {
    if (!deviceNSpace_) return;
    TPDFDeviceNColorSpace& space = *deviceNSpace_;
    if (components == 0) {
      // No colorants: one colour, and no samples to read.
      const TPDFColor colour = space.TintToColor({});
      for (std::int32_t y = 0; y < height_; ++y)
        for (std::size_t x = 0; x < width; ++x) PutColour(bitmap_.Row(y) + 3 * x, colour);
      return;
    }
    std::vector<double> tints(components);
    auto convert = [&](const std::uint8_t* s) {
      for (std::size_t i = 0; i < components; ++i) tints[i] = s[i] / 255.0;
      return space.TintToColor(tints);
    };
    if (components <= 4) {
      // Up to four colorants fit a cache key; equal bytes give equal tints, so the cache
      // answers exactly as the space's own memo would, without its key arithmetic.
      TColourCache cache;
      eachRow(scaled, plain8, [&](const std::uint8_t* s, std::uint8_t* out) {
        for (std::size_t x = 0; x < width; ++x, s += components, out += 3) {
          std::uint32_t key = 0;
          for (std::size_t i = 0; i < components; ++i) key = key << 8 | s[i];
          PutColour(out, cache.Get(key, [&] { return convert(s); }));
        }
      });
      return;
    }
    std::vector<std::uint8_t> previous(components);
    TPDFColor colour = 0;
    bool havePrevious = false;
    eachRow(scaled, plain8, [&](const std::uint8_t* s, std::uint8_t* out) {
      for (std::size_t x = 0; x < width; ++x, s += components, out += 3) {
        // Neighbouring pixels often share their tints.
        if (!havePrevious || std::memcmp(s, previous.data(), components) != 0) {
          colour = convert(s);
          std::memcpy(previous.data(), s, components);
          havePrevious = true;
        }
        PutColour(out, colour);
      }
    });
  } else if (family_ == "Indexed") {
    if (bits == 16) return;  // not an Indexed depth; the image stays black
    TLazyPalette palette;
    auto entry = [&](std::uint8_t v) {
      return IndexedColour(v, hival_, lookup_, baseFamily_, *colourManager_, deviceNSpace_.get());
    };
    const TSampleTable indices = IndexTable(bits, decode_);
    const bool identity = plain8 && indices == MakeSampleTable(bits, false, false);
    eachRow(indices, identity, [&](const std::uint8_t* s, std::uint8_t* out) {
      for (std::size_t x = 0; x < width; ++x, out += 3) PutColour(out, palette.Get(s[x], entry));
    });
  }
  // Any other family stays black.
}

void TPDFImageDecoder::ApplyLab() {
  if (!labSpace_ || bitmap_.BitsPerPixel() != 24) return;
  // L*, a* and b* of each byte value, with the space's ranges.
  std::array<double, 256> lTable{}, aTable{}, bTable{};
  const std::array<double, 4>& range = labSpace_->Range();
  for (int v = 0; v < 256; ++v) {
    lTable[v] = v * 100.0 / 255;
    aTable[v] = range[0] + (range[1] - range[0]) * v / 255;
    bTable[v] = range[2] + (range[3] - range[2]) * v / 255;
  }
  colourManager_->PrepareLab(*labSpace_);
  const TPDFSimpleColorManager& manager = *colourManager_;
  TColourCache cache;
  for (std::int32_t y = 0; y < bitmap_.Height(); ++y) {
    std::uint8_t* p = bitmap_.Row(y);
    for (std::int32_t x = 0; x < bitmap_.Width(); ++x, p += 3) {
      // L* from red, a* from green, b* from blue.
      const std::uint32_t key = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      PutColour(p, cache.Get(key, [&] {
                  return RGBColour(manager.LabToRGB(lTable[p[2]], aTable[p[1]], bTable[p[0]]));
                }));
    }
  }
}

void TPDFImageDecoder::ApplySeparation() {
  if (!separationSpace_ || bitmap_.BitsPerPixel() != 24) return;
  TPDFSeparationColorSpace& space = *separationSpace_;
  TLazyPalette palette;
  auto tint = [&](std::uint8_t v) { return space.TintToColor(v / 255.0); };
  for (std::int32_t y = 0; y < bitmap_.Height(); ++y) {
    std::uint8_t* p = bitmap_.Row(y);
    // The tint is the blue byte (the grey level the sample conversion wrote).
    for (std::int32_t x = 0; x < bitmap_.Width(); ++x, p += 3)
      PutColour(p, palette.Get(p[0], tint));
  }
}

void TPDFImageDecoder::ExpandIndexed() {
  if (bitmap_.BitsPerPixel() != 8 || family_ != "Indexed") return;
  // The JPEG 2000 bitmap's own size: the dictionary's may disagree, and no pixel outside the
  // decoded image exists to be read.
  TBitmap expanded;
  if (!expanded.SetPixelFormat(24) || !expanded.SetSize(bitmap_.Width(), bitmap_.Height())) {
    bitmap_.SetSize(0, 0);
    return;
  }
  TLazyPalette palette;
  auto entry = [&](std::uint8_t v) {
    return IndexedColour(v, hival_, lookup_, baseFamily_, *colourManager_, deviceNSpace_.get());
  };
  try {
    for (std::int32_t y = 0; y < bitmap_.Height(); ++y) {
      const std::uint8_t* src = bitmap_.Row(y);
      std::uint8_t* out = expanded.Row(y);
      for (std::int32_t x = 0; x < bitmap_.Width(); ++x, out += 3)
        PutColour(out, palette.Get(src[x], entry));
    }
  } catch (const std::exception&) {
    // A failing tint transform ends the conversion; the pixels written so far stay.
  }
  bitmap_ = std::move(expanded);
  if (baseFamily_ == "Lab") ApplyLab();
}

void TPDFImageDecoder::MatchColourKey(std::size_t stride, std::size_t components) {
  if (colourKey_.size() != 2 * components || components == 0) return;
  const int bits = bitsPerComponent_;
  const std::size_t width = static_cast<std::size_t>(width_);
  const unsigned top = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
  try {
    alpha_.assign(width * static_cast<std::size_t>(height_), 255);
  } catch (const std::bad_alloc&) {
    CountContainedAllocationFailure();
    return;
  }
  TSampleRows rows(view_, stride);
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::uint8_t* row = rows.Row(static_cast<std::size_t>(y));
    std::uint8_t* out = alpha_.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      bool masked = true;
      for (std::size_t c = 0; c < components && masked; ++c) {
        // Sample values as stored, before any Decode array (ISO 32000-1, 8.9.6.4).
        const std::size_t i = x * components + c;
        unsigned v;
        if (bits == 16) {
          v = unsigned{row[2 * i]} << 8 | row[2 * i + 1];
        } else if (bits == 8) {
          v = row[i];
        } else {
          const std::size_t bit = i * static_cast<std::size_t>(bits);
          v = (row[bit >> 3] >> (8 - bits - (bit & 7))) & top;
        }
        masked = colourKey_[2 * c] <= v && v <= colourKey_[2 * c + 1];
      }
      if (masked) out[x] = 0;
    }
  }
}

#include "pdf/core/filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using Byte = std::uint8_t;

// First output buffer of an inflate: most PDF streams compress 2:1 to 5:1.
constexpr std::size_t kInflateFirstGuessFactor = 4;
// Smallest inflate buffer, so tiny streams do not grow in many small steps.
constexpr std::size_t kInflateMinBuffer = 4096;
// zlib counts in 32-bit units; longer inputs are fed in pieces of this size.
constexpr std::size_t kZlibChunk = UINT_MAX;

// Runs a decoder; running out of memory counts as a corrupt stream, never as a crash.
template <class Decode>
std::string Contained(Decode&& decode) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

// Doubles `size`, at least to `minimum`, never beyond `limit`.
std::size_t GrownSize(std::size_t size, std::size_t minimum, std::size_t limit) {
  const std::size_t doubled = size > limit / 2 ? limit : size * 2;
  return std::min(std::max(doubled, minimum), limit);
}

// zlib header (RFC 1950, 2.2): deflate method, window at most 32 KiB, check bits, and no
// preset dictionary (PDF has no way to supply one).
bool IsZlibHeader(std::string_view data) {
  if (data.size() < 2) return false;
  const unsigned cmf = static_cast<Byte>(data[0]);
  const unsigned flg = static_cast<Byte>(data[1]);
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 &&
         (flg & 0x20) == 0;
}

std::string Inflate(std::string_view data, std::size_t maxOutput) {
  if (!IsZlibHeader(data)) return {};
  data.remove_prefix(2);

  z_stream zs{};
  // Raw deflate after our own header check, so the Adler-32 trailer is not verified.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
  struct Closer {
    z_stream* s;
    ~Closer() { inflateEnd(s); }
  } closer{&zs};

  // One byte above the cap tells "exactly maxOutput" from "more than maxOutput".
  const std::size_t limit = maxOutput == SIZE_MAX ? SIZE_MAX : maxOutput + 1;
  std::string out;
  std::size_t produced = 0;
  const Byte* next = reinterpret_cast<const Byte*>(data.data());
  std::size_t remaining = data.size();
  out.resize(std::min(std::max(data.size() * kInflateFirstGuessFactor, kInflateMinBuffer), limit));

  for (;;) {
    if (zs.avail_in == 0 && remaining > 0) {
      const std::size_t piece = std::min(remaining, kZlibChunk);
      zs.next_in = const_cast<Byte*>(next);
      zs.avail_in = static_cast<uInt>(piece);
      next += piece;
      remaining -= piece;
    }
    if (produced == out.size()) {
      if (out.size() >= limit) return {};  // larger than the cap: corrupt
      out.resize(GrownSize(out.size(), kInflateMinBuffer, limit));
    }
    const std::size_t room = std::min(out.size() - produced, kZlibChunk);
    zs.next_out = reinterpret_cast<Byte*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_OK) continue;
    if (ret == Z_BUF_ERROR) {
      // No progress: either the output is full (grow and go on) or the input is used up.
      if (zs.avail_out == 0) continue;
      if (zs.avail_in == 0 && remaining == 0) break;  // truncated: keep what we have
      return {};
    }
    return {};  // Z_DATA_ERROR, Z_MEM_ERROR, ...: damaged stream
  }
  if (produced > maxOutput) return {};
  out.resize(produced);
  // The first guess may leave much unused room; give it back when it outweighs the data.
  if (out.capacity() - produced > produced + kInflateMinBuffer) out.shrink_to_fit();
  return out;
}

// ---------------------------------------------------------------------------------------
// Predictors (ISO 32000-1, 7.4.4.4; PNG: RFC 2083, 6; TIFF 6.0, section 14)

// PNG filter types (RFC 2083, 6.1).
enum class TPngFilter : Byte { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// out[i] += out[i - bpp]. Templated on bpp so the common pixel sizes unroll.
template <int Bpp>
void UndoSub(Byte* row, std::size_t n, std::size_t bppRuntime) {
  const std::size_t bpp = Bpp > 0 ? Bpp : bppRuntime;
  for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<Byte>(row[i] + row[i - bpp]);
}

void UndoUp(Byte* __restrict row, const Byte* __restrict up, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<Byte>(row[i] + up[i]);
}

template <int Bpp>
void UndoAverage(Byte* __restrict row, const Byte* __restrict up, std::size_t n,
                 std::size_t bppRuntime) {
  const std::size_t bpp = Bpp > 0 ? Bpp : bppRuntime;
  const std::size_t head = std::min(bpp, n);
  for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<Byte>(row[i] + (up[i] >> 1));
  for (std::size_t i = bpp; i < n; ++i) {
    row[i] = static_cast<Byte>(row[i] + ((row[i - bpp] + up[i]) >> 1));
  }
}

inline Byte PaethPredictor(int a, int b, int c) {
  // p = a + b - c; distances |p-a| = |b-c|, |p-b| = |a-c|, |p-c| = |a+b-2c|.
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<Byte>(a);
  return static_cast<Byte>(pb <= pc ? b : c);
}

template <int Bpp>
void UndoPaeth(Byte* __restrict row, const Byte* __restrict up, std::size_t n,
               std::size_t bppRuntime) {
  const std::size_t bpp = Bpp > 0 ? Bpp : bppRuntime;
  const std::size_t head = std::min(bpp, n);
  // No left neighbour: the predictor is always the byte above.
  for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<Byte>(row[i] + up[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    row[i] = static_cast<Byte>(row[i] + PaethPredictor(row[i - bpp], up[i], up[i - bpp]));
  }
}

template <int Bpp>
void UndoPngRows(Byte* base, std::size_t rows, std::size_t rowBytes, std::size_t bpp,
                 const Byte* zeroRow) {
  const std::size_t stored = rowBytes + 1;
  for (std::size_t r = 0; r < rows; ++r) {
    const Byte type = base[r * stored];
    Byte* row = base + r * rowBytes;
    // Rows move down by one byte per row: output row r never reaches stored row r + 1.
    std::memmove(row, base + r * stored + 1, rowBytes);
    const Byte* up = r == 0 ? zeroRow : row - rowBytes;
    switch (static_cast<TPngFilter>(type)) {
      case TPngFilter::None:
        break;
      case TPngFilter::Sub:
        UndoSub<Bpp>(row, rowBytes, bpp);
        break;
      case TPngFilter::Up:
        if (r != 0) UndoUp(row, up, rowBytes);
        break;
      case TPngFilter::Average:
        UndoAverage<Bpp>(row, up, rowBytes, bpp);
        break;
      case TPngFilter::Paeth:
        UndoPaeth<Bpp>(row, up, rowBytes, bpp);
        break;
      default:  // unknown type: the row stays as stored
        break;
    }
  }
}

void UndoPng(std::string& data, std::size_t rowBytes, std::size_t bpp) {
  const std::size_t rows = data.size() / (rowBytes + 1);
  if (rows == 0) {
    data.clear();
    return;
  }
  Byte* base = reinterpret_cast<Byte*>(data.data());
  const std::vector<Byte> zeroRow(rowBytes, 0);
  switch (bpp) {
    case 1: UndoPngRows<1>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    case 2: UndoPngRows<2>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    case 3: UndoPngRows<3>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    case 4: UndoPngRows<4>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    case 6: UndoPngRows<6>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    case 8: UndoPngRows<8>(base, rows, rowBytes, bpp, zeroRow.data()); break;
    default: UndoPngRows<0>(base, rows, rowBytes, bpp, zeroRow.data()); break;
  }
  data.resize(rows * rowBytes);
}

// TIFF predictor 2: each component is the difference to the same component of the sample
// to its left, modulo 2^BitsPerComponent.
void UndoTiffRow(Byte* row, std::size_t colors, std::size_t bits, std::size_t columns) {
  const std::size_t components = colors * columns;
  if (bits == 8) {
    for (std::size_t i = colors; i < components; ++i) {
      row[i] = static_cast<Byte>(row[i] + row[i - colors]);
    }
    return;
  }
  if (bits == 16) {
    for (std::size_t i = colors; i < components; ++i) {
      Byte* p = row + 2 * i;
      const Byte* q = row + 2 * (i - colors);
      const unsigned v = (p[0] << 8 | p[1]) + (q[0] << 8 | q[1]);
      p[0] = static_cast<Byte>(v >> 8);
      p[1] = static_cast<Byte>(v);
    }
    return;
  }
  // Any other width: components are packed most significant bit first.
  const unsigned mask = (1u << bits) - 1;
  auto get = [&](std::size_t k) {
    unsigned v = 0;
    for (std::size_t b = k * bits, e = b + bits; b < e; ++b) {
      v = v << 1 | (row[b >> 3] >> (7 - (b & 7)) & 1);
    }
    return v;
  };
  auto put = [&](std::size_t k, unsigned v) {
    for (std::size_t b = (k + 1) * bits, s = 0; s < bits; ++s) {
      --b;
      const Byte bit = static_cast<Byte>(1u << (7 - (b & 7)));
      if (v >> s & 1) {
        row[b >> 3] |= bit;
      } else {
        row[b >> 3] &= static_cast<Byte>(~bit);
      }
    }
  };
  for (std::size_t k = colors; k < components; ++k) put(k, (get(k) + get(k - colors)) & mask);
}

}  // namespace

void UndoPredictor(std::string& data, const TPDFFlateParms& parms) {
  const bool png = parms.Predictor >= 10;
  if (!png && parms.Predictor != 2) return;
  if (parms.Colors < 1 || parms.BitsPerComponent < 1 || parms.Columns < 1 ||
      parms.Colors > kMaxPredictorColors || parms.BitsPerComponent > kMaxPredictorBits) {
    return;
  }
  const std::size_t colors = static_cast<std::size_t>(parms.Colors);
  const std::size_t bits = static_cast<std::size_t>(parms.BitsPerComponent);
  const std::size_t columns = static_cast<std::size_t>(parms.Columns);
  // At most 32 * 16 * 2^31 bits: no overflow in 64 bits.
  const std::size_t rowBytes = (colors * bits * columns + 7) / 8;
  if (png) {
    // Bytes per complete pixel, rounded up (RFC 2083, 6: "bpp"), at least 1.
    UndoPng(data, rowBytes, std::max<std::size_t>(1, (colors * bits + 7) / 8));
    return;
  }
  const std::size_t rows = data.size() / rowBytes;
  Byte* base = reinterpret_cast<Byte*>(data.data());
  for (std::size_t r = 0; r < rows; ++r) UndoTiffRow(base + r * rowBytes, colors, bits, columns);
  data.resize(rows * rowBytes);
}

std::string InflateData(std::string_view data, std::size_t maxOutput) {
  return Contained([&] { return Inflate(data, maxOutput); });
}

std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms,
                           std::size_t maxOutput) {
  std::string out = InflateData(data, maxOutput);
  UndoPredictor(out, parms);
  return out;
}

std::string DeflateData(std::string_view data) {
  if (data.size() > kZlibChunk / 2) return {};  // far beyond anything the library writes
  return Contained([&]() -> std::string {
    uLong bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    zs.next_in = reinterpret_cast<Byte*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Byte*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int ret = deflate(&zs, Z_FINISH);
    const std::size_t written = zs.total_out;
    deflateEnd(&zs);
    if (ret != Z_STREAM_END) return {};
    out.resize(written);
    return out;
  });
}

// ---------------------------------------------------------------------------------------
// LZW (ISO 32000-1, 7.4.4.2)

namespace {

// Every table entry is an immutable byte string kept as a slice of either the output
// (entries built from the codes just emitted, the normal case) or a side store (entries
// built from a stale table entry after an out-of-range code). Appending an entry then is
// one copy, and no chain of prefixes can be broken by later overwrites.
class TPDFLZWDecompressor {
 public:
  TPDFLZWDecompressor(std::string_view input, bool earlyChange, std::size_t maxOutput)
      : input_(input), earlyChange_(earlyChange), maxOutput_(maxOutput) {}

  // Returns false when the output would exceed the cap.
  bool Decompress(std::string& out);

 private:
  static constexpr int kInitialCodeSize = 9;
  static constexpr int kMaxCodeSize = 12;
  static constexpr std::uint32_t kClearCode = 256;
  static constexpr std::uint32_t kEndOfData = 257;
  static constexpr std::uint32_t kTableSize = 4096;

  struct TEntry {
    std::size_t Offset = 0;
    std::uint32_t Length = 0;
    bool InSide = false;
  };

  std::uint32_t ReadCode();
  void Reset();
  // Appends entry `code` to the output; false when the cap would be exceeded.
  bool Emit(std::string& out, const TEntry& entry);
  const char* EntryData(const std::string& out, const TEntry& entry) const {
    return (entry.InSide ? side_ : out).data() + entry.Offset;
  }

  std::string_view input_;
  bool earlyChange_;
  std::size_t maxOutput_;
  std::size_t bitPos_ = 0;  // bits of input consumed
  int codeSize_ = kInitialCodeSize;
  std::uint32_t nextCode_ = 258;
  std::uint32_t changeCode_ = 0;
  std::array<TEntry, kTableSize> table_{};
  std::string side_;
  // Literal entries 0..255 point into this.
  std::array<char, 256> literals_{};
};

std::uint32_t TPDFLZWDecompressor::ReadCode() {
  // A code that does not fit completely in the input ends the data.
  if (bitPos_ + codeSize_ > input_.size() * 8) return kEndOfData;
  const std::size_t byte = bitPos_ >> 3;
  std::uint32_t window = 0;  // 24 bits starting at `byte`, zero past the end
  for (std::size_t k = 0; k < 3; ++k) {
    window <<= 8;
    if (byte + k < input_.size()) window |= static_cast<Byte>(input_[byte + k]);
  }
  const int shift = 24 - static_cast<int>(bitPos_ & 7) - codeSize_;
  bitPos_ += codeSize_;
  return window >> shift & ((1u << codeSize_) - 1);
}

void TPDFLZWDecompressor::Reset() {
  codeSize_ = kInitialCodeSize;
  changeCode_ = (1u << codeSize_) - (earlyChange_ ? 2 : 1);
}

bool TPDFLZWDecompressor::Emit(std::string& out, const TEntry& entry) {
  if (entry.Length == 0) return true;
  if (entry.Length > maxOutput_ - std::min(maxOutput_, out.size())) return false;
  if (entry.InSide) {
    out.append(side_, entry.Offset, entry.Length);
  } else {
    // Source and destination are the same string; append copes with reallocation.
    const std::size_t offset = entry.Offset;
    out.append(out, offset, entry.Length);
  }
  return true;
}

bool TPDFLZWDecompressor::Decompress(std::string& out) {
  for (int i = 0; i < 256; ++i) literals_[i] = static_cast<char>(i);
  // Literals live at the start of the side store so entries 0..255 are slices too.
  side_.assign(literals_.data(), literals_.size());
  for (std::uint32_t i = 0; i < 256; ++i) table_[i] = {i, 1, true};
  Reset();
  nextCode_ = 258;

  std::uint32_t code = ReadCode();
  if (code == kClearCode) code = ReadCode();
  if (code == kEndOfData) return true;
  // What the previous code emitted, and where: a new entry extends it by one byte.
  std::size_t lastStart = out.size();
  if (!Emit(out, table_[code])) return false;
  std::uint32_t previous = code;
  bool previousIsLastOutput = true;

  for (;;) {
    code = ReadCode();
    if (code == kEndOfData) break;
    if (code == kClearCode) {
      Reset();
      // The entry made by the next code lands on 257, which is never read as a string.
      nextCode_ = 257;
      continue;
    }
    const TEntry prev = table_[previous];
    const std::size_t start = out.size();
    TEntry added;
    if (code < nextCode_) {
      const TEntry entry = table_[code];
      if (!Emit(out, entry)) return false;
      if (entry.Length != 0) {
        if (prev.Length == 0) {
          added = {start, 1, false};
        } else if (previousIsLastOutput) {
          // The previous string sits right before this code's output.
          added = {lastStart, prev.Length + 1, false};
        } else {
          const std::size_t at = side_.size();
          side_.append(EntryData(out, prev), prev.Length);
          side_.push_back(out[start]);
          added = {at, prev.Length + 1, true};
        }
        table_[nextCode_] = added;
      }
      previousIsLastOutput = true;
    } else {
      // Code not yet defined (the KwKwK case, or garbage): previous string plus its first
      // byte. An empty previous entry gives nothing.
      if (prev.Length != 0) {
        if (prev.Length >= maxOutput_ - std::min(maxOutput_, out.size())) return false;
        out.append(EntryData(out, prev), prev.Length);
        out.push_back(out[start]);
        added = {start, prev.Length + 1, false};
      }
      table_[nextCode_] = added;
      // Only the code being defined now holds what was just emitted.
      previousIsLastOutput = code == nextCode_;
    }
    if (nextCode_ == changeCode_ && codeSize_ < kMaxCodeSize) {
      ++codeSize_;
      changeCode_ = (1u << codeSize_) - (earlyChange_ ? 2 : 1);
    }
    if (nextCode_ < kTableSize - 1) ++nextCode_;
    previous = code;
    lastStart = start;
    // Entries built off the output cost memory too; hold them to the same cap.
    if (side_.size() - literals_.size() > maxOutput_) return false;
  }
  return true;
}

}  // namespace

std::string LZWDecodeData(std::string_view data, bool earlyChange, const TPDFLZWParms& parms,
                          std::size_t maxOutput) {
  return Contained([&]() -> std::string {
    std::string out;
    out.reserve(std::min(data.size() * 3, maxOutput));
    TPDFLZWDecompressor decoder(data, earlyChange, maxOutput);
    if (!decoder.Decompress(out)) return {};
    UndoPredictor(out, parms);
    return out;
  });
}

// ---------------------------------------------------------------------------------------
// ASCII85, ASCIIHex, RunLength

std::string ASCII85DecodeData(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 5 * 4 + 4);
  std::uint64_t value = 0;
  int count = 0;
  auto addDigit = [&](unsigned digit) {
    value = value * 85 + digit;
    if (++count == 5) {
      const std::uint32_t v = value > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
      out.push_back(static_cast<char>(v >> 24));
      out.push_back(static_cast<char>(v >> 16));
      out.push_back(static_cast<char>(v >> 8));
      out.push_back(static_cast<char>(v));
      value = 0;
      count = 0;
    }
  };
  for (char ch : text) {
    if (ch == '~') break;
    if (ch == 'z') {
      for (int k = 0; k < 5; ++k) addDigit(0);
    } else if (ch >= '!' && ch <= 'u') {
      addDigit(static_cast<unsigned>(ch - '!'));
    }
  }
  if (count >= 2) {
    const int n = count;
    for (int k = n; k < 5; ++k) value = value * 85 + 84;  // pad with 'u'
    const std::uint32_t v = value >= 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
    for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<char>(v >> (24 - 8 * k)));
  }
  return out;
}

std::string ASCIIHexDecodeData(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  int pending = -1;  // first digit of a pair, -1 when none; 16 marks a non-hex letter
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z')) return 16;
    return -1;
  };
  for (char ch : text) {
    if (ch == '>') break;
    const int d = digit(ch);
    if (d < 0) continue;
    if (pending < 0) {
      pending = d;
    } else {
      out.push_back(static_cast<char>(pending == 16 || d == 16 ? 0 : pending << 4 | d));
      pending = -1;
    }
  }
  if (pending >= 0) out.push_back(static_cast<char>(pending == 16 ? 0 : pending << 4));
  return out;
}

std::string RunLengthDecodeData(std::string_view data, std::size_t maxOutput) {
  return Contained([&]() -> std::string {
    std::string out;
    out.reserve(std::min(data.size() * 2, maxOutput));
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (i < n) {
      const unsigned length = static_cast<Byte>(data[i++]);
      if (length == 128) break;
      if (length < 128) {
        const std::size_t count = std::min<std::size_t>(length + 1, n - i);
        if (count > maxOutput - std::min(maxOutput, out.size())) return {};
        out.append(data.data() + i, count);
        i += count;
      } else {
        if (i >= n) break;
        const std::size_t count = 257 - length;
        if (count > maxOutput - std::min(maxOutput, out.size())) return {};
        out.append(count, data[i++]);
      }
    }
    return out;
  });
}

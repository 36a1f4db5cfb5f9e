#include "pdf/core/filters.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using Byte = std::uint8_t;

// First output buffer of an inflate: most PDF streams compress 2:1 to 5:1.
constexpr std::size_t kInflateFirstGuessFactor = 4;
// Smallest inflate buffer, so tiny streams do not grow in many small steps.
constexpr std::size_t kInflateMinBuffer = 4096;
// Deflate's largest expansion: a 258-byte match per 2-bit code averages 1032 bytes out per
// byte in. Bounds what a known output size may reserve for a short input.
constexpr std::size_t kMaxDeflateRatio = 1032;
// Staging buffer of an inflate: fits the second-level cache of common processors.
constexpr std::size_t kInflateStaging = 256 * 1024;
// zlib counts in 32-bit units; longer inputs are fed in pieces of this size.
constexpr std::size_t kZlibChunk = UINT_MAX;

thread_local std::uint64_t containedAllocationFailures = 0;

// Runs a decoder; running out of memory counts as a corrupt stream, never as a crash.
template <class Decode>
std::string Contained(Decode&& decode) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    ++containedAllocationFailures;
    return {};
  } catch (const std::length_error&) {
    ++containedAllocationFailures;
    return {};
  }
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

// One call of an inflater: the bytes it wrote, and whether the stream goes on, ended, is
// damaged, or made no progress with room to spare (its input is used up: truncated data).
struct TInflateCall {
  std::size_t Got = 0;
  enum class TStatus { More, End, Damaged, Stalled } Status = TStatus::More;
};

// How an inflate ended: sound (at the stream's end, or with stopAt bytes out), cut short
// (what was inflated is kept), damaged or beyond the cap (nothing is kept).
enum class TInflateEnd { Sound, Truncated, Damaged, TooLarge };

// Collects what `call(out, room)` inflates until the stream ends or `stopAt` bytes are out:
// output past stopAt is never made, so damage beyond it goes unseen. More than maxOutput
// counts as damage.
template <class Call>
std::string CollectInflated(std::size_t inputSize, std::size_t maxOutput, std::size_t stopAt,
                            TInflateEnd& end, Call&& call) {
  // The inflater writes into a small staging buffer that stays in cache; the result grows
  // by appending, geometrically and without zero-filling room that is never used.
  thread_local std::unique_ptr<Byte[]> staging;
  if (!staging) staging = std::make_unique_for_overwrite<Byte[]>(kInflateStaging);
  std::string out;
  // A caller that knows what it needs gets it in one buffer, as far as the data can make it.
  const std::size_t guess =
      stopAt != kWholeStream
          ? std::min(stopAt, std::max(inputSize, kInflateMinBuffer) * kMaxDeflateRatio)
          : std::max(inputSize * kInflateFirstGuessFactor, kInflateMinBuffer);
  out.reserve(std::min(guess, maxOutput));
  end = TInflateEnd::Sound;
  for (;;) {
    const std::size_t room = std::min(kInflateStaging, stopAt - out.size());
    const TInflateCall result = call(staging.get(), room);
    if (result.Status == TInflateCall::TStatus::Damaged) {
      end = TInflateEnd::Damaged;
      return {};
    }
    if (result.Got > maxOutput - out.size()) {
      end = TInflateEnd::TooLarge;  // counts as corrupt
      return {};
    }
    out.append(reinterpret_cast<const char*>(staging.get()), result.Got);
    if (result.Status == TInflateCall::TStatus::End || out.size() >= stopAt) break;
    if (result.Status == TInflateCall::TStatus::Stalled) {
      end = TInflateEnd::Truncated;
      break;
    }
  }
  // The first guess may leave much unused room; give it back when it outweighs the data.
  if (out.capacity() - out.size() > out.size() + kInflateMinBuffer) out.shrink_to_fit();
  return out;
}

// Feeds `data` to an inflater in pieces its 32-bit counters can hold.
class TInputPieces {
 public:
  explicit TInputPieces(std::string_view data)
      : next_(reinterpret_cast<const Byte*>(data.data())), remaining_(data.size()) {}
  // The next piece when the inflater has used up the last one (`avail` is 0).
  template <class Count>
  void Refill(Byte*& nextIn, Count& avail) {
    if (avail != 0 || remaining_ == 0) return;
    const std::size_t piece = std::min<std::size_t>(remaining_, std::numeric_limits<Count>::max());
    nextIn = const_cast<Byte*>(next_);
    avail = static_cast<Count>(piece);
    next_ += piece;
    remaining_ -= piece;
  }
  bool Empty() const { return remaining_ == 0; }

 private:
  const Byte* next_;
  std::size_t remaining_;
};

// zlib's inflate of raw deflate data.
std::string InflateWithZlib(std::string_view data, std::size_t maxOutput, std::size_t stopAt,
                            TInflateEnd& end) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
  struct Closer {
    z_stream* s;
    ~Closer() { inflateEnd(s); }
  } closer{&zs};
  TInputPieces input(data);
  return CollectInflated(data.size(), maxOutput, stopAt, end, [&](Byte* out, std::size_t room) {
    input.Refill(zs.next_in, zs.avail_in);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&zs, Z_NO_FLUSH);
    TInflateCall call{room - zs.avail_out};
    if (ret == Z_STREAM_END) {
      call.Status = TInflateCall::TStatus::End;
    } else if (ret == Z_BUF_ERROR && zs.avail_in == 0 && input.Empty()) {
      call.Status = TInflateCall::TStatus::Stalled;  // no progress: the input is used up
    } else if (ret != Z_OK) {
      call.Status = TInflateCall::TStatus::Damaged;  // Z_DATA_ERROR, Z_MEM_ERROR, ...
    }
    return call;
  });
}

// ISA-L's inflate of raw deflate data: zlib's output at twice its speed
// (bench/inflate_bench). Its state (80 KB) is kept per thread.
std::string InflateWithIsal(std::string_view data, std::size_t maxOutput, std::size_t stopAt,
                            TInflateEnd& end) {
  thread_local std::unique_ptr<inflate_state> state;
  if (!state) state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  TInputPieces input(data);
  return CollectInflated(data.size(), maxOutput, stopAt, end, [&](Byte* out, std::size_t room) {
    input.Refill(state->next_in, state->avail_in);
    const std::uint32_t inBefore = state->avail_in;
    state->next_out = out;
    state->avail_out = static_cast<std::uint32_t>(room);
    const int ret = isal_inflate(state.get());
    TInflateCall call{room - state->avail_out};
    if (ret < 0) {
      call.Status = TInflateCall::TStatus::Damaged;  // an invalid block, code or distance
    } else if (state->block_state == ISAL_BLOCK_FINISH) {
      call.Status = TInflateCall::TStatus::End;
    } else if (call.Got == 0 && state->avail_in == inBefore) {
      call.Status = TInflateCall::TStatus::Stalled;  // zlib then decides what is left
    }
    return call;
  });
}

// A zlib stream (header checked here, Adler-32 not read) to its bytes, up to stopAt.
std::string Inflate(std::string_view data, std::size_t maxOutput, std::size_t stopAt) {
  if (!IsZlibHeader(data)) return {};
  data.remove_prefix(2);
  TInflateEnd end = TInflateEnd::Sound;
  std::string out = InflateWithIsal(data, maxOutput, stopAt, end);
  // ISA-L reads ahead of what it writes: it may stop a symbol short at the end of cut-short
  // data, and see damage beyond stopAt that zlib never reaches. zlib, which reads no more
  // than each byte it writes needs, judges every stream ISA-L did not finish soundly.
  if (end == TInflateEnd::Truncated || end == TInflateEnd::Damaged)
    out = InflateWithZlib(data, maxOutput, stopAt, end);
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
  // 16 bytes per step: -O2 does not vectorise loops that need a remainder.
  using TBlock = Byte __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + sizeof(TBlock) <= n; i += sizeof(TBlock)) {
    TBlock a;
    TBlock b;
    std::memcpy(&a, row + i, sizeof a);
    std::memcpy(&b, up + i, sizeof b);
    a += b;
    std::memcpy(row + i, &a, sizeof a);
  }
  for (; i < n; ++i) row[i] = static_cast<Byte>(row[i] + up[i]);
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
  // p = a + b - c; distances |p-a| = |b-c|, |p-b| = |a-c|, |p-c| = |a+b-2c|. Written as
  // selects rather than branches: on photographs the choice is close to random.
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int bOrC = pb <= pc ? b : c;
  return static_cast<Byte>(pa <= std::min(pb, pc) ? a : bOrC);
}

template <int Bpp>
void UndoPaeth(Byte* __restrict row, const Byte* __restrict up, std::size_t n,
               std::size_t bppRuntime) {
  const std::size_t bpp = Bpp > 0 ? Bpp : bppRuntime;
  const std::size_t head = std::min(bpp, n);
  // No left neighbour: the predictor is always the byte above.
  for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<Byte>(row[i] + up[i]);
  std::size_t i = bpp;
  if constexpr (Bpp > 0) {
    // Whole pixels with left and up-left held in registers: the Bpp channels are
    // independent chains the processor can overlap.
    if (n >= 2 * Bpp) {
      int left[Bpp];
      int upLeft[Bpp];
      for (int k = 0; k < Bpp; ++k) {
        left[k] = row[k];
        upLeft[k] = up[k];
      }
      for (; i + Bpp <= n; i += Bpp) {
#pragma GCC unroll 8
        for (int k = 0; k < Bpp; ++k) {
          const int above = up[i + k];
          const int x = (row[i + k] + PaethPredictor(left[k], above, upLeft[k])) & 0xFF;
          row[i + k] = static_cast<Byte>(x);
          left[k] = x;
          upLeft[k] = above;
        }
      }
    }
  }
  for (; i < n; ++i) {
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
    // Byte components: the same sum as the PNG Sub filter with pixel width = colors.
    switch (colors) {
      case 1: UndoSub<1>(row, components, colors); break;
      case 3: UndoSub<3>(row, components, colors); break;
      case 4: UndoSub<4>(row, components, colors); break;
      default: UndoSub<0>(row, components, colors); break;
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

namespace {

// Bytes of one predicted row after the predictor is undone; 0 when the parameters leave the
// data as it is (no predictor, an undefined one, or values out of range).
std::size_t PredictedRowBytes(const TPDFFlateParms& parms) {
  if (parms.Predictor < 10 && parms.Predictor != 2) return 0;
  if (parms.Colors < 1 || parms.BitsPerComponent < 1 || parms.Columns < 1 ||
      parms.Colors > kMaxPredictorColors || parms.BitsPerComponent > kMaxPredictorBits) {
    return 0;
  }
  // At most 32 * 16 * 2^31 bits: no overflow in 64 bits.
  return (static_cast<std::size_t>(parms.Colors) * static_cast<std::size_t>(parms.BitsPerComponent) *
              static_cast<std::size_t>(parms.Columns) + 7) / 8;
}

}  // namespace

void UndoPredictor(std::string& data, const TPDFFlateParms& parms) {
  const std::size_t rowBytes = PredictedRowBytes(parms);
  if (rowBytes == 0) return;
  const bool png = parms.Predictor >= 10;
  const std::size_t colors = static_cast<std::size_t>(parms.Colors);
  const std::size_t bits = static_cast<std::size_t>(parms.BitsPerComponent);
  const std::size_t columns = static_cast<std::size_t>(parms.Columns);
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

std::uint64_t ContainedAllocationFailures() { return containedAllocationFailures; }

void CountContainedAllocationFailure() { ++containedAllocationFailures; }

std::string InflateData(std::string_view data, std::size_t maxOutput) {
  return Contained([&] { return Inflate(data, maxOutput, kWholeStream); });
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
  TPDFLZWDecompressor(std::string_view input, bool earlyChange, std::size_t maxOutput,
                      std::size_t stopAt)
      : input_(input), totalBits_(input.size() * 8), earlyChange_(earlyChange),
        maxOutput_(std::min(maxOutput, kMaxLzwOutput)), stopAt_(stopAt) {}

  // The decoded bytes into `out`, ending after the code that reaches stopAt bytes; false
  // when they would exceed the cap.
  bool Decompress(std::string& out);

 private:
  static constexpr int kInitialCodeSize = 9;
  static constexpr int kMaxCodeSize = 12;
  static constexpr std::uint32_t kClearCode = 256;
  static constexpr std::uint32_t kEndOfData = 257;
  static constexpr std::uint32_t kTableSize = 4096;
  // Short entries are copied as one 16-byte block; the output keeps this much spare room.
  static constexpr std::size_t kCopySlack = 16;
  // First output size, as a multiple of the input: image data rarely packs better.
  static constexpr std::size_t kFirstGuessFactor = 3;

  // Offsets and lengths fit 31 bits: the table stays at 32 KiB, inside the first-level
  // cache, which is where the decoder spends its time.
  static constexpr std::size_t kMaxLzwOutput = (std::size_t{1} << 31) - 4096;
  static constexpr std::uint32_t kSideBit = 1u << 31;
  struct TEntry {
    std::uint32_t Where = 0;  // offset, with kSideBit set when in the side store
    std::uint32_t Length = 0;
    bool InSide() const { return (Where & kSideBit) != 0; }
    std::size_t Offset() const { return Where & ~kSideBit; }
  };
  static TEntry OutputSlice(std::size_t offset, std::size_t length) {
    return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)};
  }
  static TEntry SideSlice(std::size_t offset, std::size_t length) {
    return {static_cast<std::uint32_t>(offset) | kSideBit, static_cast<std::uint32_t>(length)};
  }

  std::uint32_t ReadCode();
  void Reset();
  // Makes room for n more bytes (plus the slack); false beyond the cap.
  bool Room(std::size_t n);
  // Appends the entry's bytes; false beyond the cap.
  bool Emit(const TEntry& entry);

  std::string_view input_;
  std::size_t totalBits_;
  bool earlyChange_;
  std::size_t maxOutput_;
  std::size_t stopAt_;
  std::size_t bitPos_ = 0;  // bits of input consumed
  int codeSize_ = kInitialCodeSize;
  std::uint32_t nextCode_ = 258;
  std::uint32_t changeCode_ = 0;
  std::array<TEntry, kTableSize> table_{};
  std::string side_;  // literals 0..255 first, then entries built off the output
  std::string out_;   // out_.size() is the room; size_ bytes are decoded
  std::size_t size_ = 0;
};

inline std::uint32_t TPDFLZWDecompressor::ReadCode() {
  // A code that does not fit completely in the input ends the data.
  if (bitPos_ + codeSize_ > totalBits_) return kEndOfData;
  const std::size_t byte = bitPos_ >> 3;
  const auto* in = reinterpret_cast<const Byte*>(input_.data());
  std::uint32_t window;  // 24 bits from `byte`, MSB first, zero past the end
  if (byte + 3 <= input_.size()) {
    window = static_cast<std::uint32_t>(in[byte]) << 16 | in[byte + 1] << 8 | in[byte + 2];
  } else {
    window = static_cast<std::uint32_t>(in[byte]) << 16;
    if (byte + 1 < input_.size()) window |= in[byte + 1] << 8;
  }
  const int shift = 24 - static_cast<int>(bitPos_ & 7) - codeSize_;
  bitPos_ += codeSize_;
  return window >> shift & ((1u << codeSize_) - 1);
}

void TPDFLZWDecompressor::Reset() {
  codeSize_ = kInitialCodeSize;
  changeCode_ = (1u << codeSize_) - (earlyChange_ ? 2 : 1);
}

inline bool TPDFLZWDecompressor::Room(std::size_t n) {
  if (n > maxOutput_ - size_) return false;
  const std::size_t need = size_ + n + kCopySlack;
  if (need > out_.size()) out_.resize(std::max(need, out_.size() * 2));
  return true;
}

inline bool TPDFLZWDecompressor::Emit(const TEntry& entry) {
  const std::size_t n = entry.Length;
  if (n == 0) return true;
  if (!Room(n)) return false;
  char* dst = out_.data() + size_;
  if (entry.InSide()) {
    std::memcpy(dst, side_.data() + entry.Offset(), n);
  } else if (n <= kCopySlack) {
    // The source ends at or before size_, so 16 bytes from it stay inside the room; the
    // block goes through a temporary because source and destination may overlap.
    char block[kCopySlack];
    std::memcpy(block, out_.data() + entry.Offset(), kCopySlack);
    std::memcpy(dst, block, kCopySlack);
  } else {
    std::memcpy(dst, out_.data() + entry.Offset(), n);
  }
  size_ += n;
  return true;
}

bool TPDFLZWDecompressor::Decompress(std::string& out) {
  side_.resize(256);
  for (std::uint32_t i = 0; i < 256; ++i) {
    side_[i] = static_cast<char>(i);
    table_[i] = SideSlice(i, 1);
  }
  out_.resize(std::min({input_.size() * kFirstGuessFactor, maxOutput_, stopAt_}) + kCopySlack);
  Reset();
  nextCode_ = 258;

  std::uint32_t code = ReadCode();
  if (code == kClearCode) code = ReadCode();
  if (code != kEndOfData) {
    if (!Emit(table_[code])) return false;
  }
  // Where the previous code's output starts; a new entry extends it by one byte.
  std::size_t lastStart = 0;
  std::uint32_t previous = code;
  bool previousIsLastOutput = true;

  while (code != kEndOfData && size_ < stopAt_) {
    code = ReadCode();
    if (code == kEndOfData) break;
    if (code == kClearCode) {
      Reset();
      // The entry made by the next code lands on 257, which is never read as a string.
      nextCode_ = 257;
      continue;
    }
    const TEntry prev = table_[previous];
    const std::size_t start = size_;
    TEntry added;
    if (code < nextCode_) {
      const TEntry entry = table_[code];
      if (!Emit(entry)) return false;
      if (entry.Length != 0) {
        if (prev.Length == 0) {
          added = OutputSlice(start, 1);
        } else if (previousIsLastOutput) {
          // The previous string sits right before this code's output.
          added = OutputSlice(lastStart, prev.Length + 1);
        } else {
          const std::size_t at = side_.size();
          // Entries built off the output cost memory too; hold them to the same cap.
          if (prev.Length >= maxOutput_ - (side_.size() - 256)) return false;
          side_.append((prev.InSide() ? side_.data() : out_.data()) + prev.Offset(),
                       prev.Length);
          side_.push_back(out_[start]);
          added = SideSlice(at, prev.Length + 1);
        }
        table_[nextCode_] = added;
      }
      previousIsLastOutput = true;
    } else {
      // Code not yet defined (the KwKwK case, or garbage): previous string plus its first
      // byte. An empty previous entry gives nothing.
      if (prev.Length != 0) {
        if (!Emit(prev) || !Room(1)) return false;
        out_[size_++] = out_[start];
        added = OutputSlice(start, prev.Length + 1);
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
  }
  out_.resize(size_);
  // The first guess may leave much unused room; give it back when it outweighs the data.
  if (out_.capacity() - size_ > size_ + 4096) out_.shrink_to_fit();
  out = std::move(out_);
  return true;
}

}  // namespace

namespace {

std::string DecodeLZW(std::string_view data, bool earlyChange, const TPDFLZWParms& parms,
                      std::size_t maxOutput, std::size_t stopAt) {
  return Contained([&]() -> std::string {
    std::string out;
    TPDFLZWDecompressor decoder(data, earlyChange, maxOutput, stopAt);
    if (!decoder.Decompress(out)) return {};
    UndoPredictor(out, parms);
    return out;
  });
}

}  // namespace

std::string LZWDecodeData(std::string_view data, bool earlyChange, const TPDFLZWParms& parms,
                          std::size_t maxOutput) {
  return DecodeLZW(data, earlyChange, parms, maxOutput, kWholeStream);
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

namespace {

std::string DecodeRunLength(std::string_view data, std::size_t maxOutput, std::size_t stopAt) {
  return Contained([&]() -> std::string {
    std::string out;
    out.reserve(std::min({data.size() * 2, maxOutput, stopAt}));
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (i < n && out.size() < stopAt) {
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

}  // namespace

std::string RunLengthDecodeData(std::string_view data, std::size_t maxOutput) {
  return DecodeRunLength(data, maxOutput, kWholeStream);
}

// ---------------------------------------------------------------------------------------
// Chains

std::string RunFilterChain(std::string_view data, std::span<const TFilterStep> steps,
                           std::size_t needed) {
  if (steps.empty()) return std::string(data);
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TFilterStep& step = steps[i];
    std::size_t stopAt = kWholeStream;
    if (i + 1 == steps.size() && needed != kWholeStream) {
      // Whole rows of the predictor's input: its output ends with the row that holds the
      // last needed byte.
      stopAt = needed;
      if (const std::size_t rowBytes = PredictedRowBytes(step.Predictor); rowBytes != 0) {
        const std::size_t rows = needed / rowBytes + (needed % rowBytes != 0 ? 1 : 0);
        const std::size_t stored = step.Predictor.Predictor >= 10 ? rowBytes + 1 : rowBytes;
        stopAt = rows > kWholeStream / stored ? kWholeStream : rows * stored;
      }
    }
    const std::string_view in = i == 0 ? data : std::string_view(out);
    std::string next;
    switch (step.Kind) {
      case TFilterStep::TKind::Flate:
        next = Contained([&] { return Inflate(in, kMaxDecodedStreamSize, stopAt); });
        UndoPredictor(next, step.Predictor);
        break;
      case TFilterStep::TKind::LZW:
        next = DecodeLZW(in, step.EarlyChange, step.Predictor, kMaxDecodedStreamSize, stopAt);
        break;
      case TFilterStep::TKind::ASCII85:
        next = ASCII85DecodeData(in);
        break;
      case TFilterStep::TKind::ASCIIHex:
        next = ASCIIHexDecodeData(in);
        break;
      case TFilterStep::TKind::RunLength:
        next = DecodeRunLength(in, kMaxDecodedStreamSize, stopAt);
        break;
    }
    out = std::move(next);
  }
  return out;
}

#include "pdf/codecs/ccitt/ccitt_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "pdf/codecs/ccitt/ccitt_bit_reader.h"
#include "pdf/codecs/ccitt/ccitt_tables.h"

using namespace ccitt;

namespace {

// The shortest run an extended make-up code (Table 3b/T.4) describes: narrower images
// never start a row with the byte 00000001, so at a row start it can only end an EOL.
constexpr std::int32_t kExtendedMakeUpMin = 1792;
// The changing-element lines hold a few entries beyond the row's own: three sentinels at
// Width so that b1 and b2 always exist, and one slot of headroom for the next append.
constexpr std::size_t kLineSlack = 4;
// Zero bits at a row start that can only belong to fill or an EOL: no white code (Table
// 2/T.4, 3/T.4) begins with more than seven.
constexpr std::uint64_t kZerosBeforeEOLOnly = 8;
// An EOL proper: eleven 0 bits, then the 1.
constexpr std::uint64_t kEOLZeros = 11;
// The uncompressed-mode entry code: extension 111 after the 2-D extension prefix.
constexpr std::uint32_t kUncompressedEntry = 0b0000001111;
constexpr int kUncompressedEntryLength = 10;

constexpr std::array<std::uint8_t, 256> BuildBitReversal() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (i & (1u << bit)) r |= 0x80u >> bit;
    table[i] = static_cast<std::uint8_t>(r);
  }
  return table;
}
constexpr auto kBitReversal = BuildBitReversal();

// Sets pixels [from, to) of a row to 1 (black); whole bytes at a time in the middle.
inline void PaintBlack(std::uint8_t* row, std::int32_t from, std::int32_t to) {
  const std::size_t first = static_cast<std::size_t>(from) >> 3;
  const std::size_t last = static_cast<std::size_t>(to - 1) >> 3;
  const auto head = static_cast<std::uint8_t>(0xFFu >> (from & 7));
  const auto tail = static_cast<std::uint8_t>(0xFFu << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

template <class Table>
inline TLookupEntry LookupRun(const Table& table, std::uint32_t bits) {
  TLookupEntry entry = table.Entries[bits >> (32 - Table::kRootBits)];
  if (entry.Kind == TCodeKind::Subtable)
    entry = table.Entries[entry.Value + ((bits >> (32 - Table::kMaxLength)) &
                                         ((1u << Table::kSubBits) - 1))];
  return entry;
}

// One complete run of horizontal mode (4.2.1.3.2 c/T.4): make-up codes, then a
// terminating code. EOL is an error here, unlike in a one-dimensional row.
template <bool Black>
std::int64_t ReadRun(TBitReader& reader) {
  std::int64_t run = 0;
  for (;;) {
    const TLookupEntry code =
        Black ? LookupRun(kBlackTable, reader.Peek()) : LookupRun(kWhiteTable, reader.Peek());
    switch (code.Kind) {
      case TCodeKind::Terminating:
        reader.Skip(code.Length);
        return run + code.Value;
      case TCodeKind::MakeUp:
        reader.Skip(code.Length);
        run += code.Value;
        break;
      case TCodeKind::EndOfLine:
        throw ECCITTError(Black ? TCCITTMessages::kEOLInBlackRun : TCCITTMessages::kEOLInWhiteRun);
      default:
        throw ECCITTError(TCCITTMessages::kInvalidCode);
    }
  }
}

}  // namespace

// The row being decoded: its pixels and its changing elements. Entries stay strictly
// increasing and below Width (a run of length 0 cancels the change before it), so a row
// never records more than Width of them, however hostile the codes.
struct TVPLCCITTDecoder::TCodingLine {
  TCCITTIntegerArray& Line;
  std::int32_t* Data;
  std::size_t Capacity;
  std::uint8_t* Row;
  std::int32_t Width;
  std::int32_t Count = 0;
  std::int32_t A = 0;  // a: the first pixel not yet painted
  bool Black = false;  // colour of the run that starts at A

  TCodingLine(TCCITTIntegerArray& line, std::uint8_t* row, std::int32_t width)
      : Line(line), Data(line.data()), Capacity(line.size()), Row(row), Width(width) {}

  // The current run goes on up to `to` (cut at Width; never backwards).
  void Extend(std::int64_t to) {
    if (to > Width) to = Width;
    if (to <= A) return;
    if (Black) PaintBlack(Row, A, static_cast<std::int32_t>(to));
    A = static_cast<std::int32_t>(to);
  }

  // The colour changes at A.
  void Flip() {
    if (A < Width) {
      if (Count > 0 && Data[Count - 1] == A) {
        --Count;
      } else {
        if (static_cast<std::size_t>(Count) + kLineSlack > Capacity) Grow();
        Data[Count++] = A;
      }
    }
    Black = !Black;
  }

  void Grow() {
    const std::size_t limit = static_cast<std::size_t>(Width) + kLineSlack;
    Line.resize(std::min(Capacity * 2, limit), Width);
    Data = Line.data();
    Capacity = Line.size();
  }

  // Three sentinels at Width: b1 and b2 of the next row always exist.
  std::int32_t Finish() {
    Data[Count] = Data[Count + 1] = Data[Count + 2] = Width;
    return Count;
  }
};

TVPLCCITTDecoder::TVPLCCITTDecoder(std::int32_t width, std::int32_t height, std::int32_t fillOrder,
                                   bool byteAlign)
    : FWidth(width), FHeight(height), FFillOrder(fillOrder), FByteAlign(byteAlign) {
  if (width < 0 || height < 0) throw std::invalid_argument("CCITT image size is negative");
}

bool TVPLCCITTDecoder::Prepare(std::span<std::uint8_t> output,
                               std::span<const std::uint8_t> input) {
  if (output.size() < OutputSize())
    throw std::invalid_argument("CCITT output buffer is smaller than Height rows");
  FOutput = output.data();
  FStride = RowStride(FWidth);
  FInput = input;
  FBitsConsumed = 0;
  FEOLSeen = FEOLMode = FOvershot = false;
  if (FWidth == 0 || FHeight == 0) return false;
  // Every recorded change costs at least one input bit, so the data bounds the lines too.
  const std::uint64_t entries =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(FWidth),
                              static_cast<std::uint64_t>(input.size()) * 8 + 8) +
      kLineSlack;
  FRefLine.assign(entries, FWidth);
  FCodingLine.assign(entries, FWidth);
  FRefCount = 0;
  FCodingCount = 0;
  return true;
}

TBitReader TVPLCCITTDecoder::OpenReader() {
  if (FFillOrder == 1) return TBitReader(FInput);
  if (FFillOrder != 2) throw ECCITTError(TCCITTMessages::kBadFillOrder);
  FReversed.resize(FInput.size());
  std::transform(FInput.begin(), FInput.end(), FReversed.begin(),
                 [](std::uint8_t b) { return kBitReversal[b]; });
  return TBitReader(FReversed);
}

void TVPLCCITTDecoder::SwapLines() {
  std::swap(FRefLine, FCodingLine);
  FRefCount = FCodingCount;
}

void TVPLCCITTDecoder::Decode(std::int64_t k, std::span<std::uint8_t> output,
                              std::span<const std::uint8_t> input) {
  if (k < 0)
    DecodeGroup4(output, input);
  else if (k == 0)
    DecodeGroup3OneD(output, input);
  else
    DecodeGroup3TwoD(output, input);
}

void TVPLCCITTDecoder::DecodeGroup3OneD(std::span<std::uint8_t> output,
                                        std::span<const std::uint8_t> input) {
  if (Prepare(output, input)) RunContained(&TVPLCCITTDecoder::RunGroup3OneD);
}

void TVPLCCITTDecoder::DecodeGroup3TwoD(std::span<std::uint8_t> output,
                                        std::span<const std::uint8_t> input) {
  if (!Prepare(output, input)) return;
  TBitReader reader = OpenReader();
  RunGroup3TwoD(reader);
  FBitsConsumed = std::min(reader.Position(), reader.EndPosition());
}

void TVPLCCITTDecoder::DecodeGroup4(std::span<std::uint8_t> output,
                                    std::span<const std::uint8_t> input) {
  if (Prepare(output, input)) RunContained(&TVPLCCITTDecoder::RunGroup4);
}

void TVPLCCITTDecoder::RunContained(void (TVPLCCITTDecoder::*run)(TBitReader&)) {
  TBitReader reader(FInput);
  try {
    reader = OpenReader();
    (this->*run)(reader);
  } catch (const ECCITTError&) {
    // Damaged data ends the image: the rows decoded so far stay, the rest stays white.
  }
  FBitsConsumed = std::min(reader.Position(), reader.EndPosition());
}

void TVPLCCITTDecoder::RunGroup3OneD(TBitReader& reader) {
  for (std::int32_t row = 0; row < FHeight; ++row) {
    if (!SkipOptionalEOL(reader)) return;
    FOvershot = DecodeRunRow(reader, row) == TRowEnd::Overshot;
  }
}

void TVPLCCITTDecoder::RunGroup3TwoD(TBitReader& reader) {
  for (std::int32_t row = 0; row < FHeight; ++row) {
    const int tag = ReadRowTag(reader, row == 0);
    if (tag < 0) return;  // RTC: the remaining rows are white
    if (tag == 1) {
      FOvershot = DecodeRunRow(reader, row) == TRowEnd::Overshot;
    } else {
      SwapLines();
      DecodeTwoDRow(reader, row, false);
      FOvershot = false;
    }
  }
}

void TVPLCCITTDecoder::RunGroup4(TBitReader& reader) {
  // The row above the first is an imaginary white row (T.6).
  FCodingCount = TCodingLine(FCodingLine, nullptr, FWidth).Finish();
  for (std::int32_t row = 0; row < FHeight; ++row) {
    SwapLines();
    if (DecodeTwoDRow(reader, row, true) == TRowEnd::EndOfLine) {
      SkipEOFB(reader);
      return;
    }
    if (FByteAlign) reader.AlignToByte();
    if (reader.AtEnd()) return;  // what follows reads as 0 bits, i.e. as EOFB
  }
  SkipEOFB(reader);
}

// EOFB, the end of a T.6 block, is two EOLs; each that is there is taken.
void TVPLCCITTDecoder::SkipEOFB(TBitReader& reader) const {
  for (int i = 0; i < 2 && reader.Peek(kEOLLength) == kEOLCode; ++i) reader.Skip(kEOLLength);
}

bool TVPLCCITTDecoder::SkipOptionalEOL(TBitReader& reader) {
  const std::uint64_t pos = reader.Position();
  const std::uint64_t zeros = reader.ZeroRun(pos);
  const std::uint64_t one = pos + zeros;  // where the next 1 bit is
  if (one >= reader.EndPosition()) return false;  // nothing but 0 bits left: white rows
  if (FByteAlign && !FOvershot) {
    const std::uint64_t start = (pos + 7) & ~std::uint64_t{7};
    // From the boundary, eight 0 bits or more can only be (the rest of) fill and an EOL.
    // Exactly seven and a 1 are either the tail of an EOL that ends on this byte (fill
    // put before it, 4.1.3/T.4) or a row opening with an extended make-up code; the
    // image's earlier EOLs and its width tell which.
    const bool eol = one >= start + kZerosBeforeEOLOnly ||
                     (one == start + kZerosBeforeEOLOnly - 1 && zeros >= kEOLZeros &&
                      (FEOLSeen || FWidth < kExtendedMakeUpMin));
    reader.SetPosition(eol ? one + 1 : std::max(start, pos));
    FEOLSeen = FEOLSeen || eol;
    return true;
  }
  if (zeros >= kZerosBeforeEOLOnly) {
    reader.SetPosition(one + 1);
    FEOLSeen = true;
  }
  return true;
}

bool TVPLCCITTDecoder::SeekEOL(TBitReader& reader) const {
  std::uint64_t pos = reader.Position();
  const std::uint64_t end = reader.EndPosition();
  for (;;) {
    const std::uint64_t zeros = reader.ZeroRun(pos);
    if (pos + zeros >= end) return false;
    if (zeros >= kEOLZeros) {
      const std::uint64_t start = pos + zeros - kEOLZeros;
      if (start + kEOLLength + 1 > end) return false;  // the EOL and its tag bit must fit
      reader.SetPosition(start);
      return true;
    }
    pos += zeros + 1;
  }
}

int TVPLCCITTDecoder::ReadRowTag(TBitReader& reader, bool firstRow) {
  if (firstRow) {
    // Data that opens with an EOL leads every row with one (4.1.2/T.4); anything between
    // a row's end and the next EOL is then skipped. Data without EOLs (PDF EndOfLine
    // false) has the tag bit right after each row.
    const std::uint64_t zeros = reader.ZeroRun(0);
    FEOLMode = zeros >= kEOLZeros && zeros < reader.EndPosition();
  }
  if (FEOLMode) {
    if (!SeekEOL(reader)) throw ECCITTError(TCCITTMessages::kEOLNotFound);
    reader.Skip(kEOLLength);
  } else {
    if (FByteAlign && !FOvershot) reader.AlignToByte();
    const std::uint64_t pos = reader.Position();
    const std::uint64_t zeros = reader.ZeroRun(pos);
    if (pos + zeros >= reader.EndPosition()) throw ECCITTError(TCCITTMessages::kEOLNotFound);
    if (zeros >= kEOLZeros) reader.Skip(zeros + 1);  // an EOL where the data has one
  }
  const int tag = static_cast<int>(reader.Read(1));
  if (firstRow && tag == 0) throw ECCITTError(TCCITTMessages::kFirstScanlineNot1D);
  // RTC (4.1.4/T.4) is EOL + 1 repeated: a one-dimensional row that is only an EOL.
  if (tag == 1 && reader.Peek(kEOLLength) == kEOLCode) return -1;
  return tag;
}

TVPLCCITTDecoder::TRowEnd TVPLCCITTDecoder::DecodeRunRow(TBitReader& reader, std::int32_t row) {
  TCodingLine line(FCodingLine, RowPointer(row), FWidth);
  bool overshot = false;
  while (line.A < FWidth) {
    std::int64_t run = 0;
    for (;;) {
      const TLookupEntry code = line.Black ? LookupRun(kBlackTable, reader.Peek())
                                           : LookupRun(kWhiteTable, reader.Peek());
      if (code.Kind == TCodeKind::Terminating) {
        reader.Skip(code.Length);
        run += code.Value;
        break;
      }
      if (code.Kind == TCodeKind::MakeUp) {
        reader.Skip(code.Length);
        run += code.Value;
        continue;
      }
      if (code.Kind == TCodeKind::EndOfLine) {
        // A short row: the rest of it is white and the EOL leads the next row.
        line.Extend(line.A + run);
        if (line.Black) line.Flip();
        FCodingCount = line.Finish();
        return TRowEnd::EndOfLine;
      }
      throw ECCITTError(TCCITTMessages::kInvalidCode);
    }
    overshot = overshot || line.A + run > FWidth;
    line.Extend(line.A + run);
    line.Flip();
  }
  FCodingCount = line.Finish();
  return overshot ? TRowEnd::Overshot : TRowEnd::Complete;
}

TVPLCCITTDecoder::TRowEnd TVPLCCITTDecoder::DecodeTwoDRow(TBitReader& reader, std::int32_t row,
                                                          bool group4) {
  TCodingLine line(FCodingLine, RowPointer(row), FWidth);
  const std::int32_t* ref = FRefLine.data();
  std::int32_t a0 = -1;  // the imaginary white pixel before the row (4.2.1.3.1/T.4)
  std::int32_t next = 0;  // first entry of ref to the right of a0; only moves forward
  while (line.A < FWidth) {
    while (ref[next] <= a0) ++next;
    // b1 is a change to the colour opposite a0's: entries at even indices turn black.
    const std::int32_t k = next + ((next & 1) != static_cast<std::int32_t>(line.Black));
    const std::int32_t b1 = ref[k];
    const std::int32_t b2 = ref[k + 1];
    const TModeEntry mode = kModeTable[reader.Peek(7)];
    switch (mode.Mode) {
      case TMode::Pass:
        reader.Skip(mode.Length);
        line.Extend(b2);
        break;
      case TMode::Horizontal: {
        reader.Skip(mode.Length);
        const std::int64_t first = line.Black ? ReadRun<true>(reader) : ReadRun<false>(reader);
        line.Extend(line.A + first);
        line.Flip();
        const std::int64_t second = line.Black ? ReadRun<true>(reader) : ReadRun<false>(reader);
        line.Extend(line.A + second);
        line.Flip();
        break;
      }
      case TMode::Extension:
        if (!group4) throw ECCITTError(TCCITTMessages::kInvalid2DGroup3);
        if (reader.Peek(kUncompressedEntryLength) != kUncompressedEntry)
          throw ECCITTError(TCCITTMessages::kInvalid2DGroup4);
        reader.Skip(kUncompressedEntryLength);
        DecodeUncompressed(reader, line);
        break;
      case TMode::EndOfLine:
        if (!group4) throw ECCITTError(TCCITTMessages::kInvalid2DGroup3);
        // EOFB (or data that ran out): the rest of this row and every later row is white.
        if (line.Black) line.Flip();
        FCodingCount = line.Finish();
        return TRowEnd::EndOfLine;
      default:  // vertical modes: a1 = b1 + offset
        reader.Skip(mode.Length);
        line.Extend(static_cast<std::int64_t>(b1) + VerticalOffset(mode.Mode));
        line.Flip();
        break;
    }
    a0 = line.A;
  }
  FCodingCount = line.Finish();
  return TRowEnd::Complete;
}

// Uncompressed mode (the extension code words of T.4 and T.6): n 0 bits and a 1 are n
// white pixels and a black one (n < 5); five 0 bits and a 1 are five white pixels; n + 6
// 0 bits and a 1 are n white pixels and the exit, after which one bit gives the colour
// of the next run. a0 then sits at the first pixel of that run.
void TVPLCCITTDecoder::DecodeUncompressed(TBitReader& reader, TCodingLine& line) {
  for (;;) {
    const std::uint32_t bits = reader.Peek();
    const int zeros = std::countl_zero(bits);
    if (zeros > 10) throw ECCITTError(TCCITTMessages::kInvalid2DGroup4);
    reader.Skip(static_cast<unsigned>(zeros) + 1);
    const int white = zeros < 6 ? zeros : zeros - 6;
    if (white > 0) {
      if (line.Black) line.Flip();
      line.Extend(static_cast<std::int64_t>(line.A) + white);
    }
    if (zeros < 5) {
      if (!line.Black) line.Flip();
      line.Extend(static_cast<std::int64_t>(line.A) + 1);
    } else if (zeros >= 6) {
      const bool black = reader.Read(1) != 0;
      if (black != line.Black) line.Flip();
      return;
    }
  }
}

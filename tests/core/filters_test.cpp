// Stream filter algorithms: the decoders on tiny inline inputs, their tolerance of damaged
// data, the predictors against an independent forward implementation, and the size cap.
#include "pdf/core/filters.h"

#include "pdf/core/structure.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// zlib's own encoder, so the inflate side is checked against an independent producer.
std::string Zlib(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 6),
            Z_OK);
  out.resize(size);
  return out;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Bytes with some structure, so that filters and LZW see repeats.
std::string ImageLike(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 7 == 0) v = rng();
    s[i] = static_cast<char>(v + i / 97);
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// One table of small cases: input bytes, decoder, expected output.

struct TDecodeCase {
  const char* Name;
  std::function<std::string(const std::string&)> Decode;
  std::string Input;
  std::string Expected;
};

const auto A85 = [](const std::string& s) { return ASCII85DecodeData(s); };
const auto AHx = [](const std::string& s) { return ASCIIHexDecodeData(s); };
const auto RL = [](const std::string& s) { return RunLengthDecodeData(s); };
const auto Fl = [](const std::string& s) { return InflateData(s); };

std::string HelloDeflated() { return Zlib("Hello, inflated world"); }

std::string WithCorruptBlock() {
  std::string z = Zlib(std::string(200, 'a') + "xyz");
  z[2] = static_cast<char>(0x07);  // BTYPE 11: reserved block type
  return z;
}

std::string WithWrongChecksum() {
  std::string z = HelloDeflated();
  z.back() = static_cast<char>(z.back() ^ 0x55);
  return z;
}

const std::vector<TDecodeCase> kDecodeCases = {
    {"A85_Text", A85, "87cURD]i,\"Ebo7~>", "Hello World"},
    {"A85_WhiteSpaceSkipped", A85, " 87cU\nRD]i,\r\"Eb\to7 ~>", "Hello World"},
    {"A85_ZIsFourZeros", A85, "z~>", "\0\0\0\0"s},
    {"A85_FinalPairGivesOneByte", A85, "!!~>", "\0"s},
    {"A85_FinalSingleCharacterDropped", A85, "!!!!!!~>", "\0\0\0\0"s},
    {"A85_FinalGroupOfFour", A85, "s8W*~>", "\xFF\xFF\xFF"},
    {"A85_FullGroupOverflowGivesZero", A85, "uuuuu~>", "\0\0\0\0"s},
    {"A85_TextAfterMarkerIgnored", A85, "z~>87cUR", "\0\0\0\0"s},
    {"A85_WithoutMarkerDecodesAll", A85, "87cURD]i,\"Ebo7", "Hello World"},
    {"A85_Empty", A85, "", ""},
    {"AHx_Text", AHx, "48656C6c6F>", "Hello"},
    {"AHx_WhiteSpaceSkipped", AHx, " 48 65\n6C\t6C 6F >", "Hello"},
    {"AHx_OddDigitCountPadsZero", AHx, "123>", "\x12\x30"},
    {"AHx_NonHexLetterGivesZero", AHx, "4G41>", "\0A"s},
    {"AHx_StopsAtEndMarker", AHx, "41>42", "A"},
    {"AHx_WithoutMarker", AHx, "4142", "AB"},
    {"RL_LiteralAndRepeat", RL, "\x02" "abc\xFE" "x\x80", "abcxxx"},
    {"RL_EndMarkerStops", RL, "\x00" "a\x80\x00" "b"s, "a"},
    {"RL_LiteralCutShort", RL, "\x05" "ab", "ab"},
    {"RL_RepeatWithoutByte", RL, "\x00" "a\xFF"s, "a"},
    {"RL_LongestRepeat", RL, "\x81" "q", std::string(128, 'q')},
    {"Fl_Inflates", Fl, HelloDeflated(), "Hello, inflated world"},
    {"Fl_CorruptBlockGivesEmpty", Fl, WithCorruptBlock(), ""},
    {"Fl_BadHeaderGivesEmpty", Fl, "\x78\x9D" + HelloDeflated().substr(2), ""},
    {"Fl_NoHeaderGivesEmpty", Fl, HelloDeflated().substr(2), ""},
    {"Fl_PresetDictionaryGivesEmpty", Fl, "\x78\xBB" + HelloDeflated().substr(2), ""},
    {"Fl_WrongChecksumKeepsData", Fl, WithWrongChecksum(), "Hello, inflated world"},
    {"Fl_BytesAfterStreamEndIgnored", Fl, HelloDeflated() + "\r\nendstream",
     "Hello, inflated world"},
    {"Fl_Empty", Fl, "", ""},
};

// ctest and failures name the case, not its bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.Name; }

class DecodeTable : public testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeTable, Decodes) {
  const TDecodeCase& c = GetParam();
  EXPECT_EQ(c.Decode(c.Input), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Filters, DecodeTable, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Inflate, TruncatedMidBlockKeepsWhatWasInflated) {
  const std::string plain = ImageLike(200000, 1);
  const std::string z = Zlib(plain);
  const std::string out = InflateData(z.substr(0, z.size() / 2));
  ASSERT_FALSE(out.empty());
  ASSERT_LT(out.size(), plain.size());
  EXPECT_EQ(out, plain.substr(0, out.size()));
}

// zlib's inflate with the filter's rules (raw deflate after the header, the checksum not
// read): what was inflated when the data runs out; nothing when it is damaged.
std::string ZlibReference(const std::string& z) {
  if (z.size() < 2) return {};
  z_stream zs{};
  inflateInit2(&zs, -MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + 2));
  zs.avail_in = static_cast<uInt>(z.size() - 2);
  std::string out;
  int ret = Z_OK;
  while (ret == Z_OK) {
    char chunk[4096];
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    ret = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
  }
  inflateEnd(&zs);
  const bool truncated = ret == Z_BUF_ERROR && zs.avail_in == 0;
  return ret == Z_STREAM_END || truncated ? out : std::string();
}

// The inflater gives zlib's output byte for byte on sound, truncated and damaged data:
// stored, fixed and dynamic blocks, cut anywhere, bytes flipped anywhere.
TEST(Inflate, GivesZlibsOutputOnSoundTruncatedAndDamagedData) {
  std::mt19937 rng(7);
  std::vector<std::string> streams;
  for (int level : {0, 1, 6, 9}) {
    for (const std::string& plain : {ImageLike(150000, 5), RandomBytes(40000, 6),
                                     std::string(100000, 'a'), std::string("x")}) {
      std::string z(compressBound(plain.size()), '\0');
      uLongf size = z.size();
      compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(plain.data()), plain.size(), level);
      z.resize(size);
      streams.push_back(z);
    }
  }
  int cases = 0;
  for (const std::string& z : streams) {
    std::vector<std::string> variants = {z};
    for (int k = 0; k < 40; ++k) variants.push_back(z.substr(0, rng() % z.size()));
    for (int k = 0; k < 120; ++k) {
      std::string damaged = z;
      const std::size_t at = 2 + rng() % (z.size() - 2);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + rng() % 255));
      variants.push_back(damaged);
    }
    for (const std::string& v : variants) {
      ASSERT_EQ(InflateData(v), ZlibReference(v)) << "case " << cases;
      ++cases;
    }
  }
}

TEST(Inflate, LargeOutputGrowsPastFirstGuess) {
  const std::string plain(3'000'000, 'z');  // compresses ~1000:1
  EXPECT_EQ(InflateData(Zlib(plain)), plain);
}

TEST(Deflate, RoundTripsThroughInflate) {
  for (const std::string& plain : {std::string(), ImageLike(70000, 2), RandomBytes(5000, 3)}) {
    const std::string z = DeflateData(plain);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
    EXPECT_EQ(InflateData(z), plain);
  }
}

// ---------------------------------------------------------------------------------------
// Size cap: exceeding it is corruption (empty), reaching it is fine.

TEST(SizeCap, EveryExpandingDecoderTreatsExcessAsCorrupt) {
  const std::string plain = ImageLike(10000, 4);
  const std::string z = Zlib(plain);
  EXPECT_EQ(InflateData(z, plain.size()), plain);
  EXPECT_EQ(InflateData(z, plain.size() - 1), "");
  // A small stream that inflates a thousandfold: the cap stops it early.
  EXPECT_EQ(InflateData(Zlib(std::string(1 << 20, '\0')), 65536), "");

  const std::string runs = "\x81q\x81q\x01" "ab";  // 258 bytes
  EXPECT_EQ(RunLengthDecodeData(runs, 258).size(), 258u);
  EXPECT_EQ(RunLengthDecodeData(runs, 257), "");
  EXPECT_EQ(RunLengthDecodeData("\x02" "abc", 2), "");

  // ISO 32000-1 example: "-----A---B", 10 bytes.
  const std::string lzw = "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01";
  EXPECT_EQ(LZWDecodeData(lzw, true, {}, 10), "-----A---B");
  EXPECT_EQ(LZWDecodeData(lzw, true, {}, 9), "");
  EXPECT_EQ(ApplyPredictor(z, {}, plain.size() - 1), "");
}

// ---------------------------------------------------------------------------------------
// Predictors. The forward filters below follow RFC 2083 and TIFF 6.0 independently of the
// decoder; random rows through them must come back unchanged.

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Each row gets types[r % types.size()].
std::string PngEncode(const std::string& raw, std::size_t rowBytes, std::size_t bpp,
                      const std::vector<int>& types) {
  std::string out;
  const std::size_t rows = raw.size() / rowBytes;
  auto at = [&](std::size_t r, std::size_t i) -> int {
    return static_cast<unsigned char>(raw[r * rowBytes + i]);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const int type = types[r % types.size()];
    out.push_back(static_cast<char>(type));
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int x = at(r, i);
      const int a = i >= bpp ? at(r, i - bpp) : 0;
      const int b = r > 0 ? at(r - 1, i) : 0;
      const int c = r > 0 && i >= bpp ? at(r - 1, i - bpp) : 0;
      int pred = 0;
      switch (type) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = Paeth(a, b, c); break;
      }
      out.push_back(static_cast<char>(x - pred));
    }
  }
  return out;
}

std::string TiffEncode(const std::string& raw, int colors, int bits, int columns) {
  const std::size_t rowBytes = (static_cast<std::size_t>(colors) * bits * columns + 7) / 8;
  std::string out = raw;
  auto get = [&](const std::string& s, std::size_t rowStart, std::size_t k) {
    unsigned v = 0;
    for (std::size_t b = k * bits; b < (k + 1) * bits; ++b) {
      v = v << 1 | (static_cast<unsigned char>(s[rowStart + b / 8]) >> (7 - b % 8) & 1);
    }
    return v;
  };
  auto put = [&](std::size_t rowStart, std::size_t k, unsigned v) {
    for (int s = 0; s < bits; ++s) {
      const std::size_t b = (k + 1) * bits - 1 - s;
      char& byte = out[rowStart + b / 8];
      const int bit = 1 << (7 - b % 8);
      byte = static_cast<char>((v >> s & 1) ? (byte | bit) : (byte & ~bit));
    }
  };
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t start = 0; start + rowBytes <= raw.size(); start += rowBytes) {
    for (std::size_t k = colors; k < static_cast<std::size_t>(colors) * columns; ++k) {
      put(start, k, (get(raw, start, k) - get(raw, start, k - colors)) & mask);
    }
  }
  return out;
}

std::string Undo(std::string data, TPDFFlateParms parms) {
  UndoPredictor(data, parms);
  return data;
}

struct TPngCase {
  const char* Name;
  int Colors;
  int Bits;
  int Columns;
  std::size_t Bpp;  // bytes per complete pixel, rounded up
  std::vector<int> Types;
};

void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.Name; }

class PngPredictor : public testing::TestWithParam<TPngCase> {};

TEST_P(PngPredictor, RoundTrips) {
  const TPngCase& c = GetParam();
  const std::size_t rowBytes = (static_cast<std::size_t>(c.Colors) * c.Bits * c.Columns + 7) / 8;
  const std::string raw = ImageLike(rowBytes * 9, 5);
  const std::string encoded = PngEncode(raw, rowBytes, c.Bpp, c.Types);
  for (int predictor : {10, 11, 12, 13, 14, 15}) {  // the PNG value itself does not matter
    EXPECT_EQ(Undo(encoded, {predictor, c.Colors, c.Bits, c.Columns}), raw) << predictor;
  }
  EXPECT_EQ(ApplyPredictor(Zlib(encoded), {15, c.Colors, c.Bits, c.Columns}), raw);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PngPredictor,
    testing::Values(TPngCase{"None", 3, 8, 7, 3, {0}}, TPngCase{"Sub", 3, 8, 7, 3, {1}},
                    TPngCase{"Up", 3, 8, 7, 3, {2}}, TPngCase{"Average", 3, 8, 7, 3, {3}},
                    TPngCase{"Paeth", 3, 8, 7, 3, {4}},
                    TPngCase{"PerRowTypesGray", 1, 8, 13, 1, {4, 0, 3, 1, 2}},
                    TPngCase{"PerRowTypesGray16", 1, 16, 5, 2, {1, 4, 2, 3, 0}},
                    TPngCase{"PerRowTypesRGBA", 4, 8, 6, 4, {3, 4, 1, 2, 0}},
                    TPngCase{"PerRowTypesRGB16", 3, 16, 3, 6, {2, 3, 4, 1}},
                    TPngCase{"PerRowTypesCMYK16", 4, 16, 2, 8, {4, 3, 2, 1}},
                    TPngCase{"PerRowTypesFiveColours", 5, 8, 3, 5, {1, 3, 4}},
                    TPngCase{"OneBitRowsUseOneBytePixels", 1, 1, 21, 1, {1, 3, 4, 2}},
                    TPngCase{"FourBitRgbUsesTwoBytePixels", 3, 4, 5, 2, {1, 3, 4, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PngPredictor, UpRowsDropTypeBytes) {
  // Columns 4, rows of 5 stored bytes, type 2.
  const std::string stored = "\x02\x01\x02\x03\x04" "\x02\x01\x01\x01\x01"
                             "\x02\x10\x00\x00\xFF"s;
  EXPECT_EQ(ApplyPredictor(Zlib(stored), {12, 1, 8, 4}),
            "\x01\x02\x03\x04" "\x02\x03\x04\x05" "\x12\x03\x04\x04"s);
}

TEST(PngPredictor, UnknownTypeKeepsRowAndPartialRowIsDropped) {
  const std::string stored = "\x01\x05\x05" "\x07\x09\x09" "\x02\x01\x01" "\x02"s;
  // Row 1 has type 7: kept as stored and used as "up" by row 2. The lone last byte is dropped.
  EXPECT_EQ(Undo(stored, {10, 1, 8, 2}), "\x05\x0A" "\x09\x09" "\x0A\x0A"s);
}

TEST(PngPredictor, RowsLongerThanDataGiveEmpty) {
  EXPECT_EQ(Undo("\x00\x01\x02"s, {10, 1, 8, 1000}), "");
}

TEST(Predictor, OutOfRangeParametersLeaveDataAlone) {
  const std::string data = "\x01\x02\x03\x04\x05"s;
  for (TPDFFlateParms p : {TPDFFlateParms{1, 1, 8, 2}, TPDFFlateParms{5, 1, 8, 2},
                           TPDFFlateParms{12, 0, 8, 2}, TPDFFlateParms{12, 1, -8, 2},
                           TPDFFlateParms{2, 1, 8, 0}, TPDFFlateParms{12, 33, 8, 1},
                           TPDFFlateParms{2, 1, 32, 1}}) {
    EXPECT_EQ(Undo(data, p), data) << p.Predictor << " " << p.Colors << " " << p.BitsPerComponent;
  }
  // The largest legal row is computed without overflow and simply finds no complete row.
  EXPECT_EQ(Undo(data, {12, 32, 16, INT32_MAX}), "");
}

TEST(TiffPredictor, EightBitComponentsAddTheSampleToTheLeft) {
  // Two rows of two RGB samples; the partial third row is dropped.
  const std::string data = "\x10\x20\x30\x01\x02\x03" "\xFF\x00\x01\x02\x03\x04" "\x09"s;
  EXPECT_EQ(Undo(data, {2, 3, 8, 2}),
            "\x10\x20\x30\x11\x22\x33" "\xFF\x00\x01\x01\x03\x05"s);
}

TEST(TiffPredictor, SixteenBitComponentsCarryIntoTheHighByte) {
  const std::string data = "\x00\xFF\x00\x02" "\xFF\xFF\x00\x01"s;  // one 16-bit grey row of 4
  EXPECT_EQ(Undo(data, {2, 1, 16, 4}), "\x00\xFF\x01\x01" "\x01\x00\x01\x01"s);
}

TEST(TiffPredictor, SubByteComponentsRoundTrip) {
  for (int bits : {1, 2, 4, 12}) {
    for (int colors : {1, 3}) {
      const int columns = 11;
      const std::size_t rowBytes = (static_cast<std::size_t>(colors) * bits * columns + 7) / 8;
      const std::string raw = RandomBytes(rowBytes * 4, bits * 10 + colors);
      // Padding bits at the end of a row are not samples; only compare sample bits.
      const std::string decoded = Undo(TiffEncode(raw, colors, bits, columns),
                                       {2, colors, bits, columns});
      ASSERT_EQ(decoded.size(), raw.size());
      const std::size_t sampleBits = static_cast<std::size_t>(colors) * bits * columns;
      for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t b = 0; b < sampleBits; ++b) {
          const std::size_t at = r * rowBytes + b / 8;
          ASSERT_EQ(decoded[at] >> (7 - b % 8) & 1, raw[at] >> (7 - b % 8) & 1)
              << "bits " << bits << " colors " << colors << " row " << r << " bit " << b;
        }
      }
    }
  }
  // Hand-checked: 4-bit grey 1, +2, +15 (wraps to 2), +1.
  EXPECT_EQ(Undo("\x12\xF1"s, {2, 1, 4, 4}), "\x13\x23"s);
}

// ---------------------------------------------------------------------------------------
// LZW. The encoder here is a plain dictionary encoder that tracks the decoder's table size to
// pick code widths, and restarts the table with a clear code before it fills.

std::string LzwEncode(const std::string& data, bool early, bool writeEndOfData = true,
                      std::size_t clearAt = 4000) {
  std::string out;
  std::uint32_t acc = 0;
  int nbits = 0;
  int width = 9;
  int decoderNext = 258;
  int emitted = 0;
  auto put = [&](int code) {
    acc = acc << width | (static_cast<std::uint32_t>(code) & ((1u << width) - 1));
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<char>(acc >> (nbits - 8)));
      nbits -= 8;
    }
  };
  auto updateWidth = [&] {
    decoderNext = 258 + std::max(0, emitted - 1);
    width = 9;
    while (width < 12 && decoderNext + (early ? 1 : 0) >= (1 << width)) ++width;
  };
  std::map<std::string, int> dict;
  auto reset = [&] {
    dict.clear();
    for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
    emitted = 0;
  };
  int next = 258;
  updateWidth();
  put(256);
  reset();
  next = 258;
  std::string w;
  for (char c : data) {
    std::string wc = w + c;
    if (dict.count(wc)) {
      w = wc;
      continue;
    }
    updateWidth();
    put(dict[w]);
    ++emitted;
    dict[wc] = next++;
    w = std::string(1, c);
    if (static_cast<std::size_t>(next) >= clearAt) {
      updateWidth();
      put(256);
      reset();
      next = 258;
    }
  }
  if (!w.empty()) {
    updateWidth();
    put(dict[w]);
    ++emitted;
  }
  if (writeEndOfData) {
    updateWidth();
    put(257);
  }
  if (nbits > 0) out.push_back(static_cast<char>(acc << (8 - nbits)));
  return out;
}

TEST(LZW, StandardExample) {
  // ISO 32000-1, 7.4.4.2: codes 256 45 258 258 65 259 66 257.
  const std::string codes = "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01";
  EXPECT_EQ(LZWDecodeData(codes, true), "-----A---B");
  EXPECT_EQ(LzwEncode("-----A---B", true), codes);
}

TEST(LZW, EarlyChangeBothWays) {
  // Enough distinct pairs to pass code 511 and the 9 -> 10 bit switch, then 1024 and 2048.
  const std::string data = ImageLike(30000, 6);
  for (bool early : {true, false}) {
    const std::string codes = LzwEncode(data, early);
    EXPECT_EQ(LZWDecodeData(codes, early), data) << early;
    // Read with the other setting, the width switch comes one code off and the data breaks.
    EXPECT_NE(LZWDecodeData(codes, !early), data) << early;
  }
}

TEST(LZW, WidthSwitchIsExactlyOneCodeApart) {
  // 300 distinct pairs: exactly enough codes to cross 511 with EarlyChange 1.
  std::string data;
  for (int i = 0; i < 600; ++i) data.push_back(static_cast<char>(i * 7 % 256 ^ i / 256));
  const std::string early = LzwEncode(data, true);
  const std::string late = LzwEncode(data, false);
  EXPECT_NE(early, late);
  EXPECT_EQ(LZWDecodeData(early, true), data);
  EXPECT_EQ(LZWDecodeData(late, false), data);
}

TEST(LZW, ClearCodesAndLongStreams) {
  const std::string data = ImageLike(200000, 7) + RandomBytes(30000, 8);
  EXPECT_EQ(LZWDecodeData(LzwEncode(data, true, true, 1000), true), data);
  EXPECT_EQ(LZWDecodeData(LzwEncode(data, true, true, 4094), true), data);
  EXPECT_EQ(LZWDecodeData(LzwEncode(data, false, true, 4095), false), data);
}

TEST(LZW, MissingEndOfDataAndPartialCodes) {
  const std::string data = ImageLike(5000, 9);
  const std::string codes = LzwEncode(data, true, false);
  EXPECT_EQ(LZWDecodeData(codes, true), data);
  // A code cut short by the end of the input ends the data without a stray byte.
  const std::string cut = LZWDecodeData(codes.substr(0, codes.size() - 1), true);
  EXPECT_LT(cut.size(), data.size());
  EXPECT_EQ(cut, data.substr(0, cut.size()));
  EXPECT_EQ(LZWDecodeData("", true), "");
  EXPECT_EQ(LZWDecodeData("\x80"s, true), "");  // 8 bits: no complete code
}

TEST(LZW, GarbageCodesNeverFail) {
  // Undefined codes (far above the next code), repeated clears, a table that fills up without
  // a clear, and random bytes: none may crash, and the output stays within the cap.
  for (unsigned seed = 0; seed < 40; ++seed) {
    const std::string junk = RandomBytes(3000 + seed * 100, 100 + seed);
    const std::string out = LZWDecodeData(junk, seed % 2 == 0, {}, 1 << 22);
    EXPECT_LE(out.size(), 1u << 22);
  }
  // Without a clear, the table stops at 4095 and that entry is overwritten.
  const std::string data = RandomBytes(20000, 11);
  EXPECT_EQ(LZWDecodeData(LzwEncode(data, true, true, 1u << 30), true).substr(0, 3000),
            data.substr(0, 3000));
}

TEST(LZW, PredictorsApplyAsForFlate) {
  const std::string raw = ImageLike(3 * 8 * 6, 12);  // 6 rows of 8 RGB samples
  EXPECT_EQ(LZWDecodeData(LzwEncode(TiffEncode(raw, 3, 8, 8), true), true, {2, 3, 8, 8}), raw);
  EXPECT_EQ(LZWDecodeData(LzwEncode(PngEncode(raw, 24, 3, {4, 1, 3}), true), true,
                          {15, 3, 8, 8}),
            raw);
  // Predictor 1 leaves the output whole, including a partial row.
  EXPECT_EQ(LZWDecodeData(LzwEncode("abcde", true), true, {1, 3, 8, 1}), "abcde");
}

// ---------------------------------------------------------------------------------------
// Real files: image streams made by ImageMagick (LZW, RunLength) and img2pdf (Flate with PNG
// predictors), checked against the pixel hashes an independent extractor recorded.

std::string Sha256Hex(const std::string& data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  std::string hex;
  for (std::uint8_t b : digest) {
    hex.push_back("0123456789abcdef"[b >> 4]);
    hex.push_back("0123456789abcdef"[b & 15]);
  }
  return hex;
}

// The raw data of object `number` 0, found by scanning (these files are plain and small).
std::string RawStream(const std::string& pdf, int number) {
  const std::size_t obj = pdf.find("\n" + std::to_string(number) + " 0 obj");
  if (obj == std::string::npos) return {};
  std::size_t begin = pdf.find("stream", obj);
  const std::size_t end = pdf.find("endstream", obj);
  if (begin == std::string::npos || end == std::string::npos) return {};
  begin += 6;
  if (pdf[begin] == '\r') ++begin;
  if (pdf[begin] == '\n') ++begin;
  std::size_t last = end;
  if (last > begin && pdf[last - 1] == '\n') --last;
  if (last > begin && pdf[last - 1] == '\r') --last;
  return pdf.substr(begin, last - begin);
}

struct TCorpusCase {
  const char* Name;
  const char* File;
  int Object;
  std::function<std::string(const std::string&)> Decode;
  bool Gray;  // samples are grey: the recorded hash is of RGB triples
  const char* Sha256;
};

void PrintTo(const TCorpusCase& c, std::ostream* os) { *os << c.Name; }

class CorpusStreams : public testing::TestWithParam<TCorpusCase> {};

TEST_P(CorpusStreams, DecodeToRecordedPixels) {
  const TCorpusCase& c = GetParam();
  const std::filesystem::path path =
      std::filesystem::path(EXTRACTIMG_SHARED_DIR) / "corpus" / "pdfs" / c.File;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not available";
  std::ifstream in(path, std::ios::binary);
  const std::string pdf{std::istreambuf_iterator<char>(in), {}};
  std::string pixels = c.Decode(RawStream(pdf, c.Object));
  if (c.Gray) {
    std::string rgb;
    for (char g : pixels) rgb.append(3, g);
    pixels = rgb;
  }
  EXPECT_EQ(Sha256Hex(pixels), c.Sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, CorpusStreams,
    testing::Values(
        TCorpusCase{"LzwRgb", "im_lzw_rgb.pdf", 8,
                    [](const std::string& s) { return LZWDecodeData(s, true); }, false,
                    "0b63a828e7809a2678acb4d3f25e4966badfc978914cdc7a3a9038083043b029"},
        TCorpusCase{"LzwGray", "im_lzw_gray.pdf", 8,
                    [](const std::string& s) { return LZWDecodeData(s, true); }, true,
                    "da9385a85a431279397dbbbb210d8883e683c7224d4b741c6172f3bc4a946900"},
        TCorpusCase{"RunLengthRgb", "im_rle_rgb.pdf", 8,
                    [](const std::string& s) { return RunLengthDecodeData(s); }, false,
                    "d726b5ecf70e5556ed2990a6249cacbd57d8ff1faaf2f3380459f7a37f0444a4"},
        TCorpusCase{"FlatePngRgb", "i2p_png_rgb.pdf", 7,
                    [](const std::string& s) { return ApplyPredictor(s, {15, 3, 8, 220}); },
                    false, "0b63a828e7809a2678acb4d3f25e4966badfc978914cdc7a3a9038083043b029"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------
// The general chain: TPDFStream::DecodedData over /Filter and /DecodeParms.

std::string A85Encode(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
    }
    char group[5];
    for (int k = 4; k >= 0; --k, v /= 85) group[k] = static_cast<char>('!' + v % 85);
    out.append(group, n + 1);
  }
  return out + "~>";
}

// A stream whose dictionary is `dictText`; objects 1..n of `objects` answer references.
std::string Decoded(const std::string& dictText, const std::string& raw,
                    const std::vector<std::string>& objects = {}) {
  TPDFStructure registry;
  std::vector<TPDFObject*> targets;
  for (const std::string& text : objects) targets.push_back(registry.ParseObject(text).Object);
  registry.OnLookupObject = [&](TPDFIndRef*, std::int32_t number, std::int32_t) -> TPDFObject* {
    return number >= 1 && static_cast<std::size_t>(number) <= targets.size()
               ? targets[number - 1]
               : nullptr;
  };
  auto* dictionary = As<TPDFDictionary>(registry.ParseObject(dictText).Object);
  EXPECT_NE(dictionary, nullptr) << dictText;
  return registry.NewStreamWith(dictionary, raw)->DecodedData();
}

const std::string kRows = "\x02\x01\x02\x03\x04" "\x02\x01\x01\x01\x01"s;  // Up rows of 4
const std::string kRowsDecoded = "\x01\x02\x03\x04" "\x02\x03\x04\x05"s;

TEST(DecodedData, FilterListsAndParameters) {
  const std::string text = "BT /F1 12 Tf (chain) Tj ET";
  // Filters apply in list order.
  EXPECT_EQ(Decoded("<< /Filter [/ASCII85Decode /FlateDecode] >>", A85Encode(Zlib(text))), text);
  EXPECT_EQ(Decoded("<< /Filter [/A85 /Fl] >>", A85Encode(Zlib(text))), text);
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>",
                    Zlib(kRows)),
            kRowsDecoded);
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> >>", Zlib(kRows)),
            kRowsDecoded);
  // A parameter array pairs item i with filter i.
  EXPECT_EQ(Decoded("<< /Filter [/ASCII85Decode /FlateDecode] "
                    "/DecodeParms [null << /Predictor 12 /Columns 4 >>] >>",
                    A85Encode(Zlib(kRows))),
            kRowsDecoded);
  // Predictor 1 inflates only, whatever the other values.
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Columns 4 >> >>", Zlib(kRows)),
            kRows);
  EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
                    LzwEncode(ImageLike(5000, 13), false)),
            ImageLike(5000, 13));
  EXPECT_EQ(Decoded("<< /Filter /LZWDecode >>", LzwEncode(ImageLike(5000, 13), true)),
            ImageLike(5000, 13));
  EXPECT_EQ(Decoded("<< /Filter [/ASCIIHexDecode /RunLengthDecode] >>", "02616263FE7880>"),
            "abcxxx");
}

TEST(DecodedData, ReferencesAndOddEntries) {
  // The filter, the parameters and the items of either array may be references, each
  // resolved once: producers write "/DecodeParms [12 0 R]".
  EXPECT_EQ(Decoded("<< /Filter 1 0 R /DecodeParms 2 0 R >>", Zlib(kRows),
                    {"/FlateDecode", "<< /Predictor 12 /Columns 4 >>"}),
            kRowsDecoded);
  EXPECT_EQ(Decoded("<< /Filter [1 0 R] /DecodeParms [2 0 R] >>", Zlib(kRows),
                    {"/FlateDecode", "<< /Predictor 12 /Columns 4 >>"}),
            kRowsDecoded);
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 1 0 R /Columns 4 >> >>",
                    Zlib(kRows), {"12"}),
            kRowsDecoded);
  // Items that are not names are skipped but keep their place in the pairing.
  EXPECT_EQ(Decoded("<< /Filter [1 (x) /FlateDecode] >>", Zlib("ok")), "ok");
  EXPECT_EQ(Decoded("<< /Filter [(x) /FlateDecode] /DecodeParms [null << /Predictor 12 "
                    "/Columns 4 >>] >>",
                    Zlib(kRows)),
            kRowsDecoded);
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms 9 0 R /DP << /Predictor 12 /Columns 4 "
                    ">> >>",
                    Zlib(kRows)),
            kRowsDecoded);
}

TEST(DecodedData, PassThroughAndFailures) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not decoded here";
  EXPECT_EQ(Decoded("<< /Filter /DCTDecode >>", jpeg), jpeg);
  EXPECT_EQ(Decoded("<< /Filter [/FlateDecode /DCTDecode] >>", Zlib(jpeg)), jpeg);
  for (const char* name : {"JPXDecode", "CCITTFaxDecode", "CCF", "JBIG2Decode", "DCT", "Crypt",
                           "flatedecode", "ahx"}) {
    EXPECT_EQ(Decoded("<< /Filter /" + std::string(name) + " >>", "41>"), "41>") << name;
  }
  EXPECT_EQ(Decoded("<< /Length 3 >>", "raw"), "raw");
  EXPECT_EQ(Decoded("<< /Filter [] >>", "raw"), "raw");
  EXPECT_EQ(Decoded("<< /Filter (FlateDecode) >>", "raw"), "raw");
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode >>", WithCorruptBlock()), "");
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode >>", "not zlib"), "");
}

// ---------------------------------------------------------------------------------------
// Chains whose consumer needs only the start of the data (an image's rows).

struct TNeededCase {
  const char* Name;
  std::vector<TFilterStep> Steps;
  std::function<std::string(const std::string&)> Encode;
};

TEST(RunFilterChain, StopsOnceTheNeededBytesAreMadeAndNotBefore) {
  const std::string plain = ImageLike(90000, 8);  // 300 rows of 300 bytes
  const TPDFFlateParms png{12, 3, 8, 100};
  const TPDFFlateParms tiff{2, 3, 8, 100};
  TFilterStep flate;
  TFilterStep flatePng;
  flatePng.Predictor = png;
  TFilterStep flateTiff;
  flateTiff.Predictor = tiff;
  TFilterStep lzw;
  lzw.Kind = TFilterStep::TKind::LZW;
  TFilterStep runLength;
  runLength.Kind = TFilterStep::TKind::RunLength;
  TFilterStep a85;
  a85.Kind = TFilterStep::TKind::ASCII85;
  auto runs = [](const std::string& data) {  // literal runs of 100 bytes
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 100)
      out += char(99) + data.substr(i, 100);
    return out;
  };
  const std::vector<TNeededCase> cases = {
      {"Flate", {flate}, [](const std::string& d) { return Zlib(d); }},
      {"FlatePng", {flatePng}, [](const std::string& d) { return Zlib(PngEncode(d, 300, 3, {0, 1, 2, 3, 4})); }},
      {"FlateTiff", {flateTiff}, [](const std::string& d) { return Zlib(TiffEncode(d, 3, 8, 100)); }},
      {"LZW", {lzw}, [](const std::string& d) { return LzwEncode(d, true); }},
      {"RunLength", {runLength}, runs},
      {"A85ThenFlate", {a85, flate}, [](const std::string& d) { return A85Encode(Zlib(d)); }},
  };
  for (const TNeededCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string encoded = c.Encode(plain);
    ASSERT_EQ(RunFilterChain(encoded, c.Steps), plain);
    for (std::size_t needed : {std::size_t{1}, std::size_t{299}, std::size_t{30001}, plain.size()}) {
      const std::string part = RunFilterChain(encoded, c.Steps, needed);
      ASSERT_GE(part.size(), needed);
      EXPECT_LT(part.size(), needed + 4096 + 300) << "stops within a row or code of it";
      EXPECT_EQ(part, plain.substr(0, part.size()));
    }
  }
  // What lies beyond the needed rows is never read: damage there goes unseen. The first
  // 30000 bytes end at a flushed block boundary; then comes a reserved block type.
  z_stream zs{};
  deflateInit(&zs, 6);
  std::string damaged(60000, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = 30000;
  zs.next_out = reinterpret_cast<Bytef*>(damaged.data());
  zs.avail_out = static_cast<uInt>(damaged.size());
  deflate(&zs, Z_FULL_FLUSH);
  damaged.resize(zs.total_out);
  deflateEnd(&zs);
  damaged += '\x07';
  EXPECT_EQ(RunFilterChain(damaged, {&flate, 1}), "");
  EXPECT_EQ(RunFilterChain(damaged, {&flate, 1}, 3000), plain.substr(0, 3000));
}

}  // namespace

#include "pdf/core/text_string.h"

#include <array>
#include <cstdint>

namespace {

// ISO 32000-1 Table D.2: the bytes whose PDFDocEncoding character differs from Latin-1.
struct TDocEncodingDifference {
  unsigned char Byte;
  char16_t Character;
};
constexpr TDocEncodingDifference kDocEncodingDifferences[] = {
    {0x16, 0x0017},  // synchronous idle
    {0x18, 0x02D8},  // breve
    {0x19, 0x02C7},  // caron
    {0x1A, 0x02C6},  // circumflex
    {0x1B, 0x02D9},  // dot above
    {0x1C, 0x02DD},  // double acute
    {0x1D, 0x02DB},  // ogonek
    {0x1E, 0x02DA},  // ring
    {0x1F, 0x02DC},  // small tilde
    {0x7F, 0xFFFD},  // undefined
    {0x80, 0x2022},  // bullet
    {0x81, 0x2020},  // dagger
    {0x82, 0x2021},  // double dagger
    {0x83, 0x2026},  // ellipsis
    {0x84, 0x2014},  // em dash
    {0x85, 0x2013},  // en dash
    {0x86, 0x0192},  // florin
    {0x87, 0x2044},  // fraction slash
    {0x88, 0x2039},  // single left angle quote
    {0x89, 0x203A},  // single right angle quote
    {0x8A, 0x2212},  // minus
    {0x8B, 0x2030},  // per mille
    {0x8C, 0x201E},  // double low quote
    {0x8D, 0x201C},  // left double quote
    {0x8E, 0x201D},  // right double quote
    {0x8F, 0x2018},  // left single quote
    {0x90, 0x2019},  // right single quote
    {0x91, 0x201A},  // single low quote
    {0x92, 0x2122},  // trade mark
    {0x93, 0xFB01},  // fi ligature
    {0x94, 0xFB02},  // fl ligature
    {0x95, 0x0141},  // L with stroke
    {0x96, 0x0152},  // OE
    {0x97, 0x0160},  // S caron
    {0x98, 0x0178},  // Y diaeresis
    {0x99, 0x017D},  // Z caron
    {0x9A, 0x0131},  // dotless i
    {0x9B, 0x0142},  // l with stroke
    {0x9C, 0x0153},  // oe
    {0x9D, 0x0161},  // s caron
    {0x9E, 0x017E},  // z caron
    {0x9F, 0xFFFD},  // undefined
    {0xA0, 0x20AC},  // euro
    {0xAD, 0xFFFD},  // undefined
};

constexpr std::array<char16_t, 256> MakeDocEncoding() {
  std::array<char16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char16_t>(i);
  for (const auto& d : kDocEncodingDifferences) table[d.Byte] = d.Character;
  return table;
}
constexpr std::array<char16_t, 256> kDocEncoding = MakeDocEncoding();

constexpr char16_t kReplacement = 0xFFFD;

bool HasUnicodeMark(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
         static_cast<unsigned char>(bytes[1]) == 0xFF;
}

std::u16string Utf16BEToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[i]);
    const auto lo = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    out.push_back(static_cast<char16_t>(hi << 8 | lo));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

char16_t PDFDocEncodingChar(unsigned char byte) { return kDocEncoding[byte]; }

int PDFDocEncodingByte(char16_t character) {
  if (character < 256 && kDocEncoding[character] == character) return character;
  for (int b = 0; b < 256; ++b) {
    if (kDocEncoding[b] == character) return b;
  }
  return -1;
}

std::u16string TextStringToWide(std::string_view bytes) {
  if (HasUnicodeMark(bytes)) return Utf16BEToWide(bytes.substr(2));
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = kDocEncoding[static_cast<unsigned char>(bytes[i])];
  }
  return out;
}

std::string WideToTextString(std::u16string_view wide, bool forceUnicode) {
  if (wide.size() >= 2 && (wide[0] & 0xFF00) == 0xE700 && (wide[1] & 0xFF00) == 0xF800) {
    const std::size_t length = (wide[1] & 0xFF) << 8 | (wide[0] & 0xFF);
    wide = wide.substr(2, length);
  }
  if (wide.empty()) return {};
  if (!forceUnicode) {
    std::string out;
    out.reserve(wide.size());
    for (char16_t c : wide) {
      const int b = PDFDocEncodingByte(c);
      if (b < 0) break;
      out.push_back(static_cast<char>(b));
    }
    if (out.size() == wide.size()) return out;
  }
  std::string out;
  out.reserve(2 + 2 * wide.size());
  out += "\xFE\xFF";
  for (char16_t c : wide) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    int extra;
    char32_t c;
    char32_t minimum;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= extra && i + k < n && (at(i + k) & 0xC0) == 0x80; ++k) {
      c = c << 6 | (at(i + k) & 0x3F);
    }
    if (k <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // One replacement per maximal malformed prefix; resume at the first unused byte.
      out.push_back(kReplacement);
      i += k;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += k;
  }
  return out;
}

std::u16string NameToWide(std::string_view bytes) {
  if (HasUnicodeMark(bytes)) return Utf16BEToWide(bytes.substr(2));
  return Utf8ToWide(bytes);
}

std::string NameToFileName(std::string_view bytes) {
  if (HasUnicodeMark(bytes)) return WideToUtf8(Utf16BEToWide(bytes.substr(2)));
  return std::string(bytes);
}

#include "pdf/core/xref_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/core/parser.h"
#include "pdf/core/structure.h"
#include "pdf/core/xref_reader.h"

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Widest stream field read as a number; wider fields keep their low bytes.
constexpr std::int64_t kMaxFieldBytes = 8;
// Digits that always fit in 64 bits.
constexpr std::size_t kSafeDigits = 18;

// A big-endian field (ISO 32000-1, 7.5.8.3) at `at`, which moves past it; the caller has
// checked that `width` bytes remain.
std::int64_t ReadField(std::string_view data, std::size_t& at, std::int64_t width) {
  const std::int64_t skipped = std::max<std::int64_t>(0, width - kMaxFieldBytes);
  at += static_cast<std::size_t>(skipped);
  std::uint64_t value = 0;
  for (std::int64_t i = skipped; i < width; ++i) value = value << 8 | static_cast<unsigned char>(data[at++]);
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t SubsectionNumber(std::int64_t first, std::int64_t i) {
  return first > kMaxObjectNumber || i > kMaxObjectNumber ? kMaxObjectNumber + 1 : first + i;
}

std::string_view TrimPDFWhiteSpace(std::string_view text) {
  while (!text.empty() && IsPDFWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsPDFWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::int64_t RoundToInt64(double value) {
  constexpr double kLimit = 9.0e18;
  if (!(std::fabs(value) < kLimit)) return 0;
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t DigitsValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return value;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::int64_t IntegerText(std::string_view text) {
  text = TrimPDFWhiteSpace(text);
  // Entry fields are all digits, which takes the short path.
  if (!text.empty() && text.size() <= kSafeDigits && std::all_of(text.begin(), text.end(), IsDigit))
    return DigitsValue(text);
  return IsValidNumberText(text) ? RoundToInt64(ReadNumberText(text)) : 0;
}

std::int64_t DirectInteger(const TPDFDictionary& dictionary, std::string_view key,
                           std::int64_t fallback) {
  const auto* number = As<TPDFNumeric>(dictionary.GetValue(key, false));
  return number != nullptr ? RoundToInt64(number->Value()) : fallback;
}

std::size_t FindXRefKeyword(std::string_view data, std::size_t windowStart,
                            std::string_view window) {
  for (std::size_t p = window.find("xref"); p != std::string_view::npos;
       p = window.find("xref", p + 1)) {
    const std::size_t absolute = windowStart + p;
    if (absolute >= 5 && data.substr(absolute - 5, 5) == "start") continue;
    return p;
  }
  return std::string_view::npos;
}

std::string_view XRefStreamData(std::string_view data, std::size_t position,
                                std::size_t dictionaryLength, const TPDFDictionary& dictionary) {
  const std::size_t size = data.size();
  const std::string_view window = data.substr(std::min(position, size), kXRefStreamDictWindow);
  const std::size_t keyword = window.find("stream", dictionaryLength);
  if (keyword == std::string_view::npos) return {};
  std::size_t start = position + keyword + 6;
  while (start < size && (data[start] == 0 || data[start] == '\t' || data[start] == '\f' ||
                          data[start] == ' '))
    ++start;
  if (start < size && data[start] == '\r') {
    ++start;
    if (start < size && data[start] == '\n') ++start;
  } else if (start < size && data[start] == '\n') {
    ++start;
  } else {
    return {};
  }
  const std::int64_t length = DirectInteger(dictionary, "Length", 0);
  if (length <= 0 || start >= size) return {};
  return data.substr(start, static_cast<std::size_t>(length));
}

TXRefSubsections XRefSubsections(const TPDFDictionary& dictionary) {
  TXRefSubsections subsections;
  if (const auto* index = As<TPDFArray>(dictionary.GetValue("Index", false))) {
    for (std::size_t i = 0; i + 1 < index->Count(); i += 2)
      subsections.emplace_back(RoundToInt64(index->NumberAt(i, 0)),
                               RoundToInt64(index->NumberAt(i + 1, 0)));
  } else {
    subsections.emplace_back(0, DirectInteger(dictionary, "Size", 0));
  }
  return subsections;
}

bool XRefFieldWidths(const TPDFDictionary& dictionary, std::int64_t (&widths)[3]) {
  const auto* w = As<TPDFArray>(dictionary.GetValue("W", false));
  if (w == nullptr || w->Count() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    widths[i] = std::clamp<std::int64_t>(RoundToInt64(w->NumberAt(i, 0)), 0, kMaxFieldWidth);
  return true;
}

void ReadXRefStreamEntries(std::string_view decoded, const TXRefSubsections& subsections,
                           const std::int64_t (&widths)[3], const TXRefStreamEntry& entry) {
  const std::int64_t entryWidth = widths[0] + widths[1] + widths[2];
  if (entryWidth == 0) return;  // every entry would take no data: nothing to read
  std::size_t at = 0;
  for (const auto& [first, count] : subsections) {
    for (std::int64_t i = 0; i < count; ++i) {
      if (static_cast<std::int64_t>(decoded.size() - at) < entryWidth) return;
      const std::int64_t type = widths[0] > 0 ? ReadField(decoded, at, widths[0]) : 1;
      std::int64_t field2 = ReadField(decoded, at, widths[1]);
      std::int64_t field3 = ReadField(decoded, at, widths[2]);
      const char typeChar = type == 0 ? 'f' : type == 1 ? 'n' : type == 2 ? 'c' : ' ';
      if (typeChar == ' ') field2 = field3 = 0;
      if (!entry(SubsectionNumber(first, i), typeChar, field2, field3)) return;
    }
  }
}

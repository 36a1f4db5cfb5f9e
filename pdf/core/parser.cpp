#include "pdf/core/parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

namespace {

// Real files nest arrays and dictionaries a dozen levels at most; this keeps hostile nesting
// far from the stack's end (sanitizer builds included).
constexpr int kMaxNestingDepth = 256;
// The page-kids capacity hint counts 'R's only this far: it is a hint, and an unbounded
// count would rescan the rest of the text for every nested array.
constexpr std::size_t kReserveHintScanLimit = 1 << 16;
// A /Length that refers to a stream whose /Length refers to another stream... would recurse
// through the document's lookup once per link; real files never chain at all.
constexpr int kMaxLengthLookupDepth = 16;
// Fraction digits beyond nine are dropped, not rounded.
constexpr std::size_t kMaxFractionDigits = 9;
// Number texts this short without '.' always fit 32 bits ("-9999999" to "99999999").
constexpr std::size_t kShortIntegerText = 8;

constexpr bool IsNumberStart(char c) { return c == '-' || c == '.' || IsPDFDigit(c); }
constexpr bool IsStreamPadding(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }
constexpr bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

template <class Int>
Int ParseInteger(std::string_view text) {
  Int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

constexpr double kPowersOfTen[kMaxFractionDigits + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                          1e5, 1e6, 1e7, 1e8, 1e9};

// Value of a valid, trimmed number text: no '.', a 64-bit integer; with '.', the integer
// part made non-negative plus the first nine fraction digits, negated when '-' leads.
double ValidNumberTextValue(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return static_cast<double>(ParseInteger<std::int64_t>(text));
  double value = std::fabs(static_cast<double>(ParseInteger<std::int64_t>(text.substr(0, dot))));
  const std::string_view fraction = text.substr(dot + 1, kMaxFractionDigits);
  if (!fraction.empty())
    value += static_cast<double>(ParseInteger<std::uint64_t>(fraction)) /
             kPowersOfTen[fraction.size()];
  return !text.empty() && text.front() == '-' ? -value : value;
}

// Value of a number text as the scanner cut it: sign, digits, at most one '.'.
double NumberTextValue(std::string_view text) {
  if (text.size() <= kShortIntegerText && text.find('.') == std::string_view::npos)
    return ParseInteger<std::int32_t>(text);
  return ValidNumberTextValue(text);
}

// One ParseObject call: a moving position over one in-memory text. Every read returns the
// object read, or nullptr for "nothing" (which ends an enclosing container).
class TScanner {
 public:
  TScanner(TPDFStructure& owner, std::string_view text) : owner_(owner), text_(text) {}

  std::size_t Position() const { return pos_; }
  // Set when nesting ran too deep: every read then gives nothing, and the whole parse fails.
  bool Aborted() const { return aborted_; }

  void SkipWhiteSpace() {
    const std::size_t size = text_.size();
    while (pos_ < size) {
      const char c = text_[pos_];
      if (IsPDFWhiteSpace(c)) {
        ++pos_;
      } else if (c == '%') {
        while (pos_ < size && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  TPDFObject* ReadObject(int depth) {
    if (aborted_ || pos_ >= text_.size()) return nullptr;
    const std::size_t left = text_.size() - pos_;
    const char c = text_[pos_];
    if (c == '<' && left >= 4 && text_[pos_ + 1] == '<') return ReadDictionary(depth);
    if (c == '[' && left >= 2) return ReadArray(depth);
    if (c == 't' && MatchKeyword("true")) return owner_.NewBoolean(true);
    if (c == 'f' && MatchKeyword("false")) return owner_.NewBoolean(false);
    if (c == 'n' && MatchKeyword("null")) return owner_.NewNull();
    if (IsNumberStart(c)) return ReadNumberOrReference();
    if (c == '(') return ReadLiteralString();
    if (c == '<') return ReadHexString();
    if (c == '/') return ReadName();
    return nullptr;
  }

 private:
  // A keyword counts only when the text ends after it or a white space or delimiter follows.
  bool MatchKeyword(std::string_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    const std::size_t after = pos_ + word.size();
    if (after > text_.size()) return false;
    if (after < text_.size() && !IsPDFWhiteSpace(text_[after]) && !IsPDFDelimiter(text_[after]))
      return false;
    pos_ = after;
    return true;
  }

  bool EnterContainer(int depth) {
    if (depth < kMaxNestingDepth) return true;
    aborted_ = true;
    return false;
  }

  TPDFObject* ReadDictionary(int depth) {
    if (!EnterContainer(depth)) return nullptr;
    pos_ += 2;
    TPDFDictionary* dictionary = owner_.NewDictionary();
    for (;;) {
      SkipWhiteSpace();
      TPDFObject* key = ReadObject(depth + 1);
      SkipWhiteSpace();
      TPDFObject* value = ReadObject(depth + 1);
      auto* name = As<TPDFName>(key);
      if (name == nullptr || value == nullptr) break;
      // A repeated key keeps its first position and takes the last value.
      dictionary->Put(name, value);
    }
    if (text_.compare(pos_, 2, ">>") == 0) pos_ += 2;
    return dictionary;
  }

  TPDFObject* ReadArray(int depth) {
    if (!EnterContainer(depth)) return nullptr;
    ++pos_;
    TPDFArray* array = owner_.NewArray();
    for (;;) {
      SkipWhiteSpace();
      TPDFObject* item = ReadObject(depth + 1);
      if (item == nullptr) break;
      array->Add(item);
      if (array->Count() == 1 && item->KindTag() == TPDFIndRef::kKindTag &&
          pos_ < text_.size() && text_[pos_] != ']')
        array->Reserve(CountReferencesAhead());
    }
    if (pos_ < text_.size() && text_[pos_] == ']') ++pos_;
    return array;
  }

  // Capacity hint for long reference arrays such as page kids: the 'R's before the next ']'.
  std::size_t CountReferencesAhead() const {
    const std::size_t end = std::min(text_.size(), pos_ + kReserveHintScanLimit);
    std::size_t count = 0;
    for (std::size_t i = pos_; i < end && text_[i] != ']'; ++i)
      if (text_[i] == 'R') ++count;
    return count;
  }

  std::size_t ScanNumberText(std::size_t from) const {
    bool dot = text_[from] == '.';
    std::size_t i = from + 1;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '.' && !dot)
        dot = true;
      else if (!IsPDFDigit(c))
        break;
    }
    return i;
  }

  TPDFObject* ReadNumberOrReference() {
    const std::size_t firstEnd = ScanNumberText(pos_);
    const std::string_view first = text_.substr(pos_, firstEnd - pos_);
    pos_ = firstEnd;
    if (first.find('.') == std::string_view::npos) {
      SkipWhiteSpace();
      if (pos_ < text_.size() && IsPDFDigit(text_[pos_])) {
        const std::size_t secondEnd = ScanNumberText(pos_);
        const std::string_view second = text_.substr(pos_, secondEnd - pos_);
        pos_ = secondEnd;
        SkipWhiteSpace();
        if (pos_ < text_.size() && text_[pos_] == 'R') {
          ++pos_;
          return owner_.NewReference(TruncateToInt32(NumberTextValue(first)),
                                     TruncateToInt32(NumberTextValue(second)));
        }
      }
      pos_ = firstEnd;
    }
    return owner_.NewNumber(NumberTextValue(first));
  }

  TPDFObject* ReadLiteralString() {
    // An unbalanced string is retried at the same place by every enclosing container; one
    // scan to the end of the text is enough.
    if (pos_ == unbalancedAt_) return nullptr;
    const std::size_t size = text_.size();
    std::size_t depth = 1;
    std::size_t i = pos_ + 1;
    for (; i < size; ++i) {
      const char c = text_[i];
      if (c == '\\' && i + 1 < size &&
          (text_[i + 1] == '(' || text_[i + 1] == ')' || text_[i + 1] == '\\')) {
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      }
    }
    if (i >= size) {
      unbalancedAt_ = pos_;
      return nullptr;
    }
    const std::string_view content = text_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return owner_.NewString(DecodeLiteral(content), kPDFLiteralString);
  }

  // Escapes and line ends of a literal string (ISO 32000-1, 7.3.4.2).
  static std::string DecodeLiteral(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    const std::size_t n = content.size();
    std::size_t i = 0;
    while (i < n) {
      const char c = content[i];
      if (c == '\r') {
        out += '\n';
        i += (i + 1 < n && content[i + 1] == '\n') ? 2 : 1;
        continue;
      }
      if (c != '\\' || i + 1 >= n) {
        out += c;
        ++i;
        continue;
      }
      const char e = content[i + 1];
      if (IsOctalDigit(e)) {
        unsigned value = 0;
        std::size_t j = i + 1;
        for (int k = 0; k < 3 && j < n && IsOctalDigit(content[j]); ++k, ++j)
          value = value * 8 + static_cast<unsigned>(content[j] - '0');
        out += static_cast<char>(value & 0xFF);
        i = j;
        continue;
      }
      i += 2;
      switch (e) {
        case '\n': break;
        case '\r':
          if (i < n && content[i] == '\n') ++i;
          break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '(':
        case ')':
        case '\\': out += e; break;
        default:
          out += c;
          out += e;
      }
    }
    return out;
  }

  TPDFObject* ReadHexString() {
    const std::size_t begin = pos_ + 1;
    const std::size_t close = text_.find('>', begin);
    std::size_t end;
    if (close == std::string_view::npos) {
      // Unterminated: the content stops before the text's last character.
      end = std::max(begin, text_.size() - 1);
      pos_ = text_.size();
    } else {
      end = close;
      pos_ = close + 1;
    }
    // White space and characters that are not hexadecimal digits vanish.
    std::string bytes;
    bytes.reserve((end - begin) / 2 + 1);
    int high = -1;
    for (std::size_t i = begin; i < end; ++i) {
      const int nibble = HexValue(text_[i]);
      if (nibble < 0) continue;
      if (high < 0) {
        high = nibble;
      } else {
        bytes += static_cast<char>(high * 16 + nibble);
        high = -1;
      }
    }
    // An odd digit count reads as if a '0' followed.
    if (high >= 0) bytes += static_cast<char>(high * 16);
    return owner_.NewString(std::move(bytes), kPDFHexString);
  }

  TPDFObject* ReadName() {
    const std::size_t start = pos_ + 1;
    std::size_t end = start;
    while (end < text_.size() && !IsPDFWhiteSpace(text_[end]) && !IsPDFDelimiter(text_[end]))
      ++end;
    const std::string_view raw = text_.substr(start, end - start);
    pos_ = end;
    if (raw.find('#') == std::string_view::npos) return owner_.NewName(std::string(raw));
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
          HexValue(raw[i + 2]) >= 0) {
        decoded += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
        i += 2;
      } else {
        decoded += raw[i];
      }
    }
    return owner_.NewName(std::move(decoded));
  }

  TPDFStructure& owner_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t unbalancedAt_ = std::string_view::npos;
  bool aborted_ = false;
};

}  // namespace

TPDFParseResult TPDFStructure::ParseObject(std::string_view text) {
  TScanner scanner(*this, text);
  TPDFObject* object = nullptr;
  try {
    scanner.SkipWhiteSpace();
    object = scanner.ReadObject(0);
  } catch (const std::exception&) {
    // Out of memory on hostile sizes: a failed parse like any other.
    object = nullptr;
  }
  if (object == nullptr || scanner.Aborted()) object = NewNull();
  return {object, scanner.Position()};
}

namespace {

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsPDFWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsPDFWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsValidNumberText(std::string_view text) {
  text = TrimWhiteSpace(text);
  bool dot = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (dot) return false;
      dot = true;
    } else if (c == '-') {
      if (i != 0) return false;
    } else if (!IsPDFDigit(c)) {
      return false;
    }
  }
  return true;
}

double ReadNumberText(std::string_view text) {
  if (!IsValidNumberText(text)) return 0;
  return ValidNumberTextValue(TrimWhiteSpace(text));
}

namespace {

// A stream's data after the dictionary that ends at `afterObject` (ISO 32000-1, 7.3.8.1), with
// the length repaired to reach "endstream" when /Length falls short.
TPDFStreamExtent LocateStreamData(std::string_view text, std::size_t afterObject,
                                  const TPDFDictionary& dictionary, const TPDFStructure* lookup) {
  // "stream" + EOL + "endstream" cannot fit in fewer characters.
  constexpr std::size_t kMinStreamTail = 14;
  if (afterObject > text.size() || text.size() - afterObject < kMinStreamTail) return {};
  const std::size_t keyword = text.find("stream", afterObject);
  if (keyword == std::string_view::npos) return {};
  std::size_t start = keyword + 6;
  while (start < text.size() && IsStreamPadding(text[start])) ++start;
  if (start < text.size() && text[start] == '\r') {
    ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  } else if (start < text.size() && text[start] == '\n') {
    ++start;
  } else {
    return {};
  }

  TPDFObject* lengthObject = dictionary.GetValue("Length", false);
  if (auto* ref = As<TPDFIndRef>(lengthObject)) {
    thread_local int lookupDepth = 0;
    lengthObject = nullptr;
    if (lookup != nullptr && lookup->OnLookupObject && lookupDepth < kMaxLengthLookupDepth) {
      ++lookupDepth;
      try {
        lengthObject = lookup->OnLookupObject(ref, ref->ObjectNumber(), ref->Generation());
      } catch (...) {
        --lookupDepth;
        throw;
      }
      --lookupDepth;
    }
  }
  const auto* number = As<TPDFNumeric>(lengthObject);
  if (number == nullptr) return {};
  // A negative length is repaired like a short one: the data runs up to "endstream".
  const std::size_t length = static_cast<std::size_t>(std::max(0, number->AsInteger()));
  if (length > text.size() - start) return {};
  std::size_t after = start + length;
  if (after < text.size() && IsStreamPadding(text[after])) ++after;
  if (after < text.size() && text[after] == '\r') ++after;
  if (after < text.size() && text[after] == '\n') ++after;
  const std::size_t endKeyword = text.find("endstream", after);
  if (endKeyword == std::string_view::npos) return {};
  return {true, start, length + (endKeyword - after)};
}

constexpr bool IsHeaderNumberChar(char c) { return IsPDFDigit(c) || c == '.'; }

// Cuts the next run of "0123456789." from `rest`, dropping what precedes it; never takes
// the text's last character.
std::string_view TakeHeaderNumber(std::string_view& rest) {
  while (rest.size() > 1 && !IsHeaderNumberChar(rest.front())) rest.remove_prefix(1);
  std::size_t n = 0;
  while (n + 1 < rest.size() && IsHeaderNumberChar(rest[n])) ++n;
  const std::string_view number = rest.substr(0, n);
  rest.remove_prefix(n);
  return number;
}

bool HeaderNumberIs(std::string_view text, std::int32_t expected) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsPDFDigit)) return expected == 0;
  return ParseInteger<std::int64_t>(text) == expected;
}

}  // namespace

TPDFStreamExtent FindStreamData(std::string_view textAfterObj, const TPDFStructure* lookup) {
  if (textAfterObj.find("stream") == std::string_view::npos) return {};
  TPDFStructure scratch;
  const auto [object, consumed] = scratch.ParseObject(textAfterObj);
  const auto* dictionary = As<TPDFDictionary>(object);
  if (dictionary == nullptr) return {};
  return LocateStreamData(textAfterObj, consumed, *dictionary, lookup);
}

TPDFObject* ReadIndirectObject(TPDFStructure& owner, std::string_view objectText,
                               std::int32_t expectedNumber, std::int32_t expectedGeneration,
                               bool borrowData) {
  std::string_view rest = objectText;
  const std::string_view number = TakeHeaderNumber(rest);
  const std::string_view generation = TakeHeaderNumber(rest);
  TPDFObject* result = nullptr;
  if (HeaderNumberIs(number, expectedNumber) && HeaderNumberIs(generation, expectedGeneration)) {
    while (rest.size() > 1 && IsPDFWhiteSpace(rest.front())) rest.remove_prefix(1);
    std::size_t keywordEnd;
    if (rest.starts_with("obj<<") || rest.starts_with("obj[") || rest.starts_with("obj/")) {
      keywordEnd = 3;
    } else {
      keywordEnd = 0;
      while (keywordEnd < rest.size() && !IsPDFWhiteSpace(rest[keywordEnd])) ++keywordEnd;
    }
    if (rest.substr(0, keywordEnd) == "obj") {
      rest.remove_prefix(keywordEnd);
      while (!rest.empty() && IsPDFWhiteSpace(rest.front())) rest.remove_prefix(1);
      const auto [object, consumed] = owner.ParseObject(rest);
      result = object;
      if (auto* dictionary = As<TPDFDictionary>(object)) {
        const TPDFStreamExtent extent = LocateStreamData(rest, consumed, *dictionary, &owner);
        if (extent.Found) {
          // The parsed dictionary becomes the stream's; /Length exists (it gave the extent)
          // and now states the data's true size.
          const std::ptrdiff_t lengthIndex = dictionary->IndexOfKey("Length");
          dictionary->Put(dictionary->EntryAt(static_cast<std::size_t>(lengthIndex)).first,
                          owner.NewNumber(static_cast<double>(extent.Length)));
          const std::string_view data = rest.substr(extent.Start, extent.Length);
          result = borrowData ? owner.NewStreamView(dictionary, data)
                              : owner.NewStreamWith(dictionary, std::string(data));
        }
      }
    }
  }
  if (result == nullptr) result = owner.NewNull();
  result->MarkIndirect(expectedNumber, expectedGeneration);
  return result;
}

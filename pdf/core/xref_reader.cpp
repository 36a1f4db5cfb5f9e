#include "pdf/core/xref_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf/core/parser.h"
#include "pdf/core/structure.h"

namespace {

// Window read around a section offset: the keyword may lie up to 10 bytes before the offset
// (offsets a little too high) or further on within the window (offsets too low).
constexpr std::size_t kSectionLookBack = 10;
constexpr std::size_t kSectionWindow = 40;
// The last bytes searched for a truncated "%%E" of the final "%%EOF".
constexpr std::size_t kTruncatedEofTail = 10;
// A classic entry: 10 offset digits, space, 5 generation digits, space, type.
constexpr std::size_t kEntryBody = 18;
// Widest stream field read as a number; wider fields keep their low 8 bytes.
constexpr std::int64_t kMaxFieldBytes = 8;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsPDFWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsPDFWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A double from the file as a 64-bit integer, rounded to nearest (ties to even); 0 when it
// does not fit.
std::int64_t RoundToInt64(double value) {
  constexpr double kLimit = 9.0e18;
  if (!(std::fabs(value) < kLimit)) return 0;
  return static_cast<std::int64_t>(std::nearbyint(value));
}

// An integer written as text: 0 when the text is not a valid number. Entry fields are all
// digits, which takes the short path.
std::int64_t IntegerText(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.size() <= 18) {
    std::int64_t value = 0;
    bool digits = true;
    for (char c : text) {
      if (!IsDigit(c)) {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  if (!IsValidNumberText(text)) return 0;
  return RoundToInt64(ReadNumberText(text));
}

// Value of a run of decimal digits; saturates instead of overflowing.
std::int64_t DigitsValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return value;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The number stored under key (not resolved), as an integer; `fallback` when not a number.
std::int64_t NumberValue(const TPDFDictionary& dictionary, std::string_view key,
                         std::int64_t fallback) {
  const auto* number = As<TPDFNumeric>(dictionary.GetValue(key, false));
  return number != nullptr ? RoundToInt64(number->Value()) : fallback;
}

// A big-endian field of the cross-reference stream (ISO 32000-1, 7.5.8.3).
std::uint64_t ReadField(std::string_view data, std::size_t& position, std::int64_t width) {
  std::uint64_t value = 0;
  for (std::int64_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(data[position + static_cast<std::size_t>(i)]);
  }
  position += static_cast<std::size_t>(width);
  return value;
}

std::int64_t ClampField(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

// Object number i of a subsection starting at first, without overflow: anything above
// kMaxObjectNumber is dropped anyway.
std::int64_t ObjectNumberAt(std::int64_t first, std::int64_t i) {
  return first > kMaxObjectNumber || i > kMaxObjectNumber ? kMaxObjectNumber + 1 : first + i;
}

}  // namespace

std::int64_t TPDFXRefReader::FindStartXRef() const {
  const std::size_t size = data_.size();
  const std::size_t tailStart = size > kTruncatedEofTail ? size - kTruncatedEofTail : 0;
  const std::string_view tail = data_.substr(tailStart);
  std::size_t searchEnd;
  const std::size_t truncated = tail.rfind("%%E");
  if (truncated != std::string_view::npos && tail.substr(truncated, 5) != "%%EOF") {
    // The final "%%EOF" lost its last bytes.
    searchEnd = tailStart + truncated;
  } else {
    searchEnd = data_.rfind("%%EOF");
    if (searchEnd == std::string_view::npos) return 0;
  }
  const std::size_t keyword = data_.substr(0, searchEnd).rfind("startxref");
  if (keyword == std::string_view::npos) return 0;

  std::string_view text = data_.substr(keyword + 9, searchEnd - (keyword + 9));
  std::int64_t result = 0;
  while (!text.empty()) {
    const std::size_t lineEnd = text.find_first_of("\r\n");
    std::string_view line = Trim(text.substr(0, lineEnd));
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    line = Trim(line.substr(0, line.find('%')));
    const std::int64_t value = IntegerText(line);
    if (value > 0) result = value;
  }
  return result;
}

bool TPDFXRefReader::ReadSection(std::int64_t offset) { return ReadChain(offset, 0); }

bool TPDFXRefReader::ReadChain(std::int64_t offset, int depth) {
  std::vector<std::int64_t> chain;
  bool ok = true;
  for (;;) {
    // A /Prev that leads back to a section already read: the chain is complete.
    if (!visited_.insert(offset).second) break;
    std::int64_t prev = 0;
    TSectionResult result = TSectionResult::Failed;
    if (offset > 0 && offset < static_cast<std::int64_t>(data_.size())) {
      std::int64_t start = offset;
      result = ReadOneSection(offset, prev, depth, start);
      chain.push_back(start);
    }
    if (result == TSectionResult::Failed) {
      ok = false;
      break;
    }
    if (result == TSectionResult::Done) break;
    offset = prev;
  }
  // A section's result includes its chain's: every section of a broken chain failed.
  if (!ok && OnSection) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) OnSection(-*it);
  }
  return ok;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadOneSection(std::int64_t offset,
                                                              std::int64_t& prevOffset,
                                                              int depth, std::int64_t& start) {
  const std::size_t at = static_cast<std::size_t>(offset);
  const std::size_t windowStart = at > kSectionLookBack ? at - kSectionLookBack : 0;
  const std::string_view window = data_.substr(windowStart, kSectionWindow);

  std::size_t xref = std::string_view::npos;
  for (std::size_t p = window.find("xref"); p != std::string_view::npos;
       p = window.find("xref", p + 1)) {
    const std::size_t absolute = windowStart + p;
    // The tail of "startxref" is not a section.
    if (absolute >= 5 && data_.substr(absolute - 5, 5) == "start") continue;
    xref = p;
    break;
  }
  const std::size_t obj = window.find(" obj");
  // The section is reported where it really starts, not where a slightly wrong offset
  // says: the caller ends the preceding object's text there, and an offset that is too low
  // would otherwise cut that object short.
  if (xref == std::string_view::npos && obj != std::string_view::npos) {
    std::size_t header = obj;
    while (header > 0 && IsDigit(window[header - 1])) --header;  // generation
    while (header > 0 && IsPDFWhiteSpace(window[header - 1])) --header;
    while (header > 0 && IsDigit(window[header - 1])) --header;  // object number
    start = static_cast<std::int64_t>(windowStart + header);
    if (OnSection) OnSection(start);
    return ReadStream(windowStart + obj + 4, prevOffset);
  }
  if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj)) {
    start = static_cast<std::int64_t>(windowStart + xref);
    if (OnSection) OnSection(start);
    return ReadTable(windowStart + xref + 4, prevOffset, depth);
  }
  if (OnSection) OnSection(offset);
  return TSectionResult::Failed;
}

bool TPDFXRefReader::Entry(std::int64_t objectNumber, std::int64_t value1, char type,
                           std::int64_t value2) {
  if (entriesReported_ >= kMaxXRefEntries) return false;
  ++entriesReported_;
  if (objectNumber >= 0 && objectNumber <= kMaxObjectNumber && OnEntry) {
    OnEntry(objectNumber, value1, type, value2);
  }
  return true;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadTable(std::size_t position,
                                                         std::int64_t& prevOffset, int depth) {
  const std::size_t size = data_.size();
  auto skipNonDigits = [&](std::size_t& p) {
    while (p < size && !IsDigit(data_[p])) ++p;
  };
  auto takeDigits = [&](std::size_t& p) {
    const std::size_t start = p;
    while (p < size && IsDigit(data_[p])) ++p;
    return data_.substr(start, p - start);
  };

  bool budgetLeft = true;
  while (budgetLeft && position < size) {
    // Subsection header "first count" (ISO 32000-1, 7.5.4).
    const std::string_view head = data_.substr(position, 20);
    if (head.substr(0, 3).find('%') != std::string_view::npos ||
        head.find("trailer") != std::string_view::npos) {
      break;
    }
    std::size_t p = position;
    skipNonDigits(p);
    const std::string_view firstText = takeDigits(p);
    skipNonDigits(p);
    const std::string_view countText = takeDigits(p);
    skipNonDigits(p);
    const std::int64_t first = firstText.empty() ? -1 : DigitsValue(firstText);
    const std::int64_t count = countText.empty() ? 0 : DigitsValue(countText);
    if (first < 0 || count <= 0) break;
    position = p;

    // Entries of 18 significant bytes; any run of CR, LF and SPACE may follow, so 19- and
    // 20-byte entries and blank lines all read.
    for (std::int64_t i = 0; i < count; ++i) {
      if (size - position < kEntryBody) {
        position = size;
        break;
      }
      // A count larger than the entries that follow.
      if (data_.compare(position, 7, "trailer") == 0) break;
      const std::int64_t offset = IntegerText(data_.substr(position, 10));
      const std::int64_t generation = IntegerText(data_.substr(position + 11, 5));
      const char type = data_[position + 17];
      if (!Entry(ObjectNumberAt(first, i), offset, type, generation)) {
        budgetLeft = false;
        break;
      }
      position += kEntryBody;
      while (position < size &&
             (data_[position] == '\n' || data_[position] == '\r' || data_[position] == ' ')) {
        ++position;
      }
    }
  }

  const std::size_t trailer = data_.find("trailer", position);
  if (trailer == std::string_view::npos) return TSectionResult::Failed;
  const std::string_view rest = data_.substr(trailer + 7, kTrailerWindow - 7);
  if (rest.find("<<") == std::string_view::npos || rest.find(">>") == std::string_view::npos) {
    return TSectionResult::Failed;
  }
  TPDFStructure scratch;
  const auto [object, consumed] = scratch.ParseObject(rest);
  const auto* dictionary = As<TPDFDictionary>(object);
  if (dictionary == nullptr) return TSectionResult::Failed;
  if (OnTrailer) OnTrailer(rest.substr(0, consumed));

  // Hybrid file (ISO 32000-1, 7.5.8.4): the stream's entries come after the table's and
  // before the older sections'. Its own result does not decide the load.
  if (As<TPDFNumeric>(dictionary->GetValue("XRefStm", false)) != nullptr) {
    HasXRefStm = true;
    if (depth < kMaxXRefStmDepth) ReadChain(NumberValue(*dictionary, "XRefStm", 0), depth + 1);
  }
  if (As<TPDFNumeric>(dictionary->GetValue("Prev", false)) != nullptr) {
    prevOffset = NumberValue(*dictionary, "Prev", 0);
    return TSectionResult::Prev;
  }
  return TSectionResult::Done;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadStream(std::size_t position,
                                                          std::int64_t& prevOffset) {
  const std::string_view window = data_.substr(std::min(position, data_.size()),
                                               kXRefStreamDictWindow);
  TPDFStructure scratch;
  const auto [object, consumed] = scratch.ParseObject(window);
  auto* dictionary = As<TPDFDictionary>(object);
  if (dictionary == nullptr || dictionary->TypeName() != "XRef" ||
      As<TPDFNumeric>(dictionary->GetValue("Size", false)) == nullptr) {
    return TSectionResult::Failed;
  }

  // Subsections (first, count): /Index pairs, else one subsection (0, Size).
  std::vector<std::pair<std::int64_t, std::int64_t>> subsections;
  if (const auto* index = As<TPDFArray>(dictionary->GetValue("Index", false))) {
    for (std::size_t i = 0; i + 1 < index->Count(); i += 2) {
      subsections.emplace_back(RoundToInt64(index->NumberAt(i, 0)),
                               RoundToInt64(index->NumberAt(i + 1, 0)));
    }
  } else {
    subsections.emplace_back(0, NumberValue(*dictionary, "Size", 0));
  }
  std::int64_t widths[3] = {0, 0, 0};
  const auto* w = As<TPDFArray>(dictionary->GetValue("W", false));
  const bool haveWidths = w != nullptr && w->Count() > 2;
  if (haveWidths) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Negative widths are nonsense; huge ones simply find no data.
      widths[i] = std::max<std::int64_t>(0, RoundToInt64(w->NumberAt(i, 0)));
    }
  }

  // The stream data after the dictionary (ISO 32000-1, 7.3.8.1).
  std::string_view raw;
  const std::size_t keyword = window.find("stream", consumed);
  if (keyword != std::string_view::npos) {
    std::size_t start = position + keyword + 6;
    while (start < data_.size() && (data_[start] == 0 || data_[start] == '\t' ||
                                    data_[start] == '\f' || data_[start] == ' ')) {
      ++start;
    }
    bool haveData = false;
    if (start < data_.size() && data_[start] == '\r') {
      ++start;
      if (start < data_.size() && data_[start] == '\n') ++start;
      haveData = true;
    } else if (start < data_.size() && data_[start] == '\n') {
      ++start;
      haveData = true;
    }
    const std::int64_t length = NumberValue(*dictionary, "Length", -1);
    if (haveData && length > 0 && start < data_.size()) {
      raw = data_.substr(start, static_cast<std::size_t>(length));
    }
  }

  if (haveWidths && !raw.empty()) {
    TPDFStream* stream = scratch.NewStreamWith(dictionary, std::string(raw));
    const std::string decoded = stream->DecodedData();
    const std::int64_t entryWidth = widths[0] + widths[1] + widths[2];
    const std::int64_t available = static_cast<std::int64_t>(decoded.size());
    std::size_t at = 0;
    bool more = entryWidth > 0;
    for (const auto& [first, count] : subsections) {
      for (std::int64_t i = 0; more && i < count; ++i) {
        // Entries beyond the decoded data are not read.
        if (available - static_cast<std::int64_t>(at) < entryWidth) {
          more = false;
          break;
        }
        auto field = [&](std::int64_t width) {
          const std::int64_t skipped = width > kMaxFieldBytes ? width - kMaxFieldBytes : 0;
          at += static_cast<std::size_t>(skipped);
          return ClampField(ReadField(decoded, at, width - skipped));
        };
        const std::int64_t type = widths[0] > 0 ? field(widths[0]) : 1;
        const std::int64_t field2 = field(widths[1]);
        const std::int64_t field3 = field(widths[2]);
        char typeChar = ' ';
        std::int64_t value1 = 0;
        std::int64_t value2 = 0;
        if (type == 0) {
          typeChar = 'f';
          value1 = field2;
          value2 = field3;
        } else if (type == 1) {
          typeChar = 'n';
          value1 = field2;
          value2 = field3;
        } else if (type == 2) {
          typeChar = 'c';
          value1 = field2;
          value2 = field3;
        }
        more = Entry(ObjectNumberAt(first, i), value1, typeChar, value2);
      }
      if (!more) break;
    }
  }

  if (OnTrailer) OnTrailer(window.substr(0, consumed));
  const std::int64_t prev = NumberValue(*dictionary, "Prev", 0);
  if (prev >= 1) {
    prevOffset = prev;
    return TSectionResult::Prev;
  }
  return TSectionResult::Done;
}

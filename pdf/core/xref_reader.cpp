#include "pdf/core/xref_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/core/parser.h"
#include "pdf/core/structure.h"
#include "pdf/core/xref_fields.h"

namespace {

// Window read around a section offset, from kSectionLookBack bytes before it: the keyword
// may also lie further on (offsets too low). Sections are told apart by " obj" and "xref",
// which no other text of a sound section holds, so the window can be wider than the quick
// reader's.
constexpr std::size_t kSectionWindow = 40;
// The last bytes searched for a truncated "%%E" of the final "%%EOF".
constexpr std::size_t kTruncatedEofTail = 10;
// A classic entry: 10 offset digits, space, 5 generation digits, space, type.
constexpr std::size_t kEntryBody = 18;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    std::string_view line = TrimPDFWhiteSpace(text.substr(0, lineEnd));
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    line = TrimPDFWhiteSpace(line.substr(0, line.find('%')));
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

  const std::size_t xref = FindXRefKeyword(data_, windowStart, window);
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
      if (!Entry(SubsectionNumber(first, i), offset, type, generation)) {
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
    if (depth < kMaxXRefStmDepth) ReadChain(DirectInteger(*dictionary, "XRefStm", 0), depth + 1);
  }
  if (As<TPDFNumeric>(dictionary->GetValue("Prev", false)) != nullptr) {
    prevOffset = DirectInteger(*dictionary, "Prev", 0);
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

  const TXRefSubsections subsections = XRefSubsections(*dictionary);
  std::int64_t widths[3] = {0, 0, 0};
  const bool haveWidths = XRefFieldWidths(*dictionary, widths);
  const std::string_view raw = XRefStreamData(data_, position, consumed, *dictionary);
  if (haveWidths && !raw.empty()) {
    const std::string decoded = scratch.NewStreamWith(dictionary, std::string(raw))->DecodedData();
    ReadXRefStreamEntries(decoded, subsections, widths,
                          [this](std::int64_t number, char type, std::int64_t field2,
                                 std::int64_t field3) { return Entry(number, field2, type, field3); });
  }

  if (OnTrailer) OnTrailer(window.substr(0, consumed));
  const std::int64_t prev = DirectInteger(*dictionary, "Prev", 0);
  if (prev >= 1) {
    prevOffset = prev;
    return TSectionResult::Prev;
  }
  return TSectionResult::Done;
}

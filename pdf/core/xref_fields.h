// The reading of cross-reference data (ISO 32000-1, 7.5.4 tables, 7.5.8 streams) that the
// document's reader (TPDFXRefReader) and the quick reader (TSmartPDFReader) share: numbers
// written as text or stored in dictionaries, where a section keyword or a stream's data
// lies, and the entries of a cross-reference stream. The two readers differ in what they
// keep and in how far they look for a section (each says why); the numbers they read are
// the same.
//
// Everything here only views the bytes it is given, reads within them and never throws
// (but std::bad_alloc). Numbers that do not fit saturate or give 0, as each function says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class TPDFDictionary;

// A section keyword may lie up to this many bytes before the offset that names it: a
// startxref a little too high still finds its section.
inline constexpr std::size_t kSectionLookBack = 10;
// A field of a cross-reference stream wider than this can only find no data; clamping
// keeps the sum of the three widths far from overflow.
inline constexpr std::int64_t kMaxFieldWidth = std::int64_t{1} << 32;

// The text without PDF white space at either end.
std::string_view TrimPDFWhiteSpace(std::string_view text);

// A double from the file as a 64-bit integer, rounded to nearest (ties to even); 0 when it
// does not fit.
std::int64_t RoundToInt64(double value);

std::int32_t ClampToInt32(std::int64_t value);

// Value of a run of decimal digits; saturates instead of overflowing.
std::int64_t DigitsValue(std::string_view digits);

// An integer written as text, white space around it allowed (a table entry's field, the
// startxref line): 0 when the text is not a valid number; a real is rounded.
std::int64_t IntegerText(std::string_view text);

// The number stored under key (not resolved), rounded; `fallback` when it is not a number.
std::int64_t DirectInteger(const TPDFDictionary& dictionary, std::string_view key,
                           std::int64_t fallback);

// Where "xref" first stands in `window` (which starts at `windowStart` of `data`) other than
// as the tail of "startxref"; npos when nowhere.
std::size_t FindXRefKeyword(std::string_view data, std::size_t windowStart,
                            std::string_view window);

// The data of the cross-reference stream whose dictionary starts at `position` of `data`
// and takes `dictionaryLength` bytes (ISO 32000-1, 7.3.8.1): after the "stream" keyword
// and its end of line (CR LF or LF; a CR alone counts too), /Length bytes (a direct number),
// cut at the end of the data. Empty when any of that is missing.
std::string_view XRefStreamData(std::string_view data, std::size_t position,
                                std::size_t dictionaryLength, const TPDFDictionary& dictionary);

// Object number i of a subsection starting at first (a table's or a stream's), without
// overflow: kMaxObjectNumber + 1 when either is beyond kMaxObjectNumber. Callers drop
// numbers outside 0..kMaxObjectNumber.
std::int64_t SubsectionNumber(std::int64_t first, std::int64_t i);

// Subsections (first, count) of a cross-reference stream: /Index pairs (an odd last item
// ignored), else (0, /Size).
using TXRefSubsections = std::vector<std::pair<std::int64_t, std::int64_t>>;
TXRefSubsections XRefSubsections(const TPDFDictionary& dictionary);

// The three field widths of /W, each clamped to 0..kMaxFieldWidth; false when /W is not an
// array of at least three items.
bool XRefFieldWidths(const TPDFDictionary& dictionary, std::int64_t (&widths)[3]);

// Calls entry(number, type, field2, field3) for each entry of a cross-reference stream's
// decoded data, subsection by subsection (ISO 32000-1, 7.5.8.3). type is 'f', 'n' or 'c'
// for types 0, 1 and 2 (type 1 when the first width is 0), ' ' with both fields 0 for any
// other; a field wider than 8 bytes keeps its low 8 bytes and saturates at INT64_MAX.
// Numbers are SubsectionNumber(first, i). Stops when an entry no longer fits in the data
// or entry returns false.
using TXRefStreamEntry =
    std::function<bool(std::int64_t number, char type, std::int64_t field2, std::int64_t field3)>;
void ReadXRefStreamEntries(std::string_view decoded, const TXRefSubsections& subsections,
                           const std::int64_t (&widths)[3], const TXRefStreamEntry& entry);

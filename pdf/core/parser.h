// Lexer and object parser: PDF text to objects of the object model.
//
// TPDFStructure::ParseObject (declared in structure.h) reads the first object of a text.
// The functions here read whole indirect objects for the document loader. None of them
// throws on bad input or reads outside the text it is given: unreadable input yields a
// TPDFNull (or a container ended early), and callers test the kind of what they get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/core/structure.h"

// Character classes of the PDF lexer (ISO 32000-1, 7.2.2).
constexpr bool IsPDFWhiteSpace(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
constexpr bool IsPDFDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
constexpr bool IsPDFDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsPDFHexDigit(char c) {
  return IsPDFDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A number text is valid when, after trimming white space, it holds only "0123456789.-",
// at most one '.', and '-' only as its first character. The header version check of the
// document loader uses the same rule.
bool IsValidNumberText(std::string_view text);
// The value of a number text: 0 when invalid; without '.' a 64-bit integer (0 on overflow);
// with '.' the integer part plus at most nine fraction digits (further digits dropped).
double ReadNumberText(std::string_view text);

// Where a stream's data lies in the text after "obj".
struct TPDFStreamExtent {
  bool Found = false;
  std::size_t Start = 0;   // 0-based offset of the first data byte
  std::size_t Length = 0;  // byte count, grown to reach "endstream" when /Length is short
};

// Finds the stream data following the dictionary at the start of `textAfterObj`. An indirect
// /Length is resolved through lookup's OnLookupObject (the document's registry); pass nullptr
// when there is none. The dictionary is parsed in a private registry.
TPDFStreamExtent FindStreamData(std::string_view textAfterObj, const TPDFStructure* lookup);

// Reads the text of one object record ("n g obj" header, the object, for streams the data)
// into `owner`. A header that disagrees with the expected numbers, or a missing "obj"
// keyword, gives a TPDFNull. The result (never nullptr) is marked indirect with the
// expected numbers. A stream always comes back with a direct /Length equal to its data size.
// borrowData: a stream's data stays a view into objectText, which must then outlive it;
// otherwise the stream gets its own copy.
TPDFObject* ReadIndirectObject(TPDFStructure& owner, std::string_view objectText,
                               std::int32_t expectedNumber, std::int32_t expectedGeneration,
                               bool borrowData = false);

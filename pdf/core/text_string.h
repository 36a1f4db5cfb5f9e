// PDF text strings and wide text.
//
// A PDF text string is either UTF-16BE behind the byte-order mark FE FF or PDFDocEncoding
// (ISO 32000-1, 7.9.2.2 and Annex D.2). Wide text is UTF-16 (std::u16string); on Linux the
// file-name edge is UTF-8, so names given to the library as bytes convert to a UTF-8 path
// through NameToFileName. None of these functions throws on any input.
#pragma once

#include <string>
#include <string_view>

// Bytes starting with FE FF: UTF-16BE after the mark (an odd final byte gets a zero low
// byte). Anything else: every byte through PDFDocEncoding.
std::u16string TextStringToWide(std::string_view bytes);

// PDFDocEncoding bytes when every character has one and forceUnicode is false; otherwise
// FE FF and UTF-16BE. A leading length marker (U+E7xx U+F8yy, length 0xyyxx) is honoured
// first: only that many of the following characters are used.
std::string WideToTextString(std::u16string_view wide, bool forceUnicode);

// A name given by callers as bytes: FE FF and UTF-16BE, else UTF-8 (malformed sequences
// become U+FFFD).
std::u16string NameToWide(std::string_view bytes);

// The same name as a UTF-8 file name for the operating system. Bytes without the FE FF mark
// pass unchanged, so a file name that is not valid UTF-8 still opens.
std::string NameToFileName(std::string_view bytes);

// The character that PDFDocEncoding gives a byte (U+FFFD for the undefined 0x7F, 0x9F, 0xAD).
char16_t PDFDocEncodingChar(unsigned char byte);

// The byte for a character: the byte of the same number when it maps to itself, else the
// first byte that maps to it, -1 when none does.
int PDFDocEncodingByte(char16_t character);

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);

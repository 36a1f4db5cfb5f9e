// ReadFilterChain: a stream dictionary's /Filter and /DecodeParms turned into the steps of
// RunFilterChain (filters.h) and the image codec that follows them. Loading
// (TPDFStream::DecodedData) and the image decoder both read their filters here, so they
// accept the same names and parameters and undo the same filters with the same limits.
//
// Names: the full names of ISO 32000-1, 7.4, and the abbreviations that inline images use
// (ISO 32000-1, Table 94; ISO 32000-2, Table 92): AHx, A85, LZW, Fl, RL, CCF and DCT.
// Readers commonly accept them in any stream, and so do we. Names are case-sensitive.
//
// /Filter is resolved and is a name or an array; array items are resolved once and items
// that are not names are skipped (they still count for the pairing with /DecodeParms).
// /DecodeParms, or /DP when it is absent, is resolved: a dictionary belongs to the first
// filter; an array gives item i (resolved once) to filter i when it is a dictionary.
// Predictor values (Predictor, Colors, BitsPerComponent, Columns, EarlyChange) are read
// as TPDFDictionary::GetInteger reads them, with the defaults of ISO 32000-1, Tables 8
// and 9. Names without a decoder here (Crypt, unknown names) are left out: the data passes
// through them unchanged.
//
// Ownership: CodecParms points into the dictionary's registry and is valid while it lives.
// Nothing here throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/filters.h"

class TPDFDictionary;

// The image codecs, by their full names: their data is left for the image decoder.
inline constexpr std::string_view kDCTDecode = "DCTDecode";
inline constexpr std::string_view kCCITTFaxDecode = "CCITTFaxDecode";
inline constexpr std::string_view kJBIG2Decode = "JBIG2Decode";
inline constexpr std::string_view kJPXDecode = "JPXDecode";

struct TFilterChain {
  // The general filters in order, their parameters read.
  std::vector<TFilterStep> Steps;
  // The last image codec named (by its full name), empty when none; the general filters
  // around it still run in their order. CodecParms: its parameter dictionary, or nullptr.
  std::string Codec;
  const TPDFDictionary* CodecParms = nullptr;
  // Every filter name as written, joined by '+' (for listings); empty when none.
  std::string Names;
};

// The full name of a filter abbreviation; any other name as it is.
std::string_view FullFilterName(std::string_view name);

TFilterChain ReadFilterChain(const TPDFDictionary& dictionary);

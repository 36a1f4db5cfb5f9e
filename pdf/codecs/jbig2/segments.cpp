#include "pdf/codecs/jbig2/segments.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pdf/codecs/jbig2/generic_region.h"
#include "pdf/codecs/jbig2/halftone.h"
#include "pdf/codecs/jbig2/jbig2_error.h"
#include "pdf/codecs/jbig2/mmr.h"
#include "pdf/codecs/jbig2/refinement.h"
#include "pdf/codecs/jbig2/symbol_dictionary.h"
#include "pdf/codecs/jbig2/text_region.h"

namespace jbig2 {

namespace {

// Annex D.4.1: the ID string of a stand-alone JBIG2 file.
constexpr std::array<std::uint8_t, 8> kFileHeaderId = {0x97, 0x4A, 0x42, 0x32,
                                                       0x0D, 0x0A, 0x1A, 0x0A};

bool IsImmediateType(std::uint8_t type) {
  switch (type) {
    case kImmediateTextRegion:
    case kImmediateLosslessTextRegion:
    case kImmediateHalftoneRegion:
    case kImmediateLosslessHalftoneRegion:
    case kImmediateGenericRegion:
    case kImmediateLosslessGenericRegion:
    case kImmediateRefinementRegion:
    case kImmediateLosslessRefinementRegion:
      return true;
    default:
      return false;
  }
}

}  // namespace

TSegmentHeader ReadSegmentHeader(TStreamReader& r) {
  TSegmentHeader h;
  h.SegmentNumber = r.NextUInt32();
  const std::uint8_t flags = r.NextByte();
  h.SegmentType = flags & 0x3F;
  h.PageAssociationSizeFlag = (flags & 0x40) != 0;
  const std::uint8_t countByte = r.NextByte();
  std::uint32_t count = countByte >> 5;
  if (count == 7) {
    // Long form: a 29-bit count, then one retention bit per segment plus one for this one.
    count = static_cast<std::uint32_t>(countByte & 0x1F) << 24;
    for (int i = 0; i < 3; ++i) count |= static_cast<std::uint32_t>(r.NextByte()) << (16 - 8 * i);
    r.SkipBytes((static_cast<std::int64_t>(count) + 8) / 8);
  }
  // Counts 0 to 4 carry their retention flags in the same byte; 5 and 6 have none.
  h.ReferredToSegmentCount = static_cast<std::int32_t>(count);
  const int size = h.SegmentNumber <= 256 ? 1 : h.SegmentNumber <= 65536 ? 2 : 4;
  if (static_cast<std::uint64_t>(count) * size > r.Size() - r.Position())
    throw EJBIG2Error("segment header cut");
  h.ReferredToSegments.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    h.ReferredToSegments.push_back(size == 1 ? r.NextByte() : size == 2 ? r.NextUInt16() : r.NextUInt32());
  }
  h.PageAssociation = h.PageAssociationSizeFlag ? r.NextUInt32() : r.NextByte();
  if (h.SegmentType != kEndOfFile) h.DataLength = r.NextUInt32();
  return h;
}

void TRegionSegment::ReadRegionInfo(TStreamReader& data) {
  region_.Width = data.NextUInt32();
  region_.Height = data.NextUInt32();
  region_.X = data.NextInt32();
  region_.Y = data.NextInt32();
  region_.ExternalCombinationOperator = data.NextByte() & 0x07;
}

bool TRegionSegment::IsImmediate() const { return IsImmediateType(header_.SegmentType); }

void TRegionSegment::Deliver(TJBIG2Bitmap& bitmap) {
  if (!IsImmediate()) {
    bitmap.BitmapNumber = header_.SegmentNumber;
    decoder_.AddIntermediate(&bitmap);
    return;
  }
  TPageInformationSegment* page = decoder_.FindPageInfo(header_.PageAssociation);
  if (!page) throw EJBIG2Error("region without page information");
  // A page of unknown height grows to hold every region placed on it (7.4.8.2).
  if (page->HeightUnknown) {
    decoder_.Factory().GrowTo(*page->PageBitmap, std::int64_t{region_.Y} + bitmap.Height(),
                              page->DEFAULT_PIXEL_VALUE);
  }
  decoder_.Factory().Budget().Charge(
      static_cast<std::uint64_t>(bitmap.Width()) * bitmap.Height() / 8 + 1);
  page->PageBitmap->CombineInto(bitmap, region_.X, region_.Y, region_.ExternalCombinationOperator);
}

void TPageInformationSegment::ReadSegment(TStreamReader& data) {
  const std::uint32_t width = data.NextUInt32();
  const std::uint32_t height = data.NextUInt32();
  data.NextUInt32();  // X resolution
  data.NextUInt32();  // Y resolution
  const std::uint8_t flags = data.NextByte();
  Striping = data.NextUInt16();
  DEFAULT_PIXEL_VALUE = (flags >> 2) & 1;
  DEFAULT_COMBINATION_OPERATOR = (flags >> 3) & 3;
  HeightUnknown = height == 0xFFFFFFFF;
  // A striped page of unknown height starts one maximal stripe high and grows.
  const std::int64_t rows = HeightUnknown ? (Striping & 0x7FFF) : std::int64_t{height};
  PageBitmap = decoder_.Factory().NewBitmap(width, rows);
  PageBitmap->Fill(DEFAULT_PIXEL_VALUE);
}

void TGenericRegionSegment::ReadSegment(TStreamReader& data) {
  ReadRegionInfo(data);
  const std::uint8_t flags = data.NextByte();
  const bool mmr = flags & 1;
  TGenericRegionParams params;
  params.GBTEMPLATE = (flags >> 1) & 3;
  params.TPGDON = (flags >> 3) & 1;
  params.Budget = &decoder_.Factory().Budget();
  if (!mmr) {
    const int pairs = params.GBTEMPLATE == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) params.GBAT[i] = data.NextSignedByte();
  }

  std::span<const std::uint8_t> coded = data.Remaining();
  std::int64_t height = region_.Height;
  const bool unknownLength = header_.DataLength == kUnknownDataLength;
  std::size_t end = data.Size();
  if (unknownLength) {
    // 7.2.7: the data ends with 0x00 0x00 (MMR) or 0xFF 0xAC (arithmetic) and a 4-byte
    // row count, which may say the region has fewer rows than its information field.
    const std::uint8_t m0 = mmr ? 0x00 : 0xFF;
    const std::uint8_t m1 = mmr ? 0x00 : 0xAC;
    std::size_t i = 0;
    while (i + 1 < coded.size() && !(coded[i] == m0 && coded[i + 1] == m1)) ++i;
    if (i + 1 >= coded.size()) throw EJBIG2Error("end of generic region data not found");
    end = data.Position() + i + 2;
    if (coded.size() - (i + 2) >= 4) {
      const std::uint8_t* rc = coded.data() + i + 2;
      const std::uint32_t rows = (std::uint32_t{rc[0]} << 24) | (std::uint32_t{rc[1]} << 16) |
                                 (std::uint32_t{rc[2]} << 8) | rc[3];
      height = std::min<std::int64_t>(height, rows);
      end += 4;
    }
    coded = coded.first(i);
  }

  TJBIG2Bitmap* bitmap = decoder_.Factory().NewBitmap(region_.Width, height);
  if (mmr) {
    decoder_.Factory().Budget().Charge((static_cast<std::uint64_t>(bitmap->Stride()) + 1) * bitmap->Height() + 1);
    TMMRDecoder(coded).DecodeBitmap(*bitmap);
  } else {
    TArithmeticDecoder& ad = decoder_.Arithmetic();
    ad.ResetGenericContexts(params.GBTEMPLATE, nullptr);
    ad.InitDecoder(coded);
    DecodeGenericRegion(*bitmap, params, ad);
  }
  Deliver(*bitmap);
  if (unknownLength) data.SetPosition(end);
}

void TRefinementRegionSegment::ReadSegment(TStreamReader& data) {
  ReadRegionInfo(data);
  const std::uint8_t flags = data.NextByte();
  TRefinementParams params;
  params.GRTEMPLATE = flags & 1;
  params.TPGRON = (flags >> 1) & 1;
  params.Budget = &decoder_.Factory().Budget();
  if (params.GRTEMPLATE == 0) {
    for (int i = 0; i < 4; ++i) params.GRAT[i] = data.NextSignedByte();
  }
  const std::vector<std::uint32_t>& refs = header_.ReferredToSegments;
  // 7.4.7.5: a refinement refers to one intermediate region, or refines the page.
  if (refs.size() > 1) return;
  TPageInformationSegment* page = nullptr;
  if (refs.empty() || IsImmediate()) {
    page = decoder_.FindPageInfo(header_.PageAssociation);
    if (!page) throw EJBIG2Error("refinement without page information");
    if (page->HeightUnknown) {
      decoder_.Factory().GrowTo(*page->PageBitmap, std::int64_t{region_.Y} + region_.Height,
                                page->DEFAULT_PIXEL_VALUE);
    }
  }
  if (refs.empty()) {
    params.GRREFERENCE = decoder_.Factory().ExtractRegion(*page->PageBitmap, region_.X, region_.Y,
                                                          region_.Height, region_.Width);
  } else {
    params.GRREFERENCE = decoder_.FindIntermediate(refs[0]);
    if (!params.GRREFERENCE) throw EJBIG2Error("refinement reference not found");
  }
  TArithmeticDecoder& ad = decoder_.Arithmetic();
  ad.ResetRefinementContexts(params.GRTEMPLATE, nullptr);
  ad.InitDecoder(data.Remaining());
  TJBIG2Bitmap* bitmap = decoder_.Factory().NewBitmap(region_.Width, region_.Height);
  DecodeRefinement(*bitmap, params, ad);
  Deliver(*bitmap);
}

void TTablesSegment::ReadSegment(TStreamReader& data) {
  Table = ReadCodeTable(data);
  decoder_.ChargeTableLines(Table.Lines().size());
}

TCustomTables::TCustomTables(const TJBIG2StreamDecoder& decoder, const TSegmentHeader& header) {
  for (std::uint32_t ref : header.ReferredToSegments)
    if (const auto* tables = dynamic_cast<const TTablesSegment*>(decoder.FindSegment(ref)))
      tables_.push_back(&tables->Table);
}

const THuffmanTable* TCustomTables::Pick(int selection, int custom,
                                         std::initializer_list<int> standard) {
  if (selection >= 0 && selection < static_cast<int>(standard.size()))
    return &StandardTable(standard.begin()[selection]);
  if (selection != custom) throw EJBIG2Error("reserved Huffman table selection");
  if (next_ >= tables_.size()) throw EJBIG2Error("user-supplied Huffman table missing");
  return tables_[next_++];
}

void TEndOfStripeSegment::ReadSegment(TStreamReader& data) {
  // 7.4.10: the last row of the stripe. A page of unknown height is at least that high,
  // even where no region reached the last rows.
  const std::uint32_t endRow = data.NextUInt32();
  TPageInformationSegment* page = decoder_.FindPageInfo(header_.PageAssociation);
  if (page && page->HeightUnknown)
    decoder_.Factory().GrowTo(*page->PageBitmap, std::int64_t{endRow} + 1, page->DEFAULT_PIXEL_VALUE);
}

std::unique_ptr<TSegment> TJBIG2StreamDecoder::MakeSegment(TSegmentHeader header) {
  switch (header.SegmentType) {
    case kSymbolDictionary:
      return std::make_unique<TSymbolDictionarySegment>(*this, std::move(header));
    case kIntermediateTextRegion:
    case kImmediateTextRegion:
    case kImmediateLosslessTextRegion:
      return std::make_unique<TTextRegionSegment>(*this, std::move(header));
    case kPatternDictionary:
      return std::make_unique<TPatternDictionarySegment>(*this, std::move(header));
    case kIntermediateHalftoneRegion:
    case kImmediateHalftoneRegion:
    case kImmediateLosslessHalftoneRegion:
      return std::make_unique<THalftoneRegionSegment>(*this, std::move(header));
    case kPageInformation:
      return std::make_unique<TPageInformationSegment>(*this, std::move(header));
    case kIntermediateGenericRegion:
    case kImmediateGenericRegion:
    case kImmediateLosslessGenericRegion:
      return std::make_unique<TGenericRegionSegment>(*this, std::move(header));
    case kIntermediateRefinementRegion:
    case kImmediateRefinementRegion:
    case kImmediateLosslessRefinementRegion:
      return std::make_unique<TRefinementRegionSegment>(*this, std::move(header));
    case kEndOfStripe:
      return std::make_unique<TEndOfStripeSegment>(*this, std::move(header));
    case kExtension:
      return std::make_unique<TExtensionSegment>(*this, std::move(header));
    case kTables:
      return std::make_unique<TTablesSegment>(*this, std::move(header));
    default:
      throw EJBIG2Error("unsupported segment type " + std::to_string(header.SegmentType));
  }
}

void TJBIG2StreamDecoder::ReadSegmentData(TSegmentHeader header, TStreamReader& reader) {
  const std::uint32_t length = header.DataLength;
  std::unique_ptr<TSegment> segment = MakeSegment(std::move(header));
  if (length == kUnknownDataLength) {
    // Only an immediate generic region may leave its length open; it finds its end.
    if (!dynamic_cast<TGenericRegionSegment*>(segment.get()))
      throw EJBIG2Error("segment of unknown length");
    TStreamReader rest(reader.Remaining());
    segment->ReadSegment(rest);
    reader.SkipBytes(static_cast<std::int64_t>(rest.Position()));
  } else {
    // The next header (or data) follows the declared data, wherever the segment's decoding
    // ended.
    TStreamReader data = reader.Take(length);
    segment->ReadSegment(data);
  }
  segments_.push_back(std::move(segment));
}

void TJBIG2StreamDecoder::ReadSegments(TStreamReader& reader) {
  while (!reader.AtEnd()) {
    TSegmentHeader header = ReadSegmentHeader(reader);
    if (header.SegmentType == kEndOfFile) break;
    if (header.SegmentType == kEndOfPage) {
      reader.SkipBytes(header.DataLength);
      continue;
    }
    ReadSegmentData(std::move(header), reader);
  }
}

void TJBIG2StreamDecoder::ReadOrganisation(std::span<const std::uint8_t> bytes) {
  TStreamReader reader(bytes);
  if (bytes.size() < kFileHeaderId.size() ||
      std::memcmp(bytes.data(), kFileHeaderId.data(), kFileHeaderId.size()) != 0) {
    ReadSegments(reader);  // embedded (D.3)
    return;
  }
  // D.4.2, D.4.3: the file header's flags, then the number of pages unless it is unknown.
  reader.SkipBytes(kFileHeaderId.size());
  const std::uint8_t flags = reader.NextByte();
  if ((flags & 2) == 0) reader.NextUInt32();
  if (flags & 1) {
    ReadSegments(reader);  // sequential: each header followed by its data
    return;
  }
  // Random-access: every header up to the end-of-file segment's, then the data of each in
  // the same order. Each header takes at least 11 bytes, which bounds their number.
  std::vector<TSegmentHeader> headers;
  while (!reader.AtEnd()) {
    TSegmentHeader header = ReadSegmentHeader(reader);
    if (header.SegmentType == kEndOfFile) {
      // Its data length (0), which ReadSegmentHeader leaves for streams that cut it.
      if (reader.Size() - reader.Position() >= 4) reader.NextUInt32();
      break;
    }
    headers.push_back(std::move(header));
  }
  for (TSegmentHeader& header : headers) {
    if (header.SegmentType == kEndOfPage) {
      reader.SkipBytes(header.DataLength);
      continue;
    }
    ReadSegmentData(std::move(header), reader);
  }
}

void TJBIG2StreamDecoder::DecodeStream(std::span<const std::uint8_t> bytes) {
  segments_.clear();
  intermediates_.clear();
  tableLines_ = 0;
  // One page, page 1, whichever organisation.
  pageCount_ = 1;
  if (!globals_.empty()) {
    arithmetic_ = std::make_unique<TArithmeticDecoder>();
    ReadOrganisation(globals_);
  }
  arithmetic_ = std::make_unique<TArithmeticDecoder>();
  ReadOrganisation(bytes);
}

void TJBIG2StreamDecoder::ChargeTableLines(std::size_t lines) {
  tableLines_ += lines;
  if (tableLines_ > kMaxTotalCodeTableLines) throw EJBIG2Error("too many code table lines");
}

TSegment* TJBIG2StreamDecoder::FindSegment(std::uint32_t number) const {
  for (const auto& s : segments_)
    if (s->Header().SegmentNumber == number) return s.get();
  return nullptr;
}

TPageInformationSegment* TJBIG2StreamDecoder::FindPageInfo(std::uint32_t page) const {
  for (const auto& s : segments_) {
    if (s->Header().SegmentType == kPageInformation && s->Header().PageAssociation == page)
      return static_cast<TPageInformationSegment*>(s.get());
  }
  return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::FindIntermediate(std::uint32_t number) const {
  for (TJBIG2Bitmap* b : intermediates_)
    if (b->BitmapNumber == number) return b;
  return nullptr;
}

}  // namespace jbig2

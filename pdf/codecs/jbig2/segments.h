// The JBIG2 segment stream (T.88 7.2; the embedded organisation of Annex D.3, or a file of
// D.4 with its header, sequential or random-access): segment headers, the segment classes
// of page information, generic and refinement regions, end of stripe, tables and
// extensions, and TJBIG2StreamDecoder, which reads the segments of an optional globals
// stream and of the page stream in order and applies each at once.
//
// The stream decoder owns its segments, its arithmetic decoder and its bitmap factory (so
// every bitmap); segments and bitmaps live until it is destroyed. The byte spans given to
// SetGlobals and DecodeStream must outlive DecodeStream. Every failure throws EJBIG2Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "pdf/codecs/jbig2/bitmap.h"
#include "pdf/codecs/jbig2/huffman_tables.h"
#include "pdf/codecs/jbig2/mq_decoder.h"
#include "pdf/codecs/jbig2/stream_reader.h"

namespace jbig2 {

class TJBIG2StreamDecoder;

// Segment types of T.88 7.3.
enum TSegmentType : std::uint8_t {
  kSymbolDictionary = 0,
  kIntermediateTextRegion = 4,
  kImmediateTextRegion = 6,
  kImmediateLosslessTextRegion = 7,
  kPatternDictionary = 16,
  kIntermediateHalftoneRegion = 20,
  kImmediateHalftoneRegion = 22,
  kImmediateLosslessHalftoneRegion = 23,
  kIntermediateGenericRegion = 36,
  kImmediateGenericRegion = 38,
  kImmediateLosslessGenericRegion = 39,
  kIntermediateRefinementRegion = 40,
  kImmediateRefinementRegion = 42,
  kImmediateLosslessRefinementRegion = 43,
  kPageInformation = 48,
  kEndOfPage = 49,
  kEndOfStripe = 50,
  kEndOfFile = 51,
  kProfiles = 52,
  kTables = 53,
  kExtension = 62,
};

inline constexpr std::uint32_t kUnknownDataLength = 0xFFFFFFFF;
// The lines of all user-supplied tables of one decode (16 bytes each): real streams have a
// handful of tables of a few dozen lines.
inline constexpr std::uint64_t kMaxTotalCodeTableLines = std::uint64_t{1} << 16;

struct TSegmentHeader {
  std::uint32_t SegmentNumber = 0;
  std::uint8_t SegmentType = 0;
  bool PageAssociationSizeFlag = false;
  std::int32_t ReferredToSegmentCount = 0;
  std::vector<std::uint32_t> ReferredToSegments;
  std::uint32_t PageAssociation = 0;
  std::uint32_t DataLength = 0;  // kUnknownDataLength: unknown (immediate generic regions)
};

// T.88 7.2.2 to 7.2.7. Throws EJBIG2Error when the header is cut.
TSegmentHeader ReadSegmentHeader(TStreamReader& reader);

class TSegment {
 public:
  TSegment(TJBIG2StreamDecoder& decoder, TSegmentHeader header)
      : decoder_(decoder), header_(std::move(header)) {}
  virtual ~TSegment() = default;
  TSegment(const TSegment&) = delete;
  TSegment& operator=(const TSegment&) = delete;

  // Reads the segment's data (data starts at its first byte and holds exactly the data,
  // or, when the length is unknown, everything that follows; the segment then leaves the
  // reader after its end) and applies it.
  virtual void ReadSegment(TStreamReader& data) = 0;

  const TSegmentHeader& Header() const { return header_; }

 protected:
  TJBIG2StreamDecoder& decoder_;
  TSegmentHeader header_;
};

// Region segment information field (7.4.1).
struct TRegionInfo {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  int ExternalCombinationOperator = 0;  // "EXTERNAL_COMBINATION_OPERATOR", bits 0-2
};

class TRegionSegment : public TSegment {
 public:
  using TSegment::TSegment;
  const TRegionInfo& Region() const { return region_; }

 protected:
  void ReadRegionInfo(TStreamReader& data);
  bool IsImmediate() const;
  // Puts an immediate region on its page (growing a page of unknown height to hold it)
  // or numbers and keeps an intermediate one.
  void Deliver(TJBIG2Bitmap& bitmap);

  TRegionInfo region_;
};

class TPageInformationSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader& data) override;

  TJBIG2Bitmap* PageBitmap = nullptr;
  bool HeightUnknown = false;
  int DEFAULT_PIXEL_VALUE = 0;
  int DEFAULT_COMBINATION_OPERATOR = 0;  // kept; regions use their own operators
  std::uint16_t Striping = 0;
};

class TGenericRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment(TStreamReader& data) override;
};

class TRefinementRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment(TStreamReader& data) override;
};

class TEndOfStripeSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader& data) override;
};

// A user-supplied Huffman table (7.4.13).
class TTablesSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader& data) override;

  THuffmanTable Table;
};

// The tables of a segment's referred-to tables segments, in reference order: each table
// selection that names a user-supplied table takes the next (7.4.2.1.6, 7.4.3.1.6).
class TCustomTables {
 public:
  TCustomTables(const TJBIG2StreamDecoder& decoder, const TSegmentHeader& header);
  // The standard table B.standard[selection]; the next user-supplied table when selection is
  // `custom`. Throws EJBIG2Error for other selections and when no table is left.
  const THuffmanTable* Pick(int selection, int custom, std::initializer_list<int> standard);

 private:
  std::vector<const THuffmanTable*> tables_;
  std::size_t next_ = 0;
};

class TExtensionSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadSegment(TStreamReader&) override {}
};

class TJBIG2StreamDecoder {
 public:
  TJBIG2StreamDecoder() = default;
  TJBIG2StreamDecoder(const TJBIG2StreamDecoder&) = delete;
  TJBIG2StreamDecoder& operator=(const TJBIG2StreamDecoder&) = delete;

  void SetGlobals(std::span<const std::uint8_t> bytes) { globals_ = bytes; }
  // Reads the globals (when set) and then bytes, each either embedded segments or a file
  // with its header (D.4). Throws EJBIG2Error on any failure.
  void DecodeStream(std::span<const std::uint8_t> bytes);
  // Reads segments until the reader's end or an end-of-file segment.
  void ReadSegments(TStreamReader& reader);
  // Counts the lines of a user-supplied table against kMaxTotalCodeTableLines.
  void ChargeTableLines(std::size_t lines);

  int PageCount() const { return pageCount_; }
  TSegment* FindSegment(std::uint32_t number) const;
  TPageInformationSegment* FindPageInfo(std::uint32_t page) const;
  void AddIntermediate(TJBIG2Bitmap* bitmap) { intermediates_.push_back(bitmap); }
  TJBIG2Bitmap* FindIntermediate(std::uint32_t number) const;

  TArithmeticDecoder& Arithmetic() { return *arithmetic_; }
  TJBIG2BitmapFactory& Factory() { return factory_; }

 private:
  std::unique_ptr<TSegment> MakeSegment(TSegmentHeader header);
  // Reads one organisation (D.3 embedded, D.4 sequential or random-access file).
  void ReadOrganisation(std::span<const std::uint8_t> bytes);
  // Makes the segment of header, reads its data from reader and keeps it.
  void ReadSegmentData(TSegmentHeader header, TStreamReader& reader);

  std::unique_ptr<TArithmeticDecoder> arithmetic_;
  int pageCount_ = -1;
  std::vector<std::unique_ptr<TSegment>> segments_;
  std::vector<TJBIG2Bitmap*> intermediates_;
  std::span<const std::uint8_t> globals_;
  std::uint64_t tableLines_ = 0;
  TJBIG2BitmapFactory factory_;
};

}  // namespace jbig2

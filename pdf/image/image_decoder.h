// TPDFImageDecoder: turns one image XObject into the bytes of the file that represents it,
// either the DCT (JPEG) data as stored or a BMP file of the decoded bitmap.
//
// Use: make one decoder per image, then
//   Prepare(stream)  on the thread that owns the document: reads the dictionary, the colour
//                    space (lookup table, functions, ICC profile), the filters and their
//                    parameters and the JBIG2 globals, and takes a view of the raw data;
//   Decode()         on any thread: undoes the filters and runs the decoding path; it
//                    touches no document state, so several images of one document may
//                    decode at once while the document's thread goes on;
//   FileView()       the file's bytes, viewed in place (no copy).
// LoadImage does Prepare and Decode in one. A decoder is never reused.
//
// Ownership: after Prepare the decoder holds no pointer into the document's registry; it
// owns its bitmap, colour manager, colour spaces and every decoded input, but its raw data
// (and the JPEG data it keeps) may be a view of the document's file data or of a stream's
// own bytes, so the document must outlive Decode and FileView.
//
// Failures: missing or mistyped dictionary values take defaults. Hostile sizes (a bitmap
// beyond kMaxBitmapBytes, or sample data far shorter than Width x Height needs) and
// anything that cannot be decoded leave the bitmap empty, so the image yields an empty
// file. Errors of a tint transform stop the sample conversion and keep the pixels converted
// before them. Only the bilevel codecs may let an exception out of Decode, as their
// headers say.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/filter_chain.h"
#include "pdf/core/filters.h"
#include "pdf/core/image_record.h"
#include "pdf/image/bitmap.h"

class TPDFObject;
class TPDFStream;
class TPDFSimpleColorManager;
class TPDFLabColorSpace;
class TPDFSeparationColorSpace;
class TPDFDeviceNColorSpace;

// Colour spaces nest through Indexed bases and references; real files nest two deep. Stops
// a space that names itself as its own base.
inline constexpr int kMaxColourSpaceNesting = 8;
// Decode holds two numbers per component, and no colour space has more than 32 components.
inline constexpr std::size_t kMaxDecodeNumbers = 64;
// Sample data may fall short of Width x Height: the rest reads as zero. A shortfall beyond
// this many bytes, with less than 1 / kMinSampleCoverage of the data present, is taken as
// a lie about the size rather than a truncated image, and yields no bitmap.
inline constexpr std::uint64_t kMaxMissingSampleBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMinSampleCoverage = 64;

// What Decode makes besides the bitmap.
struct TDecodeOptions {
  // JPEG 2000 and CCITT data are kept as they are, like DCT data always is, instead of being
  // decoded (for files that hold them: .jp2, .tif); see Encoded.
  bool KeepEncoded = false;
  // The mask that PrepareMask read becomes Alpha; a grey or colour JPEG decodes to pixels
  // for it.
  bool Alpha = false;
  // 16-bit grey or RGB samples are kept as they are besides the bitmap (Samples16), for
  // files that hold 16 bits.
  bool KeepSamples16 = false;
};

class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  // Set by image discovery before LoadImage; the decoder has no other mode.
  bool ExtractionMode = false;

  // Reads everything decoding needs from the stream and its document (see above). A
  // nullptr stream leaves everything empty. `summaryOnly`: only what the getters below
  // tell (size, kind, filters, colour family), without decoding the lookup table, the
  // ICC profile, the functions or the JBIG2 globals; such a decoder cannot Decode.
  void Prepare(TPDFStream* stream, bool summaryOnly = false);
  // Reads the image's mask, for alpha: /SMask (a soft-mask image) or /Mask (a stencil mask
  // image, or a colour-key array of sample ranges); after Prepare, on the document's thread
  // too. `summaryOnly` only notes that there is one.
  void PrepareMask(TPDFStream* stream, bool summaryOnly = false);
  bool HasMask() const { return hasMask_; }
  // Undoes the general filters and runs the decoding path; once, after Prepare.
  void Decode(const TDecodeOptions& options = {});
  // Prepare, then Decode.
  void LoadImage(TPDFStream* stream);

  // After Decode: the image's file viewed in place: the kept DCT data when KeepJPEG, else
  // the bitmap as a BMP file (its headers are filled in the bitmap's own buffer); empty
  // when the image has no content. Valid until the decoder changes or dies.
  std::string_view FileView();
  // Copies of the same bytes: EncodedBytes is the file (the DCT data or the BMP),
  // BitmapFileBytes always the BMP; TakeFileBytes leaves the decoder's outputs empty.
  std::string EncodedBytes() const;
  std::string BitmapFileBytes() const;
  std::string TakeFileBytes();
  // The pixel at (width div 2, height div 2) as 0x00BBGGRR; 0 when the bitmap is empty.
  std::uint32_t CentrePixel() const;
  // After Decode: the codec's data as the general filters leave it, when it was kept (DCT
  // data without a leading line feed; JPX and CCITT data with KeepEncoded); else empty.
  std::string_view Encoded() const { return kept_; }
  // After Decode with Alpha: the opacity of each bitmap pixel, rows top first, 255 opaque;
  // empty when there is no mask, or it could not be decoded (the image is then opaque).
  const std::vector<std::uint8_t>& Alpha() const { return alpha_; }
  // Whether the samples are 16-bit grey or RGB that need no conversion beyond an inverted
  // Decode array (no colour profile, no other Decode array): what KeepSamples16 keeps.
  bool Has16BitSamples() const;
  // After Decode with KeepSamples16: the samples as stored, rows top first, big-endian (as
  // PNG holds them), `rows` of them complete; empty otherwise. Rows past the data are
  // missing: they read as zero.
  std::string_view Samples16() const { return samples16_; }
  // Whether a [1 0] Decode array inverts the samples.
  bool SamplesInverted() const { return DecodeStartsInverted(); }
  // After Decode: memory ran out somewhere on the way, so the image may be empty or black
  // for that reason rather than for its data.
  bool MemoryRanOut() const { return memoryRanOut_; }

  // Known after Prepare.
  // Bytes Decode will hold at its peak, from the dictionary: the filters' output, the
  // bitmap and what the codec keeps while it works (OpenJPEG: four bytes per sample). An
  // estimate for sharing memory between images decoding at once, not a limit.
  std::uint64_t PeakMemoryEstimate() const;
  // Width and Height of the dictionary (0 when missing or not numbers).
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // Whether the file is the DCT data as stored (the last image codec is DCTDecode).
  bool KeepJPEG() const { return codec_ == kDCTDecode; }
  ImageKind Kind() const { return KeepJPEG() ? ImageKind::JPEG : ImageKind::BMP; }
  bool IsImageMask() const { return isImageMask_; }
  std::int32_t BitsPerComponent() const { return bitsPerComponent_; }
  // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed", "Lab", "Separation", "DeviceN",
  // another name as written, or empty.
  const std::string& ColourFamily() const { return family_; }
  // Indexed only: the base space's family.
  const std::string& BaseFamily() const { return baseFamily_; }
  // The names of the Filter entry in order, joined by '+'; empty when none.
  const std::string& FilterNames() const { return filterNames_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  // The image codec (the last of DCTDecode, CCITTFaxDecode, JPXDecode, JBIG2Decode in the
  // filters), empty for raw samples; a parameter of its DecodeParms as PDF text (empty when
  // absent), and that parameter as an integer.
  const std::string& Codec() const { return codec_; }
  std::string_view CodecParameter(std::string_view key) const { return Param(key); }
  std::int32_t CodecInteger(std::string_view key, std::int32_t fallback) const {
    return ParamInteger(key, fallback);
  }
  // Whether DCT data can be decoded to pixels here (grey or three components, no filter
  // before it), as alpha output needs.
  bool JpegDecodable() const;
  // Whether a bilevel image (CCITT, JBIG2) shows the codec's black pixels white and its
  // white ones black: CCITT's BlackIs1 or a Decode array starting with 1, not both.
  bool BilevelInverted() const;
  // The ICC profile of an ICCBased space, decoded; empty when there is none.
  const std::string& IccProfile() const { return iccProfile_; }

 private:
  // One entry of the codec's DecodeParms: key and the value written as PDF text.
  using TParam = std::pair<std::string, std::string>;

  void ParseImageDictionary(TPDFStream* stream);
  std::string ResolveColourSpace(TPDFObject* object, int depth);
  void ReadFilters(TPDFStream* stream);
  // Bytes per sample row and rows of sample data the image needs; false when the size or
  // the sample layout is unusable (the image then has no content).
  bool SampleLayout(std::uint64_t& stride, std::uint64_t& components) const;
  void DecodeSamples();
  // Unpacks and converts the samples of view_ into the 24-bit bitmap; throws what a tint
  // transform throws.
  void ConvertSamples(std::size_t stride, bool grey, bool invert, std::size_t components);
  void DecodeDCT();
  // The codec paths and the colour-managed conversion (codec_paths.cpp).
  void DecodeCCITT();
  void DecodeJBIG2();
  void DecodeJPX();
  void ApplyICCProfile();
  // Post-passes over the 24-bit bitmap.
  void ApplyLab();
  void ApplySeparation();
  // JPEG 2000 images in an Indexed space: 8-bit indices to 24-bit colour through the lookup.
  void ExpandIndexed();
  // The mask's pixels, scaled to the bitmap, as alpha_ (a soft or stencil mask's grey
  // level); MatchColourKey sets the colour key's matches while the samples are at hand.
  void MakeAlpha();
  void MatchColourKey(std::size_t stride, std::size_t components);

  // The value of a codec parameter (key compared without regard to case); empty when
  // absent. ParamInteger reads it as a decimal integer, `fallback` when not one.
  std::string_view Param(std::string_view key) const;
  std::int32_t ParamInteger(std::string_view key, std::int32_t fallback) const;
  // Whether the Decode array starts with 1 then 0 (a Decode of [1 0] and its kin).
  bool DecodeStartsInverted() const;
  // Per component, the scaled sample byte -> the byte its Decode range maps it to; empty
  // when the Decode array is absent, the default, or too short for `components`.
  std::vector<std::array<std::uint8_t, 256>> DecodeRemap(std::size_t components) const;

  bool prepared_ = false;
  bool summaryOnly_ = false;
  bool memoryRanOut_ = false;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::string family_;
  TBitmap bitmap_;
  std::int32_t bitsPerComponent_ = 0;
  std::string baseFamily_;
  std::string lookup_;
  std::int32_t hival_ = -1;
  // The raw data (a view of the stream's bytes) and the general filters to undo on it.
  std::string_view raw_;
  std::vector<TFilterStep> filters_;
  // The data as the filters leave it: raw_ until the first filter runs, then data_.
  std::string data_;
  std::string_view view_;
  std::string decodeText_;
  // The Decode array's numbers; empty when absent or when an item is not a number.
  std::vector<double> decode_;
  std::string filterNames_;
  std::unique_ptr<TPDFSimpleColorManager> colourManager_;
  bool isImageMask_ = false;
  // The codec data kept as it is (always for DCT): a view of raw_ or of data_.
  std::string_view kept_;
  // 16-bit samples kept as they are: a view of raw_ or of data_.
  std::string_view samples16_;
  // The ICCBased profile, decoded; applied when hasIccProfile_.
  bool hasIccProfile_ = false;
  std::string iccProfile_;
  std::unique_ptr<TPDFLabColorSpace> labSpace_;
  std::unique_ptr<TPDFSeparationColorSpace> separationSpace_;
  std::unique_ptr<TPDFDeviceNColorSpace> deviceNSpace_;

  // The mask: a prepared decoder of the mask image, or the colour key's ranges.
  bool hasMask_ = false;
  bool wantAlpha_ = false;
  std::unique_ptr<TPDFImageDecoder> mask_;
  std::vector<std::int64_t> colourKey_;
  std::vector<std::uint8_t> alpha_;

  // The last codec name of the filter chain, its parameters and JBIG2 globals (decoded).
  std::string codec_;
  std::vector<TParam> params_;
  std::string jbig2Globals_;
};

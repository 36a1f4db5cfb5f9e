// TPDFImageDecoder: turns one image XObject into the bytes of the file that represents it,
// either the DCT (JPEG) data as stored or a BMP file of the decoded bitmap.
//
// Use: make one decoder per image, set ExtractionMode, call LoadImage once (all decoding
// happens there), read KeepJPEG, CentrePixel and the listing fields, then take the file
// bytes with TakeFileBytes (or copy them with EncodedBytes / BitmapFileBytes). A decoder is
// never reused.
//
// Ownership: the decoder reads the stream and its registry during LoadImage only; it keeps
// no pointer into them afterwards except for the colour-space objects it owns, which hold
// no registry pointers either. It owns its bitmap, colour manager and colour spaces.
//
// Failures: missing or mistyped dictionary values take defaults. Hostile sizes (a bitmap
// beyond kMaxBitmapBytes, or sample data far shorter than Width x Height needs) and
// anything that cannot be decoded leave the bitmap empty, so the image yields an empty
// file. Errors of a tint transform stop the sample conversion and keep the pixels converted
// before them. Only the bilevel codecs may let an exception out of LoadImage, as their
// headers say.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/image/bitmap.h"

class TPDFObject;
class TPDFStream;
class TPDFStructure;
class TPDFIndRef;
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

class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  // Set by image discovery before LoadImage; the decoder has no other mode.
  bool ExtractionMode = false;

  // Reads the image dictionary, undoes the general filters and runs the decoding path.
  // A nullptr stream leaves everything empty.
  void LoadImage(TPDFStream* stream);

  // The kept DCT data when KeepJPEG, else BitmapFileBytes.
  std::string EncodedBytes() const;
  // The bitmap as a BMP file; empty when the bitmap is empty.
  std::string BitmapFileBytes() const;
  // EncodedBytes without a copy; the decoder's outputs are left empty. Read CentrePixel
  // first.
  std::string TakeFileBytes();
  // The pixel at (width div 2, height div 2) as 0x00BBGGRR; 0 when the bitmap is empty.
  std::uint32_t CentrePixel() const;

  // Width and Height of the dictionary (0 when missing or not numbers).
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool KeepJPEG() const { return keepJPEG_; }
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

 private:
  // One entry of the codec's DecodeParms: key and the value written as PDF text.
  using TParam = std::pair<std::string, std::string>;

  void ParseImageDictionary();
  std::string ResolveColourSpace(TPDFObject* object, int depth);
  void DecodeFilters();
  void DecodeSamples();
  // Unpacks and converts the samples of view_ into the 24-bit bitmap; throws what a tint
  // transform throws.
  void ConvertSamples(std::size_t stride, bool grey, bool invert, std::size_t components);
  void DecodeDCT();
  // The codec paths and the colour-managed redraw (codec_paths.cpp).
  void DecodeCCITT();
  void DecodeJBIG2();
  void DecodeJPX();
  void ApplyICCProfile();
  // Post-passes over the 24-bit bitmap.
  void ApplyLab();
  void ApplySeparation();
  // JPEG 2000 images in an Indexed space: 8-bit indices to 24-bit colour through the lookup.
  void ExpandIndexed();

  // The value of a codec parameter (key compared without regard to case); empty when
  // absent. ParamInteger reads it as a decimal integer, `fallback` when not one.
  std::string_view Param(std::string_view key) const;
  std::int32_t ParamInteger(std::string_view key, std::int32_t fallback) const;
  // Whether the Decode array starts with 1 then 0 (a Decode of [1 0] and its kin).
  bool DecodeStartsInverted() const;
  // Per component, the scaled sample byte -> the byte its Decode range maps it to; empty
  // when the Decode array is absent, the default, or too short for `components`.
  std::vector<std::array<std::uint8_t, 256>> DecodeRemap(std::size_t components) const;

  // Inputs, valid during LoadImage only.
  TPDFStream* stream_ = nullptr;
  TPDFStructure* registry_ = nullptr;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::string family_;
  TBitmap bitmap_;
  std::int32_t bitsPerComponent_ = 0;
  std::string baseFamily_;
  std::string lookup_;
  std::int32_t hival_ = -1;
  // The data as the filters leave it: a view of the stream's raw bytes until the first
  // filter runs, then of data_.
  std::string data_;
  std::string_view view_;
  std::string decodeText_;
  // The Decode array's numbers; empty when absent or when an item is not a number.
  std::vector<double> decode_;
  std::string filterNames_;
  std::unique_ptr<TPDFSimpleColorManager> colourManager_;
  bool isImageMask_ = false;
  bool keepJPEG_ = false;
  bool hasEncodedOutput_ = false;
  std::string encodedOutput_;
  // The ICCBased profile stream (decoded only when the profile is applied); valid during
  // LoadImage only.
  TPDFStream* iccProfile_ = nullptr;
  std::unique_ptr<TPDFLabColorSpace> labSpace_;
  std::unique_ptr<TPDFSeparationColorSpace> separationSpace_;
  std::unique_ptr<TPDFDeviceNColorSpace> deviceNSpace_;

  // The last codec name of the filter chain, its parameters and JBIG2 globals.
  std::string codec_;
  std::vector<TParam> params_;
  TPDFIndRef* jbig2Globals_ = nullptr;
};

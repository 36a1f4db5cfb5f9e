#include "pdf/image/image_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pdf/core/filter_chain.h"
#include "pdf/core/structure.h"
#include "pdf/image/colour_space.h"
#include "pdf/image/jpeg_pixels.h"

namespace {

// The value of a key, a reference resolved one level.
TPDFObject* ReadKey(const TPDFDictionary* dictionary, std::string_view key) {
  return dictionary->GetValue(key, true);
}

std::int32_t IntegerOr(const TPDFObject* object, std::int32_t fallback) {
  const auto* number = As<TPDFNumeric>(object);
  return number != nullptr ? number->AsInteger() : fallback;
}

TPDFObject* ResolveOnce(TPDFObject* object) {
  if (auto* ref = As<TPDFIndRef>(object)) return ref->Resolve();
  return object;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TPDFImageDecoder::TPDFImageDecoder()
    : colourManager_(std::make_unique<TPDFSimpleColorManager>()) {}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::LoadImage(TPDFStream* stream) {
  Prepare(stream);
  Decode();
}

void TPDFImageDecoder::Prepare(TPDFStream* stream, bool summaryOnly) {
  if (stream == nullptr || prepared_) return;
  prepared_ = !summaryOnly;
  summaryOnly_ = summaryOnly;
  ParseImageDictionary(stream);
  ReadFilters(stream);
  raw_ = stream->RawData();
}

void TPDFImageDecoder::PrepareMask(TPDFStream* stream, bool summaryOnly) {
  if (stream == nullptr || isImageMask_) return;  // a stencil mask has no mask of its own
  const TPDFDictionary* dictionary = stream->Dictionary();
  TPDFObject* mask = ReadKey(dictionary, "Mask");
  // A soft mask wins over a mask (ISO 32000-1, 11.6.5.3).
  auto* maskStream = As<TPDFStream>(ReadKey(dictionary, "SMask"));
  if (maskStream == nullptr) maskStream = As<TPDFStream>(mask);
  if (maskStream != nullptr && maskStream != stream) {
    hasMask_ = true;
    if (summaryOnly) return;
    mask_ = std::make_unique<TPDFImageDecoder>();
    mask_->ExtractionMode = true;
    mask_->Prepare(maskStream);  // one level: a mask's own mask is not read
    return;
  }
  // Colour-key masking (ISO 32000-1, 8.9.6.4): a minimum and a maximum sample value per
  // component; anything else there is no key.
  if (const auto* key = As<TPDFArray>(mask)) {
    for (std::size_t i = 0; i < key->Count() && i < kMaxDecodeNumbers; ++i) {
      const double value = key->NumberAt(i, std::nan(""));
      if (!std::isfinite(value)) {
        colourKey_.clear();
        break;
      }
      colourKey_.push_back(static_cast<std::int64_t>(std::nearbyint(value)));
    }
    if (colourKey_.size() % 2 != 0) colourKey_.clear();
    hasMask_ = !colourKey_.empty();
  }
}

void TPDFImageDecoder::MakeAlpha() {
  if (!mask_ || bitmap_.Empty() || !alpha_.empty()) return;
  mask_->Decode();
  const TBitmap& mask = mask_->Bitmap();
  if (!mask.Empty()) {
    try {
      const std::int64_t width = bitmap_.Width();
      const std::int64_t height = bitmap_.Height();
      alpha_.resize(static_cast<std::size_t>(width * height));
      // Nearest neighbour when the mask has another size than the image.
      for (std::int64_t y = 0; y < height; ++y) {
        const auto my = static_cast<std::int32_t>(y * mask.Height() / height);
        std::uint8_t* out = alpha_.data() + y * width;
        for (std::int64_t x = 0; x < width; ++x)
          out[x] = static_cast<std::uint8_t>(
              mask.Pixel(static_cast<std::int32_t>(x * mask.Width() / width), my));
      }
    } catch (const std::bad_alloc&) {
      CountContainedAllocationFailure();
      alpha_.clear();
    }
  }
  mask_.reset();  // its bitmap goes now
}

void TPDFImageDecoder::Decode(const TDecodeOptions& options) {
  if (!prepared_) return;
  prepared_ = false;
  wantAlpha_ = options.Alpha && hasMask_;
  // Every allocation failure of this decode happens on this thread.
  const std::uint64_t failuresBefore = ContainedAllocationFailures();
  struct TWatch {
    TPDFImageDecoder& Decoder;
    std::uint64_t Before;
    ~TWatch() { Decoder.memoryRanOut_ = ContainedAllocationFailures() != Before; }
  } watch{*this, failuresBefore};
  // Raw samples need Width x Height worth of data and no more: the last filter stops there.
  std::size_t needed = kWholeStream;
  if (codec_.empty()) {
    std::uint64_t stride = 0;
    std::uint64_t components = 0;
    if (!SampleLayout(stride, components)) return;  // no content: an empty file
    const std::uint64_t required = static_cast<std::uint64_t>(height_) * stride;
    if (required < kWholeStream) needed = static_cast<std::size_t>(required);
  }
  view_ = raw_;
  if (!filters_.empty()) {
    data_ = RunFilterChain(raw_, filters_, needed);
    view_ = data_;
  }

  if (codec_.empty()) {
    DecodeSamples();
    if (options.KeepSamples16 && Has16BitSamples() && !bitmap_.Empty()) samples16_ = view_;
  }
  else if (codec_ == kDCTDecode)
    DecodeDCT();
  else if (options.KeepEncoded && (codec_ == kJPXDecode || codec_ == kCCITTFaxDecode))
    kept_ = view_;
  else if (codec_ == kCCITTFaxDecode)
    DecodeCCITT();
  else if (codec_ == kJPXDecode)
    DecodeJPX();
  else
    DecodeJBIG2();
  if (wantAlpha_) {
    // A JPEG whose mask becomes alpha needs its pixels.
    if (KeepJPEG()) DecodeJpegPixels(kept_, bitmap_);
    MakeAlpha();
  }
  // What the bitmap holds is all that is left to read; kept codec data still views its own.
  if (kept_.empty() && samples16_.empty()) {
    data_.clear();
    data_.shrink_to_fit();
  }
  view_ = {};
}

void TPDFImageDecoder::ParseImageDictionary(TPDFStream* stream) {
  const TPDFDictionary* dictionary = stream->Dictionary();
  width_ = IntegerOr(ReadKey(dictionary, "Width"), 0);
  height_ = IntegerOr(ReadKey(dictionary, "Height"), 0);
  if (const auto* decode = As<TPDFArray>(ReadKey(dictionary, "Decode"))) {
    decodeText_ = decode->WriteText();
    for (std::size_t i = 0; i < decode->Count() && i < kMaxDecodeNumbers; ++i) {
      const double value = decode->NumberAt(i, std::nan(""));
      if (!std::isfinite(value)) {
        decode_.clear();
        break;
      }
      decode_.push_back(value);
    }
  }
  family_ = ResolveColourSpace(ReadKey(dictionary, "ColorSpace"), 0);
  TPDFObject* bitsPerComponent = ReadKey(dictionary, "BitsPerComponent");
  bitsPerComponent_ = IntegerOr(bitsPerComponent, 0);
  const auto* imageMask = As<TPDFBoolean>(dictionary->GetValue("ImageMask", false));
  if (imageMask != nullptr && imageMask->Value()) {
    // BitsPerComponent is optional for a stencil mask (ISO 32000-1, Table 89) and then 1;
    // a mask without it is still a mask, not a black rectangle.
    if (bitsPerComponent == nullptr) bitsPerComponent_ = 1;
    isImageMask_ = bitsPerComponent_ == 1;
  }
}

std::string TPDFImageDecoder::ResolveColourSpace(TPDFObject* object, int depth) {
  if (depth > kMaxColourSpaceNesting) return {};
  if (const auto* name = As<TPDFName>(object)) return name->Value();
  const auto* array = As<TPDFArray>(object);
  if (array == nullptr || array->Count() == 0) return {};
  const auto* first = As<TPDFName>(array->ItemAt(0));
  if (first == nullptr) return {};
  const std::string& kind = first->Value();

  if (kind == "CalRGB" || kind == "DeviceRGB") return "DeviceRGB";
  if (kind == "CalGray") return "DeviceGray";
  if (kind == "Indexed") {
    baseFamily_ = ResolveColourSpace(array->ResolvedItemAt(1), depth + 1);
    hival_ = IntegerOr(array->ResolvedItemAt(2), -1);
    if (summaryOnly_) return "Indexed";
    TPDFObject* lookup = array->ResolvedItemAt(3);
    if (const auto* text = As<TPDFString>(lookup))
      lookup_ = text->Value();
    else if (const auto* lookupStream = As<TPDFStream>(lookup))
      lookup_ = lookupStream->DecodedData();
    return "Indexed";
  }
  if (kind == "ICCBased") {
    if (array->Count() < 2) return {};
    auto* profile = As<TPDFStream>(array->ResolvedItemAt(1));
    if (profile == nullptr) return {};
    if (!summaryOnly_) {
      iccProfile_ = profile->DecodedData();
      hasIccProfile_ = true;
    }
    const TPDFDictionary* profileDictionary = profile->Dictionary();
    if (const auto* alternate = As<TPDFName>(ReadKey(profileDictionary, "Alternate")))
      return alternate->Value();
    switch (IntegerOr(ReadKey(profileDictionary, "N"), 0)) {
      case 1: return "DeviceGray";
      case 3: return "DeviceRGB";
      case 4: return "DeviceCMYK";
      default: return {};
    }
  }
  if (summaryOnly_ && (kind == "DeviceN" || kind == "Lab" || kind == "Separation")) return kind;
  if (kind == "DeviceN") {
    deviceNSpace_ = std::make_unique<TPDFDeviceNColorSpace>(colourManager_.get());
    deviceNSpace_->ReadColorSpace(array);
    return "DeviceN";
  }
  if (kind == "Lab") {
    labSpace_ = std::make_unique<TPDFLabColorSpace>();
    labSpace_->ReadColorSpace(array);
    return "Lab";
  }
  if (kind == "Separation") {
    separationSpace_ = std::make_unique<TPDFSeparationColorSpace>(colourManager_.get());
    separationSpace_->ReadColorSpace(array);
    return "Separation";
  }
  // DeviceGray, DeviceCMYK, Pattern and anything else in array form.
  return {};
}

std::string_view TPDFImageDecoder::Param(std::string_view key) const {
  for (const TParam& param : params_)
    if (EqualsNoCase(param.first, key)) return param.second;
  return {};
}

std::int32_t TPDFImageDecoder::ParamInteger(std::string_view key, std::int32_t fallback) const {
  const std::string_view text = Param(key);
  std::int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (!text.empty() && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  return text.empty() || error != std::errc() || stop != end ? fallback : value;
}

bool TPDFImageDecoder::DecodeStartsInverted() const {
  return decodeText_.starts_with("[ 1 0");
}

bool TPDFImageDecoder::Has16BitSamples() const {
  if (!codec_.empty() || bitsPerComponent_ != 16 || isImageMask_ || hasIccProfile_) return false;
  if (family_ != "DeviceGray" && family_ != "DeviceRGB") return false;
  if (decode_.empty()) return true;
  // Only the default and the inverted ranges.
  const double first = decode_[0];
  for (std::size_t i = 0; i < decode_.size(); i += 2)
    if (i + 1 >= decode_.size() || decode_[i] != first || decode_[i + 1] != 1 - first ||
        (first != 0 && first != 1))
      return false;
  return true;
}

bool TPDFImageDecoder::JpegDecodable() const {
  const int components = KeepJPEG() && filters_.empty() ? JpegComponents(raw_) : 0;
  return components == 1 || components == 3;
}

bool TPDFImageDecoder::BilevelInverted() const {
  return (codec_ == "CCITTFaxDecode" && Param("BlackIs1") == "true") != DecodeStartsInverted();
}

std::vector<std::array<std::uint8_t, 256>> TPDFImageDecoder::DecodeRemap(
    std::size_t components) const {
  if (components == 0 || decode_.size() < 2 * components) return {};
  bool identity = true;
  for (std::size_t c = 0; c < components; ++c)
    identity = identity && decode_[2 * c] == 0 && decode_[2 * c + 1] == 1;
  if (identity) return {};
  // Scaled bytes are v * 255 / (2^bits - 1) exactly for 1 to 8 bits, so byte / 255 is the
  // sample's fraction of its range (ISO 32000-1, 8.9.5.2).
  std::vector<std::array<std::uint8_t, 256>> remap(components);
  for (std::size_t c = 0; c < components; ++c) {
    const double low = decode_[2 * c];
    const double high = decode_[2 * c + 1];
    for (int v = 0; v < 256; ++v) remap[c][v] = UnitToByte(low + v * (high - low) / 255);
  }
  return remap;
}

void TPDFImageDecoder::ReadFilters(TPDFStream* stream) {
  TFilterChain chain = ReadFilterChain(*stream->Dictionary());
  filters_ = std::move(chain.Steps);
  filterNames_ = std::move(chain.Names);
  codec_ = std::move(chain.Codec);
  const TPDFDictionary* parms = chain.CodecParms;
  if (parms == nullptr) return;
  if (codec_ == kJBIG2Decode) {
    // JBIG2 takes only its globals, a stream by reference (ISO 32000-1, Table 12); a summary
    // does not decode them.
    if (summaryOnly_) return;
    if (auto* globals = As<TPDFIndRef>(parms->GetValue("JBIG2Globals", false)))
      if (auto* data = As<TPDFStream>(globals->Resolve())) jbig2Globals_ = data->DecodedData();
    return;
  }
  // The other codecs read their parameters as text (Param), copied here so that Decode
  // touches no document state.
  for (const auto& [key, value] : parms->Entries()) {
    if (key == nullptr) continue;
    const TPDFObject* resolved = ResolveOnce(value);
    if (resolved != nullptr) params_.emplace_back(key->Value(), resolved->WriteText());
  }
}

void TPDFImageDecoder::DecodeDCT() {
  // The data is kept as it is, viewed where it lies (the file or the filters' output). The
  // bitmap of a kept JPEG would only ever be black; it is not allocated, which changes
  // nothing that can be read (CentrePixel is 0 either way) and spares Width x Height bytes.
  // Some producers put a line feed between "stream" and the data.
  const bool leadingLineFeed =
      view_.size() >= 3 && view_[0] == '\x0A' && view_[1] == '\xFF' && view_[2] == '\xD8';
  kept_ = view_.substr(leadingLineFeed ? 1 : 0);
}

std::string_view TPDFImageDecoder::FileView() {
  return KeepJPEG() ? kept_ : bitmap_.FileView();
}

std::string TPDFImageDecoder::EncodedBytes() const {
  return KeepJPEG() ? std::string(kept_) : BitmapFileBytes();
}

std::string TPDFImageDecoder::BitmapFileBytes() const { return bitmap_.BMPBytes(); }

std::string TPDFImageDecoder::TakeFileBytes() {
  if (!KeepJPEG()) return bitmap_.TakeBMPBytes();
  std::string bytes(kept_);
  kept_ = {};
  data_.clear();
  return bytes;
}

std::uint64_t TPDFImageDecoder::PeakMemoryEstimate() const {
  if (KeepJPEG()) return 0;  // written from where the data lies
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(std::max(width_, 0)) * static_cast<std::uint64_t>(std::max(height_, 0));
  if (codec_ == kJPXDecode) return pixels * 4 * (1 + 4);  // up to 4 components, as int32 too
  if (codec_ == kCCITTFaxDecode) return pixels / 8;
  if (codec_ == kJBIG2Decode) return pixels + pixels / 8;
  std::uint64_t stride = 0;
  std::uint64_t components = 0;
  if (!SampleLayout(stride, components)) return 0;
  return pixels * 3 + stride * static_cast<std::uint64_t>(height_);
}

std::uint32_t TPDFImageDecoder::CentrePixel() const {
  return bitmap_.Pixel(bitmap_.Width() / 2, bitmap_.Height() / 2);
}

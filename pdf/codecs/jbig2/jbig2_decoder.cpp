#include "pdf/codecs/jbig2/jbig2_decoder.h"

#include <algorithm>

#include "pdf/codecs/jbig2/segments.h"

bool TVPLJBIG2Decoder::Decode(std::span<const std::uint8_t> data,
                              std::span<const std::uint8_t> globals) {
  width_ = 0;
  height_ = 0;
  stride_ = 0;
  packed_.clear();
  if (data.empty()) return false;
  jbig2::TJBIG2StreamDecoder decoder;
  if (!globals.empty()) decoder.SetGlobals(globals);
  decoder.DecodeStream(data);
  if (decoder.PageCount() <= 0) return false;
  const jbig2::TPageInformationSegment* page = decoder.FindPageInfo(1);
  if (!page) throw EJBIG2Error("no page information for page 1");
  const jbig2::TJBIG2Bitmap& bitmap = *page->PageBitmap;
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return false;
  packed_.assign(bitmap.Data().begin(), bitmap.Data().end());
  width_ = bitmap.Width();
  height_ = bitmap.Height();
  stride_ = bitmap.Stride();
  return true;
}

bool TVPLJBIG2Decoder::Decode(std::string_view data, std::string_view globals) {
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  return Decode(bytes(data), bytes(globals));
}

std::span<const std::uint8_t> TVPLJBIG2Decoder::PackedRow(std::int32_t r) const {
  if (r < 0 || r >= height_) return {};
  return std::span<const std::uint8_t>(packed_).subspan(static_cast<std::size_t>(r) * stride_, stride_);
}

bool TVPLJBIG2Decoder::GetRow(std::int32_t r, std::vector<std::uint8_t>& out) const {
  out.assign(static_cast<std::size_t>(width_), 0);
  if (r < 0 || r >= height_) return false;
  const std::uint8_t* row = packed_.data() + static_cast<std::size_t>(r) * stride_;
  for (std::int32_t x = 0; x < width_; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  return true;
}

#include "pdf/codecs/jbig2/stream_reader.h"

#include "pdf/codecs/jbig2/jbig2_error.h"

namespace jbig2 {

std::uint8_t TStreamReader::NextByte() {
  if (bitPos_ != 7) SkipToByteBoundary();
  if (pos_ >= data_.size()) throw EJBIG2Error("unexpected end of data");
  return data_[pos_++];
}

std::uint16_t TStreamReader::NextUInt16() {
  const std::uint16_t hi = NextByte();
  return static_cast<std::uint16_t>((hi << 8) | NextByte());
}

std::uint32_t TStreamReader::NextUInt32() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | NextByte();
  return v;
}

int TStreamReader::NextBit() {
  if (pos_ >= data_.size()) throw EJBIG2Error("unexpected end of data");
  const int bit = (data_[pos_] >> bitPos_) & 1;
  if (--bitPos_ < 0) {
    bitPos_ = 7;
    ++pos_;
  }
  return bit;
}

std::uint32_t TStreamReader::NextBits(int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<std::uint32_t>(NextBit());
  return v;
}

void TStreamReader::SkipToByteBoundary() {
  if (bitPos_ != 7) {
    bitPos_ = 7;
    ++pos_;
  }
}

void TStreamReader::SkipBytes(std::int64_t n) {
  SkipToByteBoundary();
  const std::int64_t target = static_cast<std::int64_t>(pos_) + n;
  if (target < 0 || target > static_cast<std::int64_t>(data_.size()))
    throw EJBIG2Error("unexpected end of data");
  pos_ = static_cast<std::size_t>(target);
}

void TStreamReader::SetPosition(std::size_t pos) {
  if (pos > data_.size()) throw EJBIG2Error("unexpected end of data");
  pos_ = pos;
  bitPos_ = 7;
}

TStreamReader TStreamReader::Take(std::size_t n) {
  SkipToByteBoundary();
  if (n > data_.size() - pos_) throw EJBIG2Error("unexpected end of data");
  TStreamReader sub(data_.subspan(pos_, n));
  pos_ += n;
  return sub;
}

}  // namespace jbig2

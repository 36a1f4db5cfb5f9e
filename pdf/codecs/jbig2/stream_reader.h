// TStreamReader: the big-endian byte and MSB-first bit reader over one span of JBIG2 data.
//
// The reader does not own its bytes. Reading past the end throws EJBIG2Error (segment
// headers, segment fields and Huffman-coded data all end a decode cleanly when cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace jbig2 {

class TStreamReader {
 public:
  TStreamReader() = default;
  explicit TStreamReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t NextByte();
  std::int8_t NextSignedByte() { return static_cast<std::int8_t>(NextByte()); }
  std::uint16_t NextUInt16();
  std::uint32_t NextUInt32();
  std::int32_t NextInt32() { return static_cast<std::int32_t>(NextUInt32()); }

  // Bits, most significant first; a byte's bits are taken before the next byte.
  int NextBit();
  std::uint32_t NextBits(int n);  // 0 <= n <= 32
  void SkipToByteBoundary();
  // Moves by n bytes (negative moves back); the position must stay inside the data.
  void SkipBytes(std::int64_t n);

  bool AtEnd() const { return pos_ >= data_.size(); }
  std::size_t Position() const { return pos_; }
  void SetPosition(std::size_t pos);
  std::size_t Size() const { return data_.size(); }
  // The bytes from the current byte (the reader must be on a byte boundary) to the end.
  std::span<const std::uint8_t> Remaining() const { return data_.subspan(pos_); }
  std::span<const std::uint8_t> Data() const { return data_; }
  // A reader over the next n bytes; this reader moves past them. Throws when cut.
  TStreamReader Take(std::size_t n);

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  int bitPos_ = 7;  // 7: the next bit read is the most significant of data_[pos_]
};

}  // namespace jbig2

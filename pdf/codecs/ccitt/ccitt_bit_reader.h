// MSB-first bit reader over a borrowed byte span, for the fax decoder.
//
// The reader never touches memory outside the span: every bit at or beyond the end reads
// as 0, and the position may run past the end (callers stop on AtEnd or on the zero
// codes that the end produces). The span must outlive the reader.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace ccitt {

class TBitReader {
 public:
  explicit TBitReader(std::span<const std::uint8_t> data)
      : FData(data.data()), FSize(data.size()), FEnd(static_cast<std::uint64_t>(data.size()) * 8) {}

  // The 32 bits that start at bit `pos`, the first in the most significant bit.
  std::uint32_t PeekAt(std::uint64_t pos) const {
    const std::uint64_t byte = pos >> 3;
    const unsigned shift = static_cast<unsigned>(pos & 7);
    if (byte + 8 <= FSize) {
      std::uint64_t word;
      std::memcpy(&word, FData + byte, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      return static_cast<std::uint32_t>((word << shift) >> 32);
    }
    std::uint64_t word = 0;
    for (std::uint64_t i = byte; i < byte + 5; ++i) word = (word << 8) | (i < FSize ? FData[i] : 0);
    return static_cast<std::uint32_t>((word << shift) >> 8);
  }

  std::uint32_t Peek() const { return PeekAt(FPos); }
  // The next `count` bits (1..32) as a right-aligned number.
  std::uint32_t Peek(int count) const { return Peek() >> (32 - count); }
  std::uint32_t Read(int count) {
    const std::uint32_t value = Peek(count);
    FPos += static_cast<unsigned>(count);
    return value;
  }
  void Skip(std::uint64_t count) { FPos += count; }

  std::uint64_t Position() const { return FPos; }
  void SetPosition(std::uint64_t pos) { FPos = pos; }
  std::uint64_t EndPosition() const { return FEnd; }
  bool AtEnd() const { return FPos >= FEnd; }
  void AlignToByte() { FPos = (FPos + 7) & ~std::uint64_t{7}; }

  // Number of 0 bits from `pos` up to the next 1 bit, or up to the end of the data when
  // no 1 bit follows (then pos + result >= EndPosition()).
  std::uint64_t ZeroRun(std::uint64_t pos) const {
    std::uint64_t count = 0;
    while (pos + count < FEnd) {
      const std::uint32_t word = PeekAt(pos + count);
      if (word != 0) return count + static_cast<unsigned>(std::countl_zero(word));
      count += 32;
    }
    return pos < FEnd ? FEnd - pos : 0;
  }

 private:
  const std::uint8_t* FData;
  std::uint64_t FSize;
  std::uint64_t FEnd;  // in bits
  std::uint64_t FPos = 0;
};

}  // namespace ccitt

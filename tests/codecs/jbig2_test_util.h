// Helpers shared by the JBIG2 codec tests: fixture files, a segment stream builder and
// SHA-256 of decoded pixels as 8-bit RGB rows (the corpus manifest's digest).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jbig2test {

using Bytes = std::vector<std::uint8_t>;

#ifdef EXTRACTIMG_SOURCE_DIR
inline std::string FixturePath(const std::string& name) {
  return std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/jbig2/" + name;
}
#endif

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends big-endian integers and raw bytes.
struct TByteWriter {
  Bytes Data;
  TByteWriter& U8(unsigned v) {
    Data.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  TByteWriter& U16(unsigned v) { return U8(v >> 8).U8(v); }
  TByteWriter& U32(std::uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  TByteWriter& Raw(const Bytes& b) {
    Data.insert(Data.end(), b.begin(), b.end());
    return *this;
  }
};

// One segment: header (short forms; page association 1 byte) and data.
inline Bytes Segment(std::uint32_t number, std::uint8_t type, const std::vector<std::uint32_t>& refs,
                     std::uint8_t page, const Bytes& data, bool unknownLength = false) {
  TByteWriter w;
  w.U32(number).U8(type).U8(static_cast<unsigned>(refs.size()) << 5);
  for (std::uint32_t r : refs) {
    if (number <= 256) {
      w.U8(r);
    } else if (number <= 65536) {
      w.U16(r);
    } else {
      w.U32(r);
    }
  }
  w.U8(page).U32(unknownLength ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size())).Raw(data);
  return w.Data;
}

inline Bytes PageInfo(std::uint32_t width, std::uint32_t height, int defaultPixel = 0,
                      std::uint16_t striping = 0) {
  TByteWriter w;
  w.U32(width).U32(height).U32(0).U32(0).U8(defaultPixel ? 4 : 0).U16(striping);
  return w.Data;
}

inline Bytes RegionInfo(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                        int op) {
  TByteWriter w;
  w.U32(width).U32(height).U32(x).U32(y).U8(op);
  return w.Data;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FIPS 180-4 SHA-256, enough for comparing decoded pixels with the manifest.
class TSha256 {
 public:
  void Update(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      block_[fill_++] = p[i];
      if (fill_ == 64) {
        Compress();
        fill_ = 0;
      }
    }
    length_ += n;
  }
  std::string HexDigest() {
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    Update(&one, 1);
    while (fill_ != 56) Update(&zero, 1);
    for (int i = 7; i >= 0; --i) {
      const std::uint8_t b = static_cast<std::uint8_t>(bits >> (8 * i));
      Update(&b, 1);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::uint32_t v : h_)
      for (int i = 7; i >= 0; --i) out += hex[(v >> (4 * i)) & 15];
    return out;
  }

 private:
  static std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Compress() {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{block_[4 * i]} << 24) | (std::uint32_t{block_[4 * i + 1]} << 16) |
             (std::uint32_t{block_[4 * i + 2]} << 8) | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                  h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::uint32_t v[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) h_[i] += v[i];
  }

  std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t block_[64] = {};
  int fill_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace jbig2test

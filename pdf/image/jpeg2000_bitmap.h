// TJpeg2000Bitmap: a bitmap that loads a JPEG 2000 file (JP2) or a raw codestream (J2K)
// through OpenJPEG and maps its components onto 8-, 24- or 32-bit pixels.
//
// Loading either fills the bitmap or throws EJpeg2000Error with one of two messages:
// "Unknown JPEG 2000 file type" (neither a JP2 signature box nor a codestream start) or
// "JPEG 2000 image decoding failed" (OpenJPEG produced no image, or the image is beyond the
// limits below). After a failure the bitmap is empty. OpenJPEG's own messages are never
// printed. The class keeps no pointer into the bytes it was given.
//
// Mapping (ISO/IEC 15444-1, Annex I for the boxes):
// - 3 components give 24 bits per pixel, 4 give 32, any other count 8 (grey table, first
//   component only).
// - Each component's byte within the pixel follows its channel type, taken from the JP2
//   colour specification (colr) and channel definition (cdef) boxes; components without a
//   definition go to bytes c-1-i, so three components fill red, green, blue in that order.
//   A component whose byte lies outside the pixel is not placed.
// - Samples are scaled from their precision to 8 bits (signed ones shifted to unsigned
//   first); subsampled components are repeated over their dx x dy blocks; sYCC images are
//   converted to RGB afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string_view>

#include "pdf/image/bitmap.h"

class EJpeg2000Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// OpenJPEG holds 4 to 8 bytes per decoded sample; a 600 dpi A3 colour scan (7016 x 9921 x 3)
// fits, a hostile header cannot ask for more than about 2 GB.
inline constexpr std::uint64_t kMaxJpxSamples = std::uint64_t{1} << 28;
// Codestreams compress a blank page some 40000 to 1 at best; more samples than this per byte
// of data means the header lies about the size. Sizes up to kJpxSamplesWithoutData are
// always accepted, so short, truncated images still decode.
inline constexpr std::uint64_t kMaxJpxSamplesPerByte = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kJpxSamplesWithoutData = std::uint64_t{1} << 25;
// OpenJPEG sets up about 10 KB per tile and 1 KB per tile and component while it reads the
// main header, before any size check of ours can run; these caps bound that to ~200 MB.
// Real files use a few thousand tiles at most.
inline constexpr std::uint64_t kMaxJpxTiles = std::uint64_t{1} << 14;
inline constexpr std::uint64_t kMaxJpxTileComponents = std::uint64_t{1} << 16;
// Every tile has a tile-part of at least an SOT marker segment (12 bytes) and SOD (2 bytes):
// more tiles than the data has room for (beyond a few hundred) means the header lies.
inline constexpr std::uint64_t kMinJpxTileBytes = 14;
inline constexpr std::uint64_t kJpxTilesWithoutData = 256;
// OpenJPEG walks every packet (quality layer x resolution x precinct x component x tile)
// that the header announces, about 30 ns each, even after the data has ended; a complete
// codestream spends at least one byte on each packet's header. More packets than bytes
// (beyond a million, a few hundredths of a second) means the header lies: 92 bytes asking
// for 63232 layers took five seconds.
inline constexpr std::uint64_t kJpxPacketsWithoutData = std::uint64_t{1} << 20;
// OpenJPEG sets up some 400 bytes per code-block (its state and its precincts' tag trees)
// when it starts a tile; a code-block with data costs at least a bit of a packet header.
// More code-blocks than bits of data (beyond half a million, some 200 MB) means the header
// lies: 92 bytes asking for 4 M code-blocks of 4 x 4 took 2.7 GB.
inline constexpr std::uint64_t kJpxCodeBlocksWithoutData = std::uint64_t{1} << 19;
// Decoding threads: OpenJPEG decodes code-blocks in parallel, and beyond a handful of
// threads its tile buffers, not the cores, set the pace.
inline constexpr int kMaxJpxThreads = 8;

class TJpeg2000Bitmap : public TBitmap {
 public:
  // Threads OpenJPEG may use for one image; the machine's cores up to kMaxJpxThreads.
  int Threads = DefaultThreads();
  // For images of a PDF Indexed space, whose lookup table maps the samples: the JP2
  // palette, component mapping and channel definitions are not applied, and the first
  // component's samples are kept as they are (clamped to 0..255) in an 8-bit bitmap.
  bool IndexSamples = false;

  // Decodes the bytes from the stream's position to its end; afterwards the position is
  // just after the bytes the decoder read.
  void LoadFromStream(std::istream& stream);
  // Decodes `data` and returns how many of its bytes the decoder read.
  std::size_t LoadFromBytes(std::string_view data);

  static int DefaultThreads();
};

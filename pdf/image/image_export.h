// Writing one found image to disk. The file bytes are complete when discovery makes them
// (JPEG data as stored, or a BMP file from TBitmap::BMPBytes); saving copies them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What an image record holds in its file bytes.
enum class ImageKind : std::uint8_t {
  None = 0,  // only between creating a record and classifying it
  JPEG = 1,  // DCT data as stored
  BMP = 2,   // a BMP file of the decoded bitmap (empty when the image has no content)
};

// Creates (or replaces) the file and writes every byte of fileBytes; empty bytes give an
// empty file. fileName is a byte string: UTF-8, or FE FF and UTF-16BE. False when the file
// cannot be created (no file is left) or a write or the close fails (the file keeps what
// was written). Never throws.
bool SaveToFile(std::string_view fileBytes, std::string_view fileName);

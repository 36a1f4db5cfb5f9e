// Writing found images to disk. A record (TPDFImage) holds no image data: saving decodes
// it first (TPDFImageDecoder), then writes the file straight from the decoder: the JPEG data
// from where it lies, a BMP from the bitmap's own buffer, with no copy of either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/core/image_record.h"

class TPDFImageDecoder;

// Creates (or replaces) the file with every byte of fileBytes; empty bytes give an empty
// file. fileName is a byte string: UTF-8, or FE FF and UTF-16BE. The bytes go to a hidden
// partial file beside it first, which takes the name only when complete, so the file is
// either what it was before or whole. False when anything fails (no partial file is left;
// an older file of that name stays as it was); `error`, when given, then receives the
// system's reason ("No space left on device"). Never throws.
bool SaveToFile(std::string_view fileBytes, std::string_view fileName,
                std::string* error = nullptr);

// The same for any file: `write` fills the partial file through its descriptor and
// returns 0, or the system's error code (which then fails the save). `size` receives the
// file's size.
bool WriteFileAtomically(std::string_view fileName, const std::function<int(int fd)>& write,
                         std::string* error = nullptr, std::uint64_t* size = nullptr);
// Writes every byte to the descriptor; 0, or the system's error code.
int WriteAll(int fd, std::string_view bytes);

// A decoder with everything the record's image needs read from its document (Prepare, and
// PrepareMask with `withMask`), on the thread that owns the document. It may then decode
// on any thread, but only while the document lives.
std::unique_ptr<TPDFImageDecoder> PrepareImage(const TPDFImage& image, bool withMask = false);

// Decodes a prepared image and writes its file (see SaveToFile above). Touches no document
// state. Exceptions of decoding (memory) pass through.
bool SaveDecodedImage(TPDFImageDecoder& image, std::string_view fileName,
                      std::string* error = nullptr);

// PrepareImage, then SaveDecodedImage, on the calling thread. False on any failure; never
// throws.
bool SaveToFile(const TPDFImage& image, std::string_view fileName);

// The bytes of the record's file, decoded now: for callers that keep them in memory.
std::string ImageFileBytes(const TPDFImage& image);

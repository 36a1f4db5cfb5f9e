// TPDFImage: one image found in a document: where it is and what it will be written as.
//
// Records are made by image discovery, classified as they are made, and owned by their
// document's image list; the stream, reference and dictionary they point to live in the
// document's registry, so a record must not outlive its document (the document frees its
// records before its registry, when it is cleared or destroyed). A record holds no decoded
// data: the image is decoded when it is saved (pdf/image/image_export.h).
#pragma once

#include <cstdint>
#include <string>

class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;

// What an image's file holds.
enum class ImageKind : std::uint8_t {
  None = 0,  // no image: the facade's answer when none is selected
  JPEG = 1,  // DCT data as stored, written as .jpg
  BMP = 2,   // a BMP file of the decoded bitmap (empty when the image has no content)
};

class TPDFImage {
 public:
  std::string Name;                          // unique token, not used by the extraction
  TPDFStream* Stream = nullptr;              // the image stream that was found
  TPDFIndRef* Reference = nullptr;           // the image stream's object number and generation
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TPDFDictionary* ImageDictionary = nullptr;
  ImageKind Kind = ImageKind::None;
  std::string FilterNames;                   // for listings: filters joined by '+'
  std::string ColourFamily;                  // for listings: the decoder's colour family
};

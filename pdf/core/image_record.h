// TPDFImage: one image found in a document, with the complete bytes of the file to write.
//
// Records are made by image discovery and owned by their document's image list; the
// reference and dictionary they point to live in the document's registry, so a record must
// not outlive its document (the document frees its records when it is cleared).
#pragma once

#include <cstdint>
#include <string>

class TPDFDictionary;
class TPDFIndRef;

class TPDFImage {
 public:
  std::string Name;                          // unique token, not used by the extraction
  std::string FileBytes;                     // JPEG data (Kind 1) or a BMP file (Kind 2)
  TPDFIndRef* Reference = nullptr;           // the image stream's object number and generation
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TPDFDictionary* ImageDictionary = nullptr;
  std::uint8_t Kind = 0;                     // 1 JPEG, 2 BMP; 0 only before classification
  std::uint32_t CentreColour = 0;            // 0x00BBGGRR of the centre pixel
  std::string FilterNames;                   // for listings: filters joined by '+'
  std::string ColourFamily;                  // for listings: the decoder's colour family

  // Writes FileBytes to the file, replacing it. False when it cannot be created or written.
  // Defined with image export, so only code linking the image library can save.
  bool SaveToFile(const std::string& fileName) const;
};

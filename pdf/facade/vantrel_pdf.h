// TVantrelPDF: the one object through which the application uses the PDF library.
//
// A facade owns every document it loads and every direct-access handle it hands out;
// freeing the facade frees them all, so callers never free what it returns. Loading never
// throws (it returns 0 or 2), and neither do SaveSelectedImage and OpenDirect. FindImages
// may throw when the document is damaged beyond repair; the per-file job catches it.
// One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/image_record.h"
#include "pdf/image/image_formats.h"

class TFileData;
class TPDFDocument;
class TPDFFont;
class TPDFImage;
class TPDFImageDecoder;
class TSmartPDFLink;

// What a listing (--list, --listing) shows of one image record; images are written without it.
struct TImageSummary {
  int ObjectNumber = 0;
  int Generation = 0;
  int Width = 0;
  int Height = 0;
  ImageKind Kind = ImageKind::None;
  std::string Filters = {};      // filter names joined by '+', empty when none
  std::string ColourSpace = {};  // the decoder's colour family, empty when none
  std::string Extension = {};    // of the file in the chosen format; empty: as Kind says
  int Bits = 0;             // BitsPerComponent of the dictionary
  int Page = 0;             // the first page that shows it; 0 when no page does
  // Filled by the extraction job:
  int Index = 0;            // its number in the document's list (and file name)
  bool Skipped = false;     // left out (below the minimum size)
  std::string File = {};    // the file that holds it (an earlier one's for a duplicate)
  std::uint64_t Bytes = 0;  // of its file, when it wrote one
  std::string Sha256 = {};  // of its file, when asked for
};

// What --info shows of the current document.
struct TDocumentSummary {
  std::string Version;  // header version, e.g. "1.7"
  int PageCount = 0;
  int ObjectCount = 0;  // number of indirect-object records
  int Encryption = 0;   // 0 none, 1 standard handler, 2 unsupported
};

// One image made ready to decode away from the facade (TVantrelPDF::PrepareSelectedImage):
// it holds what it needs of the document, so Save may run on another thread while the
// facade goes on; but its data may view the document's file, so it must be saved or freed
// before the facade is.
class TPreparedImage {
 public:
  ~TPreparedImage();
  TPreparedImage(const TPreparedImage&) = delete;
  TPreparedImage& operator=(const TPreparedImage&) = delete;

  // JPEG or BMP.
  ImageKind Kind() const;
  // The extension of its file in the format it was prepared for ("jpg", "bmp", "png" ...).
  const std::string& Extension() const { return extension_; }
  // Bytes decoding will hold at its peak (an estimate from the dictionary).
  std::uint64_t MemoryEstimate() const { return memory_; }
  // Decodes the image and writes its file in its format, replacing it; the decoded data is
  // freed as soon as it is written. Once only. False when the file cannot be written
  // (`error` says why, in the system's words). Exceptions of decoding (memory) pass through.
  // `check`, when set, sees the decoded content's digest first and may decline the file
  // (false: nothing is written, a duplicate); `sha256` asks for the file's digest.
  bool Save(const std::string& fileName, std::string* error = nullptr,
            const std::function<bool(const TContentDigest&)>& check = {}, bool sha256 = false);
  // After Save: what it did (written or declined, bytes, SHA-256), and whether memory ran
  // out while decoding (the file is then empty or the image incomplete).
  const TSaveResult& Result() const { return result_; }
  std::uint64_t BytesWritten() const { return result_.Bytes; }
  bool MemoryRanOut() const { return memoryRanOut_; }

 private:
  friend class TVantrelPDF;
  TPreparedImage(std::unique_ptr<TPDFImageDecoder> decoder, const TSaveOptions& options);
  std::unique_ptr<TPDFImageDecoder> decoder_;  // nullptr once saved
  TSaveOptions options_;
  std::string extension_;
  ImageKind kind_;
  std::uint64_t memory_;
  TSaveResult result_;
  bool memoryRanOut_ = false;
};

class TVantrelPDF {
 public:
  // "no load password": the documents take it to mean that none was given.
  static constexpr const char* kNoLoadPassword = "%%EQDCUHXSXRYVQDPAATANSATMW%%";

  TVantrelPDF();
  ~TVantrelPDF();
  TVantrelPDF(const TVantrelPDF&) = delete;
  TVantrelPDF& operator=(const TVantrelPDF&) = delete;

  // 1 loaded and current, 2 no page tree, 0 any other failure; the current document
  // stays when loading fails. The name is a byte string (UTF-8, or FE FF UTF-16BE).
  int LoadFromFile(const std::string& fileName);
  // Same as LoadFromFile over a whole PDF already in memory.
  int LoadFromBytes(std::string data);
  // Same over file data others may share (TFileData::Open maps a file); the document keeps it.
  int LoadFromFileData(std::shared_ptr<const TFileData> data);
  // Reads the stream to its end, then LoadFromBytes.
  int LoadFromStream(std::istream& stream);
  int SelectDocument(TPDFDocument* document);

  // 0 wrong, 1 user, 2 owner, 3 not encrypted, 4 unsupported, 5 both.
  int ApplyPassword(const std::string& password);

  int FindImages();
  // For each image of the current list (index 1..count; 0 unused), whether one of the pages
  // `wanted` accepts shows it (the page walk over those pages only).
  std::vector<bool> ImagesOnPages(const std::function<bool(int page)>& wanted);
  TPDFImage* ImageByIndex(int index);  // 1-based; nullptr outside 1..count
  int SelectImage(TPDFImage* image);
  // The selected image's kind; None when no image is selected.
  ImageKind SelectedImageKind();
  int SaveSelectedImage(const std::string& fileName);
  // The selected image made ready to decode on any thread and to be written in `options`'
  // format; nullptr when none is selected. Reads the document, so it runs on the facade's
  // thread like every other operation.
  std::unique_ptr<TPreparedImage> PrepareSelectedImage(const TSaveOptions& options = {});
  // What a listing shows of the selected image, with the extension its file gets in
  // `options`' format; no image data is decoded.
  bool SelectedImageSummary(TImageSummary& summary, const TSaveOptions& options = {}) const;

  TSmartPDFLink* OpenDirect(std::string data, const std::string& password);
  // The same over shared file data (a mapped file: nothing is copied).
  TSmartPDFLink* OpenDirect(std::shared_ptr<const TFileData> data, const std::string& password);
  // OpenDirect over the file, mapped; nullptr when it cannot be read.
  TSmartPDFLink* OpenDirectFile(const std::string& fileName, const std::string& password);
  // OpenDirect over the bytes the current document was loaded from (no second read of
  // its file); nullptr for a document made in memory.
  TSmartPDFLink* OpenDirectCurrent(const std::string& password);
  TSmartPDFLink* CheckDirectHandle(TSmartPDFLink* handle) const;
  int DirectPageCount(TSmartPDFLink* handle) const;

  int SelectPage(int pageNumber);
  int SelectFont(TPDFFont* font);
  int EnsureFont();
  int SetFontSize(double size);

  TDocumentSummary CurrentDocumentSummary() const;

  TPDFDocument* CurrentDocument() const { return CurrentDocument_; }
  int LastErrorCode = 0;
  int ImageSearchMode = 1;
  // Mode 2 leaves out images that are another image's mask and no page draws (they go into
  // their image's alpha).
  bool SkipMaskImages = false;
  std::string LoadPassword = kNoLoadPassword;

 private:
  // Documents, handles and selections; kept out of the header so that callers need none of
  // the library's document types.
  struct TState;
  std::unique_ptr<TState> State_;
  TPDFDocument* CurrentDocument_ = nullptr;
};

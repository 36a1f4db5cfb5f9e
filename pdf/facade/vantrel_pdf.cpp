#include "pdf/facade/vantrel_pdf.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "pdf/core/document.h"
#include "pdf/core/extra.h"
#include "pdf/core/file_data.h"
#include "pdf/core/image_record.h"
#include "pdf/core/page_content.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/core/text_string.h"
#include "pdf/image/image_decoder.h"
#include "pdf/image/image_discovery.h"
#include "pdf/image/image_export.h"
#include "pdf/quick/smart_link.h"

namespace {

// Written into Producer and Creator of the blank document.
constexpr char16_t kBanner[] = u"extractimg PDF library";
// "Helvetica" in the standard-font table: the font the painter falls back on.
constexpr std::int32_t kDefaultStandardFont = 4;
constexpr double kDefaultFontSize = 12;

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

struct TVantrelPDF::TState {
  std::vector<std::unique_ptr<TPDFDocument>> Documents;
  TPDFImage* SelectedImage = nullptr;
  TPDFFont* CurrentFont = nullptr;
  // Handles from OpenDirect, in the order made; DirectData holds the bytes each one views
  // (same index). Both are freed with the facade, the handles first.
  std::vector<TSmartPDFLink*> DirectHandles;
  std::vector<std::shared_ptr<const TFileData>> DirectData;

  ~TState() {
    for (TSmartPDFLink* handle : DirectHandles) delete handle;
  }
};

TVantrelPDF::TVantrelPDF() : State_(std::make_unique<TState>()) {
  auto blank = std::make_unique<TPDFDocument>();
  blank->NewBlankDocument();
  blank->SetInfoText("Producer", kBanner, false);
  blank->SetInfoText("Creator", kBanner, false);
  const std::u16string now = Widen(PDFDateNow());
  blank->SetInfoText("CreationDate", now, false);
  blank->SetInfoText("ModDate", now, false);
  State_->Documents.push_back(std::move(blank));
  SelectDocument(State_->Documents.back().get());
  SelectPage(1);
}

TVantrelPDF::~TVantrelPDF() = default;

int TVantrelPDF::LoadFromFile(const std::string& fileName) {
  const std::string name = NameToFileName(fileName);
  if (!FileExistsWide(name)) return 0;
  std::shared_ptr<const TFileData> data;
  try {
    // Mapped, not read: the document views the file's pages and copies none of them.
    data = TFileData::Open(name);
  } catch (...) {
    return 0;
  }
  return data != nullptr ? LoadFromFileData(std::move(data)) : 0;
}

int TVantrelPDF::LoadFromStream(std::istream& stream) {
  std::string data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return 0;
  return LoadFromBytes(std::move(data));
}

int TVantrelPDF::LoadFromBytes(std::string data) {
  return LoadFromFileData(TFileData::FromBytes(std::move(data)));
}

int TVantrelPDF::LoadFromFileData(std::shared_ptr<const TFileData> data) {
  LastErrorCode = 0;
  auto document = std::make_unique<TPDFDocument>();
  document->AdvancePassword = LoadPassword;
  if (!document->LoadFromFileData(std::move(data))) return document->NoPageTree() ? 2 : 0;
  State_->Documents.push_back(std::move(document));
  SelectDocument(State_->Documents.back().get());
  return 1;
}

int TVantrelPDF::SelectDocument(TPDFDocument* document) {
  const auto& documents = State_->Documents;
  if (std::none_of(documents.begin(), documents.end(),
                   [&](const auto& own) { return own.get() == document; })) {
    return 0;
  }
  CurrentDocument_ = document;
  State_->SelectedImage = document->ImageAt(0);
  State_->CurrentFont = document->FontAt(0);
  return 1;
}

int TVantrelPDF::ApplyPassword(const std::string& password) {
  TPDFDocument& document = *CurrentDocument_;
  const int status = document.EncryptionStatus();
  if (status == 0) return 3;
  if (status == 2) return 4;
  if (status != 1) return 0;
  int result;
  if (document.CheckUserPassword(password)) {
    result = document.CheckOwnerPassword(password) ? 5 : 1;
  } else if (!document.CheckOwnerPassword(password)) {
    return 0;
  } else {
    result = document.CheckUserPassword(password) ? 5 : 2;
  }
  document.SetPassword(password);
  return result;
}

int TVantrelPDF::FindImages() {
  switch (ImageSearchMode) {
    case 1: return FindImagesByPages(*CurrentDocument_);
    case 2: return FindImagesByObjects(*CurrentDocument_, SkipMaskImages);
    default: return 0;
  }
}

std::vector<bool> TVantrelPDF::ImagesOnPages(const std::function<bool(int page)>& wanted) {
  TPDFDocument& document = *CurrentDocument_;
  const std::unordered_set<const TPDFStream*> shown = ImagesShownByPages(document, wanted);
  std::vector<bool> on(document.ImageCount() + 1, false);
  for (std::size_t i = 0; i < document.ImageCount(); ++i)
    on[i + 1] = shown.contains(document.ImageAt(static_cast<std::int64_t>(i))->Stream);
  return on;
}

TPDFImage* TVantrelPDF::ImageByIndex(int index) {
  LastErrorCode = 0;
  return CurrentDocument_->ImageAt(static_cast<std::int64_t>(index) - 1);
}

int TVantrelPDF::SelectImage(TPDFImage* image) {
  if (!CurrentDocument_->OwnsImage(image)) return 0;
  State_->SelectedImage = image;
  return 1;
}

ImageKind TVantrelPDF::SelectedImageKind() {
  LastErrorCode = 0;
  return State_->SelectedImage != nullptr ? State_->SelectedImage->Kind : ImageKind::None;
}

int TVantrelPDF::SaveSelectedImage(const std::string& fileName) {
  const TPDFImage* image = State_->SelectedImage;
  if (image == nullptr) return 0;
  return SaveToFile(*image, fileName) ? 1 : 0;
}

std::unique_ptr<TPreparedImage> TVantrelPDF::PrepareSelectedImage(const TSaveOptions& options) {
  const TPDFImage* image = State_->SelectedImage;
  if (image == nullptr) return nullptr;
  return std::unique_ptr<TPreparedImage>(
      new TPreparedImage(PrepareImage(*image, WantsAlpha(options)), options));
}

TPreparedImage::TPreparedImage(std::unique_ptr<TPDFImageDecoder> decoder,
                               const TSaveOptions& options)
    : decoder_(std::move(decoder)),
      options_(options),
      extension_(ImageFileExtension(*decoder_, options)),
      kind_(decoder_->Kind()),
      memory_(decoder_->PeakMemoryEstimate()) {}

TPreparedImage::~TPreparedImage() = default;

ImageKind TPreparedImage::Kind() const { return kind_; }

bool TPreparedImage::Save(const std::string& fileName, std::string* error,
                          const std::function<bool(const TContentDigest&)>& check,
                          bool sha256) {
  if (decoder_ == nullptr) return false;
  std::unique_ptr<TPDFImageDecoder> decoder = std::move(decoder_);  // freed on return
  const bool saved = SaveImageAs(*decoder, fileName, options_, error, &result_, check, sha256);
  memoryRanOut_ = decoder->MemoryRanOut();
  return saved;
}

bool TVantrelPDF::SelectedImageSummary(TImageSummary& summary,
                                       const TSaveOptions& options) const {
  const TPDFImage* image = State_->SelectedImage;
  if (image == nullptr) return false;
  summary.ObjectNumber = image->Reference != nullptr ? image->Reference->ObjectNumber() : 0;
  summary.Generation = image->Reference != nullptr ? image->Reference->Generation() : 0;
  summary.Width = image->Width;
  summary.Height = image->Height;
  summary.Kind = image->Kind;
  if (const auto* bits = As<TPDFNumeric>(image->ImageDictionary->GetValue("BitsPerComponent", true)))
    summary.Bits = bits->AsInteger();
  if (options.Format == TImageFormat::BMP) {
    summary.Extension = image->Kind == ImageKind::JPEG ? "jpg" : "bmp";
  } else {
    TPDFImageDecoder decoder;  // the dictionary and filters tell the extension
    decoder.Prepare(image->Stream, true);
    if (WantsAlpha(options)) decoder.PrepareMask(image->Stream, true);
    summary.Extension = ImageFileExtension(decoder, options);
  }
  summary.Filters = image->FilterNames;
  summary.ColourSpace = image->ColourFamily;
  return true;
}

TSmartPDFLink* TVantrelPDF::OpenDirect(std::string data, const std::string& password) {
  return OpenDirect(TFileData::FromBytes(std::move(data)), password);
}

TSmartPDFLink* TVantrelPDF::OpenDirect(std::shared_ptr<const TFileData> bytes,
                                       const std::string& password) {
  if (bytes == nullptr) return nullptr;
  // The handle views the bytes, so the facade keeps them until it dies.
  auto link = std::make_unique<TSmartPDFLink>(bytes->View(), password);
  if (!link->Success()) {
    if (link->FailureText() == kSmartBadPassword) {
      LastErrorCode = 404;
    } else if (link->FailureText() == kSmartBadStructure) {
      LastErrorCode = 409;
    }
    return nullptr;
  }
  State_->DirectData.push_back(std::move(bytes));
  State_->DirectHandles.push_back(link.release());
  return State_->DirectHandles.back();
}

TSmartPDFLink* TVantrelPDF::OpenDirectFile(const std::string& fileName,
                                           const std::string& password) {
  std::shared_ptr<const TFileData> data;
  try {
    data = TFileData::Open(NameToFileName(fileName));
  } catch (...) {
    return nullptr;
  }
  return OpenDirect(std::move(data), password);
}

TSmartPDFLink* TVantrelPDF::OpenDirectCurrent(const std::string& password) {
  return OpenDirect(CurrentDocument_->SharedFileData(), password);
}

TSmartPDFLink* TVantrelPDF::CheckDirectHandle(TSmartPDFLink* handle) const {
  for (TSmartPDFLink* own : State_->DirectHandles) {
    if (own == handle) return handle;
  }
  return nullptr;
}

int TVantrelPDF::DirectPageCount(TSmartPDFLink* handle) const {
  return CheckDirectHandle(handle) != nullptr ? handle->PageCount() : 0;
}

int TVantrelPDF::SelectPage(int pageNumber) {
  TPDFPageTree& pages = CurrentDocument_->PageTree();
  pages.SelectPage(pageNumber);
  const double size = pages.Painter().FontSize();
  SelectFont(State_->CurrentFont);
  if (size > 0) SetFontSize(size);
  return pages.CurrentPageNumber() == pageNumber ? 1 : 0;
}

int TVantrelPDF::SelectFont(TPDFFont* font) {
  if (font == nullptr || !CurrentDocument_->OwnsFont(font)) return 0;
  State_->CurrentFont = font;
  TPDFPageTree& pages = CurrentDocument_->PageTree();
  pages.AddFontToPage(*font);
  pages.Painter().SetFont(font, kDefaultFontSize);
  return 1;
}

int TVantrelPDF::EnsureFont() {
  if (State_->CurrentFont != nullptr && CurrentDocument_->FontCount() > 0) return 1;
  return SelectFont(CurrentDocument_->AddStandardFont(kDefaultStandardFont));
}

int TVantrelPDF::SetFontSize(double size) {
  EnsureFont();
  if (State_->CurrentFont == nullptr) return 0;
  CurrentDocument_->PageTree().Painter().SetFont(State_->CurrentFont, size);
  return 1;
}

TDocumentSummary TVantrelPDF::CurrentDocumentSummary() const {
  TDocumentSummary summary;
  TPDFDocument& document = *CurrentDocument_;
  summary.Version = document.Version();
  summary.PageCount = document.PageTree().PageCount();
  summary.ObjectCount = static_cast<int>(document.ObjectRecordCount());
  summary.Encryption = document.EncryptionStatus();
  return summary;
}

#include "pdf/facade/vantrel_pdf.h"

#include <fstream>
#include <iterator>

// The facade starts out with loading reporting failure; each operation is backed by the
// library's documents as they are wired in.
struct TVantrelPDF::TState {
  TPDFImage* SelectedImage = nullptr;
  void* CurrentFont = nullptr;
};

TVantrelPDF::TVantrelPDF() : State_(std::make_unique<TState>()) {}
TVantrelPDF::~TVantrelPDF() = default;

int TVantrelPDF::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return 0;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 0;
  return LoadFromBytes(std::move(data));
}

int TVantrelPDF::LoadFromBytes(std::string) {
  LastErrorCode = 0;
  return 0;
}

int TVantrelPDF::SelectDocument(TPDFDocument* document) {
  return document != nullptr && document == CurrentDocument_ ? 1 : 0;
}

int TVantrelPDF::ApplyPassword(const std::string&) { return 3; }
int TVantrelPDF::FindImages() { return 0; }
TPDFImage* TVantrelPDF::ImageByIndex(int) {
  LastErrorCode = 0;
  return nullptr;
}
int TVantrelPDF::SelectImage(TPDFImage*) { return 0; }
int TVantrelPDF::SelectedImageKind() {
  LastErrorCode = 0;
  return 0;
}
int TVantrelPDF::SaveSelectedImage(const std::string&) { return 0; }
bool TVantrelPDF::SelectedImageSummary(TImageSummary&) const { return false; }
TSmartPDFLink* TVantrelPDF::OpenDirect(std::string, const std::string&) {
  LastErrorCode = 409;
  return nullptr;
}
TSmartPDFLink* TVantrelPDF::CheckDirectHandle(TSmartPDFLink*) const { return nullptr; }
int TVantrelPDF::DirectPageCount(TSmartPDFLink*) const { return 0; }
int TVantrelPDF::SelectPage(int) { return 0; }
int TVantrelPDF::SelectFont(void*) { return 0; }
int TVantrelPDF::EnsureFont() { return 0; }
int TVantrelPDF::SetFontSize(double) { return 0; }
TDocumentSummary TVantrelPDF::CurrentDocumentSummary() const { return {}; }

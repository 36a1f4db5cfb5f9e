#include "pdf/core/page_content.h"

#include "pdf/core/structure.h"

void TPDFPagePainter::Reset() {
  source_ = nullptr;
  decoded_ = true;
  changed_ = false;
  text_.clear();
}

void TPDFPagePainter::SetContentSource(TPDFStream* stream) {
  source_ = stream;
  decoded_ = stream == nullptr;
  text_.clear();
}

const std::string& TPDFPagePainter::Text() {
  if (!decoded_) {
    decoded_ = true;
    text_ = source_->DecodedData();
  }
  return text_;
}

void TPDFPagePainter::AppendText(std::string_view text) {
  Text();
  text_ += text;
  changed_ = true;
}

void TPDFPagePainter::Flush() {
  if (!changed_) return;
  changed_ = false;
  if (OnFlush) OnFlush();
}

void TPDFPagePainter::SetFont(TPDFFont* font, double size) {
  font_ = font;
  fontSize_ = size;
}

std::size_t TPDFAnnotationList::Count() const {
  return annots_ != nullptr ? annots_->Count() : 0;
}

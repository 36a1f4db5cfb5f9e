// The least of the page-content machinery that the document, the page tree and the facade
// create: standard Type 1 fonts, the page painter and the annotation list. Extraction never
// reads what they hold; they exist so that selecting pages and fonts behaves as documented.
//
// Ownership: a TPDFFont belongs to the document that made it (TPDFDocument::AddStandardFont);
// the painter and the annotation list belong to their page tree. None of them owns PDF
// objects: dictionaries, streams and arrays stay with their registry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

class TPDFArray;
class TPDFDictionary;
class TPDFStream;

// The standard 14 Type 1 fonts by number; number 4 is Helvetica.
inline constexpr std::array<std::string_view, 14> kStandardFontNames = {
    "Courier",     "Courier-Bold",          "Courier-Oblique",  "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold",        "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",            "Times-Italic",     "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

// One font of a document: its font dictionary (an indirect object of the document) and the
// name under which pages list it in their /Font resources.
class TPDFFont {
 public:
  TPDFFont(std::int32_t standardNumber, std::string resourceName, TPDFDictionary* dictionary,
           std::int32_t objectNumber, std::int32_t generation)
      : standardNumber_(standardNumber),
        resourceName_(std::move(resourceName)),
        dictionary_(dictionary),
        objectNumber_(objectNumber),
        generation_(generation) {}

  std::int32_t StandardNumber() const { return standardNumber_; }
  std::string_view BaseFont() const { return kStandardFontNames.at(standardNumber_); }
  const std::string& ResourceName() const { return resourceName_; }
  TPDFDictionary* Dictionary() const { return dictionary_; }
  std::int32_t ObjectNumber() const { return objectNumber_; }
  std::int32_t Generation() const { return generation_; }

 private:
  std::int32_t standardNumber_;
  std::string resourceName_;
  TPDFDictionary* dictionary_;
  std::int32_t objectNumber_;
  std::int32_t generation_;
};

// Draws on the current page by appending content operators to the page's last content
// stream. The stream's existing content is decoded only when it is first needed, so
// selecting a page costs nothing for content that nobody draws on.
class TPDFPagePainter {
 public:
  // Writes the painter's text back (the page tree stores it in the last content stream).
  std::function<void()> OnFlush;
  // Maximum decimals of numbers the painter writes.
  int NumberDecimals = 4;

  // Forgets the content; the font and its size stay for the next page.
  void Reset();
  // The content to continue from: the decoded data of `stream` (nullptr: none).
  void SetContentSource(TPDFStream* stream);
  // The content text, decoding the source on first use.
  const std::string& Text();
  void AppendText(std::string_view text);
  // Calls OnFlush when the content was changed since the last flush.
  void Flush();

  void SetFont(TPDFFont* font, double size);
  TPDFFont* CurrentFont() const { return font_; }
  // 0 until a font was set.
  double FontSize() const { return fontSize_; }

 private:
  TPDFStream* source_ = nullptr;
  bool decoded_ = true;
  bool changed_ = false;
  std::string text_;
  TPDFFont* font_ = nullptr;
  double fontSize_ = 0;
};

// The current page's /Annots array.
class TPDFAnnotationList {
 public:
  // 1-based page number of a page reference; set by the page tree.
  std::function<std::int32_t(std::int32_t objectNumber, std::int32_t generation)> OnPageIndex;

  void SetAnnots(TPDFArray* annots) { annots_ = annots; }
  void Clear() { annots_ = nullptr; }
  // Not owned; nullptr when the page has none.
  TPDFArray* Annots() const { return annots_; }
  std::size_t Count() const;

 private:
  TPDFArray* annots_ = nullptr;
};

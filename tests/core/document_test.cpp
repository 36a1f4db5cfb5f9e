#include "pdf/core/document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/page_tree.h"
#include "pdf/core/xref_reader.h"
#include "support/pdf_builder.h"

namespace {

// Catalog 1, pages 2, page 3 with content stream 4 ("BT ET").
std::string BaseFile() {
  return testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                         testpdf::Stream("", "BT ET")});
}

testpdf::Options WithTrailer(std::string extra) {
  testpdf::Options options;
  options.TrailerExtra = std::move(extra);
  return options;
}

std::unique_ptr<TPDFDocument> Load(std::string data, bool expectLoaded = true) {
  auto document = std::make_unique<TPDFDocument>();
  EXPECT_EQ(document->LoadFromBytes(std::move(data)), expectLoaded);
  return document;
}

// The value after the last "startxref" moved by delta.
std::string MoveStartXRef(std::string data, long long delta) {
  const std::size_t at = data.rfind("startxref\n") + 10;
  const std::size_t end = data.find('\n', at);
  const long long value = std::stoll(data.substr(at, end - at));
  data.replace(at, end - at, std::to_string(value + delta));
  return data;
}

std::string ContentOf(TPDFDocument& document, std::int32_t number) {
  auto* stream = As<TPDFStream>(document.ObjectByNumber(number));
  return stream != nullptr ? std::string(stream->RawData()) : "<not a stream>";
}

TEST(DocumentLoad, PlainFile) {
  auto document = Load(BaseFile());
  EXPECT_EQ(document->Version(), "1.4");
  // The four of the file, and the content stream that selecting page 1 adds.
  EXPECT_EQ(document->ObjectRecordCount(), 5u);
  EXPECT_EQ(document->FindObjectRecord(5)->Offset, 0);
  EXPECT_EQ(document->EncryptionStatus(), 0);
  EXPECT_FALSE(document->Linearized());
  EXPECT_EQ(document->Catalog()->TypeName(), "Catalog");
  ASSERT_NE(document->PagesRoot(), nullptr);
  EXPECT_EQ(document->PageTree().PageCount(), 1);
  EXPECT_EQ(document->PageTree().CurrentPageNumber(), 1);
  EXPECT_EQ(ContentOf(*document, 4), "BT ET");
  EXPECT_EQ(document->FindObjectRecord(99), nullptr);
  EXPECT_EQ(document->ObjectByNumber(0), nullptr);

  std::istringstream stream(BaseFile());
  TPDFDocument fromStream;
  EXPECT_TRUE(fromStream.LoadFromStream(stream));
  EXPECT_EQ(fromStream.PageTree().PageCount(), 1);
}

TEST(DocumentLoad, ToleratedDefects) {
  struct TCase {
    const char* Name;
    std::function<std::string(std::string)> Damage;
  };
  const std::vector<TCase> cases = {
      {"junk before the header",
       [](std::string d) { return std::string(200, 'J') + "\n" + d; }},
      {"final %%EOF cut to %%EO", [](std::string d) { return d.substr(0, d.size() - 2); }},
      {"garbage after %%EOF", [](std::string d) { return d + std::string(3000, '\x01'); }},
      {"startxref 5 too high", [](std::string d) { return MoveStartXRef(d, 5); }},
      // Too low: the table is found, and the object before it keeps its full text.
      {"startxref 20 too low", [](std::string d) { return MoveStartXRef(d, -20); }},
      {"PostScript header",
       [](std::string d) { return "%!PS-Adobe-3.0 PDF-1.4\n" + d.substr(9); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string data = BaseFile();
    if (std::string(c.Name) == "PostScript header") {
      // Same length as "%PDF-1.4\n" would shift every offset: rebuild with that header.
      testpdf::Options options;
      options.Header = "%!PS-Adobe-3.0 PDF-1.4\n";
      data = testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                             testpdf::Stream("", "BT ET")},
                            options);
    } else {
      data = c.Damage(data);
    }
    auto document = Load(data);
    EXPECT_EQ(document->Version(), "1.4");
    EXPECT_EQ(document->PageTree().PageCount(), 1);
    EXPECT_NE(document->PageTree().FindPage(1), nullptr);
    EXPECT_EQ(ContentOf(*document, 4), "BT ET");
  }
}

TEST(DocumentLoad, FailuresLeaveTheDocumentCleared) {
  struct TCase {
    const char* Name;
    std::string Data;
    bool NoPageTree;
  };
  const std::string base = BaseFile();
  auto without = [&](std::string_view what) {
    std::string d = base;
    d.erase(d.rfind(what), what.size());
    return d;
  };
  testpdf::Options noRoot;
  noRoot.Root = 0;
  std::string brokenPrev = base;
  brokenPrev.insert(brokenPrev.rfind(">>\nstartxref"), " /Prev 99999 ");
  const std::vector<TCase> cases = {
      {"no %%EOF", without("%%EOF"), false},
      {"no startxref", without("startxref"), false},
      {"startxref to nothing", MoveStartXRef(base, -60), false},
      {"no header", base.substr(9), false},
      {"no trailer", without("trailer"), false},
      {"broken /Prev", brokenPrev, false},
      {"catalog without /Pages",
       testpdf::Build({"<< /Type /Catalog >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), true},
      {"no /Root", testpdf::Build({"<< /Type /Catalog >>"}, noRoot), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto document = Load(c.Data, false);
    EXPECT_EQ(document->NoPageTree(), c.NoPageTree);
    EXPECT_EQ(document->ObjectRecordCount(), 0u);
    EXPECT_EQ(document->PageTree().PageCount(), 0);
    EXPECT_TRUE(document->Version().empty());
    EXPECT_TRUE(document->FileData().empty());
  }
}

// An update redefines object 5 and frees object 6; the newest in-use definition wins and a
// number freed later is still taken from the older section.
TEST(DocumentLoad, NewestDefinitionWins) {
  testpdf::Writer w("%PDF-1.4\n");
  w.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.Add(3, "<< /Type /Page /Parent 2 0 R >>");
  w.Add(5, "(old five)");
  w.Add(6, "(six)");
  const std::size_t first =
      w.Table(w.Rows({1, 2, 3, 5, 6}), " /Size 7 /Root 1 0 R /Info 5 0 R");
  w.Add(5, "(new five)");
  std::vector<testpdf::XRefRow> rows = w.Rows({5});
  rows.push_back({6, 0, 1, 'f'});
  const std::size_t second =
      w.Table(rows, " /Size 7 /Root 1 0 R /Prev " + std::to_string(first));
  w.StartXRef(static_cast<long long>(second));

  auto document = Load(w.Data());
  auto* five = As<TPDFString>(document->ObjectByNumber(5));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->Value(), "new five");
  auto* six = As<TPDFString>(document->ObjectByNumber(6));
  ASSERT_NE(six, nullptr);
  EXPECT_EQ(six->Value(), "six");
  // The newest trailer is kept, without its /Prev.
  EXPECT_EQ(document->Trailer()->GetValue("Info", false), nullptr);
  EXPECT_EQ(document->Trailer()->GetValue("Prev", false), nullptr);
  EXPECT_EQ(document->SectionOffsets().size(), 2u);
}

// A first subsection numbered from 1 although it starts with the free entry of object 0.
TEST(DocumentLoad, OffByOneSubsectionIsRepaired) {
  testpdf::Writer w("%PDF-1.4\n");
  w.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.Add(3, "<< /Type /Page /Parent 2 0 R >>");
  std::vector<testpdf::XRefRow> rows = {{1, 0, 65535, 'f'}};
  for (int n = 1; n <= 3; ++n) rows.push_back({n + 1, (long long)w.OffsetOf(n), 0, 'n'});
  const std::size_t xref = w.Table(rows, " /Size 4 /Root 1 0 R");
  w.StartXRef(static_cast<long long>(xref));

  auto document = Load(w.Data());
  EXPECT_EQ(document->PageTree().PageCount(), 1);
  EXPECT_EQ(document->Catalog()->TypeName(), "Catalog");
  EXPECT_EQ(As<TPDFDictionary>(document->ObjectByNumber(3))->TypeName(), "Page");
}

// Objects 1..3 live in object stream 4; the cross-reference is a stream (object 5).
// Object 6 claims index 0 of the stream, which holds object 1.
std::string ObjectStreamFile(bool hybrid) {
  testpdf::Writer w("%PDF-1.5\n");
  w.Add(4, testpdf::ObjectStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"}}));
  const std::vector<testpdf::XRefRow> compressed = {
      {1, 4, 0, 'c'}, {2, 4, 1, 'c'}, {3, 4, 2, 'c'}, {6, 4, 0, 'c'}};
  if (!hybrid) {
    std::vector<testpdf::XRefRow> rows = compressed;
    rows.push_back({4, (long long)w.OffsetOf(4), 0, 'n'});
    const std::size_t at = w.XRefStream(5, rows, {1, 2, 1}, " /Size 7 /Root 1 0 R");
    w.StartXRef(static_cast<long long>(at));
  } else {
    const std::size_t stream = w.XRefStream(5, compressed, {1, 2, 1}, " /Size 7");
    const std::size_t table =
        w.Table(w.Rows({4}), " /Size 7 /Root 1 0 R /XRefStm " + std::to_string(stream));
    w.StartXRef(static_cast<long long>(table));
  }
  return w.Data();
}

TEST(DocumentLoad, ObjectStreams) {
  for (const bool hybrid : {false, true}) {
    SCOPED_TRACE(hybrid ? "hybrid" : "cross-reference stream");
    auto document = Load(ObjectStreamFile(hybrid));
    EXPECT_EQ(document->Version(), "1.5");
    EXPECT_EQ(document->PageTree().PageCount(), 1);
    TPDFDictionary* page = document->PageTree().FindPage(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetInteger("Rotate", 0), 90);
    EXPECT_TRUE(page->IsIndirect());
    EXPECT_EQ(page->IndirectNumber(), 3);
    // The container is unpacked once and kept with the stream.
    auto* container = As<TPDFStream>(document->ObjectByNumber(4));
    ASSERT_NE(container, nullptr);
    TPDFLinkedData* unpacked = container->LinkedObject();
    EXPECT_NE(unpacked, nullptr);
    // Index 0 holds object 1, not 6: a null object, never object 1's contents.
    EXPECT_EQ(document->ObjectByNumber(6)->KindTag(), TPDFNull::kKindTag);
    EXPECT_EQ(container->LinkedObject(), unpacked);
  }
}

TEST(DocumentLoad, DamagedObjectStreamsGiveNullObjects) {
  struct TCase {
    const char* Name;
    std::string Container;
  };
  const std::vector<TCase> cases = {
      {"not an object stream", testpdf::Stream(" /Type /XObject /N 1 /First 4", "1 0 (x)")},
      {"/First beyond the data", testpdf::Stream(" /Type /ObjStm /N 1 /First 900", "1 0 (x)")},
      {"offset beyond the data", testpdf::Stream(" /Type /ObjStm /N 1 /First 7", "1 5000 (x)")},
      {"/N larger than the index", testpdf::Stream(" /Type /ObjStm /N 9 /First 4", "1 0 (x)")},
      {"indirect /N", testpdf::Stream(" /Type /ObjStm /N 9 0 R /First 4", "1 0 (x)")},
      {"damaged Flate data",
       testpdf::Stream(" /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", "1 0 (x)")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testpdf::Writer w("%PDF-1.5\n");
    w.Add(2, "<< /Type /Catalog /Pages 3 0 R >>");
    w.Add(3, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Add(4, c.Container);
    std::vector<testpdf::XRefRow> rows = w.Rows({2, 3, 4});
    rows.push_back({1, 4, 0, 'c'});
    const std::size_t at = w.Table(rows, " /Size 5 /Root 2 0 R");
    w.StartXRef(static_cast<long long>(at));
    auto document = Load(w.Data());
    TPDFObject* object = document->ObjectByNumber(1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->KindTag(), TPDFNull::kKindTag);
    EXPECT_EQ(object->IndirectNumber(), 1);
  }
}

TEST(DocumentLoad, WrongOffsetsGiveNullObjects) {
  testpdf::Writer w("%PDF-1.4\n");
  w.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  w.Add(5, "(five)");
  std::vector<testpdf::XRefRow> rows = w.Rows({1, 2, 5});
  // Object 4 points at object 5's text; object 6 past the end of the file.
  rows.push_back({4, (long long)w.OffsetOf(5), 0, 'n'});
  rows.push_back({6, 1000000, 0, 'n'});
  const std::size_t at = w.Table(rows, " /Size 7 /Root 1 0 R");
  w.StartXRef(static_cast<long long>(at));
  auto document = Load(w.Data());
  EXPECT_EQ(document->ObjectByNumber(4)->KindTag(), TPDFNull::kKindTag);
  EXPECT_EQ(document->ObjectByNumber(6)->KindTag(), TPDFNull::kKindTag);
  // Sharing an offset with object 4 does not cost object 5 its text.
  auto* five = As<TPDFString>(document->ObjectByNumber(5));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->Value(), "five");
}

// References met while an object loads: to itself, and through a long chain of streams whose
// /Length is the next stream. Both must end without recursing without bound.
TEST(DocumentLoad, NestedLoadsEnd) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>",
                                      "<< /Length 3 0 R >>\nstream\nabc\nendstream"};
  constexpr int kChain = 3000;
  for (int i = 0; i < kChain - 1; ++i) {
    objects.push_back("<< /Length " + std::to_string(5 + i) + " 0 R >>\nstream\nabc\nendstream");
  }
  objects.push_back("3");
  auto document = Load(testpdf::Build(objects));
  const std::int32_t last = 3 + kChain;
  // A length that cannot be known (its own, or another stream) leaves a plain dictionary.
  EXPECT_NE(As<TPDFDictionary>(document->ObjectByNumber(3)), nullptr);
  EXPECT_NE(As<TPDFDictionary>(document->ObjectByNumber(4)), nullptr);
  auto* stream = As<TPDFStream>(document->ObjectByNumber(last - 1));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->RawData(), "abc");
  for (std::size_t i = 0; i < document->ObjectRecordCount(); ++i) {
    document->ObjectRecordAt(i)->GetObject();
  }
}

TEST(DocumentLoad, HostileSizesAreBoundedByTheFile) {
  struct TCase {
    const char* Name;
    std::string Data;
  };
  std::vector<TCase> cases;
  cases.push_back({"/Size 2^31", testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                                                 "<< /Type /Pages /Kids [] /Count 0 >>"},
                                                WithTrailer(" /Size 2147483648"))});
  {
    testpdf::Writer w("%PDF-1.5\n");
    w.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Add(2, "<< /Type /Pages /Kids [] /Count 2147483647 >>");
    // 3 MB of zero entries compress to a few kilobytes: entries beyond the file's size are
    // not kept.
    const std::string entries(3 << 20, '\x01');
    const std::size_t at = w.Add(
        3, testpdf::Stream(" /Type /XRef /Size 2147483647 /W [1 1 1] /Index [0 2000000000]"
                           " /Root 1 0 R /Filter /FlateDecode",
                           testpdf::Deflate(entries)));
    w.StartXRef(static_cast<long long>(at));
    cases.push_back({"/Index [0 2000000000] with a bomb", w.Data()});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFDocument document;
    document.LoadFromBytes(c.Data);
    EXPECT_LE(static_cast<std::int64_t>(document.ObjectRecordCount()),
              static_cast<std::int64_t>(c.Data.size()));
    // The page count cannot exceed the objects there are.
    EXPECT_LE(static_cast<std::size_t>(document.PageTree().PageCount()),
              document.ObjectRecordCount());
  }
}

TEST(DocumentLoad, LinearizedFile) {
  testpdf::Options options;
  options.Root = 2;
  const std::string data = testpdf::Build(
      {"<< /Linearized 1 /L 400 /N 1 >>", "<< /Type /Catalog /Pages 3 0 R >>",
       "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "<< /Type /Page /Parent 3 0 R >>"},
      options);
  auto document = Load(data);
  EXPECT_TRUE(document->Linearized());
  EXPECT_EQ(As<TPDFDictionary>(document->ObjectByNumber(1))->Count(), 0u);
}

TEST(DocumentLoad, EncryptedFileLoadsWithItsObjectsAsStored) {
  const std::string data =
      testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                      testpdf::Stream("", "\x93\x11garbled"),
                      "<< /Filter /Standard /V 4 /R 4 /O <00> /U <00> /P -4 >>"},
                     WithTrailer(" /Encrypt 5 0 R"));
  auto document = Load(data);
  EXPECT_EQ(document->EncryptionStatus(), 2);
  EXPECT_EQ(document->PageTree().PageCount(), 1);
  EXPECT_EQ(ContentOf(*document, 4), "\x93\x11garbled");
  EXPECT_FALSE(document->CheckUserPassword(""));
  // Encrypted documents keep their info dictionary as it is.
  document->SetInfoText("Producer", u"x", false);
  EXPECT_EQ(document->InfoDictionary()->GetValue("Producer", true), nullptr);
}

// Inputs that once broke loading (found by fuzzing), named after what they caught: each
// loads or fails cleanly, and then every object and page can be visited.
TEST(DocumentLoad, RegressionInputsEndCleanly) {
  const std::filesystem::path folder =
      std::filesystem::path(EXTRACTIMG_SOURCE_DIR) / "tests" / "data" / "core";
  int inputs = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(file.path().filename().string());
    std::ifstream in(file.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPDFDocument document;
    document.LoadFromBytes(std::move(data));
    for (std::size_t i = 0; i < document.ObjectRecordCount(); ++i) {
      document.ObjectRecordAt(i)->GetObject();
    }
    TPDFPageTree& tree = document.PageTree();
    for (std::int32_t n = 1; n <= tree.PageCount(); ++n) {
      tree.SelectPage(n);
      tree.PageResources();
    }
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

TEST(DocumentObjects, AddIndirectObjectTakesTheNextNumber) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>"};
  objects.resize(41, "null");
  auto document = Load(testpdf::Build(objects));
  TPDFStructure& s = document->Structure();
  TPDFDictionary* dictionary = s.NewDictionary();
  TPDFIndObj* record = document->AddIndirectObject(dictionary);
  EXPECT_EQ(record->ObjectNumber, 42);
  EXPECT_EQ(record->Generation, 0);
  EXPECT_EQ(document->Trailer()->GetInteger("Size", 0), 43);
  EXPECT_EQ(dictionary->IndirectNumber(), 42);
  EXPECT_EQ(s.NewReference(42, 0)->Resolve(), dictionary);
  // Through the registry's add-object event, as the page tree and fonts do.
  EXPECT_EQ(s.OnAddObject(s.NewDictionary()).Number, 43);

  document->RemoveObjectRecord(42, 0);
  EXPECT_EQ(document->FindObjectRecord(42), nullptr);
  EXPECT_NE(document->FindObjectRecord(43), nullptr);
}

TEST(DocumentObjects, NewBlankDocument) {
  TPDFDocument document;
  document.NewBlankDocument();
  EXPECT_EQ(document.Version(), "1.4");
  EXPECT_EQ(document.EncryptionStatus(), 0);
  EXPECT_EQ(document.PageTree().PageCount(), 1);
  EXPECT_EQ(document.PageTree().CurrentPageNumber(), 1);
  TPDFDictionary* page = document.PageTree().CurrentPage();
  ASSERT_NE(page, nullptr);
  for (const char* box : {"MediaBox", "CropBox"}) {
    auto* array = As<TPDFArray>(page->GetValue(box, false));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 4u);
    EXPECT_EQ(array->NumberAt(2, 0), 612);
    EXPECT_EQ(array->NumberAt(3, 0), 792);
  }
  EXPECT_NE(document.PageTree().PageResources()->GetValue("ProcSet", false), nullptr);
  EXPECT_EQ(document.Catalog()->TypeName(), "Catalog");

  TPDFArray* id = document.FileIdentifier();
  ASSERT_EQ(id->Count(), 2u);
  auto* first = As<TPDFString>(id->ItemAt(0));
  auto* second = As<TPDFString>(id->ItemAt(1));
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_EQ(first->Value().size(), 16u);
  EXPECT_EQ(first->Value(), second->Value());
  EXPECT_EQ(first->Hex(), kPDFHexString);
  EXPECT_EQ(document.FileIdentifier(), id);

  TPDFDictionary* info = document.InfoDictionary();
  EXPECT_TRUE(info->IsIndirect());
  document.SetInfoText("Producer", u"Vantrel", false);
  document.SetInfoText("Title", u"Vantrel", true);
  EXPECT_EQ(As<TPDFString>(info->GetValue("Producer", true))->Value(), "Vantrel");
  EXPECT_EQ(As<TPDFString>(info->GetValue("Title", true))->Value().substr(0, 2), "\xFE\xFF");
  // A string keeps its object and form; a stream value is emptied and replaced.
  TPDFString* producer = As<TPDFString>(info->GetValue("Producer", true));
  producer->SetHex(kPDFHexString);
  document.SetInfoText("Producer", u"Other", false);
  EXPECT_EQ(As<TPDFString>(info->GetValue("Producer", true)), producer);
  EXPECT_EQ(producer->Value(), "Other");
  EXPECT_EQ(producer->Hex(), kPDFHexString);
  TPDFStream* stream = document.Structure().NewStream("data", false);
  info->SetValue("Creator", stream);
  document.SetInfoText("Creator", u"Me", false);
  EXPECT_TRUE(stream->RawData().empty());
  EXPECT_EQ(As<TPDFString>(info->GetValue("Creator", true))->Value(), "Me");
}

TEST(DocumentObjects, CatalogAndInfoAreMadeWhenMissing) {
  TPDFDocument document;
  TPDFDictionary* catalog = document.Catalog();
  EXPECT_TRUE(catalog->IsIndirect());
  EXPECT_EQ(document.Catalog(), catalog);
  EXPECT_EQ(document.PagesRoot(), nullptr);
  TPDFDictionary* info = document.InfoDictionary();
  EXPECT_EQ(document.InfoDictionary(), info);
}

TEST(DocumentObjects, StandardFonts) {
  TPDFDocument document;
  document.NewBlankDocument();
  EXPECT_EQ(document.AddStandardFont(14), nullptr);
  EXPECT_EQ(document.AddStandardFont(-1), nullptr);
  TPDFFont* font = document.AddStandardFont(4);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->BaseFont(), "Helvetica");
  EXPECT_EQ(font->Dictionary()->GetName("BaseFont"), "Helvetica");
  EXPECT_EQ(font->Dictionary()->GetName("Subtype"), "Type1");
  EXPECT_TRUE(document.OwnsFont(font));
  EXPECT_EQ(document.FontCount(), 1u);
  EXPECT_EQ(document.FontAt(0), font);

  TPDFDocument other;
  EXPECT_FALSE(other.OwnsFont(font));
}

TEST(DocumentObjects, ReloadReplacesEverything) {
  TPDFDocument document;
  document.NewBlankDocument();
  document.AddStandardFont(4);
  ASSERT_TRUE(document.LoadFromBytes(ObjectStreamFile(false)));
  EXPECT_EQ(document.FontCount(), 0u);
  EXPECT_EQ(document.Version(), "1.5");
  EXPECT_EQ(document.PageTree().PageCount(), 1);
  EXPECT_FALSE(document.LoadFromBytes("not a pdf"));
  EXPECT_EQ(document.ObjectRecordCount(), 0u);
}

}  // namespace

// The quick reader: header and cross-reference checks, its own section reader (tables with
// 19- and 20-byte entries, streams with /W and /Index, /Prev chains), object bodies and
// object streams, the page count rule, passwords, the interactive form, and hostile input.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/core/structure.h"
#include "pdf/quick/smart_link.h"
#include "support/pdf_builder.h"

namespace {

using testpdf::Build;
using testpdf::Stream;
using testpdf::Writer;
using testpdf::XRefRow;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

std::string WithPages(std::string_view pages) { return Build({kCatalog, std::string(pages)}); }

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The number written after the last "startxref", moved by delta.
std::string MoveStartXRef(const std::string& file, long long delta) {
  const std::size_t at = file.rfind("startxref\n") + 10;
  const std::size_t end = file.find('\n', at);
  const long long value = std::stoll(file.substr(at, end - at));
  return file.substr(0, at) + std::to_string(value + delta) + file.substr(end);
}

std::string SecurityFixture(const std::string& name) {
  std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/security/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------
// Opening

TEST(QuickReader, OpensOrReportsBadStructure) {
  const std::string plain = WithPages("<< /Type /Pages /Kids [] /Count 3 >>");
  testpdf::Options farHeader;
  farHeader.Header = std::string(1100, ' ') + "%PDF-1.4\n";
  testpdf::Options postScript;
  postScript.Header = "%!PS-Adobe-3.0 PDF-1.4\n";
  testpdf::Options badVersion;
  badVersion.Header = "%PDF-x\n";
  testpdf::Options brokenPrev;
  brokenPrev.TrailerExtra = " /Prev 3";

  // An update whose /Prev names its own section: the chain ends there.
  Writer loop("%PDF-1.4\n");
  loop.Add(1, kCatalog);
  loop.Add(2, "<< /Type /Pages /Kids [] /Count 3 >>");
  const std::size_t loopAt = loop.Size();
  std::vector<XRefRow> loopRows = loop.Rows({1, 2});
  loopRows.push_back({0, 0, 65535, 'f'});
  loop.Table(loopRows, " /Size 3 /Root 1 0 R /Prev " + std::to_string(loopAt));
  loop.StartXRef(static_cast<long long>(loopAt));

  // An update of one entry: its trailer's "<<" stands 37 bytes after "xref", just beyond
  // the section window when startxref is 10 bytes high (a wider window would take the
  // section for a stream).
  Writer update("%PDF-1.4\n");
  update.Add(1, kCatalog);
  update.Add(2, "<< /Type /Pages /Kids [] /Count 3 >>");
  std::vector<XRefRow> baseRows = update.Rows({1, 2});
  baseRows.push_back({0, 0, 65535, 'f'});
  const std::size_t base = update.Table(baseRows, " /Size 3 /Root 1 0 R");
  update.Add(3, "(late)");
  const std::size_t newest =
      update.Table(update.Rows({3}), " /Size 4 /Root 1 0 R /Prev " + std::to_string(base));
  update.StartXRef(static_cast<long long>(newest) + 10);

  struct TCase {
    const char* Name;
    std::string Data;
    int Error;  // reader error; 0: opens and counts 3 pages
  };
  const TCase cases[] = {
      {"classic table", plain, kSmartReaderOpened},
      {"PostScript header", Build({kCatalog, "<< /Type /Pages /Count 3 >>"}, postScript),
       kSmartReaderOpened},
      {"junk before the header, offsets from it", std::string(200, '#') + plain,
       kSmartReaderOpened},
      {"startxref 5 bytes too large", MoveStartXRef(plain, 5), kSmartReaderOpened},
      {"startxref 5 bytes too small", MoveStartXRef(plain, -5), kSmartReaderOpened},
      {"Prev loop", loop.Data(), kSmartReaderOpened},
      {"one-entry update, startxref 10 bytes too large", update.Data(), kSmartReaderOpened},
      {"no header", plain.substr(9), kSmartReaderNoHeader},
      {"header past the first KiB", Build({kCatalog, "<< /Count 3 >>"}, farHeader),
       kSmartReaderNoHeader},
      {"version not a number", Build({kCatalog, "<< /Count 3 >>"}, badVersion),
       kSmartReaderNoHeader},
      {"no startxref", Replace(plain, "startxref", "startxreg"), kSmartReaderNoXRef},
      {"startxref far off", MoveStartXRef(plain, -40), kSmartReaderNoXRef},
      {"startxref past the end", MoveStartXRef(plain, 100000), kSmartReaderNoXRef},
      {"no trailer", Replace(plain, "trailer", "trailex"), kSmartReaderNoXRef},
      {"broken Prev chain", Build({kCatalog, "<< /Count 3 >>"}, brokenPrev), kSmartReaderNoXRef},
      {"empty", "", kSmartReaderNoHeader},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TSmartPDFReader(c.Data).Error(), c.Error);
    const TSmartPDFLink link(c.Data, "");
    EXPECT_EQ(link.Success(), c.Error == kSmartReaderOpened);
    if (c.Error == kSmartReaderOpened) {
      EXPECT_EQ(link.PageCount(), 3);
      EXPECT_EQ(link.Reader()->Version(), "1.4");
    } else {
      EXPECT_EQ(link.FailureText(), kSmartBadStructure);
      EXPECT_EQ(link.PageCount(), 0);
      EXPECT_EQ(link.Reader(), nullptr);
    }
  }
}

TEST(QuickReader, NineteenByteEntriesReadLikeTwenty) {
  const std::string twenty = Build({kCatalog, "<< /Type /Pages /Count 4 >>", "(three)", "",
                                    "(five)"});
  // One-byte line ends: "nnnnnnnnnn ggggg n\n".
  std::string nineteen = twenty;
  for (std::size_t at = nineteen.find("xref\n"); (at = nineteen.find(" \n", at)) != std::string::npos;) {
    nineteen.erase(at, 1);
  }
  ASSERT_NE(nineteen, twenty);
  TSmartPDFReader a(twenty);
  TSmartPDFReader b(nineteen);
  ASSERT_EQ(a.Error(), kSmartReaderOpened);
  ASSERT_EQ(b.Error(), kSmartReaderOpened);
  EXPECT_EQ(b.MaxObjectNumber(), 5);
  for (std::int32_t n = 0; n <= 5; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(b.Entry(n), nullptr);
    EXPECT_EQ(b.Entry(n)->Type, a.Entry(n)->Type);
    EXPECT_EQ(b.Entry(n)->Offset, a.Entry(n)->Offset);
    EXPECT_EQ(b.Entry(n)->Generation, a.Entry(n)->Generation);
    EXPECT_EQ(b.ObjectText(n), a.ObjectText(n));
  }
  EXPECT_EQ(b.Entry(4)->Type, 'f');
  // A body ends where the next object begins.
  EXPECT_EQ(b.ObjectText(3), "\n(three)\nendobj\n");
  EXPECT_EQ(TSmartPDFLink(nineteen, "").PageCount(), 4);
}

TEST(QuickReader, NewestSectionWinsAndFreesObjectFive) {
  Writer w("%PDF-1.4\n");
  w.Add(1, kCatalog);
  w.Add(2, "<< /Type /Pages /Count 2 >>");
  w.Add(5, "(in use)");
  std::vector<XRefRow> rows = w.Rows({1, 2, 5});
  rows.push_back({0, 0, 65535, 'f'});
  const std::size_t base = w.Table(rows, " /Size 6 /Root 1 0 R");
  w.StartXRef(static_cast<long long>(base));
  // The update replaces the page tree root and frees object 5.
  w.Add(2, "<< /Type /Pages /Count 4 >>");
  std::vector<XRefRow> update = w.Rows({2});
  update.push_back({5, 0, 1, 'f'});
  const std::size_t newest =
      w.Table(update, " /Size 6 /Root 1 0 R /Prev " + std::to_string(base));
  w.StartXRef(static_cast<long long>(newest));

  TSmartPDFLink link(w.Data(), "");
  ASSERT_TRUE(link.Success());
  TSmartPDFReader& reader = *link.Reader();
  ASSERT_EQ(reader.Trailers().size(), 2u);
  EXPECT_EQ(reader.Entry(5)->Type, 'f');
  EXPECT_EQ(reader.Entry(5)->Generation, 1);
  EXPECT_TRUE(reader.ObjectText(5).empty());
  EXPECT_EQ(reader.GetObject(5), nullptr);
  EXPECT_EQ(reader.Entry(1)->Offset, static_cast<std::int64_t>(w.Rows({1})[0].Field2));
  EXPECT_EQ(link.PageCount(), 4);
}

TEST(QuickReader, CrossReferenceStreamWithIndexRanges) {
  Writer w;
  w.Add(1, kCatalog);
  w.Add(2, "<< /Type /Pages /Count 21 0 R >>");
  for (int n = 3; n <= 9; ++n) w.Add(n, "null");
  for (int n = 20; n <= 24; ++n) w.Add(n, n == 21 ? "6" : "null");
  std::vector<XRefRow> rows = w.Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 24});
  rows.push_back({0, 0, 255, 'f'});
  const std::size_t at = w.XRefStream(30, rows, {1, 2, 1}, " /Size 31 /Root 1 0 R");
  w.StartXRef(static_cast<long long>(at));
  ASSERT_NE(w.Data().find("/W [1 2 1] /Index [0 10 20 5 ]"), std::string::npos);

  TSmartPDFLink link(w.Data(), "");
  ASSERT_TRUE(link.Success());
  TSmartPDFReader& reader = *link.Reader();
  EXPECT_TRUE(reader.XRefStreamSeen());
  for (std::int32_t n = 0; n <= 30; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(reader.Entry(n) != nullptr, n <= 9 || (n >= 20 && n <= 24));
  }
  EXPECT_EQ(reader.Entry(0)->Type, 'f');
  EXPECT_EQ(reader.MaxObjectNumber(), 24);
  EXPECT_EQ(reader.MainTrailer()->TypeName(), "XRef");
  EXPECT_EQ(link.PageCount(), 6);
}

TEST(QuickReader, ObjectStreamsAndStreams) {
  Writer w;
  w.Add(1, kCatalog);
  w.Add(4, "<< /Length 5 0 R >>\nstream\nabcdef\nendstream");
  w.Add(5, "6");
  w.Add(10, testpdf::ObjectStream({{2, "<< /Type /Pages /Count 3 0 R >>"}, {3, "9"}}));
  std::vector<XRefRow> rows = w.Rows({1, 4, 5, 10});
  rows.push_back({2, 10, 0, 'c'});
  rows.push_back({3, 10, 1, 'c'});
  rows.push_back({6, 10, 0, 'c'});   // the pair at index 0 names object 2
  rows.push_back({7, 10, 2, 'c'});   // index beyond /N
  rows.push_back({8, 8, 0, 'c'});    // its own container
  rows.push_back({11, 12, 0, 'c'});  // containers inside each other
  rows.push_back({12, 11, 0, 'c'});
  const std::size_t at = w.XRefStream(13, rows, {1, 4, 2}, " /Size 14 /Root 1 0 R");
  w.StartXRef(static_cast<long long>(at));

  TSmartPDFLink link(w.Data(), "");
  ASSERT_TRUE(link.Success());
  TSmartPDFReader& reader = *link.Reader();
  EXPECT_EQ(reader.ObjectText(3), "9\n");
  EXPECT_EQ(link.PageCount(), 9);
  for (std::int32_t n : {6, 7, 8, 11, 12}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(reader.GetObject(n), nullptr);
  }
  // A stream whose /Length is an indirect object.
  const auto* stream = As<TPDFStream>(reader.GetObject(4));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->RawData(), "abcdef");
  EXPECT_EQ(stream->IndirectNumber(), 4);
  EXPECT_EQ(reader.GetObject(4), stream);
}

// ---------------------------------------------------------------------------------------
// Page count

TEST(QuickDocument, PageCountRule) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Objects;
    int Pages;
  };
  const TCase cases[] = {
      {"direct Count", {kCatalog, "<< /Type /Pages /Kids [] /Count 12 >>"}, 12},
      {"Count as an indirect object", {kCatalog, "<< /Type /Pages /Count 3 0 R >>", "27"}, 27},
      {"Pages as a direct dictionary",
       {"<< /Type /Catalog /Pages << /Type /Pages /Count 5 >> >>"}, 1},
      {"Count not a number", {kCatalog, "<< /Type /Pages /Count (5) >>"}, 1},
      {"Count a missing object", {kCatalog, "<< /Type /Pages /Count 9 0 R >>"}, 1},
      {"Count rounded", {kCatalog, "<< /Type /Pages /Count 2.5 >>"}, 2},
      {"negative Count", {kCatalog, "<< /Type /Pages /Count -4 >>"}, 0},
      {"Pages not a dictionary", {kCatalog, "[/Count 5]"}, 1},
      {"no Pages", {"<< /Type /Catalog >>"}, 1},
      {"no catalog", {kCatalog, "<< /Count 5 >>", "(x)"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testpdf::Options options;
    if (std::string_view(c.Name) == "no catalog") options.Root = 3;
    const std::string data = Build(c.Objects, options);
    const TSmartPDFLink link(data, "");
    ASSERT_TRUE(link.Success());
    EXPECT_EQ(link.PageCount(), c.Pages);
  }
}

TEST(QuickDocument, InteractiveFormBecomesAnObjectOfItsOwn) {
  const std::string directData =
      Build({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R 4 0 R] >> >>",
             "<< /Type /Pages /Count 1 >>", "<< /T (a) >>", "<< /T (b) >>"});
  const TSmartPDFLink direct(directData, "");
  ASSERT_TRUE(direct.Success());
  TSmartPDFDocument& document = *direct.Document();
  ASSERT_NE(document.Form(), nullptr);
  EXPECT_EQ(document.Form()->FieldCount(), 2u);
  // Numbered after the highest object of the file (4), and the catalog refers to it.
  const auto* reference = As<TPDFIndRef>(document.Catalog()->GetValue("AcroForm", false));
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->ObjectNumber(), 5);
  EXPECT_EQ(document.LookupObject(5), document.AcroForm());
  EXPECT_EQ(document.LookupObject(1), document.Catalog());
  EXPECT_EQ(document.NewObjects().size(), 2u);

  const std::string indirectData =
      Build({"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Count 1 >>",
             "<< /Fields [] /NeedAppearances true >>"});
  const TSmartPDFLink indirect(indirectData, "");
  ASSERT_TRUE(indirect.Success());
  ASSERT_NE(indirect.Document()->Form(), nullptr);
  EXPECT_EQ(indirect.Document()->Form()->FieldCount(), 0u);
  EXPECT_TRUE(indirect.Document()->NewObjects().empty());
}

// ---------------------------------------------------------------------------------------
// Passwords

TEST(QuickCrypt, PasswordsOfEncryptedFiles) {
  struct TCase {
    const char* File;
    const char* Password;
    bool Opens;
  };
  const TCase cases[] = {
      {"rc4_40.pdf", "u", true},
      {"rc4_40.pdf", "o", true},
      {"rc4_40.pdf", "", false},
      {"rc4_40.pdf", "wrong", false},
      {"rc4_40_empty_user.pdf", "", true},
      {"rc4_40_empty_user.pdf", "o", true},
      {"rc4_128.pdf", "u", true},
      {"rc4_128_v4.pdf", "u", true},
      {"rc4_128_v4.pdf", "", false},
      {"aes_128.pdf", "o", true},
      {"aes_128.pdf", "", false},
      // The page tree lies in an encrypted object stream.
      {"aes_128_empty_user_objstm.pdf", "", true},
      {"aes_128_empty_user_objstm.pdf", "x", false},
      {"aes_256.pdf", "u", true},
      {"aes_256.pdf", "", false},
      {"aes_256_r5.pdf", "o", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " with \"" + c.Password + "\"");
    const std::string data = SecurityFixture(c.File);
    const TSmartPDFLink link(data, c.Password);
    ASSERT_EQ(link.Success(), c.Opens);
    if (!c.Opens) {
      EXPECT_EQ(link.FailureText(), kSmartBadPassword);
      continue;
    }
    EXPECT_TRUE(link.Reader()->Encrypted());
    EXPECT_EQ(link.Info()->EncryptionStatus(), 1);
    EXPECT_EQ(link.Info()->Crypt().AcceptedPassword(), std::string("!") + c.Password);
    ASSERT_NE(link.Document()->Pages(), nullptr);
    EXPECT_EQ(link.Document()->Pages()->TypeName(), "Pages");
    EXPECT_EQ(link.PageCount(), 1);
  }
}

TEST(QuickCrypt, EncryptionDictionaryWithoutVersionOrUnsupported) {
  struct TCase {
    const char* Name;
    const char* Encrypt;
    int Status;
    bool Opens;
    std::string_view Failure;
  };
  const TCase cases[] = {
      {"no V", " /Encrypt << /Filter /Standard /R 2 >>", 2, false, ""},
      {"V 0", " /Encrypt << /Filter /Standard /V 0 >>", 2, false, ""},
      {"unsupported V", " /Encrypt << /Filter /Standard /V 3 /R 3 >>", 1, false, kSmartBadPassword},
      {"public-key handler", " /Encrypt << /Filter /Adobe.PubSec /V 4 >>", 1, false,
       kSmartBadPassword},
      {"Encrypt not a dictionary", " /Encrypt 7 0 R", 0, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testpdf::Options options;
    options.TrailerExtra = c.Encrypt;
    const std::string data = Build({kCatalog, "<< /Type /Pages /Count 2 >>"}, options);
    TSmartPDFReader reader(data);
    ASSERT_EQ(reader.Error(), kSmartReaderOpened);
    EXPECT_TRUE(reader.Encrypted());
    EXPECT_EQ(TSmartPDFInfo(reader, "").EncryptionStatus(), c.Status);
    const TSmartPDFLink link(data, "");
    EXPECT_EQ(link.Success(), c.Opens);
    EXPECT_EQ(link.FailureText(), c.Failure);
  }
}

// ---------------------------------------------------------------------------------------
// Reading only what is needed, and hostile input

// The data of a large stream lies on pages that cannot be read: opening the file and counting
// its pages must not touch them (a read would end the test with a fault).
TEST(QuickReader, ReadsOnlyTheBytesOfTheObjectsItNeeds) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string filler(64 * page, 'x');
  const std::string data =
      Build({kCatalog, "<< /Type /Pages /Kids [] /Count 12 >>", Stream("", filler)});
  const std::size_t mapped = (data.size() + page - 1) / page * page;
  void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto* bytes = static_cast<char*>(region);
  std::memcpy(bytes, data.data(), data.size());
  const std::size_t start = data.find(filler);
  const std::size_t guardBegin = (start + page - 1) / page * page;
  const std::size_t guardEnd = (start + filler.size()) / page * page;
  ASSERT_LT(guardBegin, guardEnd);
  ASSERT_EQ(mprotect(bytes + guardBegin, guardEnd - guardBegin, PROT_NONE), 0);

  {
    const TSmartPDFLink link(std::string_view(bytes, data.size()), "");
    ASSERT_TRUE(link.Success());
    EXPECT_EQ(link.PageCount(), 12);
  }
  munmap(region, mapped);
}

TEST(QuickReader, HostileCrossReferenceData) {
  auto streamFile = [](std::string_view dictionary, std::string_view entries) {
    Writer w;
    w.Add(1, kCatalog);
    w.Add(2, "<< /Type /Pages /Count 7 >>");
    const std::size_t at = w.Size();
    w.Add(3, Stream("/Type /XRef /Root 1 0 R " + std::string(dictionary), entries));
    w.StartXRef(static_cast<long long>(at));
    return w.Data();
  };
  // Three type-1 entries (W [1 2 1]) for objects 0, 1 and 2.
  Writer probe;
  probe.Add(1, kCatalog);
  probe.Add(2, "<< /Type /Pages /Count 7 >>");
  std::string three;
  for (std::size_t offset : {std::size_t{0}, probe.OffsetOf(1), probe.OffsetOf(2)}) {
    three += '\x01';
    three += static_cast<char>(offset >> 8);
    three += static_cast<char>(offset & 0xFF);
    three += '\x00';
  }
  const std::string deep = " /X " + std::string(900, '[') + std::string(900, ']');

  struct TCase {
    const char* Name;
    std::string Data;
    bool Opens;
    int Pages;
    std::int32_t MaxObject;
  };
  const TCase cases[] = {
      {"huge Size, data for three entries", streamFile("/Size 2000000000 /W [1 2 1]", three), true,
       7, 2},
      {"huge Index count", streamFile("/Size 3 /W [1 2 1] /Index [0 2000000000]", three), true, 7,
       2},
      {"Index beyond the object numbers",
       streamFile("/Size 3 /W [1 2 1] /Index [9000000000 3 0 3]", three), true, 1, -1},
      {"huge field width", streamFile("/Size 3 /W [1 4000000000 1]", three), true, 1, -1},
      {"negative and zero widths", streamFile("/Size 3 /W [-1 0 0]", three), true, 1, -1},
      {"Size not a number", streamFile("/Size (3) /W [1 2 1]", three), false, 0, -1},
      {"table claiming a billion entries",
       Replace(WithPages("<< /Count 7 >>"), "xref\n0 3", "xref\n0 999999999"), true, 7, 2},
      {"table numbered near the end of the range",
       Replace(WithPages("<< /Count 7 >>"), "xref\n0 3", "xref\n8388605 3"), true, 1, 8388607},
      {"deeply nested trailer", [&] {
         testpdf::Options options;
         options.TrailerExtra = deep;
         return Build({kCatalog, "<< /Count 7 >>"}, options);
       }(), false, 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSmartPDFLink link(c.Data, "");
    EXPECT_EQ(link.Success(), c.Opens);
    EXPECT_EQ(link.PageCount(), c.Pages);
    if (link.Success()) {
      EXPECT_EQ(link.Reader()->MaxObjectNumber(), c.MaxObject);
    }
  }
}

}  // namespace

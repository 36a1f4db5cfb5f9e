#include "pdf/core/xref_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace {

using ::testing::ElementsAre;

// Everything the reader reports, in order, as short texts: "n 3 120 0", "trailer", "section 9".
struct TRecorder {
  std::vector<std::string> Events;
  std::vector<std::string> Entries;
  std::vector<std::string> Trailers;

  void Attach(TPDFXRefReader& reader) {
    reader.OnEntry = [this](std::int64_t number, std::int64_t value1, char type,
                            std::int64_t value2) {
      std::string text = std::string(1, type) + " " + std::to_string(number) + " " +
                         std::to_string(value1) + " " + std::to_string(value2);
      Entries.push_back(text);
      Events.push_back(text);
    };
    reader.OnTrailer = [this](std::string_view text) {
      Trailers.emplace_back(text);
      Events.push_back("trailer");
    };
    reader.OnSection = [this](std::int64_t offset) {
      Events.push_back("section " + std::to_string(offset));
    };
  }
};

struct TStartXRefCase {
  const char* Name;
  std::string Tail;
  std::int64_t Expected;
};

TEST(XRefReaderFindStartXRef, Cases) {
  const std::string body(300, 'x');
  const std::vector<TStartXRefCase> cases = {
      {"plain", "startxref\n123\n%%EOF\n", 123},
      {"carriage returns", "startxref\r456\r%%EOF\r", 456},
      {"comment after the number", "startxref\n77 % note\n%%EOF", 77},
      {"garbage after %%EOF", "startxref\n88\n%%EOF\n" + std::string(5000, 'g'), 88},
      {"truncated %%EO", "startxref\n100\n%%EOF\nstartxref\n200\n%%EO", 200},
      {"truncated %%E", "startxref\n201\n%%E", 201},
      {"last positive line wins", "startxref\n5\n0\nabc\n%%EOF", 5},
      {"no %%EOF", "startxref\n123\n", 0},
      {"no startxref", "xref\n123\n%%EOF", 0},
      {"invalid number", "startxref\n12a\n%%EOF", 0},
  };
  for (const TStartXRefCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string data = "%PDF-1.4\n" + body + c.Tail;
    EXPECT_EQ(TPDFXRefReader(data).FindStartXRef(), c.Expected);
  }
}

// A file with objects 1..3 and one classic table; entries given as raw text.
std::string TableFile(const std::string& entries, std::size_t& xrefOffset) {
  std::string data = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Filler (" + std::string(40, '.') +
                     ") >>\nendobj\n";
  xrefOffset = data.size();
  data += "xref\n" + entries + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xrefOffset) + "\n%%EOF\n";
  return data;
}

TEST(XRefReaderTable, EntryLayouts) {
  struct TCase {
    const char* Name;
    std::string Entries;
  };
  const std::string e0 = "0000000000 65535 f";
  const std::string e1 = "0000000009 00000 n";
  const std::string e2 = "0000000031 00002 n";
  const std::vector<TCase> cases = {
      {"20-byte entries", "0 3\n" + e0 + " \n" + e1 + " \n" + e2 + " \n"},
      {"CR LF entries", "0 3\r\n" + e0 + "\r\n" + e1 + "\r\n" + e2 + "\r\n"},
      {"19-byte entries", "0 3\n" + e0 + "\n" + e1 + "\n" + e2 + "\n"},
      {"blank lines", "0 3\n" + e0 + " \n\n\n" + e1 + " \r\n\r\n" + e2 + " \n"},
      {"two subsections", "0 1\n" + e0 + " \n1 2\n" + e1 + " \n" + e2 + " \n"},
      {"count larger than the entries", "0 9\n" + e0 + " \n" + e1 + " \n" + e2 + " \n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t offset = 0;
    const std::string data = TableFile(c.Entries, offset);
    TPDFXRefReader reader(data);
    TRecorder recorder;
    recorder.Attach(reader);
    ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
    EXPECT_THAT(recorder.Entries, ElementsAre("f 0 0 65535", "n 1 9 0", "n 2 31 2"));
    ASSERT_EQ(recorder.Trailers.size(), 1u);
    EXPECT_NE(recorder.Trailers[0].find("/Root 1 0 R"), std::string::npos);
  }
}

TEST(XRefReaderTable, OffsetsSlightlyOffStillFindTheSection) {
  std::size_t offset = 0;
  const std::string data = TableFile("0 2\n0000000000 65535 f \n0000000009 00000 n \n", offset);
  for (const int delta : {-26, -5, 0, 5, 10}) {
    SCOPED_TRACE(delta);
    TPDFXRefReader reader(data);
    TRecorder recorder;
    recorder.Attach(reader);
    EXPECT_TRUE(reader.ReadSection(static_cast<std::int64_t>(offset) + delta));
    // Reported where the table really starts.
    EXPECT_EQ(recorder.Events.front(), "section " + std::to_string(offset));
  }
  for (const int delta : {-40, 30}) {
    SCOPED_TRACE(delta);
    TPDFXRefReader reader(data);
    EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(offset) + delta));
  }
}

TEST(XRefReaderTable, StartxrefKeywordIsNotASection) {
  const std::string data = "%PDF-1.4\n" + std::string(100, ' ') + "startxref\n9\n%%EOF\n";
  TPDFXRefReader reader(data);
  EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(data.find("startxref")) + 5));
}

TEST(XRefReaderTable, MissingTrailerFails) {
  const std::string data =
      "%PDF-1.4\n1 0 obj\n<<>>\nendobj\nxref\n0 1\n0000000000 65535 f \nstartxref\n28\n%%EOF\n";
  const std::string at = std::to_string(data.find("xref"));
  TPDFXRefReader reader(data);
  TRecorder recorder;
  recorder.Attach(reader);
  EXPECT_FALSE(reader.ReadSection(reader.FindStartXRef()));
  EXPECT_THAT(recorder.Events, ElementsAre("section " + at, "f 0 0 65535", "section -" + at));
}

// Three generations of one file: each update redefines object 2.
TEST(XRefReaderChain, NewestSectionFirstAndBrokenChainFails) {
  testpdf::Writer w("%PDF-1.4\n");
  w.Add(1, "<< /Type /Catalog >>");
  w.Add(2, "(old)");
  const std::size_t first = w.Table(w.Rows({1, 2}), " /Size 3 /Root 1 0 R");
  w.Add(2, "(new)");
  const std::size_t second =
      w.Table(w.Rows({2}), " /Size 3 /Root 1 0 R /Prev " + std::to_string(first));
  w.StartXRef(static_cast<long long>(second));
  {
    TPDFXRefReader reader(w.Data());
    TRecorder recorder;
    recorder.Attach(reader);
    ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
    const std::string newer = "n 2 " + std::to_string(w.OffsetOf(2)) + " 0";
    EXPECT_EQ(recorder.Entries.front(), newer);
    EXPECT_EQ(recorder.Trailers.size(), 2u);
    EXPECT_EQ(recorder.Events.front(), "section " + std::to_string(second));
  }
  {
    // /Prev pointing nowhere: every section of the chain reports failure.
    std::string broken = w.Data();
    const std::string prev = "/Prev " + std::to_string(first);
    broken.replace(broken.find(prev), prev.size(), "/Prev " + std::to_string(first + 100000));
    TPDFXRefReader reader(broken);
    TRecorder recorder;
    recorder.Attach(reader);
    EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(second)));
    EXPECT_EQ(recorder.Events.back(), "section -" + std::to_string(second));
  }
}

TEST(XRefReaderChain, PrevLoopEndsTheChain) {
  // Two sections whose /Prev point at each other; the placeholder keeps offsets in place.
  testpdf::Writer w("%PDF-1.4\n");
  w.Add(1, "<< /Type /Catalog >>");
  const std::size_t a = w.Table(w.Rows({1}), " /Size 2 /Prev 0000000000");
  const std::size_t b = w.Table(w.Rows({1}), " /Size 2 /Prev " + std::to_string(a));
  std::string data = w.Data();
  char padded[16];
  std::snprintf(padded, sizeof padded, "%010zu", b);
  data.replace(data.find("0000000000"), 10, padded);
  for (const std::size_t start : {a, b}) {
    TPDFXRefReader reader(data);
    TRecorder recorder;
    recorder.Attach(reader);
    EXPECT_TRUE(reader.ReadSection(static_cast<std::int64_t>(start)));
    EXPECT_EQ(recorder.Trailers.size(), 2u);
  }
}

TEST(XRefReaderStream, EntryTypesAndWidths) {
  testpdf::Writer w;
  w.Add(1, "<< /Type /Catalog >>");
  const std::vector<testpdf::XRefRow> rows = {
      {0, 0, 65535, 'f'}, {1, 9, 0, 'n'}, {5, 7, 3, 'c'}, {6, 0, 0, 'x'}};
  const std::size_t at = w.XRefStream(7, rows, {1, 2, 2}, " /Size 8");
  w.StartXRef(static_cast<long long>(at));
  TPDFXRefReader reader(w.Data());
  TRecorder recorder;
  recorder.Attach(reader);
  ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
  EXPECT_THAT(recorder.Entries, ElementsAre("f 0 0 65535", "n 1 9 0", "c 5 7 3", "  6 0 0"));
  EXPECT_THAT(recorder.Events, ElementsAre("section " + std::to_string(at), "f 0 0 65535",
                                           "n 1 9 0", "c 5 7 3", "  6 0 0", "trailer"));
}

TEST(XRefReaderStream, WidthVariants) {
  struct TCase {
    const char* Name;
    std::vector<int> Widths;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      // Without a generation field type 1 entries get generation 0.
      {"W [1 2 0]", {1, 2, 0}, {"n 1 300 0", "c 2 4 0"}},
      // Without a type field every entry is type 1.
      {"W [0 3 1]", {0, 3, 1}, {"n 1 300 0", "n 2 4 1"}},
      // Offsets wider than 4 bytes still read.
      {"W [1 8 2]", {1, 8, 2}, {"n 1 300 0", "c 2 4 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testpdf::Writer w;
    const std::vector<testpdf::XRefRow> rows = {{1, 300, 0, 'n'}, {2, 4, 1, 'c'}};
    const std::size_t at = w.XRefStream(3, rows, c.Widths, " /Size 4", false);
    w.StartXRef(static_cast<long long>(at));
    TPDFXRefReader reader(w.Data());
    TRecorder recorder;
    recorder.Attach(reader);
    ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
    EXPECT_EQ(recorder.Entries, c.Expected);
  }
}

TEST(XRefReaderStream, RejectsWhatIsNotAnXRefStream) {
  for (const std::string dict : {"<< /Type /ObjStm /Size 3 >>", "<< /Type /XRef >>", "[1 2]"}) {
    SCOPED_TRACE(dict);
    const std::string data = "%PDF-1.5\n1 0 obj\n" + dict + "\nstream\n\nendstream\nendobj\n";
    TPDFXRefReader reader(data);
    EXPECT_FALSE(reader.ReadSection(9));
  }
}

// Hostile counts must neither allocate by them nor loop by them: the entries stop at the end
// of the decoded data.
TEST(XRefReaderStream, HostileCountsStopAtTheData) {
  struct TCase {
    const char* Name;
    std::string Dict;
    std::string Data;
    std::size_t Entries;
  };
  const std::vector<TCase> cases = {
      {"huge /Index", "/Type /XRef /Size 2147483647 /W [4 4 4] /Index [0 2000000000]",
       std::string(36, '\0'), 3},
      {"zero widths", "/Type /XRef /Size 2147483647 /W [0 0 0]", "abc", 0},
      {"huge widths", "/Type /XRef /Size 5 /W [1 2000000000 1]", std::string(64, '\1'), 0},
      {"negative width", "/Type /XRef /Size 2 /W [1 -3 1] /Index [4 2]", "\1\7\1\7", 2},
      {"huge numbers", "/Type /XRef /Size 5 /W [1 1 1] /Index [9000000000 3 -1 2]",
       std::string(15, '\1'), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string data = "%PDF-1.5\n1 0 obj\n" + testpdf::Stream(" " + c.Dict, c.Data) +
                             "\nendobj\nstartxref\n9\n%%EOF\n";
    TPDFXRefReader reader(data);
    TRecorder recorder;
    recorder.Attach(reader);
    EXPECT_TRUE(reader.ReadSection(9));
    EXPECT_EQ(recorder.Entries.size(), c.Entries);
  }
}

// Hybrid file (ISO 32000-1, 7.5.8.4): the table's entries come first, then those of its
// /XRefStm stream, then the older section's.
TEST(XRefReaderHybrid, TableThenStreamThenPrev) {
  testpdf::Writer w("%PDF-1.5\n");
  w.Add(1, "<< /Type /Catalog >>");
  const std::size_t old = w.Table(w.Rows({1}), " /Size 2 /Root 1 0 R");
  w.Add(2, "(two)");
  const std::size_t stream = w.XRefStream(3, {{4, 77, 0, 'c'}}, {1, 2, 1}, " /Size 5");
  const std::size_t table = w.Table(
      w.Rows({2}), " /Size 5 /Root 1 0 R /Prev " + std::to_string(old) + " /XRefStm " +
                       std::to_string(stream));
  w.StartXRef(static_cast<long long>(table));
  TPDFXRefReader reader(w.Data());
  TRecorder recorder;
  recorder.Attach(reader);
  ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
  EXPECT_TRUE(reader.HasXRefStm);
  EXPECT_THAT(recorder.Events,
              ElementsAre("section " + std::to_string(table),
                          "n 2 " + std::to_string(w.OffsetOf(2)) + " 0", "trailer",
                          "section " + std::to_string(stream), "c 4 77 0", "trailer",
                          "section " + std::to_string(old),
                          "n 1 " + std::to_string(w.OffsetOf(1)) + " 0", "trailer"));
}

}  // namespace

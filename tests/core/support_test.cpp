// Support containers, file helpers, dates and text-string conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/extra.h"
#include "pdf/core/text_string.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> Lines(std::string_view text) {
  TVantrelPDFStringList list;
  list.SetText(text);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

TEST(StringList, SetTextSplitsLines) {
  using L = std::vector<std::string>;
  EXPECT_EQ(Lines("a"), L{"a"});
  EXPECT_EQ(Lines("ab\r\ncd"), (L{"ab", "cd"}));
  EXPECT_EQ(Lines(""), L{""});
  EXPECT_EQ(Lines("x\n"), L{"x"});
  EXPECT_EQ(Lines("\n"), L{""});
  EXPECT_EQ(Lines("a\0b\rc\n\rd"s), (L{"a", "b", "c", "", "d"}));
  EXPECT_EQ(Lines("a\r\rb\r\n"), (L{"a", "", "b"}));
}

TEST(StringList, ItemsObjectsAndLookups) {
  TVantrelPDFStringList list;
  int marker = 0;
  EXPECT_EQ(list.Add("Width=10"), 0);
  EXPECT_EQ(list.AddObject("height=20", &marker), 1);
  list.Insert(0, "first", nullptr);
  EXPECT_EQ(list.Add("first"), 3);  // duplicates are kept
  EXPECT_EQ(list.Strings(0), "first");
  EXPECT_EQ(list.Objects(2), &marker);
  EXPECT_EQ(list.Objects(-1), nullptr);
  EXPECT_EQ(list.Objects(4), nullptr);
  list.PutObject(4, &marker);  // ignored
  list.PutObject(0, &marker);
  EXPECT_EQ(list.Objects(0), &marker);
  EXPECT_THROW(list.Strings(4), std::out_of_range);
  EXPECT_THROW(list.Strings(-1), std::out_of_range);

  EXPECT_EQ(list.IndexOf("FIRST"), 0);
  EXPECT_EQ(list.IndexOfName("width"), 1);
  EXPECT_EQ(list.Values("HEIGHT"), "20");
  EXPECT_EQ(list.Values("depth"), "");
  EXPECT_EQ(list.IndexOfName("first"), -1);  // no '='

  TVantrelPDFCaseSensitiveStringList exact;
  exact.Add("Key=1");
  EXPECT_EQ(exact.IndexOf("key=1"), -1);
  EXPECT_EQ(exact.IndexOfName("Key"), 0);
  EXPECT_EQ(exact.Values("key"), "");
}

TEST(StringList, SortAndGrowth) {
  TVantrelPDFStringList list;
  for (const char* key : {"0000000120", "0000000003", "0000001000", "0000000045"}) list.Add(key);
  list.Sort();
  EXPECT_EQ(list.Strings(0), "0000000003");
  EXPECT_EQ(list.Strings(3), "0000001000");

  TVantrelPDFStringList grown;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    grown.Add("x");
    if (capacities.empty() || capacities.back() != grown.Capacity()) {
      capacities.push_back(grown.Capacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  grown.Clear();
  EXPECT_EQ(grown.Count(), 0);
  EXPECT_EQ(grown.Capacity(), 0);
}

TEST(NumberLists, IntegerAndSortedNumberLists) {
  TVantrelPDFIntegerList ints;
  for (int v : {5, -2, 9}) ints.Add(v);
  ints.Sort();
  EXPECT_EQ(ints.Get(0), -2);
  EXPECT_EQ(ints.IndexOf(9), 2);
  EXPECT_EQ(ints.IndexOf(7), -1);

  TSortedNumberList offsets;
  EXPECT_EQ(offsets.NextAbove(10), 0);
  for (std::int64_t v : {40, 3, 12, 10, 12}) offsets.Add(v);
  offsets.Sort();
  EXPECT_EQ(offsets.NextAbove(10), 12);
  EXPECT_EQ(offsets.NextAbove(12), 40);
  EXPECT_EQ(offsets.NextAbove(50), 40);
  EXPECT_EQ(offsets.NextAbove(-1), 3);
  offsets.Add(std::int64_t{5} << 32);  // beyond 32 bits
  offsets.Sort();
  EXPECT_EQ(offsets.NextAbove(40), std::int64_t{5} << 32);
}

TEST(NumberLists, FirstVisit) {
  TVPLSortedUniqueIntegerList seen;
  EXPECT_TRUE(seen.FirstVisit(5));
  EXPECT_FALSE(seen.FirstVisit(5));
  EXPECT_TRUE(seen.FirstVisit(70000));
  EXPECT_TRUE(seen.FirstVisit(65536 + 5));
  EXPECT_TRUE(seen.FirstVisit(0xFFFFFFFFu));  // negative object numbers land here
  EXPECT_FALSE(seen.FirstVisit(static_cast<std::uint32_t>(-1)));
  seen.Clear();
  EXPECT_TRUE(seen.FirstVisit(5));
}

// ---------------------------------------------------------------------------------------
// Files

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "support_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + name; }

  std::string dir_;
};

TEST_F(FileTest, CreateWriteReadSeekAndResize) {
  const std::string name = Path("d\xC3\xA9j\xC3\xA0.pdf");  // UTF-8 name
  {
    TVantrelPDFWideFileStream out(name, kFileCreate);
    EXPECT_EQ(out.Write("hello world", 11), 11u);
    EXPECT_EQ(out.Seek(0, TSeekOrigin::End), 11);
    EXPECT_EQ(out.Seek(-5, TSeekOrigin::Current), 6);
    EXPECT_EQ(out.Write("there", 5), 5u);
    EXPECT_EQ(out.Seek(0, TSeekOrigin::Beginning), 0);
    char buffer[16] = {};
    EXPECT_EQ(out.Read(buffer, sizeof buffer), 11u);
    EXPECT_EQ(std::string(buffer, 11), "hello there");
    // SetSize sets the size it is given, wherever the position is.
    out.Seek(2, TSeekOrigin::Beginning);
    out.SetSize(8);
    EXPECT_EQ(out.Size(), 8);
    EXPECT_EQ(out.Position(), 8);
    out.SetSize(20);
    EXPECT_EQ(out.Size(), 20);
  }
  EXPECT_TRUE(FileExistsWide(name));
  {
    TVantrelPDFWideFileStream in(name, kFileOpenRead | kFileShareDenyWrite);
    std::string all((std::istreambuf_iterator<char>(in)), {});  // usable as a std::istream
    EXPECT_EQ(all, "hello th" + std::string(12, '\0'));
    EXPECT_EQ(in.Write("x", 1), 0u);  // read-only
  }
  EXPECT_TRUE(DeleteFileWide(name));
  EXPECT_FALSE(FileExistsWide(name));
  EXPECT_FALSE(DeleteFileWide(name));
}

TEST_F(FileTest, OpenFailuresRaiseError) {
  try {
    TVantrelPDFWideFileStream missing(Path("missing.pdf"), kFileOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Error");
  }
  std::ofstream(Path("a.pdf")) << "abc";
  EXPECT_THROW(TVantrelPDFWideFileStream(Path("a.pdf"), 3), EFCreateError);     // access 3
  EXPECT_THROW(TVantrelPDFWideFileStream(Path("a.pdf"), 0x50), EFCreateError);  // sharing 5
  EXPECT_THROW(TVantrelPDFWideFileStream(dir_, kFileOpenRead), EFCreateError);  // directory
  EXPECT_THROW(TVantrelPDFWideFileStream(Path("no/such/dir.pdf"), kFileCreate), EFCreateError);
  EXPECT_FALSE(FileExistsWide(dir_));
  EXPECT_FALSE(CanOpenFileWide(Path("missing.pdf"), kFileOpenRead));
}

TEST_F(FileTest, SharingModes) {
  const std::string name = Path("shared.pdf");
  std::ofstream(name) << "abc";
  {
    TVantrelPDFWideFileStream reader(name, kFileOpenRead | kFileShareDenyWrite);
    EXPECT_TRUE(CanOpenFileWide(name, kFileOpenRead | kFileShareDenyWrite));
    EXPECT_TRUE(CanOpenFileWide(name, kFileOpenRead | kFileShareDenyNone));
    EXPECT_FALSE(CanOpenFileWide(name, kFileOpenReadWrite | kFileShareExclusive));
    EXPECT_FALSE(CanOpenFileWide(name, kFileCreate));
  }
  EXPECT_TRUE(CanOpenFileWide(name, kFileOpenReadWrite | kFileShareExclusive));
  // Creating empties an existing file.
  EXPECT_TRUE(CanOpenFileWide(name, kFileCreate));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST_F(FileTest, OldFilesStillExist) {
  // Files dated before 1980 (archives, reproducible builds) are files all the same.
  const std::string name = Path("epoch.pdf");
  std::ofstream(name) << "x";
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), epoch, 0), 0);
  EXPECT_TRUE(FileExistsWide(name));
}

TEST(FileNames, ExtractNameAndPath) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Folder;
  };
  for (const Case& c : {Case{"/home/u/a.pdf", "a.pdf", "/home/u/"}, Case{"a.pdf", "a.pdf", ""},
                        Case{"", "", ""}, Case{"/dir/", "", "/dir/"},
                        Case{"/x/c:d.pdf", "c:d.pdf", "/x/"}}) {
    EXPECT_EQ(ExtractFileNameWide(c.Path), c.Name) << c.Path;
    EXPECT_EQ(ExtractFilePathWide(c.Path), c.Folder) << c.Path;
  }
}

std::string Body(std::stringstream& s) { return s.str(); }

TEST(InsertIntoStream, MovesTailAndPosition) {
  std::stringstream s("0123456789");
  s.seekg(7);
  s.seekp(7);
  ASSERT_TRUE(InsertIntoStream(s, "abc", 4));
  EXPECT_EQ(Body(s), "0123abc456789");
  EXPECT_EQ(s.tellg(), 10);  // was after the insertion point

  std::stringstream t("0123456789");
  t.seekg(2);
  t.seekp(2);
  ASSERT_TRUE(InsertIntoStream(t, "xy", 10));
  EXPECT_EQ(Body(t), "0123456789xy");
  EXPECT_EQ(t.tellg(), 2);
  EXPECT_FALSE(InsertIntoStream(t, "xy", 13));  // beyond the end
}

TEST_F(FileTest, InsertIntoLargeFile) {
  // More than two chunks of tail to move.
  std::string content(150000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const std::string name = Path("big.pdf");
  std::ofstream(name, std::ios::binary) << content;
  {
    TVantrelPDFWideFileStream f(name, kFileOpenReadWrite | kFileShareExclusive);
    f.Seek(1000, TSeekOrigin::Beginning);
    ASSERT_TRUE(InsertIntoStream(f, "INSERTED", 1000));
    EXPECT_EQ(f.Position(), 1008);
  }
  std::ifstream in(name, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(after, content.substr(0, 1000) + "INSERTED" + content.substr(1000));
}

// ---------------------------------------------------------------------------------------
// Numbers, dates, names

TEST(Formatting, PadNumber) {
  EXPECT_EQ(PadNumber(123, 10), "0000000123");
  EXPECT_EQ(PadNumber(-5, 10), "0000000000");
  EXPECT_EQ(PadNumber(0, 3), "000");
  EXPECT_EQ(PadNumber(123456, 3), "123456");
  EXPECT_EQ(PadNumber(7, 0), "7");
}

TEST(Formatting, PDFDates) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(FormatPDFDate(t, 0), "D:20240229070509Z");
  EXPECT_EQ(FormatPDFDate(t, 8 * 3600), "D:20240229070509+08'00'");
  EXPECT_EQ(FormatPDFDate(t, -5 * 3600), "D:20240229070509-05'00'");
  EXPECT_EQ(FormatPDFDate(t, 5 * 3600 + 1800), "D:20240229070509+05'30'");
  EXPECT_EQ(FormatPDFDate(t, -(3 * 3600 + 1800)), "D:20240229070509-03'30'");

  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  const std::string now = PDFDateNow();
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(now.size(), 23u) << now;
  EXPECT_EQ(now.substr(0, 2), "D:");
  EXPECT_TRUE(std::all_of(now.begin() + 2, now.begin() + 16, ::isdigit)) << now;
  EXPECT_EQ(now.substr(16), "-05'00'");
}

TEST(Formatting, UniqueShortName) {
  const std::string a = UniqueShortName();
  const std::string b = UniqueShortName();
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

// ---------------------------------------------------------------------------------------
// Text strings

TEST(TextStrings, ToWide) {
  EXPECT_EQ(TextStringToWide("\xFE\xFF\x00\x41\x4E\x2D"s), u"A\u4E2D");
  EXPECT_EQ(TextStringToWide("\xFE\xFF\x00\x41\x4E"s), u"A\u4E00");  // odd final byte
  EXPECT_EQ(TextStringToWide("\xFE\xFF"), u"");
  EXPECT_EQ(TextStringToWide("a\x80\x93\xA0\x18\xE9\x7F\xAD"), u"a\u2022\uFB01\u20AC\u02D8\u00E9\uFFFD\uFFFD");
  EXPECT_EQ(TextStringToWide("\xFE"), u"\u00FE");  // a lone FE is PDFDocEncoding
  EXPECT_EQ(TextStringToWide(""), u"");
}

TEST(TextStrings, FromWide) {
  EXPECT_EQ(WideToTextString(u"\u00E9", false), "\xE9");
  EXPECT_EQ(WideToTextString(u"\u4E2D", false), "\xFE\xFF\x4E\x2D");
  EXPECT_EQ(WideToTextString(u"A\u20AC\u2022", false), "A\xA0\x80");
  EXPECT_EQ(WideToTextString(u"A", true), "\xFE\xFF\x00\x41"s);
  EXPECT_EQ(WideToTextString(u"", true), "");
  // U+0016 has no PDFDocEncoding byte (0x16 is U+0017).
  EXPECT_EQ(WideToTextString(u"\u0016", false), "\xFE\xFF\x00\x16"s);
  // Length marker: U+E702 U+F800 keeps the next two characters.
  EXPECT_EQ(WideToTextString(u"\uE702\uF800abcd", false), "ab");
  EXPECT_EQ(WideToTextString(u"\uE709\uF800ab", false), "ab");
  EXPECT_EQ(WideToTextString(u"\uE700\uF800abcd", false), "");
}

TEST(TextStrings, DocEncodingRoundTrip) {
  EXPECT_EQ(PDFDocEncodingByte(u'\u0016'), -1);
  EXPECT_EQ(PDFDocEncodingByte(u'\u0017'), 0x17);
  EXPECT_EQ(PDFDocEncodingByte(u'\uFFFD'), 0x7F);
  EXPECT_EQ(PDFDocEncodingByte(u'\u017E'), 0x9E);
  EXPECT_EQ(PDFDocEncodingByte(u'\u4E2D'), -1);
  for (int b = 0; b < 256; ++b) {
    // 0x16 reads as U+0017, whose byte is 0x17; the undefined bytes read back as 0x7F.
    if (b == 0x16 || b == 0x9F || b == 0xAD) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(WideToTextString(TextStringToWide(byte), false), byte) << b;
  }
}

TEST(TextStrings, Names) {
  EXPECT_EQ(NameToWide("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"), u"caf\u00E9 \u4E2D \U0001F600");
  EXPECT_EQ(NameToWide("\xFE\xFF\x00\x61\xD8\x3D\xDE\x00"s), u"a\U0001F600");
  // Malformed UTF-8: a stray continuation, a cut sequence, an overlong form, a surrogate.
  EXPECT_EQ(NameToWide("a\x80" "b\xE4\xB8" "c\xC0\xAF" "d\xED\xA0\x80"), u"a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD");
  EXPECT_EQ(NameToFileName("\xFE\xFF\x00\x61\x4E\x2D"s), "a\xE4\xB8\xAD");
  EXPECT_EQ(NameToFileName("raw\xFF" "bytes"), "raw\xFF" "bytes");
  EXPECT_EQ(WideToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // unpaired surrogate
}

}  // namespace

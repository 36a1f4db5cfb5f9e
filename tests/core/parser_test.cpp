// Object parser: the scanner's rules, hostile input, and the indirect object reader with its
// stream length repair.
#include <gtest/gtest.h>

#include <string>

#include "pdf/core/parser.h"
#include "pdf/core/structure.h"

namespace {

// A compact, unambiguous picture of a parsed object: strings show every byte that is not
// printable as \xNN, dictionaries list their entries in order.
std::string Dump(const TPDFObject* object) {
  if (object == nullptr) return "<nothing>";
  switch (object->KindTag()) {
    case TPDFNull::kKindTag: return "null";
    case TPDFBoolean::kKindTag: return As<TPDFBoolean>(object)->Value() ? "true" : "false";
    case TPDFNumeric::kKindTag: {
      std::string text = std::to_string(As<TPDFNumeric>(object)->Value());
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return text;
    }
    case TPDFIndRef::kKindTag: {
      const auto* ref = As<TPDFIndRef>(object);
      return std::to_string(ref->ObjectNumber()) + " " + std::to_string(ref->Generation()) + " R";
    }
    case TPDFName::kKindTag: return "/" + As<TPDFName>(object)->Value();
    case TPDFString::kKindTag: {
      const auto* string = As<TPDFString>(object);
      std::string text = string->Hex() == kPDFHexString ? "<" : "(";
      for (unsigned char c : string->Value()) {
        if (c >= 32 && c < 127 && c != '\\') {
          text += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          text += hex;
        }
      }
      return text + (string->Hex() == kPDFHexString ? ">" : ")");
    }
    case TPDFArray::kKindTag: {
      std::string text = "[";
      for (const TPDFObject* item : As<TPDFArray>(object)->Items())
        text += (text.size() > 1 ? " " : "") + Dump(item);
      return text + "]";
    }
    case TPDFDictionary::kKindTag: {
      std::string text = "{";
      for (const auto& [key, value] : As<TPDFDictionary>(object)->Entries())
        text += (text.size() > 1 ? " " : "") + Dump(key) + ":" + Dump(value);
      return text + "}";
    }
    case TPDFStream::kKindTag: {
      const auto* stream = As<TPDFStream>(object);
      return Dump(stream->Dictionary()) + "stream(" + std::string(stream->RawData()) + ")";
    }
  }
  return "?";
}

struct ParseCase {
  const char* name;
  std::string text;
  std::string expected;
  std::size_t consumed;
};

TEST(ParseObject, Rules) {
  const ParseCase cases[] = {
      // Containers.
      {"dict without spaces", "<</A 1/B[1 2 3]>>", "{/A:1 /B:[1 2 3]}", 17},
      {"repeated key keeps first place, last value", "<< /A 1 /B 2 /A 3 >>", "{/A:3 /B:2}", 20},
      {"nested", "[ /a <</b [1]>> ]", "[/a {/b:[1]}]", 17},
      {"empty dict", "<<>>", "{}", 4},
      {"empty array", "[]", "[]", 2},
      {"unterminated dict", "<</A 1 /B", "{/A:1}", 9},
      {"non-name key ends dict", "<</A 1 2 /B 3>>", "{/A:1}", 11},
      {"unbalanced string value ends dict", "<</A (x>>", "{}", 5},
      {"unreadable item ends array", "[1 (x]", "[1]", 3},
      {"unterminated array", "[1 2", "[1 2]", 4},
      // References.
      {"references", "[1 0 R 2 0 R]", "[1 0 R 2 0 R]", 13},
      {"dotted generation still a reference", "[1 0.0 R]", "[1 0 R]", 9},
      {"dotted object number is a number", "[1.0 0 R]", "[1 0]", 7},
      {"reference across comment", "5 %c\n0 R", "5 0 R", 8},
      {"number then number", "1 2", "1", 1},
      {"number then R without generation", "1 R", "1", 1},
      {"header keyword is not a reference", "1 0 obj", "1", 1},
      // Keywords.
      {"true", "true", "true", 4},
      {"true before delimiter", "[true]", "[true]", 6},
      {"false null", "[false null]", "[false null]", 12},
      {"truex is nothing", "truex", "null", 0},
      {"stray keyword", "R", "null", 0},
      {"stream keyword", "stream", "null", 0},
      {"closing bracket", "]", "null", 0},
      {"braces", "{1}", "null", 0},
      // Numbers.
      {"second dot ends number", "-12.5.3", "-12.5", 5},
      {"leading dot", "-.5", "-0.5", 3},
      {"trailing dot", "5.", "5", 2},
      {"long integer", "1234567890", "1234567890", 10},
      {"fraction cut at nine digits", "3.1415926535", "3.141593", 12},
      {"lone minus", "-", "0", 1},
      {"64-bit overflow reads 0", "123456789012345678901234", "0", 24},
      {"plus is not a number start", "+5", "null", 0},
      // Names.
      {"escaped name", "/A#42C", "/ABC", 6},
      {"short escape stays", "/A#4", "/A#4", 4},
      {"empty name", "/", "/", 1},
      {"name ends at delimiter", "/Ab(c)", "/Ab", 3},
      {"escaped space", "/A#20B", "/A B", 6},
      // Literal strings.
      {"octal escape", "(a\\101b)", "(aAb)", 8},
      {"short octal", "(a\\12)", "(a\\x0A)", 6},
      {"octal stops after three digits", "(\\0053)", "(\\x053)", 7},
      {"octal modulo 256", "(\\777)", "(\\xFF)", 6},
      {"line continuation", "(line\\\ntwo)", "(linetwo)", 11},
      {"line continuation CR LF", "(a\\\r\nb)", "(ab)", 7},
      {"unknown escape kept", "(x\\qy)", "(x\\x5Cqy)", 6},
      {"escaped parentheses", "(a\\(b\\)\\\\)", "(a(b)\\x5C)", 10},
      {"balanced parentheses", "(a(b)c)", "(a(b)c)", 7},
      {"CR and CR LF become LF", "(a\rb\r\nc)", "(a\\x0Ab\\x0Ac)", 8},
      {"named escapes", "(\\b\\f\\n\\r\\t)", "(\\x08\\x0C\\x0A\\x0D\\x09)", 12},
      {"unbalanced string", "(abc", "null", 0},
      {"escaped closing parenthesis does not close", "(a\\)", "null", 0},
      // Hexadecimal strings.
      {"hex with spaces and case", "<48 65 6c6C 6f>", "<Hello>", 15},
      {"odd digit count", "<ABC>", "<\\xAB\\xC0>", 5},
      {"invalid characters vanish", "<4x1>", "<A>", 5},
      {"unterminated hex stops before last character", "<4142", "<A@>", 5},
      {"lone <", "<", "<>", 1},
      // White space and comments.
      {"comment before object", "% comment\n42", "42", 12},
      {"comment with CR", "%x\r%y\n 7 ", "7", 8},
      {"NUL is white space", std::string("\0\0 3", 4), "3", 4},
      {"empty text", "", "null", 0},
      {"only white space", " \n\t", "null", 3},
  };
  for (const ParseCase& c : cases) {
    TPDFStructure s;
    const auto [object, consumed] = s.ParseObject(c.text);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_EQ(Dump(object), c.expected) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
  }
}

TEST(ParseObject, WrittenObjectsParseBack) {
  TPDFStructure s;
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("Literal", s.NewString(everyByte, kPDFLiteralString));
  d->SetValue("Hex", s.NewString(everyByte, kPDFHexString));
  d->SetValue(everyByte.substr(1), s.NewName(everyByte.substr(1)));
  d->SetValue("Numbers", s.NewArrayOf({s.NewNumber(-0.25), s.NewNumber(1e6), s.NewNumber(3)}));
  d->SetValue("Ref", s.NewReference(12, 1));
  d->SetValue("Flags", s.NewArrayOf({s.NewBoolean(true), s.NewNull(), s.NewDictionary()}));
  const std::string text = d->WriteText();
  TPDFStructure other;
  const auto [parsed, consumed] = other.ParseObject(text);
  EXPECT_EQ(Dump(parsed), Dump(d));
  EXPECT_EQ(consumed, text.size() - 1) << "all but the final line feed";
}

TEST(ParseObject, HostileNestingFailsCleanly) {
  for (const std::string open : {"[", "<<", "<</K "}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    TPDFStructure s;
    const auto [object, consumed] = s.ParseObject(deep);
    EXPECT_EQ(object->KindTag(), TPDFNull::kKindTag) << open;
    EXPECT_LE(consumed, deep.size());
  }
  // Moderate nesting, as real files have, is read completely.
  std::string nested = std::string(64, '[') + "1" + std::string(64, ']');
  TPDFStructure s;
  EXPECT_EQ(s.ParseObject(nested).Object->KindTag(), TPDFArray::kKindTag);
}

TEST(ParseObject, PathologicalInputStaysLinear) {
  // Each of these would rescan the rest of the text per element without care; a hang shows
  // up as a test timeout.
  const std::size_t n = 200000;
  std::string unbalanced;
  for (int i = 0; i < 200; ++i) unbalanced += "[";
  unbalanced += std::string(n, '(');
  std::string manyKeys = "<<";
  for (std::size_t i = 0; i < n; ++i) manyKeys += "/K" + std::to_string(i) + " 1";
  manyKeys += ">>";
  std::string refs = "[";
  for (int i = 0; i < 200; ++i) refs += "[1 0 R ";
  refs += std::string(n, 'R');

  TPDFStructure s;
  EXPECT_EQ(s.ParseObject(unbalanced).Object->KindTag(), TPDFArray::kKindTag);
  const auto* dictionary = As<TPDFDictionary>(s.ParseObject(manyKeys).Object);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->Count(), n);
  EXPECT_EQ(s.ParseObject(refs).Object->KindTag(), TPDFArray::kKindTag);
}

TEST(ParseObject, ObjectsGoToTheCallingRegistry) {
  TPDFStructure s;
  const auto [object, consumed] = s.ParseObject("<</A [1 (x) /N]>>");
  EXPECT_EQ(s.ObjectCount(), 6u);  // dict, key, array, three items
  for (std::size_t i = 0; i < s.ObjectCount(); ++i) EXPECT_EQ(s.ObjectAt(i)->Owner(), &s);
  EXPECT_FALSE(As<TPDFName>(As<TPDFDictionary>(object)->EntryAt(0).first)->Shared());
}

TEST(NumberText, ValidityAndValue) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  const Case cases[] = {
      {"1.4", true, 1.4},   {" 12 ", true, 12},       {"-.5", true, -0.5},
      {"5.", true, 5},      {"1.2.3", false, 0},      {"1-2", false, 0},
      {"1e5", false, 0},    {"", true, 0},            {"-", true, 0},
      {"-0.000000001", true, -1e-9}, {"2.0000000009", true, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidNumberText(c.text), c.valid) << c.text;
    EXPECT_DOUBLE_EQ(ReadNumberText(c.text), c.value) << c.text;
  }
}

// ---------------------------------------------------------------------------------------
// Indirect objects

struct IndirectCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(ReadIndirectObject, HeaderAndKeyword) {
  const IndirectCase cases[] = {
      {"plain", "12 0 obj\n<< /A 1 >>\nendobj", "{/A:1}"},
      {"obj<< without space", "12 0 obj<</A 1>>endobj", "{/A:1}"},
      {"obj[ without space", "12 0 obj[1]", "[1]"},
      {"obj/ without space", "12 0 obj/N", "/N"},
      {"junk before header", "\r\n  12 0 obj 42 endobj", "42"},
      {"object stream text", "12 0 obj\rnull\rendobj", "null"},
      {"wrong object number", "13 0 obj 5 endobj", "null"},
      {"wrong generation", "12 1 obj 5 endobj", "null"},
      {"missing obj keyword", "12 0 5", "null"},
      {"glued keyword", "12 0 objx 5", "null"},
      {"dotted number", "12.0 0 obj 5", "null"},
      {"empty text", "", "null"},
  };
  for (const IndirectCase& c : cases) {
    TPDFStructure s;
    TPDFObject* object = ReadIndirectObject(s, c.text, 12, 0);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_EQ(Dump(object), c.expected) << c.name;
    EXPECT_TRUE(object->IsIndirect()) << c.name;
    EXPECT_EQ(object->IndirectNumber(), 12) << c.name;
    EXPECT_EQ(object->IndirectGeneration(), 0) << c.name;
  }
}

TEST(ReadIndirectObject, StreamLengths) {
  const IndirectCase cases[] = {
      {"exact", "5 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj",
       "{/Length:5}stream(hello)"},
      {"CR LF after keyword", "5 0 obj<</Length 2>>stream\r\nhi\r\nendstream",
       "{/Length:2}stream(hi)"},
      {"padding before line end", "5 0 obj<</Length 2>>stream \t\nhi\nendstream",
       "{/Length:2}stream(hi)"},
      {"length 10 too small grows to endstream",
       "5 0 obj<</Length 10>>stream\n0123456789ABCDEFGHIJ\nendstream",
       "{/Length:21}stream(0123456789ABCDEFGHIJ\n)"},
      {"negative length grows to endstream", "5 0 obj<</Length -3 /F 1>>stream\nabc endstream",
       "{/Length:4 /F:1}stream(abc )"},
      {"length past the end", "5 0 obj<</Length 50>>stream\nabc\nendstream", "{/Length:50}"},
      {"no endstream", "5 0 obj<</Length 3>>stream\nabc\nendobj xxxxx", "{/Length:3}"},
      {"no line end after keyword", "5 0 obj<</Length 3>>streamabc\nendstream", "{/Length:3}"},
      {"length not a number", "5 0 obj<</Length /X>>stream\nabc\nendstream", "{/Length:/X}"},
      {"no length", "5 0 obj<<>>stream\nabc\nendstream", "{}"},
      {"too short for a stream", "5 0 obj<<>>stream\n\nend", "{}"},
  };
  for (const IndirectCase& c : cases) {
    TPDFStructure s;
    EXPECT_EQ(Dump(ReadIndirectObject(s, c.text, 5, 0)), c.expected) << c.name;
  }
}

TEST(ReadIndirectObject, IndirectLengthGoesThroughTheLookup) {
  const std::string text = "7 0 obj<</Length 8 0 R>>stream\nabcdef\nendstream\nendobj";
  TPDFStructure s;
  // Without a handler the length is unknown: a plain dictionary.
  EXPECT_EQ(ReadIndirectObject(s, text, 7, 0)->KindTag(), TPDFDictionary::kKindTag);

  TPDFNumeric* length = s.NewNumber(6);
  s.OnLookupObject = [&](TPDFIndRef*, std::int32_t number, std::int32_t) -> TPDFObject* {
    return number == 8 ? length : nullptr;
  };
  auto* stream = As<TPDFStream>(ReadIndirectObject(s, text, 7, 0));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->RawData(), "abcdef");
  EXPECT_EQ(As<TPDFNumeric>(stream->Dictionary()->GetValue("Length", false))->AsInteger(), 6)
      << "the stored /Length is direct";

  const TPDFStreamExtent extent = FindStreamData(text.substr(7), &s);
  EXPECT_TRUE(extent.Found);
  EXPECT_EQ(text.substr(7).substr(extent.Start, extent.Length), "abcdef");
  EXPECT_FALSE(FindStreamData(text.substr(7), nullptr).Found);
  EXPECT_FALSE(FindStreamData("<</Length 1>> no keyword here at all", &s).Found);
  EXPECT_FALSE(FindStreamData("[1 2] stream\nabcdef\nendstream", &s).Found);
}

TEST(ReadIndirectObject, SelfReferentialLengthChainEnds) {
  // A lookup that loads the same stream again for its /Length (as a naive document would)
  // must not recurse without end.
  const std::string text = "5 0 obj<</Length 5 0 R>>stream\nabc\nendstream";
  TPDFStructure s;
  int calls = 0;
  s.OnLookupObject = [&](TPDFIndRef*, std::int32_t, std::int32_t) -> TPDFObject* {
    ++calls;
    return ReadIndirectObject(s, text, 5, 0);
  };
  EXPECT_EQ(ReadIndirectObject(s, text, 5, 0)->KindTag(), TPDFDictionary::kKindTag);
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 100);
}

}  // namespace

// Object model: writing objects as PDF text, the registry's release rules, dictionary and
// array operations, streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdf/core/structure.h"

namespace {

std::string Inflate(std::string_view packed, std::size_t expectedSize) {
  std::string out(expectedSize, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK)
    return "<inflate failed>";
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------------------
// Writing

TEST(ObjectWriting, Numbers) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12, "12"},         {0.5, "0.5"},       {1.23456, "1.2346"},
      {-3.25, "-3.25"},   {1e-5, "0"},        {-1e-5, "0"},
      {0, "0"},           {1e10, "10000000000"}, {-0.99999, "-1"},
      {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"},
  };
  TPDFStructure s;
  for (const Case& c : cases) EXPECT_EQ(s.NewNumber(c.value)->WriteText(), c.text) << c.value;
  s.NumberDecimals = 1;
  EXPECT_EQ(s.NewNumber(2.25)->WriteText(), "2.2");  // the exact binary value rounds down
  s.NumberDecimals = 0;
  EXPECT_EQ(s.NewNumber(7.6)->WriteText(), "8");
}

TEST(ObjectWriting, AsIntegerRoundsHalfToEvenAndSaturates) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {2.4999, 2}, {-7.6, -8},
      {1e20, std::numeric_limits<std::int32_t>::max()},
      {-1e20, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), 0},
  };
  TPDFStructure s;
  for (const Case& c : cases) EXPECT_EQ(s.NewNumber(c.value)->AsInteger(), c.expected) << c.value;
}

TEST(ObjectWriting, Names) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"Type", "/Type"},      {"A B#", "/A#20B#23"},   {"", "/"},
      {"a/b(c)", "/a#2Fb#28c#29"}, {"<>[]{}%", "/#3C#3E#5B#5D#7B#7D#25"},
      {"\x7f\xff\x01", "/#7F#FF#01"}, {"a-b.c_d!~", "/a-b.c_d!~"},
  };
  TPDFStructure s;
  for (const Case& c : cases) EXPECT_EQ(s.NewName(c.value)->WriteText(), c.text) << c.value;
}

TEST(ObjectWriting, Strings) {
  TPDFStructure s;
  EXPECT_EQ(s.NewString("a(b)\\", kPDFLiteralString)->WriteText(), "(a\\(b\\)\\\\)");
  EXPECT_EQ(s.NewString("\b\t\n\f\r", kPDFLiteralString)->WriteText(), "(\\b\\t\\n\\f\\r)");
  EXPECT_EQ(s.NewString(std::string("\x01\xff\0z", 4), kPDFLiteralString)->WriteText(),
            std::string("(\x01\xff\0z)", 6));
  EXPECT_EQ(s.NewString("\xab\x01z", kPDFHexString)->WriteText(), "<AB017A>");
  EXPECT_EQ(s.NewString("", kPDFHexString)->WriteText(), "<>");
  EXPECT_EQ(s.NewString("abc", 2)->WriteText(), "");
}

TEST(ObjectWriting, ScalarsAndReferences) {
  TPDFStructure s;
  EXPECT_EQ(s.NewNull()->WriteText(), "null");
  EXPECT_EQ(s.NewBoolean(true)->WriteText(), "true");
  EXPECT_EQ(s.NewBoolean(false)->WriteText(), "false");
  EXPECT_EQ(s.NewReference(12, 3)->WriteText(), "12 3 R");
}

TEST(ObjectWriting, Arrays) {
  TPDFStructure s;
  EXPECT_EQ(s.NewNumberArray({1, 2})->WriteText(), "[ 1 2 ]");
  EXPECT_EQ(s.NewArray()->WriteText(), "[ ]");

  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("A", s.NewNumber(1));
  EXPECT_EQ(s.NewArrayOf({d, s.NewName("x")})->WriteText(), "[ <<\n/A 1\n>>\n/x ]");

  TPDFArray* holes = s.NewNumberArray({1, 2});
  holes->ReplaceAt(1, nullptr);
  EXPECT_EQ(holes->WriteText(), "[ 1  ]");
  EXPECT_EQ(holes->ItemAt(1), nullptr);
}

TEST(ObjectWriting, LongArraysBreakLines) {
  TPDFStructure s;
  std::vector<int> values(40, 42);
  const std::string text = s.NewNumberArray(values)->WriteText();
  ASSERT_EQ(text.substr(0, 2), "[ ");
  ASSERT_EQ(text.back(), ']');
  std::size_t lines = 0, lineStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      EXPECT_LE(i - lineStart, 85u) << "line " << lines;
      lineStart = i + 1;
      ++lines;
    }
  }
  EXPECT_EQ(lines, 2u);  // 40 x "42 " is 120 characters
}

TEST(ObjectWriting, Dictionaries) {
  TPDFStructure s;
  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  EXPECT_EQ(page->WriteText(), "<<\n/Type /Page\n>>\n");
  EXPECT_EQ(s.NewDictionary()->WriteText(), "<<\n>>\n");

  TPDFDictionary* nested = s.NewDictionary();
  nested->SetValue("A", page);
  nested->SetValue("B", s.NewNumberArray({1}));
  EXPECT_EQ(nested->WriteText(), "<<\n/A <<\n/Type /Page\n>>\n/B [ 1 ]\n>>\n");

  s.MultiLineDictionaries = false;
  EXPECT_EQ(page->WriteText(), "<< /Type /Page >>\n");
  EXPECT_EQ(s.NewDictionary()->WriteText(), "<< >>\n");
  EXPECT_EQ(nested->WriteText(), "<<\n/A << /Type /Page >>\n/B [ 1 ]\n>>\n");
}

TEST(ObjectWriting, Streams) {
  TPDFStructure s;
  TPDFStream* stream = s.NewStream("hello", false);
  EXPECT_EQ(stream->WriteText(), "<<\n/Length 5\n>>\nstream\nhello\nendstream");
}

TEST(ObjectWriting, CyclesBuiltThroughTheApiEnd) {
  TPDFStructure s;
  TPDFArray* a = s.NewArray();
  a->Add(a);
  a->Add(a);
  EXPECT_EQ(a->WriteText(), "[ null null ]");
  TPDFDictionary* d = s.NewDictionary();
  TPDFDictionary* e = s.NewDictionary();
  d->SetValue("E", e);
  e->SetValue("D", d);
  EXPECT_EQ(d->WriteText(), "<<\n/E <<\n/D null\n>>\n>>\n");
  a->ShiftObjectNumbers(1);
  d->ShiftObjectNumbers(1);
}

// ---------------------------------------------------------------------------------------
// Registry

TEST(Registry, ReleaseFreesOnlyWhatNothingHolds) {
  TPDFStructure s;
  TPDFNumeric* first = s.NewNumber(1);
  TPDFNumeric* held = s.NewNumber(2);
  TPDFNumeric* last = s.NewNumber(3);
  TPDFArray* array = s.NewArrayOf({held});
  ASSERT_EQ(s.ObjectCount(), 4u);

  s.Release(held);
  EXPECT_TRUE(s.IsRegistered(held)) << "still held by the array";

  array->DeleteAt(0);
  EXPECT_EQ(array->Count(), 0u);
  EXPECT_TRUE(s.IsRegistered(held)) << "offered while the array still held it";

  s.Release(held);
  EXPECT_FALSE(s.IsRegistered(held));
  // Order of the others is kept.
  ASSERT_EQ(s.ObjectCount(), 3u);
  EXPECT_EQ(s.ObjectAt(0), first);
  EXPECT_EQ(s.ObjectAt(1), last);
  EXPECT_EQ(s.ObjectAt(2), array);

  TPDFStructure other;
  TPDFNumeric* foreign = other.NewNumber(9);
  s.Release(foreign);
  s.Release(nullptr);
  EXPECT_TRUE(other.IsRegistered(foreign));
  EXPECT_EQ(s.ObjectCount(), 3u);
}

TEST(Registry, SharedNames) {
  TPDFStructure s;
  TPDFName* parsedKey = s.NewName("Length");
  TPDFName* shared = s.SharedName("Length");
  EXPECT_EQ(shared, parsedKey) << "a common key reuses the first registered name";
  EXPECT_TRUE(shared->Shared());
  EXPECT_EQ(s.SharedName("Length"), shared);

  TPDFName* custom1 = s.SharedName("Custom");
  TPDFName* custom2 = s.SharedName("Custom");
  EXPECT_NE(custom1, custom2) << "other keys get a new name each time";
  EXPECT_TRUE(custom1->Shared());

  s.Release(shared);
  s.Release(custom1);
  EXPECT_TRUE(s.IsRegistered(shared));
  EXPECT_TRUE(s.IsRegistered(custom1));

  EXPECT_EQ(s.FindName("Custom"), custom1);
  EXPECT_EQ(s.FindName("custom"), nullptr);

  // Not a whole common key, though a substring of the list.
  TPDFName* partial = s.SharedName("ength");
  EXPECT_NE(partial, s.SharedName("ength"));
}

TEST(Registry, ClearFreesEverythingAndResetsSettings) {
  TPDFStructure s;
  s.MultiLineDictionaries = false;
  s.NumberDecimals = 2;
  s.SharedName("Type");
  for (int i = 0; i < 5000; ++i) s.NewNumber(i);
  s.Clear();
  EXPECT_EQ(s.ObjectCount(), 0u);
  EXPECT_TRUE(s.MultiLineDictionaries);
  EXPECT_EQ(s.NumberDecimals, 4);
  EXPECT_FALSE(s.SharedName("Type")->Value().empty());
  s.Reserve(1000);
  EXPECT_GE(s.FreeTailCount(), 1000u);
}

TEST(Registry, StreamsAndTheirDictionaries) {
  TPDFStructure s;
  // SetDictionary frees the old dictionary when nothing else holds it ...
  TPDFStream* stream = s.NewStream("x", false);
  TPDFDictionary* old = stream->Dictionary();
  TPDFDictionary* replacement = s.NewDictionary();
  stream->SetDictionary(replacement);
  EXPECT_FALSE(s.IsRegistered(old));
  EXPECT_EQ(stream->Dictionary(), replacement);
  // ... and keeps it when something does.
  TPDFDictionary* shared = s.NewDictionary();
  TPDFArray* holder = s.NewArrayOf({shared});
  stream->SetDictionary(shared);
  EXPECT_FALSE(s.IsRegistered(replacement));
  stream->SetDictionary(s.NewDictionary());
  EXPECT_TRUE(s.IsRegistered(shared));
  EXPECT_TRUE(holder->Holds(shared));

  // ReleaseDeep of a stream that something still holds keeps its dictionary usable.
  TPDFStream* kept = s.NewStream("abc", false);
  TPDFArray* keeper = s.NewArrayOf({kept});
  kept->ReleaseDeep();
  ASSERT_TRUE(s.IsRegistered(kept));
  ASSERT_TRUE(s.IsRegistered(kept->Dictionary()));
  EXPECT_EQ(kept->Dictionary()->GetInteger("Length", -1), 3);
  EXPECT_TRUE(keeper->Holds(kept));

  // An unheld stream goes with its dictionary.
  TPDFStream* loose = s.NewStream("abc", false);
  TPDFDictionary* looseDictionary = loose->Dictionary();
  loose->ReleaseDeep();
  EXPECT_FALSE(s.IsRegistered(loose));
  EXPECT_FALSE(s.IsRegistered(looseDictionary));
}

TEST(Registry, DeleteAndClearEntriesOfferPartsWhileHeld) {
  TPDFStructure s;
  TPDFDictionary* d = s.NewDictionary();
  TPDFDictionary* inner = s.NewDictionary();
  inner->SetValue("X", s.NewNumber(1));
  d->SetValue("A", s.NewNumber(1));
  d->SetValue("Inner", inner);
  d->SetValue("C", s.NewNumber(3));
  d->Delete("Inner");
  EXPECT_EQ(d->Count(), 2u);
  EXPECT_EQ(d->EntryAt(0).first->Value(), "A");
  EXPECT_EQ(d->EntryAt(1).first->Value(), "C");
  EXPECT_TRUE(s.IsRegistered(inner)) << "held by d while it was offered";
  s.Release(inner);
  EXPECT_FALSE(s.IsRegistered(inner));

  TPDFNumeric* value = As<TPDFNumeric>(d->GetValue("A", false));
  d->ClearEntries();
  EXPECT_EQ(d->Count(), 0u);
  EXPECT_TRUE(s.IsRegistered(value));
  s.Release(value);
  EXPECT_FALSE(s.IsRegistered(value));

  // ReleaseDeep of an unheld dictionary frees the dictionary itself.
  d->ReleaseDeep();
  EXPECT_FALSE(s.IsRegistered(d));
}

// ---------------------------------------------------------------------------------------
// Dictionaries, arrays, references

TEST(Dictionary, PutSetValueAndLookup) {
  TPDFStructure s;
  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("A", s.NewNumber(1));
  d->SetValue("B", s.NewNumber(2));
  d->SetValue("A", s.NewNumber(3));
  ASSERT_EQ(d->Count(), 2u);
  EXPECT_EQ(d->EntryAt(0).first->Value(), "A") << "replaced in place";
  EXPECT_EQ(d->GetInteger("A", 0), 3);
  d->SetValue("Self", d);
  EXPECT_EQ(d->IndexOfKey("Self"), -1);
  EXPECT_EQ(d->IndexOfKey("a"), -1) << "keys are case sensitive";
  EXPECT_EQ(d->EntryAt(5).first, nullptr);
  EXPECT_EQ(d->EntryAt(5).second, nullptr);

  d->SetValue("Type", s.NewName("XObject"));
  d->SetValue("N", s.NewName("Gray"));
  d->SetValue("S", s.NewString("str", kPDFLiteralString));
  EXPECT_EQ(d->TypeName(), "XObject");
  EXPECT_EQ(d->GetName("N"), "Gray");
  EXPECT_EQ(d->GetName("S"), "");
  EXPECT_EQ(d->GetInteger("S", -7), -7);
  EXPECT_EQ(d->GetInteger("Missing", -7), -7);
  EXPECT_DOUBLE_EQ(d->GetNumber("B", 0), 2);

  d->Remove("B");
  EXPECT_EQ(d->GetValue("B", false), nullptr);
  EXPECT_EQ(d->EntryAt(1).first->Value(), "Type");
}

TEST(Dictionary, ManyKeysStayConsistent) {
  // Large dictionaries switch to an index; every operation must keep it right.
  TPDFStructure s;
  TPDFDictionary* d = s.NewDictionary();
  for (int i = 0; i < 200; ++i) d->SetValue("K" + std::to_string(i), s.NewNumber(i));
  d->SetValue("K7", s.NewNumber(700));
  EXPECT_EQ(d->Count(), 200u);
  EXPECT_EQ(d->IndexOfKey("K7"), 7);
  d->Remove("K3");
  d->Delete("K150");
  EXPECT_EQ(d->IndexOfKey("K3"), -1);
  EXPECT_EQ(d->IndexOfKey("K4"), 3);
  EXPECT_EQ(d->IndexOfKey("K199"), 197);
  d->SetValue("New", s.NewNumber(-1));
  EXPECT_EQ(d->IndexOfKey("New"), 198);
  EXPECT_EQ(d->GetInteger("K7", 0), 700);
  TPDFDictionary* copy = s.NewDictionary();
  copy->SetValue("Only", s.NewNumber(0));
  for (int i = 0; i < 40; ++i) copy->SetValue("C" + std::to_string(i), s.NewNumber(i));
  ASSERT_EQ(copy->IndexOfKey("C39"), 40);
  copy->CopyFrom(d);
  EXPECT_EQ(copy->IndexOfKey("Only"), -1);
  EXPECT_EQ(copy->IndexOfKey("New"), 198);
  copy->ClearEntries();
  EXPECT_EQ(copy->IndexOfKey("New"), -1);
}

TEST(Dictionary, GetValueResolvesOneLevelThroughTheLookupEvent) {
  TPDFStructure s;
  TPDFNumeric* target = s.NewNumber(42);
  TPDFIndRef* chained = s.NewReference(8, 0);
  std::vector<std::pair<int, int>> asked;
  s.OnLookupObject = [&](TPDFIndRef*, std::int32_t number, std::int32_t generation) -> TPDFObject* {
    asked.emplace_back(number, generation);
    if (number == 7) return target;
    if (number == 9) return chained;
    return nullptr;
  };
  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("Direct", s.NewReference(7, 2));
  d->SetValue("Missing", s.NewReference(5, 0));
  d->SetValue("Chain", s.NewReference(9, 0));
  EXPECT_EQ(d->GetValue("Direct", true), target);
  EXPECT_EQ(d->GetInteger("Direct", 0), 42);
  EXPECT_EQ(As<TPDFIndRef>(d->GetValue("Direct", false))->ObjectNumber(), 7);
  EXPECT_EQ(d->GetValue("Missing", true), nullptr);
  EXPECT_EQ(d->GetValue("Chain", true), chained);
  EXPECT_EQ(asked.front(), std::make_pair(7, 2));

  TPDFArray* a = s.NewArrayOf({s.NewReference(7, 0), s.NewNumber(1.5)});
  EXPECT_EQ(a->ResolvedItemAt(0), target);
  EXPECT_DOUBLE_EQ(a->NumberAt(0, 0), 42);
  EXPECT_DOUBLE_EQ(a->NumberAt(1, 0), 1.5);
  EXPECT_DOUBLE_EQ(a->NumberAt(2, -1), -1);

  TPDFStructure plain;
  EXPECT_EQ(plain.NewReference(7, 0)->Resolve(), nullptr);
}

TEST(Dictionary, CopyFrom) {
  TPDFStructure s;
  TPDFDictionary* source = s.NewDictionary();
  TPDFNumeric* value = s.NewNumber(5);
  source->SetValue("A", value);
  TPDFDictionary* same = s.NewDictionary();
  same->SetValue("Old", s.NewNumber(0));
  same->CopyFrom(source);
  ASSERT_EQ(same->Count(), 1u);
  EXPECT_EQ(same->GetValue("A", false), value) << "same owner: shared objects";

  TPDFStructure other;
  TPDFDictionary* copy = other.NewDictionary();
  source->SetValue("B", s.NewArrayOf({s.NewReference(3, 0), s.NewString("s", kPDFHexString)}));
  copy->CopyFrom(source);
  ASSERT_EQ(copy->Count(), 2u);
  EXPECT_EQ(copy->GetValue("A", false)->Owner(), &other) << "foreign: re-parsed";
  EXPECT_EQ(copy->WriteText(), source->WriteText());
}

TEST(Array, Operations) {
  TPDFStructure s;
  TPDFArray* a = s.NewNumberArray({1, 2, 3});
  EXPECT_TRUE(a->AllNumeric());
  EXPECT_TRUE(s.NewArray()->AllNumeric());
  a->ReplaceAt(1, s.NewName("x"));
  EXPECT_FALSE(a->AllNumeric());
  a->ReplaceAt(9, s.NewNull());
  a->DeleteAt(9);
  a->DeleteAt(0);
  ASSERT_EQ(a->Count(), 2u);
  EXPECT_EQ(As<TPDFName>(a->ItemAt(0))->Value(), "x");
  EXPECT_EQ(a->ItemAt(2), nullptr);
  EXPECT_EQ(As<TPDFNumeric>(a->ItemAt(0)), nullptr);
}

TEST(References, ShiftObjectNumbersReachesEveryReference) {
  TPDFStructure s;
  TPDFDictionary* d = s.NewDictionary();
  TPDFIndRef* r1 = s.NewReference(1, 0);
  TPDFIndRef* r2 = s.NewReference(2, 0);
  TPDFIndRef* r3 = s.NewReference(3, 0);
  TPDFStream* stream = s.NewStream("", false);
  stream->Dictionary()->SetValue("R", r3);
  d->SetValue("A", s.NewArrayOf({r1, s.NewNumber(4)}));
  d->SetValue("B", r2);
  d->SetValue("S", stream);
  d->ShiftObjectNumbers(10);
  EXPECT_EQ(r1->ObjectNumber(), 11);
  EXPECT_EQ(r2->ObjectNumber(), 12);
  EXPECT_EQ(r3->ObjectNumber(), 13);
  EXPECT_EQ(r1->Generation(), 0);
}

// ---------------------------------------------------------------------------------------
// Streams

TEST(Stream, SetDataCompressesAndKeepsLengthRight) {
  TPDFStructure s;
  const std::string data(1000, 'z');
  TPDFStream* stream = s.NewStream(data, true);
  TPDFDictionary* d = stream->Dictionary();
  EXPECT_EQ(d->GetName("Filter"), "FlateDecode");
  EXPECT_EQ(d->GetInteger("Length", -1), static_cast<int>(stream->RawData().size()));
  EXPECT_LT(stream->RawData().size(), data.size());
  EXPECT_EQ(Inflate(stream->RawData(), data.size()), data);

  TPDFNumeric* length = As<TPDFNumeric>(d->GetValue("Length", false));
  stream->SetData("plain", false);
  EXPECT_EQ(d->GetValue("Filter", false), nullptr);
  EXPECT_EQ(stream->RawData(), "plain");
  EXPECT_EQ(d->GetValue("Length", false), length) << "a direct /Length is updated in place";
  EXPECT_EQ(length->AsInteger(), 5);

  TPDFIndRef* indirect = s.NewReference(4, 0);
  d->SetValue("Length", indirect);
  stream->SetRawData("four");
  EXPECT_NE(d->GetValue("Length", false), indirect);
  EXPECT_EQ(d->GetInteger("Length", -1), 4);
}

TEST(Stream, NewStreamWithLeavesLengthAlone) {
  TPDFStructure s;
  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("Length", s.NewNumber(99));
  TPDFStream* stream = s.NewStreamWith(d, "abc");
  EXPECT_EQ(stream->Dictionary(), d);
  EXPECT_EQ(d->GetInteger("Length", 0), 99);
  EXPECT_NE(s.NewStreamWith(nullptr, "")->Dictionary(), nullptr);
}

TEST(String, WideValueDecodesTextStrings) {
  TPDFStructure s;
  EXPECT_EQ(s.NewString(std::string("\xFE\xFF\x00\x41\x00\xE9", 6), kPDFHexString)->WideValue(), u"A\u00E9");
  EXPECT_EQ(s.NewString("abc", kPDFLiteralString)->WideValue(), u"abc");
}

}  // namespace

// Every corpus PDF with an intact cross-reference opens in the quick reader with the page
// count that independent tools found; files with a non-empty user password refuse to open
// without it and count their pages with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "pdf/quick/smart_link.h"
#include "support/corpus.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(EXTRACTIMG_SHARED_DIR) / "corpus";

using testcorpus::ExpectedPages;
using testcorpus::ReadFile;

std::set<std::string> ReconstructedFiles() {
  return testcorpus::ReadLines(kCorpus / "expected" / "xref-reconstructed.txt");
}

TEST(QuickCorpus, PageCountsMatchTheManifest) {
  if (!fs::is_directory(kCorpus / "pdfs")) GTEST_SKIP() << "no corpus at " << kCorpus;
  const testjson::Value manifest = testjson::ParseFile(kCorpus / "expected" / "manifest.json");
  const std::set<std::string> reconstructed = ReconstructedFiles();

  int checked = 0;
  int refused = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(kCorpus / "pdfs")) {
    const std::string name = file.path().filename().string();
    if (file.path().extension() != ".pdf") continue;
    if (reconstructed.contains(name) && !name.starts_with("dmg_startxref5_")) continue;
    SCOPED_TRACE(name);
    const testjson::Value& expected = manifest["pdfs"][name];
    ASSERT_TRUE(expected["pages"].IsNumber()) << "not in the manifest";
    const std::string data = ReadFile(file.path());
    const std::string password = expected["password_order"][0].AsString();

    if (!password.empty()) {
      const TSmartPDFLink without(data, "");
      EXPECT_FALSE(without.Success());
      EXPECT_EQ(without.FailureText(), kSmartBadPassword);
      ++refused;
    }
    // The first password is the user password (or empty); any other listed one the owner's.
    for (const testjson::Value& each : expected["password_order"].Items()) {
      if (each.AsString().empty() && !password.empty()) continue;
      SCOPED_TRACE("password \"" + each.AsString() + "\"");
      const TSmartPDFLink link(data, each.AsString());
      ASSERT_TRUE(link.Success()) << link.FailureText();
      EXPECT_EQ(link.PageCount(), ExpectedPages(manifest, name));
      EXPECT_EQ(link.Reader()->Encrypted(), expected["encryption"].AsString() != "none");
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace

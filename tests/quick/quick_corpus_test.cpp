// Every corpus PDF with an intact cross-reference opens in the quick reader with the page
// count that independent tools found; files with a non-empty user password refuse to open
// without it and count their pages with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "pdf/quick/smart_link.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(EXTRACTIMG_SHARED_DIR) / "corpus";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> ReconstructedFiles() {
  std::set<std::string> names;
  std::ifstream in(kCorpus / "expected" / "xref-reconstructed.txt");
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// The manifest's page count; for a damaged copy that the reference tool could not read
// (0 pages), the count of the file it was made from ("dmg_<damage>_<original>").
int ExpectedPages(const testjson::Value& manifest, const std::string& name) {
  const int pages = manifest["pdfs"][name]["pages"].AsInt();
  if (pages != 0 || !name.starts_with("dmg_")) return pages;
  const std::size_t cut = name.find('_', 4);
  return cut == std::string::npos ? pages : manifest["pdfs"][name.substr(cut + 1)]["pages"].AsInt();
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

// Every corpus PDF loads and reports the page count that independent tools found, except the
// files whose cross-reference only a rebuilding tool could read (they may fail to load);
// among those, a startxref a few bytes off must still load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"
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

TEST(CorpusLoad, PageCountsMatchTheManifest) {
  if (!fs::is_directory(kCorpus / "pdfs")) GTEST_SKIP() << "no corpus at " << kCorpus;
  const testjson::Value manifest = testjson::ParseFile(kCorpus / "expected" / "manifest.json");
  const std::set<std::string> reconstructed = ReconstructedFiles();

  int checked = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(kCorpus / "pdfs")) {
    const std::string name = file.path().filename().string();
    if (file.path().extension() != ".pdf") continue;
    const bool mustLoad = !reconstructed.contains(name) || name.starts_with("dmg_startxref5_");
    if (!mustLoad) continue;
    SCOPED_TRACE(name);
    const testjson::Value& expected = manifest["pdfs"][name];
    ASSERT_TRUE(expected["pages"].IsNumber()) << "not in the manifest";
    const bool encrypted = expected["encryption"].AsString() != "none";

    TPDFDocument document;
    if (!document.LoadFromBytes(ReadFile(file.path()))) {
      // A page tree inside an object stream encrypted with a non-empty user password cannot
      // be read before that password is given.
      const bool objectStreams = std::ranges::any_of(
          expected["features"].Items(), [](const auto& f) { return f.AsString() == "objstm"; });
      EXPECT_TRUE(encrypted && objectStreams) << "failed to load";
      continue;
    }
    EXPECT_EQ(document.PageTree().PageCount(), ExpectedPages(manifest, name));
    EXPECT_EQ(document.EncryptionStatus() != 0, encrypted);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The files a rebuilding tool had to repair either load or fail cleanly.
TEST(CorpusLoad, DamagedCrossReferencesEndCleanly) {
  if (!fs::is_directory(kCorpus / "pdfs")) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const std::string& name : ReconstructedFiles()) {
    SCOPED_TRACE(name);
    TPDFDocument document;
    if (document.LoadFromBytes(ReadFile(kCorpus / "pdfs" / name))) {
      EXPECT_GE(document.PageTree().PageCount(), 0);
    } else {
      EXPECT_EQ(document.ObjectRecordCount(), 0u);
    }
  }
}

}  // namespace

// Every JBIG2 image of the shared corpus, extracted into tests/data/jbig2/corpus by
// extract_corpus.py, decodes to the reference pixels (corrected there where the reference
// is wrong).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codecs/jbig2_test_util.h"
#include "pdf/codecs/jbig2/jbig2_decoder.h"

namespace {

using namespace jbig2test;

struct TCorpusCase {
  std::string Stream, Globals, Sha256;
  int Width = 0, Height = 0;
};

std::vector<TCorpusCase> LoadIndex() {
  std::vector<TCorpusCase> cases;
  std::ifstream in(FixturePath("corpus/index.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    TCorpusCase c;
    f >> c.Stream >> c.Globals >> c.Width >> c.Height >> c.Sha256;
    cases.push_back(c);
  }
  return cases;
}

// Digest of the page as 8-bit RGB rows: a JBIG2 1 is black in a PDF DeviceGray image.
std::string RgbDigest(const TVPLJBIG2Decoder& d) {
  TSha256 sha;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(d.Width()) * 3);
  for (int y = 0; y < d.Height(); ++y) {
    const auto row = d.PackedRow(y);
    for (int x = 0; x < d.Width(); ++x) {
      const std::uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
      rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = v;
    }
    sha.Update(rgb.data(), rgb.size());
  }
  return sha.HexDigest();
}

// Writes the page as a PBM beside the build, to look at a mismatch.
void DumpPbm(const TVPLJBIG2Decoder& d, const std::string& name) {
  std::ofstream out(std::string(EXTRACTIMG_BINARY_DIR) + "/" + name + ".pbm", std::ios::binary);
  out << "P4\n" << d.Width() << " " << d.Height() << "\n";
  const auto data = d.PackedData();
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST(JBIG2Corpus, EveryImageMatchesTheReference) {
  const std::vector<TCorpusCase> cases = LoadIndex();
  ASSERT_FALSE(cases.empty());
  int exact = 0;
  for (const TCorpusCase& c : cases) {
    SCOPED_TRACE(c.Stream);
    const Bytes data = ReadFile(FixturePath("corpus/" + c.Stream));
    const Bytes globals = c.Globals == "-" ? Bytes{} : ReadFile(FixturePath("corpus/" + c.Globals));
    TVPLJBIG2Decoder d;
    bool ok = false;
    try {
      ok = d.Decode(data, globals);
    } catch (const EJBIG2Error& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.Width(), c.Width);
    EXPECT_EQ(d.Height(), c.Height);
    const std::string digest = RgbDigest(d);
    EXPECT_EQ(digest, c.Sha256);
    if (digest == c.Sha256) {
      ++exact;
    } else {
      DumpPbm(d, c.Stream);
    }
  }
  RecordProperty("exact", exact);
}

}  // namespace

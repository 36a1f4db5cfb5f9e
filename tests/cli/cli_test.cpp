// End-to-end runs of extractimg-cli on PDFs made by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extractimg_version.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult RunCli(const std::vector<std::string>& args, const fs::path& work) {
  std::string command = Quote(EXTRACTIMG_BINARY_DIR "/cli/extractimg-cli");
  for (const std::string& a : args) command += " " + Quote(a);
  const fs::path err = work / "stderr.txt";
  command += " 2>" + Quote(err.string());
  RunResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Out.append(buffer, n);
  const int status = pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Err = ReadFile(err);
  fs::remove(err);
  return result;
}

const std::string kJpeg = "\xFF\xD8\xFF\xE0 stored jpeg \xFF\xD9";

std::string SamplePdf() {
  return testpdf::OnePageWithImages(
      {testpdf::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]",
                       testpdf::Deflate(kJpeg)),
       testpdf::Stream("/Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /FlateDecode",
                       testpdf::Deflate(std::string(18, '\x7F')))});
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { work_ = testpdf::MakeTempFolder(); }
  void TearDown() override {
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(work_);
  }
  fs::path Write(const std::string& name, const std::string& data) {
    const fs::path path = work_ / name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  fs::path work_;
};

TEST_F(Cli, ExtractsNumberedFilesIntoAFolderPerPdf) {
  // Spaces and non-ASCII in the name; only the last extension is cut.
  const fs::path pdf = Write("Bericht \xC3\xBC.final.PDF", SamplePdf());
  const RunResult run = RunCli({"-o", (work_ / "out").string(), pdf.string()}, work_);
  fs::create_directory(work_ / "out");
  const RunResult run2 = RunCli({"-o", (work_ / "out").string(), pdf.string()}, work_);
  EXPECT_EQ(run2.ExitCode, 0) << run2.Err;
  EXPECT_EQ(run2.Out, pdf.string() + ": Complete\n");
  const fs::path folder = work_ / "out" / "Bericht \xC3\xBC.final";
  EXPECT_EQ(ReadFile(folder / "1.jpg"), kJpeg);
  const std::string bmp = ReadFile(folder / "2.bmp");
  ASSERT_EQ(bmp.size(), 78u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The first run could not create DIR/<stem>/ because DIR itself was missing.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("cannot create output folder"), std::string::npos) << run.Err;
  EXPECT_NE(run.Out.find("Failed"), std::string::npos);
}

TEST_F(Cli, WithoutOutputOptionWritesBesideTheSource) {
  const fs::path pdf = Write("a.pdf", SamplePdf());
  const RunResult run = RunCli({"--listing", "list.tsv", pdf.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(fs::exists(work_ / "a" / "1.jpg"));
  EXPECT_EQ(ReadFile(work_ / "a" / "list.tsv"),
            "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
            "1\t4\t0\t1\t1\tjpg\tFlateDecode+DCTDecode\tDeviceRGB\n"
            "2\t5\t0\t3\t2\tbmp\tFlateDecode\tDeviceRGB\n");
}

TEST_F(Cli, ListWritesNothingAndHeadsEachTable) {
  const fs::path a = Write("a.pdf", SamplePdf());
  const fs::path b = Write("b.pdf", SamplePdf());
  const RunResult run = RunCli({"--list", "-j", "2", a.string(), b.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::string table =
      "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
      "1\t4\t0\t1\t1\tjpg\tFlateDecode+DCTDecode\tDeviceRGB\n"
      "2\t5\t0\t3\t2\tbmp\tFlateDecode\tDeviceRGB\n";
  EXPECT_EQ(run.Out, "# " + a.string() + "\n" + table + "# " + b.string() + "\n" + table);
  EXPECT_FALSE(fs::exists(work_ / "a"));
}

TEST_F(Cli, InfoReportsVersionPagesObjectsAndEncryption) {
  const fs::path pdf = Write("a.pdf", SamplePdf());
  const RunResult run = RunCli({"--info", pdf.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // Six objects in the file, plus the marked content stream that selecting page 1 adds;
  // the quick reader's page count last.
  EXPECT_EQ(run.Out, "1.4\t1\t7\t0\t1\n");
}

TEST_F(Cli, BadInputGivesStatusAndMessage) {
  fs::create_directory(work_ / "folder.pdf");
  const fs::path empty = Write("empty.pdf", "");
  const fs::path junk = Write("junk.pdf", "this is not a PDF at all");
  const fs::path good = Write("good.pdf", SamplePdf());
  const std::string missing = (work_ / "missing.pdf").string();
  const RunResult run = RunCli({"-o", work_.string(), missing, (work_ / "folder.pdf").string(),
                             empty.string(), junk.string(), good.string()},
                            work_);
  EXPECT_EQ(run.ExitCode, 1);
  for (const std::string& name :
       {missing, (work_ / "folder.pdf").string(), empty.string(), junk.string()}) {
    EXPECT_NE(run.Out.find(name + ": Open failed(password?)\n"), std::string::npos) << name;
    EXPECT_NE(run.Err.find(name + ": "), std::string::npos) << name;
  }
  EXPECT_NE(run.Out.find(good.string() + ": Complete\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(work_ / "good" / "2.bmp"));
  EXPECT_TRUE(fs::exists(junk)) << "sources are never touched";
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--mode", "all", "a.pdf"},
                                             {"-j", "0", "a.pdf"},
                                             {"-o"},
                                             {"--bogus", "a.pdf"}}) {
    EXPECT_EQ(RunCli(args, work_).ExitCode, 2) << (args.empty() ? "" : args[0]);
  }
  const RunResult help = RunCli({"--help"}, work_);
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("usage: extractimg-cli"), std::string::npos);
  // --version answers even among file names, like --help, and names project(VERSION).
  const RunResult version = RunCli({"missing.pdf", "--version"}, work_);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("extractimg-cli ") + kProgramVersion + "\n");
}

}  // namespace

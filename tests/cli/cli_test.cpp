// End-to-end runs of extractimg-cli on PDFs made by the test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// Runs the program with its output thrown away and returns the exit code and the largest
// resident set it reached, in KiB (the kernel's own count, as /usr/bin/time shows it).
std::pair<int, long> RunCliForPeakMemory(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {EXTRACTIMG_BINARY_DIR "/cli/extractimg-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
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

TEST_F(Cli, AnImageCostsWhatItNeedsNotWhatItsStreamInflatesTo) {
  // Five 10 x 10 RGB images, each a Flate stream of 1.5 GB of zeros: the rows of an image
  // are 300 bytes, and that is all the decoder may inflate of it, in every mode.
  // Made in a child process: a forked child's peak memory starts at the size of the
  // process it was forked from, so every buffer this test ever held (under the address
  // sanitizer, tens of megabytes of quarantined ones) would count as the program's.
  const fs::path pdf = work_ / "bomb.pdf";
  const pid_t maker = fork();
  if (maker == 0) {
    std::vector<std::string> images;
    for (int i = 0; i < 5; ++i) {
      images.push_back(testpdf::Stream("/Subtype /Image /Width 10 /Height 10 /ColorSpace "
                                       "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                       testpdf::ZeroBomb(std::uint64_t{1500} << 20)));
    }
    std::ofstream(pdf, std::ios::binary) << testpdf::OnePageWithImages(images);
    _exit(0);
  }
  int made = -1;
  ASSERT_EQ(waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);
  const long limitKiB = static_cast<long>(fs::file_size(pdf) / 1024) + 64 * 1024;
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {}, {"--mode", "objects"}, {"--list"}}) {
    std::vector<std::string> args = {"-o", work_.string(), "--threads", "4", pdf.string()};
    args.insert(args.begin(), extra.begin(), extra.end());
    const auto [exitCode, peakKiB] = RunCliForPeakMemory(args);
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(peakKiB, limitKiB) << (extra.empty() ? "pages" : extra[0]);
  }
  for (int i = 1; i <= 5; ++i) {
    const std::string bmp = ReadFile(work_ / "bomb" / (std::to_string(i) + ".bmp"));
    ASSERT_EQ(bmp.size(), 54u + 10 * 32) << i;
    EXPECT_EQ(bmp.find_first_not_of('\0', 54), std::string::npos) << "black, image " << i;
  }
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--mode", "all", "a.pdf"},
                                             {"-j", "0", "a.pdf"},
                                             {"--threads", "x", "a.pdf"},
                                             {"-o"},
                                             {"--bogus", "a.pdf"}}) {
    EXPECT_EQ(RunCli(args, work_).ExitCode, 2) << (args.empty() ? "" : args[0]);
  }
  const RunResult help = RunCli({"--help"}, work_);
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("usage: extractimg-cli"), std::string::npos);
}

}  // namespace

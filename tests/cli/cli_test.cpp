// End-to-end runs of extractimg-cli on PDFs made by the test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extractimg_version.h"
#include "support/corpus.h"
#include "support/json.h"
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

// What a run in a child process gave, with the largest resident set it reached in KiB
// (the kernel's own count, as /usr/bin/time shows it).
struct TChildRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  long PeakKiB = 0;
};

// Runs the program in a child process: `prepare` runs in the child before the program
// starts (limits, signal dispositions), `meanwhile` in this process with the child's id
// while it runs. Standard output and error go through files in `work`.
TChildRun RunCliChild(const std::vector<std::string>& args, const fs::path& work,
                      const std::function<void()>& prepare = {},
                      const std::function<void(pid_t)>& meanwhile = {}) {
  const fs::path out = work / "child.out";
  const fs::path err = work / "child.err";
  std::vector<std::string> argv = {EXTRACTIMG_BINARY_DIR "/cli/extractimg-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    if (prepare) prepare();
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  TChildRun run;
  if (child < 0) return run;
  if (meanwhile) meanwhile(child);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.PeakKiB = usage.ru_maxrss;
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Files in a folder whose names start with '.': partial images that were left behind.
int HiddenFiles(const fs::path& folder) {
  int hidden = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    hidden += entry.path().filename().string().starts_with(".") ? 1 : 0;
  return hidden;
}

// An image of `width` x `height` samples whose Flate data inflates to zeros.
std::string ZeroImage(int width, int height, const std::string& colourSpace, int bits) {
  const std::uint64_t bytes =
      static_cast<std::uint64_t>((width * (colourSpace == "/DeviceRGB" ? 3 : 1) * bits + 7) / 8) *
      static_cast<std::uint64_t>(height);
  return testpdf::Stream("/Subtype /Image /Width " + std::to_string(width) + " /Height " +
                             std::to_string(height) + " /ColorSpace " + colourSpace +
                             " /BitsPerComponent " + std::to_string(bits) +
                             " /Filter /FlateDecode",
                         testpdf::ZeroBomb(bytes));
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
  // Spaces and non-ASCII in the name; only the last extension is cut. DIR and its parents
  // are made when missing.
  const fs::path pdf = Write("Bericht \xC3\xBC.final.PDF", SamplePdf());
  const RunResult run = RunCli({"-o", (work_ / "out" / "deeper").string(), pdf.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, pdf.string() + ": Complete\n");
  const fs::path folder = work_ / "out" / "deeper" / "Bericht \xC3\xBC.final";
  EXPECT_EQ(ReadFile(folder / "1.jpg"), kJpeg);
  const std::string bmp = ReadFile(folder / "2.bmp");
  ASSERT_EQ(bmp.size(), 78u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // A DIR that cannot be made is said, and the file fails.
  Write("file", "");
  const RunResult blocked = RunCli({"-o", (work_ / "file" / "out").string(), pdf.string()}, work_);
  EXPECT_EQ(blocked.ExitCode, 1);
  EXPECT_NE(blocked.Err.find("cannot create output folder"), std::string::npos) << blocked.Err;
  EXPECT_NE(blocked.Out.find("Failed"), std::string::npos);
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
    const TChildRun run = RunCliChild(args, work_);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_LT(run.PeakKiB, limitKiB) << (extra.empty() ? "pages" : extra[0]);
  }
  for (int i = 1; i <= 5; ++i) {
    const std::string bmp = ReadFile(work_ / "bomb" / (std::to_string(i) + ".bmp"));
    ASSERT_EQ(bmp.size(), 54u + 10 * 32) << i;
    EXPECT_EQ(bmp.find_first_not_of('\0', 54), std::string::npos) << "black, image " << i;
  }
}

TEST_F(Cli, FilesOfOneNameNeverShareAFolder) {
  fs::create_directories(work_ / "a");
  fs::create_directories(work_ / "b");
  const fs::path first = Write("a/x.pdf", SamplePdf());
  const fs::path second = Write("b/x.pdf", testpdf::OnePageWithImages({testpdf::Stream(
      "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x80")}));
  const fs::path out = work_ / "out";
  const RunResult run =
      RunCli({"-j", "2", "-o", out.string(), first.string(), second.string(), first.string()},
             work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ReadFile(out / "x" / "1.jpg"), kJpeg);
  EXPECT_TRUE(fs::exists(out / "x" / "2.bmp"));
  EXPECT_EQ(ReadFile(out / "x-2" / "1.bmp").size(), 58u) << "the second file's own image";
  EXPECT_FALSE(fs::exists(out / "x-2" / "2.bmp"));
  EXPECT_EQ(ReadFile(out / "x-3" / "1.jpg"), kJpeg) << "the same file twice: two folders";
  EXPECT_NE(run.Err.find(second.string() + ": " + (out / "x").string() +
                         "/ is taken by an earlier file of this run; writing into " +
                         (out / "x-2").string() + "/"),
            std::string::npos)
      << run.Err;
}

TEST_F(Cli, AFailedWriteSaysWhyAndLeavesNothingCutShort) {
  // The second image is larger than the file-size limit of the run, as on a full disk.
  const fs::path pdf = Write("full.pdf", testpdf::OnePageWithImages(
      {testpdf::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode", kJpeg),
       ZeroImage(200, 200, "/DeviceRGB", 8), ZeroImage(2, 2, "/DeviceRGB", 8)}));
  const TChildRun run = RunCliChild(
      {"--threads", "1", "-o", work_.string(), pdf.string()}, work_, [] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, pdf.string() + ": Failed\n");
  EXPECT_NE(run.Err.find(pdf.string() + ": 2.bmp: File too large"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFile(work_ / "full" / "1.jpg"), kJpeg) << "written before the failure: kept";
  EXPECT_FALSE(fs::exists(work_ / "full" / "2.bmp"));
  EXPECT_FALSE(fs::exists(work_ / "full" / "3.bmp")) << "nothing is started after it";
  EXPECT_EQ(HiddenFiles(work_ / "full"), 0);
}

TEST_F(Cli, AnInterruptedRunFinishesWhatItWritesAndSaysWhatItDid) {
  // 200 one-bit 4000 x 2000 images (1 MB each) and one worker: long enough to be stopped
  // in the middle.
  std::vector<std::string> images(200, ZeroImage(4000, 2000, "/DeviceGray", 1));
  const fs::path pdf = Write("long.pdf", testpdf::OnePageWithImages(images));
  const fs::path folder = work_ / "long";
  const fs::path later = Write("later.pdf", SamplePdf());
  const TChildRun run = RunCliChild(
      {"--threads", "1", "-o", work_.string(), pdf.string(), later.string()}, work_, {},
      [&](pid_t child) {
        // Once the first image is there (a minute at most, should the run break early).
        for (int waited = 0; !fs::exists(folder / "1.bmp") && waited < 60000; ++waited)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGINT);
      });
  EXPECT_EQ(run.ExitCode, 130) << run.Err;
  int written = 0;
  for (int i = 1; i <= 200; ++i) {
    const fs::path image = folder / (std::to_string(i) + ".bmp");
    if (!fs::exists(image)) continue;
    ++written;
    EXPECT_EQ(fs::file_size(image), 62u + 500u * 2000u) << "whole: " << image;
  }
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 200);
  EXPECT_EQ(HiddenFiles(folder), 0);
  EXPECT_EQ(run.Out,
            pdf.string() + ": Stopped (" + std::to_string(written) + " of 200 images written)\n");
  EXPECT_FALSE(fs::exists(work_ / "later")) << "not started";
  EXPECT_NE(run.Err.find("stopped: 0 of 2 files complete, 1 stopped, 1 not started"),
            std::string::npos)
      << run.Err;
}

// Memory that runs out while one image decodes costs that image, not the run. The address
// space limit cannot be set under AddressSanitizer, which reserves terabytes of it.
TEST_F(Cli, AnImageThatDoesNotFitInMemoryGetsAnEmptyFileAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits and AddressSanitizer do not mix";
#endif
  const fs::path pdf = Write("huge.pdf", testpdf::OnePageWithImages(
      {ZeroImage(2, 2, "/DeviceRGB", 8), ZeroImage(12000, 12000, "/DeviceRGB", 8),
       ZeroImage(3, 3, "/DeviceRGB", 8)}));
  const TChildRun run = RunCliChild(
      {"--threads", "2", "-o", work_.string(), pdf.string()}, work_, [] {
        const rlimit limit{400L << 20, 400L << 20};  // the 12000 x 12000 image needs 864 MB
        setrlimit(RLIMIT_AS, &limit);
      });
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, pdf.string() + ": Complete\n");
  EXPECT_NE(run.Err.find("2.bmp: not enough memory to decode it"), std::string::npos) << run.Err;
  EXPECT_EQ(fs::file_size(work_ / "huge" / "2.bmp"), 0u);
  EXPECT_EQ(fs::file_size(work_ / "huge" / "1.bmp"), 54u + 2 * 8);
  EXPECT_EQ(fs::file_size(work_ / "huge" / "3.bmp"), 54u + 3 * 12);
}

TEST_F(Cli, PasswordsComeFromTheCommandLineAFileStandardInputOrTheEnvironment) {
  const std::string pdf = EXTRACTIMG_SOURCE_DIR "/tests/data/security/aes_128.pdf";  // user "u"
  const fs::path secret = Write("secret.txt", "  u \nsecond line\n");
  struct TWay {
    const char* Name;
    std::vector<std::string> Args;
    std::function<void()> Prepare;
  };
  const std::vector<TWay> ways = {
      {"-p", {"-p", "u"}, {}},
      {"file", {"--password-file", secret.string()}, {}},
      {"standard input", {"--password-file", "-"}, [&] { std::freopen(secret.c_str(), "r", stdin); }},
      {"environment", {}, [] { setenv("EXTRACTIMG_PASSWORD", "u", 1); }},
  };
  for (const TWay& way : ways) {
    std::vector<std::string> args = way.Args;
    for (const std::string& a : {std::string("--info"), pdf}) args.push_back(a);
    const TChildRun run = RunCliChild(args, work_, way.Prepare);
    EXPECT_EQ(run.ExitCode, 0) << way.Name << ": " << run.Err;
  }
  const TChildRun none = RunCliChild({"-o", work_.string(), pdf}, work_);
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_NE(none.Err.find("a password is needed"), std::string::npos) << none.Err;
  const RunResult missing = RunCli({"--password-file", (work_ / "none").string(), pdf}, work_);
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Err.find("cannot read"), std::string::npos);
}

// A page tree in an encrypted object stream opens only with the password given before
// loading: --info opens it the way the extraction does.
TEST_F(Cli, InfoOpensWhatTheExtractionOpens) {
  const fs::path pdf = EXTRACTIMG_SHARED_DIR "/corpus/pdfs/qp_enc_aes128_pw.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "no shared corpus";
  const RunResult run = RunCli({"--info", "-p", "user1", pdf.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // Five pages, by the document and by the quick reader.
  EXPECT_TRUE(run.Out.starts_with("1.6\t5\t") && run.Out.ends_with("\t5\n")) << run.Out;
}

// Three pages: page 1 shows images A and B, page 2 shows B again and C (a copy of A's
// pixels in another object), page 3 shows a 2 x 2 image D.
std::string ThreePages() {
  const std::string a = testpdf::Stream(
      "/Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string(18, '\x40'));
  const std::string b = testpdf::Stream(
      "/Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string(18, '\x80'));
  const std::string d = testpdf::Stream(
      "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      std::string(4, '\x10'));
  auto page = [](const std::string& xobjects) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << " +
           xobjects + " >> >> >>";
  };
  return testpdf::Build({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                         page("/A 6 0 R /B 7 0 R"), page("/B 7 0 R /C 8 0 R"), page("/D 9 0 R"),
                         a, b, a, d});
}

TEST_F(Cli, PagesMinimumSizeAndDuplicatesChooseWhatIsWritten) {
  const fs::path pdf = Write("three.pdf", ThreePages());
  // Page 2 only: images 2 and 3 keep the numbers they have in the whole file.
  RunResult run = RunCli({"--pages=2", "-o", (work_ / "p").string(), pdf.string()}, work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_FALSE(fs::exists(work_ / "p" / "three" / "1.bmp"));
  EXPECT_TRUE(fs::exists(work_ / "p" / "three" / "2.bmp"));
  EXPECT_TRUE(fs::exists(work_ / "p" / "three" / "3.bmp"));
  EXPECT_FALSE(fs::exists(work_ / "p" / "three" / "4.bmp"));
  run = RunCli({"--list", "--pages", "2-", "--min-size", "3x2", pdf.string()}, work_);
  EXPECT_EQ(run.Out,
            "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n"
            "2\t7\t0\t3\t2\tbmp\t-\tDeviceRGB\n"
            "3\t8\t0\t3\t2\tbmp\t-\tDeviceRGB\n"
            "4\t9\t0\t2\t2\tskipped\t-\tDeviceGray\n");
  // Equal pixels are written once, by the first image that has them.
  run = RunCli({"--dedupe", "--listing", "list.tsv", "--threads", "4", "-o",
                (work_ / "d").string(), pdf.string()},
               work_);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const fs::path folder = work_ / "d" / "three";
  EXPECT_TRUE(fs::exists(folder / "1.bmp"));
  EXPECT_FALSE(fs::exists(folder / "3.bmp")) << "the same pixels as 1.bmp";
  EXPECT_EQ(ReadFile(folder / "list.tsv"),
            "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\tfile\n"
            "1\t6\t0\t3\t2\tbmp\t-\tDeviceRGB\t1.bmp\n"
            "2\t7\t0\t3\t2\tbmp\t-\tDeviceRGB\t2.bmp\n"
            "3\t8\t0\t3\t2\tbmp\t-\tDeviceRGB\t1.bmp\n"
            "4\t9\t0\t2\t2\tbmp\t-\tDeviceGray\t4.bmp\n");
  EXPECT_EQ(RunCli({"--pages", "2", "--mode", "objects", pdf.string()}, work_).ExitCode, 2);
}

TEST_F(Cli, JsonGivesOneValidRecordPerFile) {
  const fs::path pdf = Write("three.pdf", ThreePages());
  const fs::path junk = Write("junk.pdf", "not a PDF");
  const RunResult run = RunCli({"--json", "--format", "png", "-o", (work_ / "j").string(),
                                pdf.string(), junk.string()},
                               work_);
  EXPECT_EQ(run.ExitCode, 1);
  std::istringstream lines(run.Out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::optional<testjson::Value> parsedFirst = testjson::Parse(line);
  ASSERT_TRUE(parsedFirst) << line;
  const testjson::Value& first = *parsedFirst;
  EXPECT_EQ(first["file"].AsString(), pdf.string());
  EXPECT_EQ(first["status"].AsString(), "Complete");
  EXPECT_EQ(first["pages"].AsInt(), 3);
  ASSERT_EQ(first["images"].Items().size(), 4u);
  const testjson::Value& image = first["images"][3];
  EXPECT_EQ(image["index"].AsInt(), 4);
  EXPECT_EQ(image["object"].AsInt(), 9);
  EXPECT_EQ(image["width"].AsInt(), 2);
  EXPECT_EQ(image["bits"].AsInt(), 8);
  EXPECT_EQ(image["colorspace"].AsString(), "DeviceGray");
  const std::string output = image["output"].AsString();
  EXPECT_EQ(output, (work_ / "j" / "three" / "4.png").string());
  EXPECT_EQ(image["bytes"].AsInt(), static_cast<int>(fs::file_size(output)));
  EXPECT_EQ(image["sha256"].AsString(), testcorpus::Sha256Hex(ReadFile(output).data(), fs::file_size(output)));
  ASSERT_TRUE(std::getline(lines, line));
  const std::optional<testjson::Value> parsedSecond = testjson::Parse(line);
  ASSERT_TRUE(parsedSecond) << line;
  const testjson::Value& second = *parsedSecond;
  EXPECT_EQ(second["status"].AsString(), "Open failed(password?)");
  EXPECT_FALSE(second["error"].AsString().empty());
  EXPECT_FALSE(std::getline(lines, line)) << "one line per file";
}

TEST_F(Cli, FilesComeFromAListQuietlyAndWithoutAProgressLineOffATerminal) {
  const fs::path a = Write("a.pdf", SamplePdf());
  const fs::path b = Write("b c.pdf", SamplePdf());
  const fs::path lines = Write("list.txt", a.string() + "\n" + b.string() + "\n");
  const fs::path nul = Write("list0", a.string() + std::string(1, '\0') + b.string());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--files-from", lines.string()}, {"-0", "--files-from", nul.string()}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"-o", (work_ / "out").string()});
    const RunResult run = RunCli(all, work_);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, a.string() + ": Complete\n" + b.string() + ": Complete\n");
    EXPECT_EQ(run.Err.find('\r'), std::string::npos) << "no progress line into a file";
  }
  EXPECT_TRUE(fs::exists(work_ / "out" / "b c" / "2.bmp"));
  const RunResult quiet = RunCli({"-q", "-o", (work_ / "out").string(), a.string()}, work_);
  EXPECT_EQ(quiet.ExitCode, 0);
  EXPECT_EQ(quiet.Out, "");
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--mode", "all", "a.pdf"},
                                             {"-j", "0", "a.pdf"},
                                             {"--threads", "x", "a.pdf"},
                                             {"--format", "gif", "a.pdf"},
                                             {"--pages", "3-1", "a.pdf"},
                                             {"--min-size", "12", "a.pdf"},
                                             {"--list=yes", "a.pdf"},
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

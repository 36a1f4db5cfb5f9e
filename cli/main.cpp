// extractimg-cli: the command-line front end over the same per-file job as the window.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/job/extract_job.h"
#include "extractimg_version.h"

namespace {

constexpr int kMaxJobs = 64;  // more threads than this only adds contention

const char kUsage[] =
    "usage: extractimg-cli [options] FILE...\n"
    "Extracts the images of each PDF: JPEG data as N.jpg, every other image as N.bmp,\n"
    "into a folder named after the PDF.\n"
    "\n"
    "  -o DIR                 write into DIR/<name>/ instead of the PDF's own folder\n"
    "  -p PASSWORD            open password\n"
    "  --mode pages|objects   images the pages use (default), or every image object\n"
    "  --list                 write no images; print a table of the images of each file\n"
    "  --listing FILE         also write that table as FILE in each PDF's output folder\n"
    "  --info                 print version, pages, objects, encryption and the file\n"
    "                         list's page count (0: cannot be opened) of each file\n"
    "  -j N                   process N files at once (default 1)\n"
    "  -h, --help             show this help\n"
    "  --version              print the version\n"
    "\n"
    "Exit status: 0 when every file ended \"Complete\", 1 when any did not, 2 for a usage error.\n";

struct TOptions {
  std::string OutputDir;
  bool HasOutputDir = false;
  std::string Password;
  int Mode = 1;
  bool List = false;
  bool Info = false;
  std::string ListingName;
  int Jobs = 1;
  std::vector<std::string> Files;
};

// What one file produced: its standard output text, its standard error text, success.
struct TFileOutcome {
  std::string Out;
  std::string Err;
  bool Ok = false;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "extractimg-cli: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Returns 0 when the options are usable, 2 for a usage error, -1 after --help or --version.
int ParseOptions(int argc, char** argv, TOptions& options) {
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name, std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      (void)name;
      return true;
    };
    if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Files.push_back(arg);
    } else if (arg == "--") {
      filesOnly = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--version") {
      std::printf("extractimg-cli %s\n", kProgramVersion);
      return -1;
    } else if (arg == "-o") {
      if (!value("-o", options.OutputDir)) return UsageError("-o needs a folder");
      options.OutputDir = TrimText(options.OutputDir);
      if (options.OutputDir.empty()) return UsageError("-o needs a folder");
      options.HasOutputDir = true;
    } else if (arg == "-p") {
      if (!value("-p", options.Password)) return UsageError("-p needs a password");
      options.Password = TrimText(options.Password);
    } else if (arg == "--mode") {
      std::string mode;
      if (!value("--mode", mode)) return UsageError("--mode needs pages or objects");
      if (mode == "pages") {
        options.Mode = 1;
      } else if (mode == "objects") {
        options.Mode = 2;
      } else {
        return UsageError("--mode takes pages or objects, not '" + mode + "'");
      }
    } else if (arg == "--list") {
      options.List = true;
    } else if (arg == "--info") {
      options.Info = true;
    } else if (arg == "--listing") {
      if (!value("--listing", options.ListingName) || options.ListingName.empty() ||
          options.ListingName.find('/') != std::string::npos) {
        return UsageError("--listing needs a file name without a folder");
      }
    } else if (arg == "-j") {
      std::string count;
      if (!value("-j", count)) return UsageError("-j needs a number");
      char* end = nullptr;
      const long n = std::strtol(count.c_str(), &end, 10);
      if (end == count.c_str() || *end != '\0' || n < 1 || n > kMaxJobs) {
        return UsageError("-j takes a number from 1 to " + std::to_string(kMaxJobs));
      }
      options.Jobs = static_cast<int>(n);
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (options.Files.empty()) return UsageError("no PDF file given");
  return 0;
}

// Folder (with a trailing '/') and name of a file as the job takes them.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  folder = full.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  name = full.filename().string();
}

// A clear reason when the file cannot be a PDF we can read, else empty.
std::string SourceProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return std::strerror(errno);
  }
  if (st.st_size == 0) return "is empty";
  return {};
}

TFileOutcome RunInfo(const TOptions& options, const std::string& path, bool header) {
  TFileOutcome outcome;
  if (header) outcome.Out = "# " + path + "\n";
  if (const std::string problem = SourceProblem(path); !problem.empty()) {
    outcome.Err = "extractimg-cli: " + path + ": " + problem + "\n";
    return outcome;
  }
  TVantrelPDF pdf;
  if (pdf.LoadFromFile(path) != 1) {
    outcome.Err = "extractimg-cli: " + path + ": cannot be loaded as a PDF\n";
    return outcome;
  }
  if (!options.Password.empty()) pdf.ApplyPassword(options.Password);
  const TDocumentSummary summary = pdf.CurrentDocumentSummary();
  // Last, the count the file list shows: the quick reader's, 0 when it cannot open the file.
  outcome.Out += summary.Version + '\t' + std::to_string(summary.PageCount) + '\t' +
                 std::to_string(summary.ObjectCount) + '\t' +
                 std::to_string(summary.Encryption) + '\t' +
                 std::to_string(CountPdfPages(path, options.Password)) + '\n';
  outcome.Ok = true;
  return outcome;
}

TFileOutcome RunExtract(const TOptions& options, const std::string& path, bool header) {
  TFileOutcome outcome;
  int result = ResultOpenFailed;
  std::vector<TImageSummary> rows;
  if (const std::string problem = SourceProblem(path); !problem.empty()) {
    outcome.Err = "extractimg-cli: " + path + ": " + problem + "\n";
  } else {
    std::string folder, name;
    SplitPath(path, folder, name);
    std::string outputFolder;
    TJobOptions job;
    job.ImageSearchMode = options.Mode;
    job.WriteImages = !options.List;
    if (options.List) {
      job.Listing = &rows;
    } else {
      outputFolder = OutputFolderFor(options.HasOutputDir ? options.OutputDir : folder, name);
      if (const std::string why = MakeOutputFolder(outputFolder); !why.empty()) {
        outcome.Err += "extractimg-cli: cannot create output folder " + outputFolder + ": " +
                       why + "\n";
      }
      job.ListingName = options.ListingName;
    }
    result = ExtractFileImages(folder, name, options.Password, outputFolder, nullptr, job);
    if (result == ResultOpenFailed) {
      outcome.Err += "extractimg-cli: " + path +
                     ": cannot be opened (damaged, not a PDF, or a password is needed)\n";
    }
  }
  const std::string status = path + ": " + kEnglishStatusTexts[result] + "\n";
  if (options.List) {
    // The table stays clean on standard output; the status goes with the messages.
    if (header) outcome.Out = "# " + path + "\n";
    if (result == ResultComplete) outcome.Out += ListingText(rows);
    outcome.Err += status;
  } else {
    outcome.Out = status;
  }
  outcome.Ok = result == ResultComplete;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  TOptions options;
  if (const int rc = ParseOptions(argc, argv, options); rc != 0) return rc < 0 ? 0 : rc;

  const size_t count = options.Files.size();
  const bool headers = count > 1;
  std::vector<TFileOutcome> outcomes(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};

  auto worker = [&] {
    for (size_t i = next++; i < count; i = next++) {
      TFileOutcome outcome = options.Info ? RunInfo(options, options.Files[i], headers)
                                          : RunExtract(options, options.Files[i], headers);
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      done[i] = true;
      ready.notify_one();
    }
  };
  const int threads = static_cast<int>(std::min<size_t>(options.Jobs, count));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

  // Results are printed in the order the files were given, each as soon as it and all
  // before it are done.
  bool allOk = true;
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return done[i]; });
    const TFileOutcome outcome = std::move(outcomes[i]);
    lock.unlock();
    std::fputs(outcome.Err.c_str(), stderr);
    std::fputs(outcome.Out.c_str(), stdout);
    std::fflush(stdout);
    allOk = allOk && outcome.Ok;
  }
  for (std::thread& t : pool) t.join();
  return allOk ? 0 : 1;
}

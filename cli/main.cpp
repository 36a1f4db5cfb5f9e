// extractimg-cli: the command-line front end over the same per-file job as the window.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/job/extract_job.h"
#include "app/job/worker_pool.h"
#include "extractimg_version.h"

namespace {

constexpr int kMaxJobs = 64;  // more threads than this only adds contention

const char kUsage[] =
    "usage: extractimg-cli [options] FILE...\n"
    "Extracts the images of each PDF: JPEG data as N.jpg, every other image as N.bmp,\n"
    "into a folder named after the PDF.\n"
    "\n"
    "  -o DIR                 write into DIR/<name>/ instead of the PDF's own folder\n"
    "                         (DIR is created when missing; a second file of one name\n"
    "                         in one run goes to <name>-2/)\n"
    "  -p PASSWORD            open password (other users may see it in the process\n"
    "                         list: prefer the next two)\n"
    "  --password-file FILE   the password is the first line of FILE (- for standard\n"
    "                         input); without -p or this, $EXTRACTIMG_PASSWORD\n"
    "  --mode pages|objects   images the pages use (default), or every image object\n"
    "  --format bmp|png|native\n"
    "                         files of the images that are not JPEG data: BMP (default),\n"
    "                         PNG, or the image's own data where a standard file holds\n"
    "                         it (JPEG 2000 as .jp2, CCITT fax as .tif), else PNG\n"
    "  --alpha, --no-alpha    with png or native: an image with a mask is written as one\n"
    "                         PNG with alpha (the default), or image and mask apart\n"
    "  --list                 write no images; print a table of the images of each file\n"
    "  --listing FILE         also write that table as FILE in each PDF's output folder\n"
    "  --info                 print version, pages, objects, encryption and the file\n"
    "                         list's page count (0: cannot be opened) of each file\n"
    "  -j N                   process N files at once (default 1)\n"
    "  --threads N            decode N images at once, shared by all files (default: one\n"
    "                         per core)\n"
    "  -h, --help             show this help\n"
    "  --version              print the version\n"
    "\n"
    "Ctrl-C (or SIGTERM) stops the run: images being written are finished, no other is\n"
    "started, and nothing is left cut short.\n"
    "\n"
    "Exit status: 0 when every file ended \"Complete\", 1 when any did not, 2 for a usage\n"
    "error, 130 when the run was stopped.\n";

struct TOptions {
  std::string OutputDir;
  bool HasOutputDir = false;
  std::string Password;
  bool HasPassword = false;
  std::string PasswordFile;  // empty: $EXTRACTIMG_PASSWORD unless -p
  int Mode = 1;
  TSaveOptions Save;
  bool List = false;
  bool Info = false;
  std::string ListingName;
  int Jobs = 1;
  int Threads = 0;  // 0: one per core
  std::vector<std::string> Files;
};

// What one file produced: its standard output text, its standard error text, success.
struct TFileOutcome {
  std::string Out;
  std::string Err;
  bool Ok = false;
  bool Stopped = false;  // begun, and stopped before its end
  bool Started = false;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "extractimg-cli: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Returns 0 when the options are usable, 2 for a usage error, -1 after --help or --version.
int ParseOptions(int argc, char** argv, TOptions& options) {
  bool filesOnly = false;
  std::optional<bool> alpha;  // unset: on with png and native
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name=VALUE" is "--name VALUE".
    std::optional<std::string> inlineValue;
    if (!filesOnly && arg.starts_with("--")) {
      if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
        inlineValue = arg.substr(equals + 1);
        arg.resize(equals);
      }
    }
    auto value = [&](const char* name, std::string& out) {
      (void)name;
      if (inlineValue) {
        out = *inlineValue;
        inlineValue.reset();
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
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
      options.HasPassword = true;
    } else if (arg == "--password-file") {
      if (!value("--password-file", options.PasswordFile) || options.PasswordFile.empty())
        return UsageError("--password-file needs a file (- for standard input)");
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
    } else if (arg == "--format") {
      std::string format;
      if (!value("--format", format) || !ParseImageFormat(format, options.Save.Format))
        return UsageError("--format takes bmp, png or native");
    } else if (arg == "--alpha" || arg == "--no-alpha") {
      alpha = arg == "--alpha";
    } else if (arg == "--list") {
      options.List = true;
    } else if (arg == "--info") {
      options.Info = true;
    } else if (arg == "--listing") {
      if (!value("--listing", options.ListingName) || options.ListingName.empty() ||
          options.ListingName.find('/') != std::string::npos) {
        return UsageError("--listing needs a file name without a folder");
      }
    } else if (arg == "-j" || arg == "--threads") {
      std::string count;
      if (!value(arg.c_str(), count)) return UsageError(arg + " needs a number");
      char* end = nullptr;
      const long n = std::strtol(count.c_str(), &end, 10);
      if (end == count.c_str() || *end != '\0' || n < 1 || n > kMaxJobs) {
        return UsageError(arg + " takes a number from 1 to " + std::to_string(kMaxJobs));
      }
      (arg == "-j" ? options.Jobs : options.Threads) = static_cast<int>(n);
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
    if (inlineValue) return UsageError(arg + " takes no value");
  }
  if (options.Files.empty()) return UsageError("no PDF file given");
  options.Save.Alpha = alpha.value_or(options.Save.Format != TImageFormat::BMP);
  if (!options.HasPassword) {
    std::string why;
    if (!ReadPasswordFrom(options.PasswordFile, options.Password, why))
      return UsageError("cannot read " + options.PasswordFile + ": " + why);
  }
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
  // Opened as the extraction opens it, so that every file it opens is shown here too.
  if (const std::string why = OpenDocument(pdf, path, options.Password); !why.empty()) {
    outcome.Err = "extractimg-cli: " + path + ": " + why + "\n";
    return outcome;
  }
  const TDocumentSummary summary = pdf.CurrentDocumentSummary();
  // Last, the count the file list shows: the quick reader's over the same mapping of the
  // file, 0 when it cannot open it.
  const int quickPages = pdf.DirectPageCount(pdf.OpenDirectCurrent(options.Password));
  outcome.Out += summary.Version + '\t' + std::to_string(summary.PageCount) + '\t' +
                 std::to_string(summary.ObjectCount) + '\t' +
                 std::to_string(summary.Encryption) + '\t' + std::to_string(quickPages) + '\n';
  outcome.Ok = true;
  return outcome;
}

// Set by SIGINT and SIGTERM: no further file or image is started.
std::atomic<bool> stopRequested{false};

extern "C" void OnStopSignal(int signal) {
  stopRequested = true;
  std::signal(signal, SIG_DFL);  // a second one ends the program at once
}

TFileOutcome RunExtract(const TOptions& options, const std::string& path,
                        const std::string& outputFolder, bool header) {
  TFileOutcome outcome;
  int result = ResultOpenFailed;
  std::vector<TImageSummary> rows;
  TJobReport report;
  if (const std::string problem = SourceProblem(path); !problem.empty()) {
    outcome.Err = "extractimg-cli: " + path + ": " + problem + "\n";
  } else {
    std::string folder, name;
    SplitPath(path, folder, name);
    TJobOptions job;
    job.ImageSearchMode = options.Mode;
    job.Save = options.Save;
    job.WriteImages = !options.List;
    job.Report = &report;
    job.Stop = &stopRequested;
    if (options.List) {
      job.Listing = &rows;
    } else {
      if (const std::string why = MakeOutputFolder(outputFolder); !why.empty()) {
        outcome.Err += "extractimg-cli: cannot create output folder " + outputFolder + ": " +
                       why + "\n";
      }
      job.ListingName = options.ListingName;
    }
    result = ExtractFileImages(folder, name, options.Password, outputFolder, nullptr, job);
    for (const std::string& note : report.Notes)
      outcome.Err += "extractimg-cli: " + path + ": " + note + "\n";
    if (!report.Error.empty()) outcome.Err += "extractimg-cli: " + path + ": " + report.Error + "\n";
  }
  std::string status = path + ": " + kEnglishStatusTexts[result] + "\n";
  if (result == ResultStopped) {
    status = path + ": Stopped (" + std::to_string(report.ImagesWritten) + " of " +
             std::to_string(report.Images) + " images written)\n";
  }
  if (options.List) {
    // The table stays clean on standard output; the status goes with the messages.
    if (header) outcome.Out = "# " + path + "\n";
    if (result == ResultComplete) outcome.Out += ListingText(rows);
    outcome.Err += status;
  } else {
    outcome.Out = status;
  }
  outcome.Ok = result == ResultComplete;
  outcome.Stopped = result == ResultStopped;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  TOptions options;
  if (const int rc = ParseOptions(argc, argv, options); rc != 0) return rc < 0 ? 0 : rc;
  SetWorkerCount(options.Threads);

  const size_t count = options.Files.size();
  const bool headers = count > 1;

  // Output folders are settled in the order the files were given, before any job starts,
  // so that -j N cannot change which file gets which folder.
  std::vector<std::string> outputFolders(count);
  std::vector<std::string> notices(count);
  if (!options.Info && !options.List) {
    if (options.HasOutputDir) {
      if (const std::string why = MakeOutputBase(options.OutputDir); !why.empty()) {
        std::fprintf(stderr, "extractimg-cli: cannot create output folder %s: %s\n",
                     options.OutputDir.c_str(), why.c_str());
      }
    }
    TOutputFolders folders;
    for (size_t i = 0; i < count; ++i) {
      std::string folder, name;
      SplitPath(options.Files[i], folder, name);
      const std::string base = options.HasOutputDir ? options.OutputDir : folder;
      outputFolders[i] = folders.Take(base, name);
      if (outputFolders[i] != OutputFolderFor(base, name)) {
        notices[i] = "extractimg-cli: " + options.Files[i] + ": " + OutputFolderFor(base, name) +
                     " is taken by an earlier file of this run; writing into " +
                     outputFolders[i] + "\n";
      }
    }
  }

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<TFileOutcome> outcomes(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};

  auto worker = [&] {
    for (size_t i = next++; i < count; i = next++) {
      TFileOutcome outcome;
      if (!stopRequested) {
        outcome = options.Info
                      ? RunInfo(options, options.Files[i], headers)
                      : RunExtract(options, options.Files[i], outputFolders[i], headers);
        outcome.Err = notices[i] + outcome.Err;
        outcome.Started = true;
      }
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
  int complete = 0, stopped = 0, notStarted = 0;
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return done[i]; });
    const TFileOutcome outcome = std::move(outcomes[i]);
    lock.unlock();
    std::fputs(outcome.Err.c_str(), stderr);
    std::fputs(outcome.Out.c_str(), stdout);
    std::fflush(stdout);
    allOk = allOk && outcome.Ok;
    complete += outcome.Ok ? 1 : 0;
    stopped += outcome.Stopped ? 1 : 0;
    notStarted += outcome.Started ? 0 : 1;
  }
  for (std::thread& t : pool) t.join();
  if (stopRequested) {
    std::fprintf(stderr,
                 "extractimg-cli: stopped: %d of %zu files complete, %d stopped, %d not started\n",
                 complete, count, stopped, notStarted);
    return 130;
  }
  return allOk ? 0 : 1;
}

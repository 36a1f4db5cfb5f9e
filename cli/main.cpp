// extractimg-cli: the command-line front end over the same per-file job as the window.
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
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
    "  --pages LIST           only the images these pages show, e.g. 1-3,7,10- (numbers\n"
    "                         stay those of the whole file; with --mode pages)\n"
    "  --min-size WxH         leave out images narrower than W or lower than H pixels\n"
    "                         (listed as skipped)\n"
    "  --dedupe               write equal images once (the same pixels, or JPEG data); the\n"
    "                         listing's last column names the file each image is in\n"
    "  --list                 write no images; print a table of the images of each file\n"
    "  --listing FILE         also write that table as FILE in each PDF's output folder\n"
    "  --info                 print version, pages, objects, encryption and the file\n"
    "                         list's page count (0: cannot be opened) of each file\n"
    "  --json                 print one JSON object per file and line instead of the\n"
    "                         status lines and tables: file, status, error, pages, and\n"
    "                         per image its numbers, page, size, bits, colour space,\n"
    "                         filter, output file, bytes and SHA-256\n"
    "  --files-from FILE      read the PDFs to process from FILE (- for standard input),\n"
    "                         one a line; with -0 separated by NUL characters\n"
    "  -0                     with --files-from: names end with NUL, not a new line\n"
    "  -q                     no status line per file (messages still go to standard error)\n"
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
  bool Json = false;
  bool Quiet = false;
  std::vector<std::pair<int, int>> Pages;
  int MinWidth = 0;
  int MinHeight = 0;
  bool Dedupe = false;
  std::string FilesFrom;
  bool NulSeparated = false;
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
  int Images = 0;
  std::uint64_t Bytes = 0;
};

// The progress line on standard error, when it is a terminal: files done of all, images
// and megabytes written, the speed, and the file being read. Redrawn at most ten times a
// second from any thread; cleared at the end.
class TProgressLine {
 public:
  void Start(std::size_t files, bool shown) {
    shown_ = shown;
    files_ = files;
    start_ = std::chrono::steady_clock::now();
  }
  void FileStarted(const std::string& path) {
    std::lock_guard lock(mutex_);
    current_ = path;
    Draw(true);
  }
  void FileDone(int images, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    ++done_;
    images_ += images;
    bytes_ += bytes;
    Draw(true);
  }
  void FileMoved() {
    std::lock_guard lock(mutex_);
    Draw(false);
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  void Draw(bool always) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r\033[K%zu/%zu files, %llu images, %.1f MB, %.1f MB/s  %s", done_,
                 files_, static_cast<unsigned long long>(images_), bytes_ / 1e6,
                 seconds > 0 ? bytes_ / 1e6 / seconds : 0.0, current_.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  std::mutex mutex_;
  bool shown_ = false;
  bool drawn_ = false;
  std::size_t files_ = 0;
  std::size_t done_ = 0;
  std::uint64_t images_ = 0;
  std::uint64_t bytes_ = 0;
  std::string current_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

TProgressLine& Progress() {
  static TProgressLine line;
  return line;
}

// "1-3,7,10-": ranges of page numbers, inclusive; an open end runs to the last page.
bool ParsePages(const std::string& text, std::vector<std::pair<int, int>>& ranges) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    int first = 0, last = 0, used = 0;
    if (std::sscanf(part.c_str(), "%d-%d%n", &first, &last, &used) == 2 &&
        used == static_cast<int>(part.size())) {
    } else if (std::sscanf(part.c_str(), "%d-%n", &first, &used) == 1 &&
               used == static_cast<int>(part.size())) {
      last = std::numeric_limits<int>::max();
    } else if (std::sscanf(part.c_str(), "%d%n", &first, &used) == 1 &&
               used == static_cast<int>(part.size())) {
      last = first;
    } else {
      return false;
    }
    if (first < 1 || last < first) return false;
    ranges.emplace_back(first, last);
    at = comma + 1;
  }
  return !ranges.empty();
}

// The names in `file` ("-": standard input), one a line or, with `nul`, ended by NUL.
bool ReadFileList(const std::string& file, bool nul, std::vector<std::string>& names,
                  std::string& error) {
  std::ifstream opened;
  if (file != "-") {
    opened.open(file, std::ios::binary);
    if (!opened) {
      error = std::strerror(errno);
      return false;
    }
  }
  std::istream& in = file == "-" ? std::cin : opened;
  for (std::string name; std::getline(in, name, nul ? '\0' : '\n');) {
    if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return true;
}

// A JSON string: quotes, backslashes and control characters escaped, bytes that are not
// UTF-8 replaced by U+FFFD so that every line stays valid JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A well-formed sequence of 2 to 4 bytes is kept.
      const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
      for (int k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid) {
        out.append(text.substr(i, static_cast<std::size_t>(length)));
        i += static_cast<std::size_t>(length);
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + '"';
}

// One file's JSON line.
std::string JsonRecord(const std::string& path, int result, const TJobReport& report,
                       const std::vector<TImageSummary>& rows, const std::string& folder,
                       bool listOnly) {
  std::string json = "{\"file\":" + JsonString(path) +
                     ",\"status\":" + JsonString(result == ResultStopped ? "Stopped" : kEnglishStatusTexts[result]) +
                     ",\"error\":" + JsonString(report.Error) +
                     ",\"pages\":" + std::to_string(report.Pages) + ",\"images\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TImageSummary& row = rows[i];
    if (i != 0) json += ',';
    json += "{\"index\":" + std::to_string(row.Index > 0 ? row.Index : static_cast<int>(i) + 1) +
            ",\"object\":" + std::to_string(row.ObjectNumber) +
            ",\"generation\":" + std::to_string(row.Generation) +
            ",\"page\":" + std::to_string(row.Page) +
            ",\"width\":" + std::to_string(row.Width) +
            ",\"height\":" + std::to_string(row.Height) +
            ",\"bits\":" + std::to_string(row.Bits) +
            ",\"colorspace\":" + JsonString(row.ColourSpace) +
            ",\"filter\":" + JsonString(row.Filters);
    if (row.Skipped || listOnly || row.File.empty()) {
      json += ",\"output\":null,\"bytes\":0,\"sha256\":null";
      if (row.Skipped) json += ",\"skipped\":true";
    } else {
      json += ",\"output\":" + JsonString(folder + row.File) +
              ",\"bytes\":" + std::to_string(row.Bytes) +
              ",\"sha256\":" + (row.Sha256.empty() ? "null" : JsonString(row.Sha256));
    }
    json += '}';
  }
  return json + "]}\n";
}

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
    } else if (arg == "--pages") {
      std::string list;
      if (!value("--pages", list) || !ParsePages(list, options.Pages))
        return UsageError("--pages takes page numbers and ranges, e.g. 1-3,7,10-");
    } else if (arg == "--min-size") {
      std::string size;
      int width = 0, height = 0, used = 0;
      if (!value("--min-size", size) ||
          std::sscanf(size.c_str(), "%dx%d%n", &width, &height, &used) != 2 ||
          used != static_cast<int>(size.size()) || width < 0 || height < 0)
        return UsageError("--min-size takes WIDTHxHEIGHT in pixels, e.g. 32x32");
      options.MinWidth = width;
      options.MinHeight = height;
    } else if (arg == "--dedupe") {
      options.Dedupe = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "-q") {
      options.Quiet = true;
    } else if (arg == "-0") {
      options.NulSeparated = true;
    } else if (arg == "--files-from") {
      if (!value("--files-from", options.FilesFrom) || options.FilesFrom.empty())
        return UsageError("--files-from needs a file (- for standard input)");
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
  if (!options.FilesFrom.empty()) {
    std::string why;
    if (!ReadFileList(options.FilesFrom, options.NulSeparated, options.Files, why))
      return UsageError("cannot read " + options.FilesFrom + ": " + why);
  }
  if (options.Files.empty()) return UsageError("no PDF file given");
  if (!options.Pages.empty() && options.Mode != 1)
    return UsageError("--pages chooses among the images the pages use: not with --mode objects");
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
    job.Pages = options.Pages;
    job.MinWidth = options.MinWidth;
    job.MinHeight = options.MinHeight;
    job.Dedupe = options.Dedupe;
    job.Sha256 = options.Json && !options.List;
    if (options.List || options.Json) job.Listing = &rows;
    if (!options.List) {
      if (const std::string why = MakeOutputFolder(outputFolder); !why.empty()) {
        outcome.Err += "extractimg-cli: cannot create output folder " + outputFolder + ": " +
                       why + "\n";
      }
      job.ListingName = options.ListingName;
    }
    result = ExtractFileImages(folder, name, options.Password, outputFolder,
                               [&](int) { Progress().FileMoved(); }, job);
    for (const std::string& note : report.Notes)
      outcome.Err += "extractimg-cli: " + path + ": " + note + "\n";
    if (!report.Error.empty()) outcome.Err += "extractimg-cli: " + path + ": " + report.Error + "\n";
  }
  std::string status = path + ": " + kEnglishStatusTexts[result] + "\n";
  if (result == ResultStopped) {
    status = path + ": Stopped (" + std::to_string(report.ImagesWritten) + " of " +
             std::to_string(report.Images) + " images written)\n";
  }
  if (options.Json) {
    outcome.Out = JsonRecord(path, result, report, rows, outputFolder, options.List);
  } else if (options.List) {
    // The table stays clean on standard output; the status goes with the messages.
    if (header) outcome.Out = "# " + path + "\n";
    if (result == ResultComplete) outcome.Out += ListingText(rows, options.Dedupe);
    if (!options.Quiet) outcome.Err += status;
  } else if (!options.Quiet) {
    outcome.Out = status;
  }
  outcome.Images = report.ImagesWritten;
  outcome.Bytes = report.BytesWritten;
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

  // Progress goes to a terminal only, and not under the tables and JSON lines it would mix
  // with there.
  Progress().Start(count, isatty(STDERR_FILENO) != 0 && !options.Quiet && !options.Info);
  std::vector<TFileOutcome> outcomes(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};

  auto worker = [&] {
    for (size_t i = next++; i < count; i = next++) {
      TFileOutcome outcome;
      if (!stopRequested) {
        Progress().FileStarted(options.Files[i]);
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
    Progress().FileDone(outcome.Images, outcome.Bytes);
    if (!outcome.Err.empty() || !outcome.Out.empty()) Progress().Clear();
    std::fputs(outcome.Err.c_str(), stderr);
    std::fputs(outcome.Out.c_str(), stdout);
    std::fflush(stdout);
    allOk = allOk && outcome.Ok;
    complete += outcome.Ok ? 1 : 0;
    stopped += outcome.Stopped ? 1 : 0;
    notStarted += outcome.Started ? 0 : 1;
  }
  for (std::thread& t : pool) t.join();
  Progress().Clear();
  if (stopRequested) {
    std::fprintf(stderr,
                 "extractimg-cli: stopped: %d of %zu files complete, %d stopped, %d not started\n",
                 complete, count, stopped, notStarted);
    return 130;
  }
  return allOk ? 0 : 1;
}

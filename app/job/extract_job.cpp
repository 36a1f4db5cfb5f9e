#include "app/job/extract_job.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/job/worker_pool.h"
#include "pdf/image/image_export.h"

const char* const kEnglishStatusTexts[5] = {"Open failed(password?)", "Ready", "Processing",
                                            "Complete", "Failed"};

namespace {

bool WriteWholeFile(const std::string& name, std::string_view data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::string TrimText(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

std::string OutputFolderFor(std::string_view base, std::string_view fileName) {
  std::string folder(base);
  if (folder.empty() || folder.back() != '/') folder += '/';
  const size_t dot = fileName.rfind('.');
  folder += dot == std::string_view::npos ? std::string_view() : fileName.substr(0, dot);
  folder += '/';
  return folder;
}

std::string MakeOutputFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::string() : "exists and is not a folder";
  }
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  return std::strerror(errno);
}

std::string MakeOutputBase(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.message();
  return std::filesystem::is_directory(folder, ec) ? std::string() : "exists and is not a folder";
}

std::string TOutputFolders::Take(std::string_view base, std::string_view fileName) {
  const std::string wanted = OutputFolderFor(base, fileName);
  auto normal = [](const std::string& folder) {
    return std::filesystem::path(folder).lexically_normal().string();
  };
  std::string folder = wanted;
  for (int n = 2; std::find(taken_.begin(), taken_.end(), normal(folder)) != taken_.end(); ++n) {
    // "<stem>-n/": the stem is the last component of the wanted folder.
    folder = wanted.substr(0, wanted.size() - 1) + "-" + std::to_string(n) + "/";
  }
  taken_.push_back(normal(folder));
  return folder;
}

bool ReadPasswordFrom(const std::string& file, std::string& password, std::string& error) {
  if (file.empty()) {
    const char* text = std::getenv("EXTRACTIMG_PASSWORD");
    password = TrimText(text != nullptr ? text : "");
    return true;
  }
  std::string line;
  if (file == "-") {
    std::getline(std::cin, line);
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = std::strerror(errno);
      return false;
    }
    std::getline(in, line);
  }
  password = TrimText(line);
  return true;
}

std::string ListingText(const std::vector<TImageSummary>& rows, bool withFile) {
  std::string text = "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace";
  text += withFile ? "\tfile\n" : "\n";
  int index = 0;
  for (const TImageSummary& row : rows) {
    const std::string kind = row.Skipped              ? "skipped"
                             : !row.Extension.empty() ? row.Extension
                             : row.Kind == ImageKind::JPEG ? "jpg"
                                                      : "bmp";
    ++index;
    text += std::to_string(row.Index > 0 ? row.Index : index) + '\t' +
            std::to_string(row.ObjectNumber) + '\t' +
            std::to_string(row.Generation) + '\t' + std::to_string(row.Width) + '\t' +
            std::to_string(row.Height) + '\t' + kind + '\t' +
            (row.Filters.empty() ? "-" : row.Filters) + '\t' +
            (row.ColourSpace.empty() ? "-" : row.ColourSpace);
    if (withFile) text += '\t' + (row.File.empty() ? "-" : row.File);
    text += '\n';
  }
  return text;
}

namespace {

// The images of one file in flight on the shared pool. The job's thread prepares each image
// (reading the document) and queues it; a worker decodes and writes it and frees it. At
// most two images per worker wait or run at once, so memory holds a few decoded images,
// not the document's. Progress is reported on the job's thread, in order, as images finish.
// With de-duplication each decoded image waits for the images before it to be decided, so
// the first of equal images is the one written, whatever order the workers finish in.
class TImageBatch {
 public:
  TImageBatch(TWorkerPool& pool, int total, const TProgressCallback& progress,
              const TJobOptions& options, TJobReport& report, std::vector<TImageSummary>& rows)
      : pool_(pool), window_(2 * pool.Size()), total_(total), progress_(progress),
        options_(options), report_(report), rows_(rows),
        decided_(static_cast<std::size_t>(total) + 1, false) {}
  // Every queued image refers to the document: none may outlive the job's facade.
  ~TImageBatch() { Wait(); }
  TImageBatch(const TImageBatch&) = delete;
  TImageBatch& operator=(const TImageBatch&) = delete;

  // Waits for room, then queues image `index` to be saved as `name` in `folder`. False,
  // queuing nothing, once an image has failed or the run is being stopped.
  bool Save(int index, std::unique_ptr<TPreparedImage> image, const std::string& folder,
            std::string name) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (failed_ || Stopping()) return false;
        if (inFlight_ < window_) break;
        // The callback runs unlocked: what finished meanwhile is seen before waiting.
        Report(lock);
        if (failed_ || Stopping() || inFlight_ < window_) continue;
        changed_.wait(lock);
      }
      ++inFlight_;
    }
    // std::function needs a copyable task: the image travels as a shared pointer.
    std::shared_ptr<TPreparedImage> shared(std::move(image));
    pool_.Submit([this, index, shared, folder, name = std::move(name)]() mutable {
      Run(index, std::move(shared), folder, name);
    });
    return true;
  }

  // Counts an image that needs no work (nothing to write, or left out).
  void Skip(int index) {
    std::unique_lock lock(mutex_);
    ++finished_;
    Decide(index);
    Report(lock);
  }

  // Waits for every queued image; true when all of them were saved.
  bool Wait() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The callback runs unlocked: what finished meanwhile is seen before waiting.
      Report(lock);
      if (inFlight_ == 0) break;
      changed_.wait(lock);
    }
    Report(lock);
    return !failed_;
  }

  bool Stopping() const { return options_.Stop != nullptr && options_.Stop->load(); }
  // Queued images dropped because the run was stopped. After Wait.
  int Dropped() const { return dropped_; }

 private:
  void Run(int index, std::shared_ptr<TPreparedImage> image, const std::string& folder,
           const std::string& name) {
    // Queued images of a stopped run, or of a file whose writing failed, are dropped;
    // started ones finish.
    {
      std::unique_lock lock(mutex_);
      if (Stopping() || failed_) {
        if (!failed_) ++dropped_;
        lock.unlock();
        image.reset();
        lock.lock();
        Decide(index);
        Finish(lock, index, false, {}, {});
        return;
      }
    }
    // De-duplicating images wait for the ones before them while holding their decoded data,
    // so the budget could hold back an earlier image forever: the window bounds them.
    const std::uint64_t memory = options_.Dedupe ? 0 : image->MemoryEstimate();
    pool_.Budget().Acquire(memory);
    std::string why;
    std::string note;
    bool saved = false;
    std::string holder = name;  // the file that holds the image
    auto check = [&](const TContentDigest& digest) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return nextUndecided_ >= index; });
      const auto [first, added] = seen_.emplace(digest, name);
      Decide(index);
      changed_.notify_all();
      if (added) return true;
      holder = first->second;  // the same as an earlier image: written once
      return false;
    };
    try {
      saved = image->Save(folder + name, &why,
                          options_.Dedupe ? std::function<bool(const TContentDigest&)>(check)
                                          : std::function<bool(const TContentDigest&)>(),
                          options_.Sha256);
      if (saved && image->MemoryRanOut())
        note = name + ": not enough memory to decode it; the image is incomplete or empty";
    } catch (const std::bad_alloc&) {
      // This image cannot be decoded here; it gets an empty file and the run goes on.
      saved = SaveToFile(std::string_view(), folder + name, &why);
      note = name + ": not enough memory to decode it; the file is empty";
    } catch (...) {
      why = "cannot be decoded";
    }
    const TSaveResult result = image->Result();
    image.reset();  // its decoded data goes before the next image starts
    pool_.Budget().Release(memory);
    std::unique_lock lock(mutex_);
    Decide(index);  // when the check was never reached
    if (saved && !rows_.empty()) {
      TImageSummary& row = rows_[static_cast<std::size_t>(index) - 1];
      row.File = holder;
      row.Bytes = result.Written ? result.Bytes : 0;
      row.Sha256 = result.Sha256;
    }
    Finish(lock, index, saved && result.Written, result.Bytes,
           saved ? std::string() : name + ": " + why, std::move(note));
    if (saved && !result.Written) ++report_.Duplicates;
  }

  // Image `index` no longer holds up the decisions of the images after it.
  void Decide(int index) {
    if (index <= 0 || static_cast<std::size_t>(index) >= decided_.size()) return;
    decided_[static_cast<std::size_t>(index)] = true;
    while (static_cast<std::size_t>(nextUndecided_) < decided_.size() &&
           decided_[static_cast<std::size_t>(nextUndecided_)])
      ++nextUndecided_;
    changed_.notify_all();
  }

  template <class Lock>
  void Finish(const Lock&, int, bool written, std::uint64_t bytes, std::string error,
              std::string note = {}) {
    --inFlight_;
    ++finished_;
    if (written) {
      ++report_.ImagesWritten;
      report_.BytesWritten += bytes;
    } else if (!error.empty() && !failed_) {
      failed_ = true;
      report_.Error = std::move(error);  // the first failure says why the file failed
    }
    if (!note.empty()) report_.Notes.push_back(std::move(note));
    changed_.notify_all();
  }

  // trunc(finished / total * 100) when it moved; the callback runs without the lock, so
  // images may finish meanwhile and their notification is gone: a waiter looks again at
  // what it waits for before it waits.
  void Report(std::unique_lock<std::mutex>& lock) {
    if (!progress_ || finished_ == reported_ || total_ <= 0) return;
    reported_ = finished_;
    const int percent = static_cast<int>(static_cast<long long>(reported_) * 100 / total_);
    lock.unlock();
    progress_(percent);
    lock.lock();
  }

  struct TDigestHash {
    std::size_t operator()(const TContentDigest& d) const { return d.A ^ (d.B * 31); }
  };

  TWorkerPool& pool_;
  const int window_;
  const int total_;
  const TProgressCallback& progress_;
  const TJobOptions& options_;
  TJobReport& report_;
  std::vector<TImageSummary>& rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int inFlight_ = 0;
  int finished_ = 0;
  int reported_ = 0;
  int dropped_ = 0;
  bool failed_ = false;
  // De-duplication: images decided so far (index 0 unused), the first undecided one, and
  // the file of each content written.
  std::vector<bool> decided_;
  int nextUndecided_ = 1;
  std::unordered_map<TContentDigest, std::string, TDigestHash> seen_;
};

}  // namespace

std::string OpenDocument(TVantrelPDF& pdf, const std::string& source,
                         const std::string& password) {
  if (pdf.LoadFromFile(source) != 1) {
    // A page tree inside an encrypted object stream can only be read with the key: give
    // the password before loading and try once more.
    if (password.empty()) return "cannot be loaded as a PDF (damaged, or not a PDF)";
    pdf.LoadPassword = password;
    if (pdf.LoadFromFile(source) != 1)
      return "cannot be loaded as a PDF (damaged, not a PDF, or a wrong password)";
  }
  // A wrong password or an encryption we cannot open would give still-encrypted bytes.
  switch (pdf.ApplyPassword(password)) {
    case 0: return password.empty() ? "a password is needed" : "the password is wrong";
    case 4: return "encrypted in a way this program cannot open";
    default: return {};
  }
}

int ExtractFileImages(const std::string& folderPath, const std::string& fileName,
                      const std::string& password, const std::string& outputFolder,
                      const TProgressCallback& progress, const TJobOptions& options) {
  TJobReport scratch;
  TJobReport& report = options.Report != nullptr ? *options.Report : scratch;
  report = {};
  // The source is loaded in place and each image is saved straight to its numbered file:
  // no temporary copies, so two jobs never share a file.
  TVantrelPDF pdf;
  pdf.ImageSearchMode = options.ImageSearchMode;
  pdf.SkipMaskImages = WantsAlpha(options.Save);
  int count = 0;
  std::vector<bool> onPages;  // index 0 unused
  try {
    report.Error = OpenDocument(pdf, folderPath + fileName, password);
    if (!report.Error.empty()) return ResultOpenFailed;
    report.Pages = pdf.CurrentDocumentSummary().PageCount;
    count = pdf.FindImages();
    if (!options.Pages.empty()) {
      onPages = pdf.ImagesOnPages([&](int page) {
        return std::any_of(options.Pages.begin(), options.Pages.end(), [&](const auto& range) {
          return range.first <= page && page <= range.second;
        });
      });
    }
  } catch (...) {
    report.Error = "damaged beyond repair: its images cannot be found";
    return ResultOpenFailed;
  }
  report.Images = count;

  const bool listing = options.Listing != nullptr || !options.ListingName.empty();
  std::vector<TImageSummary> rows(listing ? static_cast<std::size_t>(count) : 0);
  {
    // Declared after the facade, so it waits for its images before the facade goes.
    TImageBatch batch(options.Pool != nullptr ? *options.Pool : SharedWorkerPool(), count,
                      progress, options, report, rows);
    bool stopped = false;
    try {
      for (int i = 1; i <= count; ++i) {
        if (batch.Stopping()) {
          stopped = true;
          break;
        }
        pdf.SelectImage(pdf.ImageByIndex(i));
        TImageSummary summary;
        pdf.SelectedImageSummary(summary, options.Save);
        summary.Index = i;
        // Left out: images the chosen pages do not show, and images below the minimum size.
        const bool offPage = !onPages.empty() && !onPages[static_cast<std::size_t>(i)];
        summary.Skipped = !offPage && (summary.Width < options.MinWidth ||
                                       summary.Height < options.MinHeight);
        if (listing) rows[static_cast<std::size_t>(i) - 1] = summary;
        if (offPage || summary.Skipped || !options.WriteImages) {
          if (offPage || summary.Skipped) ++report.ImagesLeftOut;
          batch.Skip(i);
          continue;
        }
        std::unique_ptr<TPreparedImage> image = pdf.PrepareSelectedImage(options.Save);
        if (image == nullptr) return ResultFailed;  // a selected image always prepares
        const std::string name = std::to_string(i) + "." + image->Extension();
        if (!batch.Save(i, std::move(image), outputFolder, name)) {
          stopped = batch.Stopping();
          break;
        }
      }
    } catch (...) {
      batch.Wait();
      if (report.Error.empty()) report.Error = "damaged beyond repair: an image cannot be read";
      return ResultFailed;
    }
    const bool saved = batch.Wait();
    if (stopped || batch.Dropped() > 0) {
      report.Stopped = true;
      return ResultStopped;
    }
    if (!saved) return ResultFailed;
  }
  if (listing) {
    // Images no page in the choice shows are not listed.
    std::vector<TImageSummary> shown;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (onPages.empty() || onPages[i + 1]) shown.push_back(std::move(rows[i]));
    rows = std::move(shown);
  }
  if (!options.ListingName.empty() &&
      !WriteWholeFile(outputFolder + options.ListingName, ListingText(rows, options.Dedupe))) {
    report.Error = options.ListingName + ": cannot be written";
    return ResultFailed;
  }
  if (options.Listing != nullptr) *options.Listing = std::move(rows);
  return ResultComplete;
}

void KeepFreedMemoryForReuse() {
  // Every block from the heap, and the heap's free top kept: the next image reuses the
  // pages of the previous one. Peak memory is unchanged; only what is freed stays mapped.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

int CountPdfPages(const std::string& fullName, const std::string& password) {
  TVantrelPDF pdf;
  return pdf.DirectPageCount(pdf.OpenDirectFile(fullName, password));
}

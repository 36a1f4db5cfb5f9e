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

const char* ExtensionOfKind(int kind) {
  switch (kind) {
    case 1: return ".jpg";
    case 2: return ".bmp";
    default: return nullptr;
  }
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

std::string ListingText(const std::vector<TImageSummary>& rows) {
  std::string text = "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n";
  int index = 0;
  for (const TImageSummary& row : rows) {
    text += std::to_string(++index) + '\t' + std::to_string(row.ObjectNumber) + '\t' +
            std::to_string(row.Generation) + '\t' + std::to_string(row.Width) + '\t' +
            std::to_string(row.Height) + '\t' + (row.Kind == 1 ? "jpg" : "bmp") + '\t' +
            (row.Filters.empty() ? "-" : row.Filters) + '\t' +
            (row.ColourSpace.empty() ? "-" : row.ColourSpace) + '\n';
  }
  return text;
}

namespace {

// The images of one file in flight on the shared pool. The job's thread prepares each image
// (reading the document) and queues it; a worker decodes and writes it and frees it. At
// most two images per worker wait or run at once, so memory holds a few decoded images,
// not the document's. Progress is reported on the job's thread, in order, as images finish.
class TImageBatch {
 public:
  TImageBatch(TWorkerPool& pool, int total, const TProgressCallback& progress,
              const std::atomic<bool>* stop, TJobReport& report)
      : pool_(pool), window_(2 * pool.Size()), total_(total), progress_(progress), stop_(stop),
        report_(report) {}
  // Every queued image refers to the document: none may outlive the job's facade.
  ~TImageBatch() { Wait(); }
  TImageBatch(const TImageBatch&) = delete;
  TImageBatch& operator=(const TImageBatch&) = delete;

  // Waits for room, then queues the image to be saved as `name` in `folder`. False,
  // queuing nothing, once an image has failed or the run is being stopped.
  bool Save(std::unique_ptr<TPreparedImage> image, const std::string& folder, std::string name) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (failed_ || Stopping()) return false;
        if (inFlight_ < window_) break;
        if (!Report(lock)) changed_.wait(lock);
      }
      ++inFlight_;
    }
    // std::function needs a copyable task: the image travels as a shared pointer.
    std::shared_ptr<TPreparedImage> shared(std::move(image));
    pool_.Submit([this, shared, folder, name = std::move(name)]() mutable {
      // Queued images of a stopped run, or of a file whose writing failed, are dropped;
      // started ones finish.
      {
        std::unique_lock lock(mutex_);
        if (Stopping() || failed_) {
          if (!failed_) ++dropped_;
          lock.unlock();
          shared.reset();
          lock.lock();
          Finish(lock, false, 0, {}, {});
          return;
        }
      }
      const std::uint64_t memory = shared->MemoryEstimate();
      pool_.Budget().Acquire(memory);
      std::string why;
      std::string note;
      bool saved = false;
      try {
        saved = shared->Save(folder + name, &why);
        if (saved && shared->MemoryRanOut())
          note = name + ": not enough memory to decode it; the image is incomplete or empty";
      } catch (const std::bad_alloc&) {
        // This image cannot be decoded here; it gets an empty file and the run goes on.
        saved = SaveToFile(std::string_view(), folder + name, &why);
        note = name + ": not enough memory to decode it; the file is empty";
      } catch (...) {
        why = "cannot be decoded";
      }
      const std::uint64_t bytes = saved ? shared->BytesWritten() : 0;
      shared.reset();  // its decoded data goes before the next image starts
      pool_.Budget().Release(memory);
      std::lock_guard lock(mutex_);
      Finish(lock, saved, bytes, saved ? std::string() : name + ": " + why, std::move(note));
    });
    return true;
  }

  // Counts an image that needs no work (nothing to write).
  void Skip() {
    std::unique_lock lock(mutex_);
    ++finished_;
    Report(lock);
  }

  // Waits for every queued image; true when all of them were saved.
  bool Wait() {
    std::unique_lock lock(mutex_);
    while (inFlight_ > 0) {
      if (!Report(lock)) changed_.wait(lock);
    }
    Report(lock);
    return !failed_;
  }

  bool Stopping() const { return stop_ != nullptr && stop_->load(); }
  // Queued images dropped because the run was stopped. After Wait.
  int Dropped() const { return dropped_; }

 private:
  template <class Lock>
  void Finish(const Lock&, bool saved, std::uint64_t bytes, std::string error,
              std::string note) {
    --inFlight_;
    ++finished_;
    if (saved) {
      ++report_.ImagesWritten;
      report_.BytesWritten += bytes;
    } else if (!error.empty() && !failed_) {
      failed_ = true;
      report_.Error = std::move(error);  // the first failure says why the file failed
    }
    if (!note.empty()) report_.Notes.push_back(std::move(note));
    changed_.notify_all();
  }

  // trunc(finished / total * 100) when it moved; the callback runs without the lock. True
  // when the lock was let go: images may have finished meanwhile, and their notification is
  // gone, so a waiter looks again before it waits.
  bool Report(std::unique_lock<std::mutex>& lock) {
    if (!progress_ || finished_ == reported_ || total_ <= 0) return false;
    reported_ = finished_;
    const int percent = static_cast<int>(static_cast<long long>(reported_) * 100 / total_);
    lock.unlock();
    progress_(percent);
    lock.lock();
    return true;
  }

  TWorkerPool& pool_;
  const int window_;
  const int total_;
  const TProgressCallback& progress_;
  const std::atomic<bool>* stop_;
  TJobReport& report_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int inFlight_ = 0;
  int finished_ = 0;
  int reported_ = 0;
  int dropped_ = 0;
  bool failed_ = false;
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
  int count = 0;
  try {
    report.Error = OpenDocument(pdf, folderPath + fileName, password);
    if (!report.Error.empty()) return ResultOpenFailed;
    count = pdf.FindImages();
  } catch (...) {
    report.Error = "damaged beyond repair: its images cannot be found";
    return ResultOpenFailed;
  }
  report.Images = count;

  std::vector<TImageSummary> rows;
  {
    // Declared after the facade, so it waits for its images before the facade goes.
    TImageBatch batch(options.Pool != nullptr ? *options.Pool : SharedWorkerPool(), count,
                      progress, options.Stop, report);
    bool stopped = false;
    try {
      for (int i = 1; i <= count; ++i) {
        if (batch.Stopping()) {
          stopped = true;
          break;
        }
        pdf.SelectImage(pdf.ImageByIndex(i));
        const char* extension = ExtensionOfKind(pdf.SelectedImageKind());
        if (extension == nullptr) return ResultFailed;
        if (options.Listing != nullptr || !options.ListingName.empty()) {
          TImageSummary summary;
          pdf.SelectedImageSummary(summary);
          rows.push_back(std::move(summary));
        }
        if (!options.WriteImages) {
          batch.Skip();
          continue;
        }
        std::unique_ptr<TPreparedImage> image = pdf.PrepareSelectedImage();
        if (image == nullptr) return ResultFailed;  // a selected image always prepares
        if (!batch.Save(std::move(image), outputFolder, std::to_string(i) + extension)) {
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
  if (!options.ListingName.empty() &&
      !WriteWholeFile(outputFolder + options.ListingName, ListingText(rows))) {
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

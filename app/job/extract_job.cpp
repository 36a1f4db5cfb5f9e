#include "app/job/extract_job.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/job/worker_pool.h"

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

const char* ExtensionOfKind(ImageKind kind) {
  switch (kind) {
    case ImageKind::JPEG: return ".jpg";
    case ImageKind::BMP: return ".bmp";
    case ImageKind::None: break;
  }
  return nullptr;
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

std::string ListingText(const std::vector<TImageSummary>& rows) {
  std::string text = "index\tobject\tgeneration\twidth\theight\tkind\tfilter\tcolorspace\n";
  int index = 0;
  for (const TImageSummary& row : rows) {
    text += std::to_string(++index) + '\t' + std::to_string(row.ObjectNumber) + '\t' +
            std::to_string(row.Generation) + '\t' + std::to_string(row.Width) + '\t' +
            std::to_string(row.Height) + '\t' +
            (row.Kind == ImageKind::JPEG ? "jpg" : "bmp") + '\t' +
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
  TImageBatch(TWorkerPool& pool, int total, const TProgressCallback& progress)
      : pool_(pool), window_(2 * pool.Size()), total_(total), progress_(progress) {}
  // Every queued image refers to the document: none may outlive the job's facade.
  ~TImageBatch() { Wait(); }
  TImageBatch(const TImageBatch&) = delete;
  TImageBatch& operator=(const TImageBatch&) = delete;

  // Waits for room, then queues the image to be saved under `fileName`. False, queuing
  // nothing, once an image has failed.
  bool Save(std::unique_ptr<TPreparedImage> image, std::string fileName) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (failed_) return false;
        if (inFlight_ < window_) break;
        Report(lock);
        // Report unlocks for the callback: an image that finished meanwhile counts.
        changed_.wait(lock, [&] { return failed_ || inFlight_ < window_ || Unreported(); });
      }
      ++inFlight_;
    }
    // std::function needs a copyable task: the image travels as a shared pointer.
    std::shared_ptr<TPreparedImage> shared(std::move(image));
    pool_.Submit([this, shared, name = std::move(fileName)]() mutable {
      const std::uint64_t memory = shared->MemoryEstimate();
      pool_.Budget().Acquire(memory);
      bool saved = false;
      try {
        saved = shared->Save(name);
      } catch (...) {
        saved = false;  // memory: this image fails, the job reports it
      }
      shared.reset();  // its decoded data goes before the next image starts
      pool_.Budget().Release(memory);
      std::lock_guard lock(mutex_);
      --inFlight_;
      ++finished_;
      if (!saved) failed_ = true;
      changed_.notify_all();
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
      Report(lock);
      changed_.wait(lock, [&] { return inFlight_ == 0 || Unreported(); });
    }
    Report(lock);
    return !failed_;
  }

 private:
  // An image finished since the last report (a report may be due).
  bool Unreported() const { return finished_ != reported_ && progress_ && total_ > 0; }

  // trunc(finished / total * 100) when it moved; the callback runs without the lock.
  void Report(std::unique_lock<std::mutex>& lock) {
    if (!progress_ || finished_ == reported_ || total_ <= 0) return;
    reported_ = finished_;
    const int percent = static_cast<int>(static_cast<long long>(reported_) * 100 / total_);
    lock.unlock();
    progress_(percent);
    lock.lock();
  }

  TWorkerPool& pool_;
  const int window_;
  const int total_;
  const TProgressCallback& progress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int inFlight_ = 0;
  int finished_ = 0;
  int reported_ = 0;
  bool failed_ = false;
};

}  // namespace

int ExtractFileImages(const std::string& folderPath, const std::string& fileName,
                      const std::string& password, const std::string& outputFolder,
                      const TProgressCallback& progress, const TJobOptions& options) {
  // The source is loaded in place and each image is saved straight to its numbered file:
  // no temporary copies, so two jobs never share a file.
  TVantrelPDF pdf;
  pdf.ImageSearchMode = options.ImageSearchMode;
  int count = 0;
  try {
    const std::string source = folderPath + fileName;
    if (pdf.LoadFromFile(source) != 1) {
      // A page tree inside an encrypted object stream can only be read with the key: give
      // the password before loading and try once more.
      if (password.empty()) return ResultOpenFailed;
      pdf.LoadPassword = password;
      if (pdf.LoadFromFile(source) != 1) return ResultOpenFailed;
    }
    // A wrong password or an encryption we cannot open would give still-encrypted bytes.
    const int passwordResult = pdf.ApplyPassword(password);
    if (passwordResult == 0 || passwordResult == 4) return ResultOpenFailed;
    count = pdf.FindImages();
  } catch (...) {
    return ResultOpenFailed;
  }

  std::vector<TImageSummary> rows;
  {
    // Declared after the facade, so it waits for its images before the facade goes.
    TImageBatch batch(options.Pool != nullptr ? *options.Pool : SharedWorkerPool(), count,
                      progress);
    try {
      for (int i = 1; i <= count; ++i) {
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
        if (image == nullptr ||
            !batch.Save(std::move(image), outputFolder + std::to_string(i) + extension)) {
          return ResultFailed;
        }
      }
    } catch (...) {
      return ResultFailed;
    }
    if (!batch.Wait()) return ResultFailed;
  }
  if (!options.ListingName.empty() &&
      !WriteWholeFile(outputFolder + options.ListingName, ListingText(rows))) {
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

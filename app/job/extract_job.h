// The per-file jobs shared by the window and the command line: extracting the images of one
// PDF into its output folder, and counting its pages for the file list. No Qt here.
//
// Each call makes and frees its own facade and keeps nothing between calls, so jobs for
// different files may run on different threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/facade/vantrel_pdf.h"

// Job results; they index the status texts.
constexpr int ResultOpenFailed = 0;
constexpr int ResultComplete = 3;
constexpr int ResultFailed = 4;

// English status texts S0..S4, indexed by job result.
extern const char* const kEnglishStatusTexts[5];

class TWorkerPool;

struct TJobOptions {
  int ImageSearchMode = 1;   // 1 images the pages use, 2 every image object
  bool WriteImages = true;   // false: find and classify only (for listings)
  std::string ListingName;   // when set, the listing is also written to this file in the output folder
  std::vector<TImageSummary>* Listing = nullptr;  // when set, receives one row per image
  TWorkerPool* Pool = nullptr;  // the threads that decode the images; nullptr: the shared pool
};

using TProgressCallback = std::function<void(int percent)>;

// Extracts every image of FolderPath + FileName into OutputFolder as 1.jpg, 2.bmp, ...
// Returns ResultOpenFailed when the file cannot be read or loaded, the password is wrong or
// the encryption unsupported, or finding the images failed (nothing is written then);
// ResultFailed when writing an image failed (no image is started after it; images written
// before it stay); else ResultComplete. The images are decoded and written by the pool's
// workers, several at once, with the same numbers and bytes as one after another. Progress
// reports trunc(finished / count * 100), rising, on the calling thread, as images finish.
int ExtractFileImages(const std::string& folderPath, const std::string& fileName,
                      const std::string& password, const std::string& outputFolder,
                      const TProgressCallback& progress, const TJobOptions& options = {});

// Keeps freed memory in the process instead of returning it to the system at once. Decoding
// a large image allocates and frees buffers of hundreds of megabytes; glibc maps each of
// them afresh, and the page faults of touching them again cost a tenth of a JPEG 2000 run.
// Call once at program start, before any thread exists.
void KeepFreedMemoryForReuse();

// Page count by the quick reader with the given password; 0 when the file cannot be opened.
int CountPdfPages(const std::string& fullName, const std::string& password);

// Leading and trailing blanks and control characters removed, as the password and path
// boxes are read.
std::string TrimText(std::string_view text);

// base + stem + "/": a '/' is added to a base that lacks one, and the stem is the file name
// up to its last '.' (only the last extension is cut; a name without '.' gives an empty stem).
std::string OutputFolderFor(std::string_view base, std::string_view fileName);

// Creates the folder when it does not exist, one level only. Returns an empty text on
// success, else the reason.
std::string MakeOutputFolder(const std::string& folder);

// The listing table: a header line, then one tab-separated row per image.
std::string ListingText(const std::vector<TImageSummary>& rows);

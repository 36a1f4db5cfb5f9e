// The per-file jobs shared by the window and the command line: extracting the images of one
// PDF into its output folder, and counting its pages for the file list. No Qt here.
//
// Each call makes and frees its own facade and keeps nothing between calls, so jobs for
// different files may run on different threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/facade/vantrel_pdf.h"

// Job results; they index the status texts.
constexpr int ResultOpenFailed = 0;
constexpr int ResultStopped = 1;  // the run was stopped first: the file is "Ready" again
constexpr int ResultComplete = 3;
constexpr int ResultFailed = 4;

// English status texts S0..S4, indexed by job result.
extern const char* const kEnglishStatusTexts[5];

class TWorkerPool;

// What a job did besides its result: for status lines, the window's rows and listings.
struct TJobReport {
  int Pages = 0;                   // the document's page count
  int Images = 0;                  // images found
  int ImagesWritten = 0;           // files written whole
  int ImagesLeftOut = 0;           // not on the chosen pages, or below the minimum size
  int Duplicates = 0;              // images whose file an earlier equal image wrote
  std::uint64_t BytesWritten = 0;
  std::string Error;               // why the file did not end "Complete"; empty when it did
  std::vector<std::string> Notes;  // images written but not as they should be (memory)
  bool Stopped = false;            // stopped before every image was written
};

struct TJobOptions {
  int ImageSearchMode = 1;   // 1 images the pages use, 2 every image object
  bool WriteImages = true;   // false: find and classify only (for listings)
  std::string ListingName;   // when set, the listing is also written to this file in the output folder
  std::vector<TImageSummary>* Listing = nullptr;  // when set, receives one row per image
  TSaveOptions Save = {};     // the files' format (BMP by default)
  // Only images these pages show (ranges of page numbers, inclusive; empty: all). Numbers
  // stay those of the whole document.
  std::vector<std::pair<int, int>> Pages = {};
  int MinWidth = 0;           // images narrower or lower than this are left out (listed
  int MinHeight = 0;          // as skipped)
  bool Dedupe = false;        // equal images (decoded pixels, or JPEG data) are written once
  bool Sha256 = false;        // the listing rows get each file's SHA-256
  TWorkerPool* Pool = nullptr;  // the threads that decode the images; nullptr: the shared pool
  TJobReport* Report = nullptr;  // when set, receives what the job did
  // When set and it becomes true, no further image is started; images being written finish
  // (nothing is left cut short), queued ones are dropped, and the job ends ResultStopped.
  const std::atomic<bool>* Stop = nullptr;
};

using TProgressCallback = std::function<void(int percent)>;

// Extracts every image of FolderPath + FileName into OutputFolder as 1.jpg, 2.bmp, ... (or
// the extensions of options.Save's format).
// Returns ResultOpenFailed when the file cannot be read or loaded, the password is wrong or
// the encryption unsupported, or finding the images failed (nothing is written then);
// ResultFailed when writing an image failed (no image is started after it; images written
// before it stay; a file is never left cut short); ResultStopped when options.Stop ended it
// early; else ResultComplete. An image that cannot be decoded for lack of memory gets an
// empty file and a note, and the file goes on. The images are decoded and written by the
// pool's workers, several at once, with the same numbers and bytes as one after another.
// Progress reports trunc(finished / count * 100), rising, on the calling thread, as images
// finish.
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

// Creates the folder and its parents when missing (a chosen output folder). Returns an
// empty text on success, else the reason.
std::string MakeOutputBase(const std::string& folder);

// The output folders of one run. Two inputs that map to the same folder (one name in two
// source folders, under one chosen output folder) never share it: the later one gets
// "<stem>-2/", then "-3/" ..., the first such name no earlier input of the run took.
class TOutputFolders {
 public:
  // The folder for the next input: OutputFolderFor(base, fileName), or the renamed one.
  std::string Take(std::string_view base, std::string_view fileName);

 private:
  std::vector<std::string> taken_;  // normalised; runs are short lists
};

// Loads the file into the facade and applies the password as the extraction does (a page
// tree in an encrypted object stream needs the password before loading). An empty text
// when the document is ready, else why it is not, in the user's words.
std::string OpenDocument(TVantrelPDF& pdf, const std::string& fileName,
                         const std::string& password);

// The password given outside the command line: the first line of `file` ("-": standard
// input), trimmed as the password box is; or, without a file, $EXTRACTIMG_PASSWORD. False
// when the file cannot be read (`error` says why).
bool ReadPasswordFrom(const std::string& file, std::string& password, std::string& error);

// The listing table: a header line, then one tab-separated row per image; the kind of an
// image left out is "skipped". withFile adds the file that holds each image (with
// de-duplication, an earlier image's).
std::string ListingText(const std::vector<TImageSummary>& rows, bool withFile = false);

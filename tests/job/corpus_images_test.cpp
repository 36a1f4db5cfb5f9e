// Extracts every PDF of the shared corpus with the per-file job and compares each output file
// with what independent extractors produced (corpus/expected/manifest.json):
//
// - JPEG data must be byte-identical;
// - bitmaps whose colours have one right answer (grey, RGB, the calibrated spaces, Indexed over
//   grey or RGB, image masks in either polarity) must be pixel-identical after the general
//   filters;
// - CMYK, Lab, Separation, DeviceN and ICC-based images follow our own conversions: they are
//   compared by PSNR, which is reported, not judged;
// - images of codecs that are not wired in yet give empty files and are counted as skipped.
//
// Only a wrong image in an exact category, a job that crashes or a file that should open and
// does not fail the test. Images the reference found and we did not (or the reverse) are
// reported: our search differs by design (inherited resources, inline images, soft masks).
//
// Each job runs in a child process, so that a crash names its file and the rest still runs.
// EXTRACTIMG_CORPUS_ONLY=TEXT limits the run to PDFs whose name contains TEXT;
// EXTRACTIMG_CORPUS_KEEP=DIR keeps our output of every wrong or far image there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/job/extract_job.h"
#include "support/corpus.h"
#include "support/json.h"
#include "support/pdf_builder.h"

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = std::string(EXTRACTIMG_SHARED_DIR) + "/corpus/";

// ---------------------------------------------------------------------------------------------
// How an image is compared.

enum class TCheck { Exact, Close, Pending };

// The codecs that turn data into a bitmap. When a codec lands, its line becomes Exact: its
// images are then held to the colour rules below like raw samples are.
struct TCodecRule {
  std::string_view Filter;
  TCheck Check;
};
constexpr TCodecRule kCodecRules[] = {
    {"CCITTFaxDecode", TCheck::Exact},
    {"JBIG2Decode", TCheck::Exact},
    {"JPXDecode", TCheck::Exact},
};

// Filters that only unwrap data and do not decide how pixels look.
constexpr std::string_view kGeneralFilters[] = {"FlateDecode", "LZWDecode", "RunLengthDecode",
                                                "ASCIIHexDecode", "ASCII85Decode"};

// Colour spaces with one right conversion to RGB; the others go through our own formulas or
// a colour-management engine, so only closeness is expected of them.
constexpr std::string_view kExactSpaces[] = {"DeviceGray", "DeviceRGB", "CalGray", "CalRGB"};

// Where the reference extraction is wrong, checked against an independent decoding of the
// stream data: the SHA-256 of the right 8-bit RGB pixels.
struct TReferenceFix {
  std::string_view Pdf;
  std::string_view Key;
  std::string_view Rgb8Sha256;
};
constexpr TReferenceFix kReferenceFixes[] = {
    // The reference blackens the first and last rows of this 16-bit red-to-blue gradient.
    {"i2p_png_16bit.pdf", "10 0",
     "adf6d6f0c5181a1e3b0e4bc81e40aa18f0d96de31dd2cab14a158e632f186c1b"},
    // The reference converts CalRGB through its gamma and matrix; we take the samples as
    // DeviceRGB, as mutool does.
    {"t2p_zip_rgb.pdf", "7 0",
     "0b63a828e7809a2678acb4d3f25e4966badfc978914cdc7a3a9038083043b029"},
    // 16-bit grey JPEG 2000: the reference rounds some samples up by one; ours equals mutool's.
    {"issue19326.pdf", "8 0",
     "39cade782c5607c2e3a6f41af1e97faddccdb8a4f295de1a111fc7fea2489c40"},
    // JBIG2 data behind a file header (T.88 D.4): neither reference tool reads the header,
    // so pdfimages gives a blank page and mutool a black one. Without the header both
    // decode the same segments to these pixels.
    {"jbig2_file_header.pdf", "4 0",
     "bf7598bf07b5e12832f86d5d5c9d8615936f06f445eaca9dcbba673a8f1d709f"},
};

// Images held to exact pixels although their colour space is otherwise compared by
// closeness: nothing of our own conversions touches their colours.
struct TImageKey {
  std::string_view Pdf;
  std::string_view Key;
};
constexpr TImageKey kHeldExact[] = {
    // JPEG 2000 indices looked up in a palette over an RGB profile, which is not applied to
    // JPEG 2000 data; mutool gives the reference's pixels too.
    {"issue12213.pdf", "16 0"},
};

template <typename List>
bool Contains(const List& list, std::string_view item) {
  return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

TCheck Weaker(TCheck a, TCheck b) { return std::max(a, b); }

// The comparison a reference entry of kind "bmp" gets, and the name of its category.
TCheck CheckOfBitmap(const testjson::Value& ref, std::string& category) {
  TCheck check = TCheck::Exact;
  std::string codec = "raw";
  for (const testjson::Value& filter : ref["filters"].Items()) {
    const std::string& name = filter.AsString();
    if (Contains(kGeneralFilters, name)) continue;
    const auto rule = std::find_if(std::begin(kCodecRules), std::end(kCodecRules),
                                   [&](const TCodecRule& r) { return r.Filter == name; });
    check = Weaker(check, rule == std::end(kCodecRules) ? TCheck::Close : rule->Check);
    codec = name;
  }
  const std::string& space = ref["cs"].AsString();
  const std::string& base = ref["cs_sub"].AsString();
  if (ref["imagemask"].AsBool()) {
    category = codec + " mask";
  } else if (space == "Indexed") {
    category = codec + " Indexed/" + (base.empty() ? "?" : base);
    if (!Contains(kExactSpaces, base)) check = Weaker(check, TCheck::Close);
  } else {
    category = codec + " " + space;
    if (!Contains(kExactSpaces, space)) check = Weaker(check, TCheck::Close);
  }
  return check;
}

// ---------------------------------------------------------------------------------------------
// Pictures: 8-bit RGB, top row first, the form the reference hashes are taken of.

using testcorpus::PictureFromPng;
using testcorpus::Psnr;
using testcorpus::ReadFile;
using testcorpus::ReadLines;
using testcorpus::Sha256Hex;
using testcorpus::TPicture;

std::uint32_t Le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// Our BMP files: 40-byte header, uncompressed, 1 and 8 bits through the colour table, 24 and
// 32 bits as blue, green, red (and a fourth byte, ignored).
std::optional<TPicture> PictureFromBmp(std::string_view bmp) {
  if (bmp.size() < 54 || bmp.substr(0, 2) != "BM" || Le32(bmp, 14) != 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Le32(bmp, 18));
  const auto rawHeight = static_cast<std::int32_t>(Le32(bmp, 22));
  const int bits = static_cast<std::uint8_t>(bmp[28]) | static_cast<std::uint8_t>(bmp[29]) << 8;
  const std::uint32_t offset = Le32(bmp, 10);
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || Le32(bmp, 30) != 0) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  const int height = std::abs(rawHeight);
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::size_t entries = bits <= 8 ? std::size_t{1} << bits : 0;
  if (offset < 54 + 4 * entries || offset + stride * height > bmp.size()) return std::nullopt;

  TPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const int stored = rawHeight > 0 ? height - 1 - y : y;  // positive height: bottom row first
    const char* row = bmp.data() + offset + stride * stored;
    std::uint8_t* out = picture.Rgb.data() + std::size_t(y) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      const char* bgr;
      if (bits == 1 || bits == 8) {
        const int index = bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1
                                    : static_cast<std::uint8_t>(row[x]);
        bgr = bmp.data() + 54 + 4 * index;
      } else {
        bgr = row + std::size_t(x) * (bits / 8);
      }
      out[0] = static_cast<std::uint8_t>(bgr[2]);
      out[1] = static_cast<std::uint8_t>(bgr[1]);
      out[2] = static_cast<std::uint8_t>(bgr[0]);
    }
  }
  return picture;
}

// Shrinks by averaging each target pixel's share of the source; for comparing with the
// reference's thumbnails of big images.
TPicture AreaAverage(const TPicture& source, int width, int height) {
  TPicture target{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (int ty = 0; ty < height; ++ty) {
    const int y0 = int(std::int64_t(ty) * source.Height / height);
    const int y1 = std::max(y0 + 1, int(std::int64_t(ty + 1) * source.Height / height));
    for (int tx = 0; tx < width; ++tx) {
      const int x0 = int(std::int64_t(tx) * source.Width / width);
      const int x1 = std::max(x0 + 1, int(std::int64_t(tx + 1) * source.Width / width));
      std::uint64_t sum[3] = {};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          for (int c = 0; c < 3; ++c) sum[c] += source.At(x, y)[c];
        }
      }
      const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) {
        target.Rgb[(std::size_t(ty) * width + tx) * 3 + c] =
            static_cast<std::uint8_t>((sum[c] + count / 2) / count);
      }
    }
  }
  return target;
}

// Psnr of ours against the reference, at the reference's size (a thumbnail is smaller).
std::optional<double> PsnrAgainst(const TPicture& ours, const TPicture& ref, bool thumbnail) {
  if (ours.Width == ref.Width && ours.Height == ref.Height) return Psnr(ours, ref);
  if (!thumbnail || ours.Width < ref.Width || ours.Height < ref.Height) return std::nullopt;
  return Psnr(AreaAverage(ours, ref.Width, ref.Height), ref);
}

// Ours and the reference hold the same pixels up to a one-to-one renaming of colours.
bool SameUpToColours(const TPicture& a, const TPicture& b) {
  if (a.Width != b.Width || a.Height != b.Height) return false;
  std::map<std::uint32_t, std::uint32_t> aToB, bToA;
  for (std::size_t i = 0; i < a.Rgb.size(); i += 3) {
    const std::uint32_t ca = a.Rgb[i] << 16 | a.Rgb[i + 1] << 8 | a.Rgb[i + 2];
    const std::uint32_t cb = b.Rgb[i] << 16 | b.Rgb[i + 1] << 8 | b.Rgb[i + 2];
    if (aToB.emplace(ca, cb).first->second != cb || bToA.emplace(cb, ca).first->second != ca) {
      return false;
    }
  }
  return true;
}

TPicture Inverted(TPicture p) {
  for (std::uint8_t& v : p.Rgb) v = static_cast<std::uint8_t>(255 - v);
  return p;
}

TPicture RedBlueSwapped(TPicture p) {
  for (std::size_t i = 0; i + 2 < p.Rgb.size(); i += 3) std::swap(p.Rgb[i], p.Rgb[i + 2]);
  return p;
}

TPicture UpsideDown(const TPicture& p) {
  TPicture flipped = p;
  const std::size_t row = std::size_t(p.Width) * 3;
  for (int y = 0; y < p.Height; ++y) {
    std::copy_n(p.Rgb.data() + row * (p.Height - 1 - y), row, flipped.Rgb.data() + row * y);
  }
  return flipped;
}

std::string ColourText(const std::uint8_t* rgb) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::string DbText(double psnr) {
  if (std::isinf(psnr)) return "inf dB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", psnr);
  return text;
}

// What differs between ours and a reference of the same size, for the report.
std::string DescribeDifference(const TPicture& ours, const TPicture& ref) {
  std::size_t differing = 0;
  int maxDelta = 0;
  std::optional<std::pair<int, int>> first;
  for (int y = 0; y < ref.Height; ++y) {
    for (int x = 0; x < ref.Width; ++x) {
      int delta = 0;
      for (int c = 0; c < 3; ++c) {
        delta = std::max(delta, std::abs(ours.At(x, y)[c] - ref.At(x, y)[c]));
      }
      if (delta == 0) continue;
      ++differing;
      maxDelta = std::max(maxDelta, delta);
      if (!first) first = {x, y};
    }
  }
  std::ostringstream text;
  text << differing << " of " << std::size_t(ref.Width) * ref.Height
       << " pixels differ (max channel delta " << maxDelta << ", psnr "
       << DbText(Psnr(ours, ref)) << ")";
  if (first) {
    text << "; first at (" << first->first << "," << first->second << "): ours "
         << ColourText(ours.At(first->first, first->second)) << " expected "
         << ColourText(ref.At(first->first, first->second));
  }
  const std::pair<const char*, TPicture> guesses[] = {{"inverted", Inverted(ours)},
                                                      {"red/blue swapped", RedBlueSwapped(ours)},
                                                      {"upside down", UpsideDown(ours)}};
  for (const auto& [name, guess] : guesses) {
    if (Psnr(guess, ref) > Psnr(ours, ref) + 10) {
      text << "; looks " << name << " (psnr " << DbText(Psnr(guess, ref)) << " when undone)";
    }
  }
  return text.str();
}

// ---------------------------------------------------------------------------------------------
// Tallies.

struct TCounts {
  int Exact = 0, Close = 0, Far = 0, Wrong = 0, Skipped = 0;
  double PsnrMin = INFINITY, PsnrSum = 0;
  int PsnrCount = 0;
};

struct TTally {
  TCounts Total;
  std::map<std::string, TCounts> ByCategory;
  int Missing = 0, Extra = 0, Files = 0, SkippedFiles = 0;
};

enum class TOutcome { Exact, Close, Far, Wrong, Skipped };

void Count(TTally& tally, const std::string& category, TOutcome outcome,
           std::optional<double> psnr = std::nullopt) {
  for (TCounts* c : {&tally.Total, &tally.ByCategory[category]}) {
    switch (outcome) {
      case TOutcome::Exact: ++c->Exact; break;
      case TOutcome::Close: ++c->Close; break;
      case TOutcome::Far: ++c->Far; break;
      case TOutcome::Wrong: ++c->Wrong; break;
      case TOutcome::Skipped: ++c->Skipped; break;
    }
    if (psnr && !std::isinf(*psnr)) {
      c->PsnrMin = std::min(c->PsnrMin, *psnr);
      c->PsnrSum += *psnr;
      ++c->PsnrCount;
    }
  }
}

// Below this a "close" image is reported as far; reporting only, never a failure.
constexpr double kFarPsnr = 20;

// ---------------------------------------------------------------------------------------------
// Running the job.

constexpr const char* kListingName = "listing.tsv";
// Child exit codes beyond the job's results.
constexpr int kExceptionEscaped = 90;
constexpr int kLeaked = 91;

// The job's result, or an explanation when the child did not end normally.
struct TJobRun {
  int Result = -1;
  std::string Abnormal;
};

TJobRun RunJobInChild(const std::string& pdf, const std::string& password,
                      const std::string& out) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code;
    try {
      code = ExtractFileImages(kCorpus + "pdfs/", pdf, password, out, nullptr,
                               TJobOptions{.ListingName = kListingName});
    } catch (...) {
      code = kExceptionEscaped;
    }
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0) code = kLeaked;
#endif
    std::fflush(nullptr);
    _exit(code);
  }
  TJobRun run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    run.Abnormal = "could not run the job in a child process";
  } else if (WIFSIGNALED(status)) {
    run.Abnormal = std::string("crashed: ") + strsignal(WTERMSIG(status));
  } else if (const int code = WEXITSTATUS(status);
             code == ResultOpenFailed || code == ResultComplete || code == ResultFailed) {
    run.Result = code;
  } else if (code == kExceptionEscaped) {
    run.Abnormal = "an exception escaped the job";
  } else if (code == kLeaked) {
    run.Abnormal = "leaked memory";
  } else {
    run.Abnormal = "exited with code " + std::to_string(code) + " (sanitizer report above?)";
  }
  return run;
}

struct TListedImage {
  std::string Key;  // "object generation"
  std::string File;
  bool Jpeg = false;
  std::string Filters, ColourSpace;
};

std::vector<TListedImage> ReadListing(const std::string& out) {
  std::vector<TListedImage> images;
  std::istringstream lines(ReadFile(out + kListingName));
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 8) continue;
    const bool jpeg = f[5] == "jpg";
    images.push_back({f[1] + " " + f[2], out + f[0] + (jpeg ? ".jpg" : ".bmp"), jpeg, f[6], f[7]});
  }
  return images;
}

// ---------------------------------------------------------------------------------------------
// Comparing one image.

struct TContext {
  std::string Pdf;
  std::string KeepDir;
};

void Keep(const TContext& context, const TListedImage& image, std::string_view bytes) {
  if (context.KeepDir.empty()) return;
  std::string name = context.Pdf.substr(0, context.Pdf.rfind('.')) + "_" + image.Key;
  std::replace(name.begin(), name.end(), ' ', '_');
  std::ofstream(context.KeepDir + "/" + name + (image.Jpeg ? ".jpg" : ".bmp"), std::ios::binary)
      << bytes;
}

// The reference picture: the full image, or a thumbnail of a big one.
std::optional<TPicture> ReferencePicture(const testjson::Value& ref, bool& thumbnail) {
  thumbnail = !ref.Has("png") && ref.Has("thumb");
  const std::string& name = thumbnail ? ref["thumb"].AsString() : ref["png"].AsString();
  if (name.empty()) return std::nullopt;
  return PictureFromPng(kCorpus + "expected/" + name);
}

std::string Describe(const testjson::Value& ref, const std::string& key) {
  std::ostringstream text;
  text << "object " << key << " (" << ref["cs"].AsString();
  if (ref["cs_sub"].IsString()) text << "/" << ref["cs_sub"].AsString();
  if (ref["imagemask"].AsBool()) text << " mask";
  if (ref["bpc"].IsNumber()) text << ", " << ref["bpc"].AsInt() << " bpc";
  text << ", " << ref["width"].AsInt() << "x" << ref["height"].AsInt() << ", filters";
  for (const testjson::Value& f : ref["filters"].Items()) text << " " << f.AsString();
  if (ref["filters"].Size() == 0) text << " none";
  if (ref["decode"].AsBool()) text << ", Decode array";
  text << ")";
  return text.str();
}

void CompareImage(const TContext& context, const testjson::Value& ref, const TListedImage& image,
                  TTally& tally) {
  const std::string bytes = ReadFile(image.File);
  const std::string where = context.Pdf + " " + Describe(ref, image.Key);
  const auto wrong = [&](const std::string& category, const std::string& why) {
    Count(tally, category, TOutcome::Wrong);
    Keep(context, image, bytes);
    ADD_FAILURE() << "wrong: " << where << ": " << why;
  };


  if (ref["kind"].AsString() == "jpg") {
    if (!ref.Has("jpeg_sha256")) return Count(tally, "DCT", TOutcome::Skipped);
    if (!image.Jpeg) return wrong("DCT", "written as a BMP, not as the stored JPEG");
    // Where the two reference tools disagree on the bytes, either is accepted.
    const std::string hash = Sha256Hex(bytes.data(), bytes.size());
    if (hash == ref["jpeg_sha256"].AsString() || hash == ref["mutool_jpeg_sha256"].AsString()) {
      return Count(tally, "DCT", TOutcome::Exact);
    }
    return wrong("DCT", "JPEG bytes differ from the stored data (" +
                            std::to_string(bytes.size()) + " bytes written)");
  }

  std::string category;
  TCheck check = CheckOfBitmap(ref, category);
  for (const TImageKey& held : kHeldExact) {
    if (held.Pdf == context.Pdf && held.Key == image.Key) check = TCheck::Exact;
  }
  if (check == TCheck::Pending) {
    if (bytes.empty()) return Count(tally, category, TOutcome::Skipped);
    check = TCheck::Close;  // the codec gives output now: see how close it is
  }
  const std::optional<TPicture> ours = image.Jpeg ? std::nullopt : PictureFromBmp(bytes);
  bool thumbnail = false;
  const std::optional<TPicture> reference = ReferencePicture(ref, thumbnail);

  if (check == TCheck::Exact) {
    if (!ref.Has("rgb8_sha256")) return Count(tally, category, TOutcome::Skipped);
    if (image.Jpeg) return wrong(category, "written as a JPEG");
    if (bytes.empty()) return wrong(category, "empty file");
    if (!ours) return wrong(category, "not a BMP file we can read");
    if (ours->Width != ref["width"].AsInt() || ours->Height != ref["height"].AsInt()) {
      return wrong(category, "size " + std::to_string(ours->Width) + "x" +
                                 std::to_string(ours->Height));
    }
    std::string expected = ref["rgb8_sha256"].AsString();
    for (const TReferenceFix& fix : kReferenceFixes) {
      if (fix.Pdf == context.Pdf && fix.Key == image.Key) expected = fix.Rgb8Sha256;
    }
    if (Sha256Hex(ours->Rgb.data(), ours->Rgb.size()) == expected) {
      return Count(tally, category, TOutcome::Exact);
    }
    // The reference writes bilevel palette images as black and white, dropping the palette.
    if (ref["cs"].AsString() == "Indexed" && ref["png_mode"].AsString() == "1" && reference &&
        !thumbnail && SameUpToColours(*ours, *reference)) {
      return Count(tally, category, TOutcome::Exact);
    }
    if (ref["imagemask"].AsBool()) {  // the reference's mask polarity may be the opposite
      const TPicture other = Inverted(*ours);
      if (Sha256Hex(other.Rgb.data(), other.Rgb.size()) == expected) {
        return Count(tally, category, TOutcome::Exact);
      }
    }
    if (!reference) return wrong(category, "pixels differ (no reference picture)");
    if (thumbnail) {
      const std::optional<double> psnr = PsnrAgainst(*ours, *reference, true);
      return wrong(category, "pixels differ; psnr at thumbnail size " +
                                 (psnr ? DbText(*psnr) : std::string("n/a")));
    }
    return wrong(category, "pixels differ: " + DescribeDifference(*ours, *reference));
  }

  // Close: report how close, never fail.
  std::optional<double> psnr;
  if (ours && reference) psnr = PsnrAgainst(*ours, *reference, thumbnail);
  if (psnr && ref["imagemask"].AsBool()) {
    psnr = std::max(*psnr, *PsnrAgainst(Inverted(*ours), *reference, thumbnail));
  }
  if (psnr && *psnr >= kFarPsnr) return Count(tally, category, TOutcome::Close, psnr);
  Count(tally, category, TOutcome::Far, psnr);
  Keep(context, image, bytes);
  std::printf("far:   %s: %s\n", where.c_str(),
              psnr ? ("psnr " + DbText(*psnr)).c_str()
              : bytes.empty() ? "empty file"
              : !ours ? "not a BMP file we can read"
              : !reference ? "no reference picture"
                           : ("size " + std::to_string(ours->Width) + "x" +
                              std::to_string(ours->Height)).c_str());
}

// ---------------------------------------------------------------------------------------------

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
  return text;
}

void RunPdf(const TContext& context, const testjson::Value& entry, bool xrefRebuilt,
            TTally& tally) {
  const std::string& pdf = context.Pdf;
  const std::string password = entry["password_order"][0].AsString();
  const testjson::Value& expected = entry["passwords"][password];
  const std::set<std::string> expectedSet = [&] {
    std::set<std::string> keys;
    for (const testjson::Value& key : expected["expected_set"].Items()) keys.insert(key.AsString());
    return keys;
  }();

  const std::string out = testpdf::MakeTempFolder() + "/";
  const TJobRun run = RunJobInChild(pdf, password, out);
  ++tally.Files;
  const auto skipFile = [&](const std::string& why) {
    ++tally.SkippedFiles;
    for (const std::string& key : expectedSet) {
      std::string category;
      const testjson::Value& ref = expected["images"][key];
      if (ref["kind"].AsString() == "jpg") {
        category = "DCT";
      } else {
        CheckOfBitmap(ref, category);
      }
      Count(tally, category, TOutcome::Skipped);
    }
    std::printf("skip:  %s: %s\n", pdf.c_str(), why.c_str());
  };

  if (!run.Abnormal.empty()) {
    ADD_FAILURE() << pdf << ": the job " << run.Abnormal;
  } else if (run.Result == ResultOpenFailed && xrefRebuilt) {
    skipFile("cross-reference must be rebuilt, did not open");
  } else if (run.Result != ResultComplete) {
    ADD_FAILURE() << pdf << ": the job ended with \"" << kEnglishStatusTexts[run.Result] << "\"";
  } else {
    std::set<std::string> produced;
    std::vector<std::string> extra;
    for (const TListedImage& image : ReadListing(out)) {
      produced.insert(image.Key);
      const testjson::Value& ref = expected["images"][image.Key];
      if (ref.IsObject()) {
        CompareImage(context, ref, image, tally);
      } else {
        extra.push_back(image.Key);
      }
    }
    std::vector<std::string> missing;
    for (const std::string& key : expectedSet) {
      if (!produced.count(key)) missing.push_back(key);
    }
    tally.Missing += static_cast<int>(missing.size());
    tally.Extra += static_cast<int>(extra.size());
    if (!missing.empty()) std::printf("missing: %s: %s\n", pdf.c_str(), JoinKeys(missing).c_str());
    if (!extra.empty()) std::printf("extra: %s: %s\n", pdf.c_str(), JoinKeys(extra).c_str());
  }
  fs::remove_all(out);
}

std::string CountsText(const TCounts& c) {
  std::ostringstream text;
  text << "exact " << c.Exact << ", close " << c.Close << ", far " << c.Far << ", wrong "
       << c.Wrong << ", skipped " << c.Skipped;
  if (c.PsnrCount > 0) {
    text << " (psnr min " << DbText(c.PsnrMin) << ", mean " << DbText(c.PsnrSum / c.PsnrCount)
         << ")";
  }
  return text.str();
}

TEST(CorpusImages, MatchTheReferenceExtraction) {
  if (!fs::exists(kCorpus + "expected/manifest.json")) {
    GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  const testjson::Value manifest = testjson::ParseFile(kCorpus + "expected/manifest.json");
  TContext context;
  const std::set<std::string> xrefRebuilt =
      ReadLines(kCorpus + "expected/xref-reconstructed.txt");
  const char* only = std::getenv("EXTRACTIMG_CORPUS_ONLY");
  if (const char* keep = std::getenv("EXTRACTIMG_CORPUS_KEEP")) context.KeepDir = keep;

  TTally tally;
  for (const auto& [pdf, entry] : manifest["pdfs"].Members()) {
    if (only != nullptr && pdf.find(only) == std::string::npos) continue;
    context.Pdf = pdf;
    // The loader tolerates a startxref a few bytes off, so those files must open.
    const bool mayFailToOpen = xrefRebuilt.count(pdf) && !pdf.starts_with("dmg_startxref5_");
    RunPdf(context, entry, mayFailToOpen, tally);
  }

  std::printf("\nby category:\n");
  for (const auto& [category, counts] : tally.ByCategory) {
    std::printf("  %-28s %s\n", category.c_str(), CountsText(counts).c_str());
  }
  std::printf("corpus: %d files (%d skipped): %s, missing %d, extra %d\n", tally.Files,
              tally.SkippedFiles, CountsText(tally.Total).c_str(), tally.Missing, tally.Extra);
  EXPECT_GT(tally.Files, 0);
}

}  // namespace

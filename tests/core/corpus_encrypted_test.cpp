// The encrypted files of the shared corpus: each opens with its user and its owner password,
// refuses a wrong one, and yields the images the reference extractor found (JPEG bytes by
// SHA-256, bitmaps by size; pixels are compared elsewhere).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/job/extract_job.h"
#include "pdf/core/crypto.h"
#include "pdf/core/image_record.h"
#include "pdf/facade/vantrel_pdf.h"
#include "pdf/image/image_export.h"
#include "support/json.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(EXTRACTIMG_SHARED_DIR) / "corpus";
constexpr const char* kWrongPassword = "not-the-password";

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

bool HasFeature(const testjson::Value& entry, std::string_view feature) {
  for (const testjson::Value& item : entry["features"].Items()) {
    if (item.AsString() == feature) return true;
  }
  return false;
}

// The file's user and owner passwords; an entry without passwords has an empty user
// password and an unknown owner password.
struct TPasswords {
  std::string User;
  std::optional<std::string> Owner;

  bool Opens(const std::string& password) const { return password == User || password == Owner; }
  // ApplyPassword's answer for a right password: 1 user, 2 owner, 5 both.
  int Result(const std::string& password) const {
    const bool user = password == User;
    const bool owner = password == Owner;
    return user && owner ? 5 : owner ? 2 : 1;
  }
};

TPasswords PasswordsOf(const testjson::Value& passwords, const std::string& file) {
  const testjson::Value& pair = passwords[file];
  if (!pair.IsArray()) return {};
  return {pair[0].AsString(), pair[1].AsString()};
}

// The SHA-256 digests of the image files, sorted: object numbers may differ between a file
// and its encrypted copy, the images may not.
std::multiset<std::string> ImageDigests(TVantrelPDF& pdf) {
  std::multiset<std::string> digests;
  for (int i = 1; TPDFImage* image = pdf.ImageByIndex(i); ++i) {
    digests.insert(Hex(SHA256Digest(ImageFileBytes(*image))));
  }
  return digests;
}

// Finds the current document's images and compares them with the manifest's for this password.
void CheckImages(TVantrelPDF& pdf, const testjson::Value& expected) {
  const int count = pdf.FindImages();
  std::set<std::string> produced;
  for (int i = 1; i <= count; ++i) {
    TPDFImage* image = pdf.ImageByIndex(i);
    ASSERT_EQ(pdf.SelectImage(image), 1);
    TImageSummary summary;
    ASSERT_TRUE(pdf.SelectedImageSummary(summary));
    const std::string key =
        std::to_string(summary.ObjectNumber) + " " + std::to_string(summary.Generation);
    SCOPED_TRACE("image " + key);
    produced.insert(key);
    const testjson::Value& ref = expected["images"][key];
    ASSERT_TRUE(ref.IsObject()) << "not an image the reference found";
    if (ref["kind"].AsString() == "jpg") {
      EXPECT_EQ(summary.Kind, ImageKind::JPEG);
      EXPECT_EQ(Hex(SHA256Digest(ImageFileBytes(*image))), ref["jpeg_sha256"].AsString());
    } else {
      EXPECT_EQ(summary.Kind, ImageKind::BMP);
      EXPECT_EQ(summary.Width, ref["width"].AsInt());
      EXPECT_EQ(summary.Height, ref["height"].AsInt());
    }
  }
  for (const testjson::Value& key : expected["expected_set"].Items()) {
    EXPECT_TRUE(produced.contains(key.AsString())) << "missing image " << key.AsString();
  }
}

TEST(CorpusEncrypted, EveryPasswordOpensTheFileAndAWrongOneDoesNot) {
  if (!fs::is_directory(kCorpus / "pdfs")) GTEST_SKIP() << "no corpus at " << kCorpus;
  const testjson::Value manifest =
      testjson::ParseFile((kCorpus / "expected/manifest.json").string());
  const testjson::Value passwords = testjson::ParseFile((kCorpus / "passwords.json").string());
  const std::string folder = (kCorpus / "pdfs").string() + "/";
  // The qp_enc_ files are encrypted copies of qp_base.pdf: the same images, byte for byte.
  std::multiset<std::string> plainDigests;
  {
    TVantrelPDF plain;
    ASSERT_EQ(plain.LoadFromFile(folder + "qp_base.pdf"), 1);
    ASSERT_GT(plain.FindImages(), 0);
    plainDigests = ImageDigests(plain);
  }
  int files = 0;
  for (const auto& [name, entry] : manifest["pdfs"].Members()) {
    if (entry["encryption"].AsString() == "none") continue;
    ++files;
    const std::string path = folder + name;
    const TPasswords known = PasswordsOf(passwords, name);
    // A page tree inside an object stream encrypted with a non-empty user password can only
    // be read with the password given before loading.
    const bool needsAdvancePassword = HasFeature(entry, "objstm") && !known.User.empty();
    std::vector<std::string> tried;
    for (const testjson::Value& item : entry["password_order"].Items()) {
      tried.push_back(item.AsString());
    }
    tried.push_back(kWrongPassword);

    for (const std::string& password : tried) {
      const testjson::Value& expected = entry["passwords"][password];
      const bool right = known.Opens(password);
      SCOPED_TRACE(name + " with \"" + password + "\"");

      // As the extraction job does: load, then apply the password.
      {
        TVantrelPDF pdf;
        if (pdf.LoadFromFile(path) == 1) {
          EXPECT_FALSE(needsAdvancePassword && !right) << "page tree read without the password";
          const int result = pdf.ApplyPassword(password);
          if (right) {
            EXPECT_EQ(result, known.Result(password));
            CheckImages(pdf, expected);
            if (name.starts_with("qp_enc_")) {
              EXPECT_EQ(ImageDigests(pdf), plainDigests);
            }
          } else {
            EXPECT_EQ(result, 0);
          }
        } else {
          EXPECT_TRUE(needsAdvancePassword) << "did not load";
        }
      }
      // With the password given before loading the whole file is decrypted at once.
      {
        TVantrelPDF pdf;
        pdf.LoadPassword = password;
        const int loaded = pdf.LoadFromFile(path);
        if (right) {
          ASSERT_EQ(loaded, 1);
          EXPECT_EQ(pdf.ApplyPassword(password), 3) << "no longer encrypted";
          CheckImages(pdf, expected);
          if (name.starts_with("qp_enc_")) {
            EXPECT_EQ(ImageDigests(pdf), plainDigests);
          }
        } else if (loaded == 1) {
          EXPECT_EQ(pdf.ApplyPassword(password), 0);
        }
      }
      if (right && needsAdvancePassword) continue;  // the job gives the password after loading
      TJobOptions options;
      options.WriteImages = false;
      EXPECT_EQ(ExtractFileImages(folder, name, password, "", nullptr, options),
                right ? ResultComplete : ResultOpenFailed);
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace

// The standard security handler: the published algorithms against their test vectors, the
// reading of encryption dictionaries, and small documents that qpdf encrypted
// (tests/data/security, made from plain.pdf by make_fixtures.py) opened every way.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/job/extract_job.h"
#include "pdf/core/crypto.h"
#include "pdf/core/document.h"
#include "pdf/core/image_record.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/security_handler.h"
#include "pdf/facade/vantrel_pdf.h"
#include "pdf/image/image_export.h"
#include "support/pdf_builder.h"

namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(EXTRACTIMG_SOURCE_DIR) + "/tests/data/security/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------
// Algorithms

TEST(SecurityCrypto, PublishedTestVectors) {
  const std::string key16 = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::string key32 =
      FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string block = FromHex("00112233445566778899aabbccddeeff");
  const std::string zeroIv(16, '\0');
  struct TCase {
    const char* Name;
    std::string Actual;
    const char* Expected;
  };
  const TCase cases[] = {
      {"MD5 of nothing (RFC 1321)", MD5Digest(""), "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5 abc", MD5Digest("abc"), "900150983cd24fb0d6963f7d28e17f72"},
      {"SHA-256 abc", SHA256Digest("abc"),
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-384 abc", SHA384Digest("abc"),
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "825a7"},
      {"SHA-512 abc", SHA512Digest("abc"),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"RC4 Key/Plaintext", RC4Crypt("Key", "Plaintext"), "bbf316e8d940af0ad3"},
      {"RC4 Wiki/pedia", RC4Crypt("Wiki", "pedia"), "1021bf0420"},
      {"RC4 without a key", RC4Crypt("", "ab"), "6162"},
      // FIPS-197 C.1 and C.3; one CBC block with a zero vector is the bare cipher.
      {"AES-128 encrypt", AES128CBCEncrypt(key16, zeroIv, block),
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-256 decrypt",
       AES256CBCDecrypt(key32, zeroIv, FromHex("8ea2b7ca516745bfeafc49904b496089")),
       "00112233445566778899aabbccddeeff"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ToHex(c.Actual), c.Expected) << c.Name;

  std::uint8_t plain[16];
  TVantrelPDFAES128(key16).DecryptBlock(
      reinterpret_cast<const std::uint8_t*>(FromHex("69c4e0d86a7b0430d8cdb78070b4c55a").data()),
      plain);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(plain), 16)), ToHex(block));
}

// PDF's AES data: a 16-byte vector, whole blocks, PKCS#5 padding.
TEST(SecurityCrypto, AESDataKeepsWholeBlocksAndDropsOnlyValidPadding) {
  const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string iv = FromHex("f0e0d0c0b0a090807060504030201000");
  auto encrypted = [&](const std::string& plain) { return iv + AES128CBCEncrypt(key, iv, plain); };
  const std::string hello = encrypted("Hello, world!\x03\x03\x03");
  const std::string twoBlocks = encrypted(std::string(16, 'a') + std::string(16, '\x10'));
  struct TCase {
    const char* Name;
    std::string Data;
    std::string Expected;
  };
  const TCase cases[] = {
      {"padded block", hello, "Hello, world!"},
      {"a whole block of padding", twoBlocks, std::string(16, 'a')},
      {"bytes after the last block", hello + "xyz", "Hello, world!"},
      {"padding byte 0 is no padding", encrypted(std::string(15, 'b') + '\0'),
       std::string(15, 'b') + '\0'},
      {"padding byte above 16 is no padding", encrypted(std::string(15, 'c') + '\x11'),
       std::string(15, 'c') + '\x11'},
      {"nothing", "", ""},
      {"only the vector", iv, ""},
      {"shorter than vector and block", iv + "abcd", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(AESDecryptData(key, c.Data), c.Expected) << c.Name;
  EXPECT_EQ(AESDecryptData("short key", hello), "") << "neither 16 nor 32 bytes";
}

// ---------------------------------------------------------------------------------------
// Encryption dictionaries

TEST(SecurityHandler, ReadsWhatItSupportsAndRefusesTheRest) {
  const std::string o32 = "<" + std::string(64, 'a') + ">";
  const std::string o48 = "<" + std::string(96, 'b') + ">";
  const std::string k32 = "<" + std::string(64, 'c') + ">";
  const std::string legacy = " /O " + o32 + " /U " + o32 + " /P -4";
  const std::string v5 = " /O " + o48 + " /U " + o48 + " /OE " + k32 + " /UE " + k32 + " /P -4";
  auto cf = [](const std::string& filter) { return " /CF << /StdCF << " + filter + " >> >>"; };
  const std::string both = " /StrF /StdCF /StmF /StdCF";
  using M = TPDFCryptMethod;
  struct TCase {
    const char* Name;
    std::string Dictionary;
    int Status;
    std::size_t KeyLength = 0;
    M Strings = M::Identity;
    M Streams = M::Identity;
  };
  const std::string standard = "/Filter /Standard ";
  const TCase cases[] = {
      {"V1 R2: 40 bits", standard + "/V 1 /R 2" + legacy, 1, 5, M::RC4, M::RC4},
      {"V2 R3 128 bits", standard + "/V 2 /R 3 /Length 128" + legacy, 1, 16, M::RC4, M::RC4},
      {"V2 R3 56 bits", standard + "/V 2 /R 3 /Length 56" + legacy, 1, 7, M::RC4, M::RC4},
      {"V2 R3 without /Length: 40 bits", standard + "/V 2 /R 3" + legacy, 1, 5, M::RC4, M::RC4},
      {"V2 R3 /Length not a byte multiple", standard + "/V 2 /R 3 /Length 44" + legacy, 1, 16,
       M::RC4, M::RC4},
      {"V2 R2 keys are always 40 bits", standard + "/V 2 /R 2 /Length 128" + legacy, 1, 5, M::RC4,
       M::RC4},
      {"V4 /V2 16 bytes", standard + "/V 4 /R 4" + legacy + cf("/CFM /V2 /Length 16") + both, 1, 16,
       M::RC4, M::RC4},
      {"V4 /V2 in bits", standard + "/V 4 /R 4" + legacy + cf("/CFM /V2 /Length 128") + both, 1, 16,
       M::RC4, M::RC4},
      {"V4 /V2 without /Length", standard + "/V 4 /R 4" + legacy + cf("/CFM /V2") + both, 1, 5,
       M::RC4, M::RC4},
      {"V4 /AESV2", standard + "/V 4 /R 4" + legacy + cf("/CFM /AESV2") + both, 1, 16, M::AESV2,
       M::AESV2},
      {"V4 strings in the clear",
       standard + "/V 4 /R 4" + legacy + cf("/CFM /AESV2") + " /StrF /Identity /StmF /StdCF", 1, 16,
       M::Identity, M::AESV2},
      {"V4 without /StrF and /StmF: Identity", standard + "/V 4 /R 4" + legacy + cf("/CFM /AESV2"),
       1, 16, M::Identity, M::Identity},
      {"V5 R6", standard + "/V 5 /R 6" + v5 + cf("/CFM /AESV3 /Length 32") + both, 1, 32, M::AESV3,
       M::AESV3},
      {"V5 R5", standard + "/V 5 /R 5" + v5 + cf("/CFM /AESV3") + both, 1, 32, M::AESV3, M::AESV3},
      {"/O longer than 32 is cut",
       standard + "/V 2 /R 3 /Length 128 /O " + o48 + " /U " + o32 + " /P -4", 1, 16, M::RC4,
       M::RC4},

      {"public-key handler", "/Filter /Adobe.PubSec /V 4 /R 4" + legacy, 2},
      {"no /Filter", "/V 2 /R 3" + legacy, 2},
      {"V3", standard + "/V 3 /R 3" + legacy, 2},
      {"V2 R4", standard + "/V 2 /R 4" + legacy, 2},
      {"V4 another crypt filter",
       standard + "/V 4 /R 4" + legacy +
           " /CF << /MyCF << /CFM /AESV2 >> >> /StrF /MyCF /StmF /MyCF",
       2},
      {"V4 /CFM /None", standard + "/V 4 /R 4" + legacy + cf("/CFM /None") + both, 2},
      {"V4 names StdCF without defining it", standard + "/V 4 /R 4" + legacy + both, 2},
      {"V4 with AES-256", standard + "/V 4 /R 4" + legacy + cf("/CFM /AESV3") + both, 2},
      {"V5 R4", standard + "/V 5 /R 4" + v5 + cf("/CFM /AESV3") + both, 2},
      {"V5 R7", standard + "/V 5 /R 7" + v5 + cf("/CFM /AESV3") + both, 2},
      {"V5 with AES-128", standard + "/V 5 /R 6" + v5 + cf("/CFM /AESV2") + both, 2},
      {"/U shorter than 32", standard + "/V 2 /R 3 /O " + o32 + " /U <0011> /P -4", 2},
      {"/O missing", standard + "/V 1 /R 2 /U " + o32 + " /P -4", 2},
      {"/UE shorter than 32",
       standard + "/V 5 /R 6 /O " + o48 + " /U " + o48 + " /OE " + k32 + " /UE <0011> /P -4" +
           cf("/CFM /AESV3") + both,
       2},
      {"/U shorter than 48 for V5",
       standard + "/V 5 /R 6 /O " + o48 + " /U " + o32 + " /OE " + k32 + " /UE " + k32 + " /P -4" +
           cf("/CFM /AESV3") + both,
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFStructure registry;
    TPDFSecurityHandler handler;
    handler.Read(registry.ParseObject("<< " + c.Dictionary + " >>").Object, "id");
    EXPECT_EQ(handler.Status(), c.Status);
    if (c.Status != 1) {
      EXPECT_FALSE(handler.UserKey("").has_value());
      continue;
    }
    EXPECT_EQ(handler.KeyLength(), c.KeyLength);
    EXPECT_EQ(handler.StringMethod(), c.Strings);
    EXPECT_EQ(handler.StreamMethod(), c.Streams);
  }

  TPDFStructure registry;
  TPDFSecurityHandler handler;
  handler.Read(registry.NewNumber(5), "");
  EXPECT_EQ(handler.Status(), 2) << "not a dictionary";
  const std::string unsignedP =
      "<< /Filter /Standard /V 1 /R 2 /O " + o32 + " /U " + o32 + " /P 4294967292 >>";
  handler.Read(registry.ParseObject(unsignedP).Object, "");
  EXPECT_EQ(handler.Permissions(), 0xFFFFFFFCu) << "/P written unsigned";
}

// ---------------------------------------------------------------------------------------
// Encrypted documents

struct TVariant {
  const char* File;
  std::string User;
  std::string Owner;
  int UserResult;   // ApplyPassword with the user password
  int OwnerResult;  // and with the owner password
};

const TVariant kVariants[] = {
    {"rc4_40.pdf", "u", "o", 1, 2},
    {"rc4_40_empty_user.pdf", "", "o", 1, 2},
    {"rc4_128.pdf", "u", "o", 1, 2},
    {"rc4_128_same.pdf", "s", "s", 5, 5},
    {"rc4_128_v4.pdf", "u", "o", 1, 2},
    {"aes_128.pdf", "u", "o", 1, 2},
    {"aes_128_classic.pdf", "u", "o", 1, 2},
    {"aes_128_clear_metadata.pdf", "u", "o", 1, 2},
    {"aes_128_empty_user_objstm.pdf", "", "o", 1, 2},
    {"aes_256_r5.pdf", "u", "o", 1, 2},
    {"aes_256.pdf", "u", "o", 1, 2},
};

// Digests of the image files the facade finds, in order.
std::vector<std::string> ImageDigests(TVantrelPDF& pdf) {
  std::vector<std::string> digests;
  const int count = pdf.FindImages();
  for (int i = 1; i <= count; ++i) {
    digests.push_back(ToHex(SHA256Digest(ImageFileBytes(*pdf.ImageByIndex(i)))));
  }
  return digests;
}

std::string TitleOf(TPDFDocument& document) {
  const auto* title = As<TPDFString>(document.InfoDictionary()->GetValue("Title", true));
  return title != nullptr ? title->Value() : "<none>";
}

std::string MetadataOf(TPDFDocument& document) {
  const auto* stream = As<TPDFStream>(document.Catalog()->GetValue("Metadata", true));
  return stream != nullptr ? stream->DecodedData() : "<none>";
}

std::vector<std::string> PlainDigests() {
  TVantrelPDF plain;
  EXPECT_EQ(plain.LoadFromBytes(Fixture("plain.pdf")), 1);
  return ImageDigests(plain);
}

// The images sit in a form XObject and read an Indexed lookup stream and a function stream;
// the page's resources are in an object stream. All of it must come out as in the plain file.
TEST(SecurityDocument, EachPasswordOpensTheFileAndGivesThePlainImages) {
  const std::vector<std::string> plain = PlainDigests();
  ASSERT_EQ(plain.size(), 2u);
  for (const TVariant& v : kVariants) {
    SCOPED_TRACE(v.File);
    const std::string data = Fixture(v.File);
    for (const auto& [password, result] :
         {std::pair{v.User, v.UserResult}, {v.Owner, v.OwnerResult}}) {
      SCOPED_TRACE("password \"" + password + "\"");
      TVantrelPDF pdf;
      ASSERT_EQ(pdf.LoadFromBytes(data), 1);
      EXPECT_EQ(pdf.CurrentDocument()->EncryptionStatus(), 1);
      EXPECT_EQ(pdf.ApplyPassword(password), result);
      EXPECT_EQ(TitleOf(*pdf.CurrentDocument()), "Secret title");
      EXPECT_NE(MetadataOf(*pdf.CurrentDocument()).find("<?xpacket begin"), std::string::npos);
      EXPECT_EQ(ImageDigests(pdf), plain);
    }

    // Given before loading, the password decrypts everything and the file becomes plain.
    TVantrelPDF advance;
    advance.LoadPassword = v.User;
    ASSERT_EQ(advance.LoadFromBytes(data), 1);
    TPDFDocument& document = *advance.CurrentDocument();
    EXPECT_EQ(document.EncryptionStatus(), 0);
    EXPECT_EQ(document.Trailer()->GetValue("Encrypt", false), nullptr);
    EXPECT_EQ(advance.ApplyPassword("anything"), 3);
    EXPECT_EQ(TitleOf(document), "Secret title");
    EXPECT_EQ(ImageDigests(advance), plain);
  }
}

TEST(SecurityDocument, WrongPasswordChangesNothingAndTheJobOpensNothing) {
  for (const TVariant& v : kVariants) {
    SCOPED_TRACE(v.File);
    const std::string data = Fixture(v.File);
    TVantrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromBytes(data), 1);
    EXPECT_EQ(pdf.ApplyPassword("wrong"), 0);
    // An empty user password was accepted when loading: only those files read in the clear.
    EXPECT_EQ(TitleOf(*pdf.CurrentDocument()) == "Secret title", v.User.empty());

    // A wrong password before loading leaves the file encrypted; the right one still opens it.
    TVantrelPDF advance;
    advance.LoadPassword = "wrong";
    ASSERT_EQ(advance.LoadFromBytes(data), 1);
    EXPECT_EQ(advance.CurrentDocument()->EncryptionStatus(), 1);
    EXPECT_EQ(advance.ApplyPassword(v.Owner), v.OwnerResult);
    EXPECT_EQ(TitleOf(*advance.CurrentDocument()), "Secret title");

    const std::string path = testpdf::WriteTempFile(v.File, data);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    TJobOptions options;
    options.WriteImages = false;
    EXPECT_EQ(ExtractFileImages(folder, v.File, "wrong", folder, nullptr, options),
              ResultOpenFailed);
    EXPECT_EQ(ExtractFileImages(folder, v.File, v.User, folder, nullptr, options), ResultComplete);
  }
}

// Objects read before the password (the info dictionary, an object stream's member) are
// decrypted in place once the password is accepted, and only once.
TEST(SecurityDocument, ObjectsReadBeforeThePasswordAreDecryptedOnceInPlace) {
  TPDFDocument document;
  ASSERT_TRUE(document.LoadFromBytes(Fixture("aes_128.pdf")));
  TPDFDictionary* info = document.InfoDictionary();
  const auto* title = As<TPDFString>(info->GetValue("Title", true));
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->Value(), "Secret title");
  // The page's resources: read from the object stream while it is still encrypted.
  TPDFDictionary* page = document.PageTree().FindPage(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(As<TPDFDictionary>(page->GetValue("Resources", true)), nullptr);

  document.SetPassword("wrong");
  EXPECT_NE(title->Value(), "Secret title");
  document.SetPassword("o");
  EXPECT_EQ(title->Value(), "Secret title");
  document.SetPassword("u");
  EXPECT_EQ(title->Value(), "Secret title") << "decrypted twice";
  const auto* resources = As<TPDFDictionary>(page->GetValue("Resources", true));
  ASSERT_NE(resources, nullptr) << "the object stream was not read again";
  EXPECT_NE(resources->GetValue("XObject", true), nullptr);
}

// The page walk loads and decrypts what an object references, through stream dictionaries
// too: from the form XObject to its images and their colour-space lookup stream.
TEST(SecurityDocument, PageWalkFollowsReferencesInStreamDictionaries) {
  const std::string data = Fixture("rc4_128.pdf");
  const std::string lookupData = FromHex("ff000000ff000000fffac814");
  std::int32_t formNumber = 0;
  std::int32_t lookupNumber = 0;
  {
    TPDFDocument full;
    full.AdvancePassword = "u";
    ASSERT_TRUE(full.LoadFromBytes(data));
    for (std::size_t i = 0; i < full.ObjectRecordCount(); ++i) {
      const auto* stream = As<TPDFStream>(full.ObjectRecordAt(i)->GetObject());
      if (stream == nullptr) continue;
      if (stream->DecodedData() == lookupData) lookupNumber = full.ObjectRecordAt(i)->ObjectNumber;
      if (stream->Dictionary()->GetName("Subtype") == "Form") {
        formNumber = full.ObjectRecordAt(i)->ObjectNumber;
      }
    }
  }
  ASSERT_NE(lookupNumber, 0);
  ASSERT_NE(formNumber, 0);
  TPDFDocument document;
  ASSERT_TRUE(document.LoadFromBytes(data));
  document.SetPassword("u");
  const TPDFIndObj* lookup = document.FindObjectRecord(lookupNumber);
  ASSERT_FALSE(lookup->Loaded);
  document.LoadPageObjects(formNumber);
  EXPECT_TRUE(lookup->Loaded);
  EXPECT_TRUE(lookup->Decrypted);
  EXPECT_EQ(As<TPDFStream>(lookup->Object)->DecodedData(), lookupData);
}

// Metadata written in the clear (/EncryptMetadata false) stays readable, and the key derived
// for such files still opens them (the user check above); a stream whose /Crypt filter names
// Identity is stored in the clear whatever /StmF says.
TEST(SecurityDocument, ClearTextMetadataAndIdentityCryptFilter) {
  {
    const std::string raw = Fixture("aes_128_clear_metadata.pdf");
    EXPECT_NE(raw.find("<?xpacket begin"), std::string::npos) << "qpdf wrote it in the clear";
    TVantrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromBytes(raw), 1);
    ASSERT_EQ(pdf.ApplyPassword("u"), 1);
    EXPECT_NE(MetadataOf(*pdf.CurrentDocument()).find("<?xpacket begin"), std::string::npos);
  }

  // An incremental update adding two streams in the clear to an encrypted file.
  std::string data = Fixture("aes_128_classic.pdf");
  const std::size_t trailer = data.rfind("trailer");
  const std::size_t startxref = data.rfind("startxref");
  const std::string oldTrailer = data.substr(trailer, startxref - trailer);
  const std::string oldOffset =
      data.substr(startxref + 10, data.find('\n', startxref + 10) - startxref - 10);
  testpdf::Writer writer("");
  writer.Append(data);
  writer.Add(14,
             testpdf::Stream("/Filter /Crypt /DecodeParms << /Name /Identity >>", "in the clear"));
  writer.Add(15, testpdf::Stream("/Filter [/Crypt /ASCIIHexDecode]", "6869>"));
  const std::string entries = oldTrailer.substr(oldTrailer.find("<<") + 2,
                                                oldTrailer.rfind(">>") - oldTrailer.find("<<") - 2);
  std::string updated = entries;
  updated.replace(updated.find("/Size 14"), 8, "/Size 16");
  writer.StartXRef(
      static_cast<long long>(writer.Table(writer.Rows({14, 15}), updated + " /Prev " + oldOffset)));

  TPDFDocument document;
  ASSERT_TRUE(document.LoadFromBytes(writer.Data()));
  document.SetPassword("u");
  EXPECT_EQ(TitleOf(document), "Secret title");
  EXPECT_EQ(As<TPDFStream>(document.ObjectByNumber(14))->DecodedData(), "in the clear");
  EXPECT_EQ(As<TPDFStream>(document.ObjectByNumber(15))->DecodedData(), "hi");
}

// Handlers this library cannot open: status 2, ApplyPassword 4, the job opens nothing.
TEST(SecurityDocument, UnsupportedEncryptionStaysClosed) {
  const std::string o32 = "<" + std::string(64, 'a') + ">";
  const std::string pages[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R >>"};
  const std::string id =
      " /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
  const std::string encrypts[] = {
      "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 >>",
      "<< /Filter /Standard /V 5 /R 7 /O " + o32 + " /U " + o32 + " /P -4 >>",
      "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>",
      "42",
  };
  for (const std::string& encrypt : encrypts) {
    SCOPED_TRACE(encrypt);
    testpdf::Options options;
    options.TrailerExtra = " /Encrypt 4 0 R" + id;
    const std::string data = testpdf::Build({pages[0], pages[1], pages[2], encrypt}, options);
    TVantrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromBytes(data), 1);
    EXPECT_EQ(pdf.CurrentDocument()->EncryptionStatus(), 2);
    EXPECT_FALSE(pdf.CurrentDocument()->CheckUserPassword(""));
    EXPECT_FALSE(pdf.CurrentDocument()->CheckOwnerPassword(""));
    EXPECT_EQ(pdf.ApplyPassword(""), 4);
    const std::string path = testpdf::WriteTempFile("unsupported.pdf", data);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    TJobOptions options2;
    options2.WriteImages = false;
    EXPECT_EQ(ExtractFileImages(folder, "unsupported.pdf", "", folder, nullptr, options2),
              ResultOpenFailed);
  }
}

// Without /ID the key is derived from an empty identifier: this file's key needed its ID, so
// no password fits any more, and the trailer gains no made-up /ID.
TEST(SecurityDocument, MissingIdentifierOpensNothingAndAddsNothing) {
  std::string data = Fixture("rc4_128.pdf");
  const std::size_t at = data.rfind("/ID [");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = data.find(']', at) + 1;
  data.replace(at, end - at, std::string(end - at, ' '));
  TVantrelPDF pdf;
  ASSERT_EQ(pdf.LoadFromBytes(data), 1);
  EXPECT_EQ(pdf.CurrentDocument()->EncryptionStatus(), 1);
  EXPECT_EQ(pdf.ApplyPassword("u"), 0);
  EXPECT_EQ(pdf.ApplyPassword("o"), 0);
  EXPECT_EQ(pdf.CurrentDocument()->Trailer()->GetValue("ID", false), nullptr);
}

// Damaged encrypted files (every few bytes changed, or cut short) never crash or hang,
// whatever their strings, stream lengths and AES blocks turn into.
TEST(SecurityDocument, DamagedEncryptedFilesEndCleanly) {
  constexpr std::size_t kStride = 13;
  for (const char* file : {"rc4_40.pdf", "aes_128.pdf"}) {
    const std::string data = Fixture(file);
    for (std::size_t at = 0; at < data.size(); at += kStride) {
      for (const std::string& damaged :
           {data.substr(0, at) + static_cast<char>(data[at] ^ 0x5A) + data.substr(at + 1),
            data.substr(0, at)}) {
        TVantrelPDF pdf;
        if (pdf.LoadFromBytes(damaged) != 1) continue;
        const int result = pdf.ApplyPassword("u");
        EXPECT_TRUE(result >= 0 && result <= 5) << file << " at " << at;
        try {
          pdf.FindImages();
        } catch (const std::exception&) {
          // Discovery may give up on damaged objects; the job catches this.
        }
      }
    }
  }
}

}  // namespace

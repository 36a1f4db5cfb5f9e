#include "pdf/core/security_handler.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/crypto.h"
#include "pdf/core/structure.h"

namespace {

// ISO 32000-1, 7.6.3.3, algorithm 2 step a: the bytes that pad a password to 32.
constexpr std::string_view kPasswordPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);
// Length of /O and /U up to revision 4; longer values (a known writer fault) are cut.
constexpr std::size_t kLegacyValueSize = 32;
// Bytes of /U compared from revision 3 on (algorithm 6 step b: the rest is arbitrary).
constexpr std::size_t kComparedUserBytes = 16;
// Revisions 5 and 6: /O and /U hold a 32-byte hash, an 8-byte validation salt and an 8-byte
// key salt; /OE and /UE the 32-byte file key encrypted.
constexpr std::size_t kHashSize = 32;
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kV5ValueSize = kHashSize + 2 * kSaltSize;
constexpr std::size_t kV5KeySize = 32;
// ISO 32000-2, 7.6.4.3.3: a UTF-8 password is cut to 127 bytes.
constexpr std::size_t kMaxV5PasswordSize = 127;
// RC4 file keys: 40 to 128 bits in steps of 8 (ISO 32000-1, Table 20 /Length).
constexpr int kMinKeyBits = 40;
constexpr int kMaxKeyBits = 128;
constexpr std::size_t kAES128KeySize = 16;
// Revision 3 and later hash the key 50 more times (algorithm 2 step h, algorithm 3 step c).
constexpr int kKeyHashRounds = 50;
// Revision 3 and later encrypt 19 more times with the key XORed with 1..19.
constexpr int kRC4Rounds = 19;
// ISO 32000-2, algorithm 2.B: at least 64 rounds, then on while the last byte of E exceeds
// the round number less 32; so it ends by round 255 + 32 at the latest.
constexpr int kMinHashRounds = 64;
constexpr int kHashRoundSlack = 32;
constexpr int kHashRepeat = 64;

std::string PadPassword(std::string_view password) {
  std::string padded(password.substr(0, kPasswordPadding.size()));
  padded.append(kPasswordPadding.substr(0, kPasswordPadding.size() - padded.size()));
  return padded;
}

std::string XorKey(std::string_view key, int value) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ value);
  return out;
}

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string DirectString(const TPDFDictionary& dictionary, std::string_view key) {
  const auto* string = As<TPDFString>(dictionary.GetValue(key, false));
  return string != nullptr ? string->Value() : std::string();
}

// A crypt filter method name (ISO 32000-1, Table 25 /CFM).
std::optional<TPDFCryptMethod> MethodNamed(std::string_view name) {
  if (name == "V2") return TPDFCryptMethod::RC4;
  if (name == "AESV2") return TPDFCryptMethod::AESV2;
  if (name == "AESV3") return TPDFCryptMethod::AESV3;
  return std::nullopt;
}

// Key bytes for RC4: bits in 40..128 in steps of 8; anything else takes 16 bytes.
std::size_t RC4KeyLength(int bits) {
  if (bits >= kMinKeyBits && bits <= kMaxKeyBits && bits % 8 == 0) {
    return static_cast<std::size_t>(bits / 8);
  }
  return kAES128KeySize;
}

}  // namespace

void TPDFSecurityHandler::Clear() { *this = TPDFSecurityHandler(); }

void TPDFSecurityHandler::Read(const TPDFObject* encrypt, std::string_view firstId) {
  Clear();
  status_ = 2;
  const auto* dictionary = As<TPDFDictionary>(encrypt);
  if (dictionary == nullptr || dictionary->GetName("Filter") != "Standard") return;
  const int version = dictionary->GetInteger("V", 0);
  const int revision = dictionary->GetInteger("R", 0);
  // Written signed or as its unsigned 32-bit pattern; either way the low 32 bits count.
  const double p = dictionary->GetNumber("P", 0);
  permissions_ = std::isfinite(p) ? static_cast<std::uint32_t>(static_cast<std::int64_t>(
                                        std::fmod(std::nearbyint(p), 4294967296.0)))
                                  : 0;
  if (const auto* flag = As<TPDFBoolean>(dictionary->GetValue("EncryptMetadata", true))) {
    encryptMetadata_ = flag->Value();
  }
  owner_ = DirectString(*dictionary, "O");
  user_ = DirectString(*dictionary, "U");
  firstId_ = firstId;

  if ((version == 1 || version == 2) && (revision == 2 || revision == 3)) {
    // Algorithm 2 step i: revision 2 keys are always 5 bytes. /Length defaults to 40 bits.
    keyLength_ = version == 1 || revision == 2
                     ? 5
                     : RC4KeyLength(dictionary->GetInteger("Length", kMinKeyBits));
    standardMethod_ = stringMethod_ = streamMethod_ = TPDFCryptMethod::RC4;
    encryptMetadata_ = true;
  } else if (version == 4 && revision == 4) {
    if (!ReadCryptFilters(*dictionary)) return;
    if (standardMethod_ == TPDFCryptMethod::AESV3) return;
    if (standardMethod_ == TPDFCryptMethod::RC4) {
      // StdCF's /Length is in bytes as writers use it; a value of 40 or more can only be bits.
      int bits = dictionary->GetInteger("Length", kMinKeyBits);
      const auto* filters = As<TPDFDictionary>(dictionary->GetValue("CF", true));
      const auto* standard =
          filters != nullptr ? As<TPDFDictionary>(filters->GetValue("StdCF", true)) : nullptr;
      if (const int length = standard != nullptr ? standard->GetInteger("Length", 0) : 0;
          length > 0) {
        bits = length < kMinKeyBits ? 8 * length : length;
      }
      keyLength_ = RC4KeyLength(bits);
    } else {
      keyLength_ = kAES128KeySize;
    }
  } else if (version == 5 && (revision == 5 || revision == 6)) {
    if (!ReadCryptFilters(*dictionary)) return;
    if (standardMethod_ != TPDFCryptMethod::AESV3 && standardMethod_ != TPDFCryptMethod::Identity) {
      return;
    }
    keyLength_ = kV5KeySize;
    ownerEncrypted_ = DirectString(*dictionary, "OE");
    userEncrypted_ = DirectString(*dictionary, "UE");
  } else {
    return;
  }
  // Values too short to hold what the revision stores can match no password: damaged.
  if (revision <= 4) {
    if (owner_.size() < kLegacyValueSize || user_.size() < kLegacyValueSize) return;
    owner_.resize(kLegacyValueSize);
    user_.resize(kLegacyValueSize);
  } else if (owner_.size() < kV5ValueSize || user_.size() < kV5ValueSize ||
             ownerEncrypted_.size() != kV5KeySize || userEncrypted_.size() != kV5KeySize) {
    return;
  }
  version_ = version;
  revision_ = revision;
  status_ = 1;
}

// ISO 32000-1, 7.6.5: /StrF and /StmF name StdCF or Identity (the default); only the one
// crypt filter StdCF is known. Another method for the wrong version is refused by the caller.
bool TPDFSecurityHandler::ReadCryptFilters(const TPDFDictionary& encrypt) {
  if (const auto* filters = As<TPDFDictionary>(encrypt.GetValue("CF", true))) {
    if (const auto* standard = As<TPDFDictionary>(filters->GetValue("StdCF", true))) {
      const std::optional<TPDFCryptMethod> method = MethodNamed(standard->GetName("CFM"));
      if (!method) return false;
      standardMethod_ = *method;
    } else if (filters->GetValue("StdCF", false) != nullptr) {
      return false;
    }
  }
  const bool haveStandard = standardMethod_ != TPDFCryptMethod::Identity;
  auto methodOf = [&](std::string_view key, TPDFCryptMethod& method) {
    const TPDFObject* value = encrypt.GetValue(key, true);
    if (value == nullptr) return true;
    const std::string_view name = encrypt.GetName(key);
    if (name == "Identity") return true;
    if (name == "StdCF" && haveStandard) {
      method = standardMethod_;
      return true;
    }
    return false;
  };
  return methodOf("StrF", stringMethod_) && methodOf("StmF", streamMethod_);
}

// ---------------------------------------------------------------------------------------
// Revisions 2 to 4 (ISO 32000-1, 7.6.3.3 and 7.6.3.4)

// Algorithm 2: the file key from a user password.
std::string TPDFSecurityHandler::LegacyFileKey(std::string_view password) const {
  std::string input = PadPassword(password);
  input += owner_;
  AppendLittleEndian(input, permissions_, 4);
  input += firstId_;
  if (revision_ >= 4 && !encryptMetadata_) input.append(4, '\xFF');
  std::string digest = MD5Digest(input);
  if (revision_ >= 3) {
    for (int i = 0; i < kKeyHashRounds; ++i) digest = MD5Digest(digest.substr(0, keyLength_));
  }
  return digest.substr(0, keyLength_);
}

// Algorithms 4 and 5: the /U value a file key gives.
std::string TPDFSecurityHandler::LegacyUserValue(std::string_view fileKey) const {
  if (revision_ == 2) return RC4Crypt(fileKey, kPasswordPadding);
  std::string value = RC4Crypt(fileKey, MD5Digest(std::string(kPasswordPadding) + firstId_));
  for (int i = 1; i <= kRC4Rounds; ++i) value = RC4Crypt(XorKey(fileKey, i), value);
  return value;
}

bool TPDFSecurityHandler::LegacyUserValueMatches(std::string_view computed) const {
  if (revision_ == 2) return computed == user_;
  // The status guarantees /U holds 32 bytes.
  return computed.substr(0, kComparedUserBytes) ==
         std::string_view(user_).substr(0, kComparedUserBytes);
}

// Algorithm 3 steps a to d: the RC4 key that encrypts the user password into /O.
std::string TPDFSecurityHandler::LegacyOwnerKey(std::string_view password) const {
  std::string digest = MD5Digest(PadPassword(password));
  if (revision_ >= 3) {
    for (int i = 0; i < kKeyHashRounds; ++i) digest = MD5Digest(digest);
  }
  return digest.substr(0, keyLength_);
}

// ---------------------------------------------------------------------------------------
// Revisions 5 and 6 (ISO 32000-2, 7.6.4.3.3 and 7.6.4.3.4)

// Algorithm 2.A's hash: SHA-256 for revision 5, algorithm 2.B for revision 6.
std::string TPDFSecurityHandler::HashV5(std::string_view password, std::string_view salt,
                                        std::string_view userData) const {
  std::string input(password);
  input += salt;
  input += userData;
  std::string k = SHA256Digest(input);
  if (revision_ == 5) return k;
  for (int round = 0;;) {
    std::string once(password);
    once += k;
    once += userData;
    std::string k1;
    k1.reserve(once.size() * kHashRepeat);
    for (int i = 0; i < kHashRepeat; ++i) k1 += once;
    const std::string e = AES128CBCEncrypt(std::string_view(k).substr(0, 16),
                                           std::string_view(k).substr(16, 16), k1);
    // The first 16 bytes of E as a number modulo 3: 256 is 1 modulo 3, so their sum serves.
    int sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>(e[i]);
    switch (sum % 3) {
      case 0: k = SHA256Digest(e); break;
      case 1: k = SHA384Digest(e); break;
      default: k = SHA512Digest(e); break;
    }
    ++round;
    if (round >= kMinHashRounds && static_cast<std::uint8_t>(e.back()) <= round - kHashRoundSlack) {
      break;
    }
  }
  return k.substr(0, kHashSize);
}

// ---------------------------------------------------------------------------------------
// Passwords and keys

std::optional<std::string> TPDFSecurityHandler::UserKey(std::string_view password) const {
  if (status_ != 1) return std::nullopt;
  if (version_ < 5) {
    std::string key = LegacyFileKey(password);
    if (!LegacyUserValueMatches(LegacyUserValue(key))) return std::nullopt;
    return key;
  }
  password = password.substr(0, kMaxV5PasswordSize);
  const std::string_view user(user_);
  if (HashV5(password, user.substr(kHashSize, kSaltSize), {}) != user.substr(0, kHashSize)) {
    return std::nullopt;
  }
  const std::string intermediate =
      HashV5(password, user.substr(kHashSize + kSaltSize, kSaltSize), {});
  return AES256CBCDecrypt(intermediate, std::string(16, '\0'), userEncrypted_);
}

std::optional<std::string> TPDFSecurityHandler::OwnerKey(std::string_view password) const {
  if (status_ != 1) return std::nullopt;
  if (version_ < 5) {
    // Algorithm 7: the owner key decrypts /O back into the user password.
    const std::string key = LegacyOwnerKey(password);
    std::string userPassword = owner_;
    if (revision_ == 2) {
      userPassword = RC4Crypt(key, userPassword);
    } else {
      for (int i = kRC4Rounds; i >= 0; --i) userPassword = RC4Crypt(XorKey(key, i), userPassword);
    }
    return UserKey(userPassword);
  }
  password = password.substr(0, kMaxV5PasswordSize);
  const std::string_view owner(owner_);
  const std::string_view userData = std::string_view(user_).substr(0, kV5ValueSize);
  if (HashV5(password, owner.substr(kHashSize, kSaltSize), userData) !=
      owner.substr(0, kHashSize)) {
    return std::nullopt;
  }
  const std::string intermediate =
      HashV5(password, owner.substr(kHashSize + kSaltSize, kSaltSize), userData);
  return AES256CBCDecrypt(intermediate, std::string(16, '\0'), ownerEncrypted_);
}

// ISO 32000-1, 7.6.2, algorithm 1.
std::string TPDFSecurityHandler::ObjectKey(std::string_view fileKey, std::int32_t objectNumber,
                                           std::int32_t generation,
                                           TPDFCryptMethod method) const {
  if (method == TPDFCryptMethod::AESV3) return std::string(fileKey);
  std::string input(fileKey);
  AppendLittleEndian(input, static_cast<std::uint32_t>(objectNumber), 3);
  AppendLittleEndian(input, static_cast<std::uint32_t>(generation), 2);
  if (method == TPDFCryptMethod::AESV2) input += "sAlT";
  return MD5Digest(input).substr(0, std::min<std::size_t>(fileKey.size() + 5, 16));
}

std::string TPDFSecurityHandler::Decrypt(TPDFCryptMethod method, std::string_view objectKey,
                                         std::string_view data) {
  switch (method) {
    case TPDFCryptMethod::RC4: return RC4Crypt(objectKey, data);
    case TPDFCryptMethod::AESV2:
    case TPDFCryptMethod::AESV3: return AESDecryptData(objectKey, data);
    case TPDFCryptMethod::Identity: break;
  }
  return std::string(data);
}

#include "pdf/core/crypto.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kBlock = AES_BLOCK_SIZE;

const std::uint8_t* Bytes(std::string_view data) {
  return reinterpret_cast<const std::uint8_t*>(data.data());
}

std::uint8_t* Bytes(std::string& data) { return reinterpret_cast<std::uint8_t*>(data.data()); }

template <class Context, std::size_t DigestSize>
std::string Digest(std::string_view data, void (*init)(Context*),
                   void (*update)(Context*, std::size_t, const std::uint8_t*),
                   void (*digest)(Context*, std::size_t, std::uint8_t*)) {
  Context context;
  init(&context);
  update(&context, data.size(), Bytes(data));
  std::string out(DigestSize, '\0');
  digest(&context, DigestSize, Bytes(out));
  return out;
}

// CBC decryption (NIST SP 800-38A, 6.2) of the whole blocks of `data` with a block function.
template <class DecryptBlock>
std::string CBCDecrypt(const DecryptBlock& decrypt, std::string_view iv, std::string_view data) {
  std::string out(data.size() - data.size() % kBlock, '\0');
  const std::uint8_t* previous = Bytes(iv);
  for (std::size_t at = 0; at < out.size(); at += kBlock) {
    std::uint8_t* block = Bytes(out) + at;
    decrypt(Bytes(data) + at, block);
    for (std::size_t i = 0; i < kBlock; ++i) block[i] ^= previous[i];
    previous = Bytes(data) + at;
  }
  return out;
}

}  // namespace

std::string MD5Digest(std::string_view data) {
  return Digest<md5_ctx, MD5_DIGEST_SIZE>(data, md5_init, md5_update, md5_digest);
}

std::string SHA256Digest(std::string_view data) {
  return Digest<sha256_ctx, SHA256_DIGEST_SIZE>(data, sha256_init, sha256_update, sha256_digest);
}

std::string SHA384Digest(std::string_view data) {
  return Digest<sha512_ctx, SHA384_DIGEST_SIZE>(data, sha384_init, sha512_update, sha384_digest);
}

std::string SHA512Digest(std::string_view data) {
  return Digest<sha512_ctx, SHA512_DIGEST_SIZE>(data, sha512_init, sha512_update, sha512_digest);
}

std::string RC4Crypt(std::string_view key, std::string_view data) {
  if (key.empty()) return std::string(data);
  key = key.substr(0, ARCFOUR_MAX_KEY_SIZE);
  arcfour_ctx context;
  arcfour_set_key(&context, key.size(), Bytes(key));
  std::string out(data.size(), '\0');
  arcfour_crypt(&context, data.size(), Bytes(out), Bytes(data));
  return out;
}

TVantrelPDFAES128::TVantrelPDFAES128(std::string_view key) {
  std::array<std::uint8_t, AES128_KEY_SIZE> bytes{};
  std::copy_n(Bytes(key), std::min(key.size(), bytes.size()), bytes.begin());
  aes128_set_decrypt_key(&context_, bytes.data());
}

void TVantrelPDFAES128::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  aes128_decrypt(&context_, kBlock, out, in);
}

std::string AESDecryptData(std::string_view key, std::string_view data) {
  if (data.size() < 2 * kBlock) return {};
  const std::string_view iv = data.substr(0, kBlock);
  data.remove_prefix(kBlock);
  std::string plain;
  if (key.size() == AES128_KEY_SIZE) {
    const TVantrelPDFAES128 aes(key);
    plain = CBCDecrypt(
        [&](const std::uint8_t* in, std::uint8_t* out) { aes.DecryptBlock(in, out); }, iv, data);
  } else if (key.size() == AES256_KEY_SIZE) {
    plain = AES256CBCDecrypt(key, iv, data);
  } else {
    return {};
  }
  // PKCS#5 padding; a value no padding can have means the data carries none.
  const auto padding = static_cast<std::uint8_t>(plain.back());
  if (padding >= 1 && padding <= kBlock) plain.resize(plain.size() - padding);
  return plain;
}

std::string AES128CBCEncrypt(std::string_view key, std::string_view iv, std::string_view data) {
  if (key.size() != AES128_KEY_SIZE || iv.size() != kBlock) return {};
  aes128_ctx context;
  aes128_set_encrypt_key(&context, Bytes(key));
  std::string out(data.size() - data.size() % kBlock, '\0');
  std::array<std::uint8_t, kBlock> chain;
  std::copy_n(Bytes(iv), kBlock, chain.begin());
  for (std::size_t at = 0; at < out.size(); at += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) chain[i] ^= Bytes(data)[at + i];
    aes128_encrypt(&context, kBlock, chain.data(), chain.data());
    std::copy(chain.begin(), chain.end(), Bytes(out) + at);
  }
  return out;
}

std::string AES256CBCDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
  if (key.size() != AES256_KEY_SIZE || iv.size() != kBlock) return {};
  aes256_ctx context;
  aes256_set_decrypt_key(&context, Bytes(key));
  return CBCDecrypt(
      [&](const std::uint8_t* in, std::uint8_t* out) { aes256_decrypt(&context, kBlock, out, in); },
      iv, data);
}

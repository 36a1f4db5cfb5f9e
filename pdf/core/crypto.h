// The published algorithms behind the standard security handler, over Nettle: MD5 (RFC 1321),
// RC4, AES (FIPS-197) in CBC mode and SHA-2 (FIPS 180-4).
//
// Byte strings in, byte strings out. Nothing here fails or throws: keys of a wrong size and
// data of a wrong length give an empty or shortened result, as each function says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nettle/aes.h>

// The 16-byte MD5 digest.
std::string MD5Digest(std::string_view data);
// SHA-256, SHA-384 and SHA-512 digests (32, 48 and 64 bytes).
std::string SHA256Digest(std::string_view data);
std::string SHA384Digest(std::string_view data);
std::string SHA512Digest(std::string_view data);

// RC4 with the whole key (1 to 256 bytes; a longer key is cut to 256). Encryption and
// decryption are the same operation. An empty key leaves the data unchanged.
std::string RC4Crypt(std::string_view key, std::string_view data);

// AES-128 decryption of single 16-byte blocks; CBC chaining is AESDecryptData's.
class TVantrelPDFAES128 {
 public:
  // key: 16 bytes; a shorter key is padded with zero bytes, a longer one cut.
  explicit TVantrelPDFAES128(std::string_view key);
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;

 private:
  aes128_ctx context_;
};

// AES-CBC decryption of PDF string or stream data (ISO 32000-1, 7.6.2): the first 16 bytes
// are the initialisation vector, then whole 16-byte blocks of cipher text, the last block
// ending in its PKCS#5 padding. The key is 16 bytes (AES-128) or 32 bytes (AES-256); any
// other size gives empty data. Bytes after the last whole block are dropped; data shorter than
// a vector and one block gives empty data; a padding byte outside 1..16 keeps every byte.
std::string AESDecryptData(std::string_view key, std::string_view data);

// Raw AES-CBC without padding over whole blocks (a partial last block is dropped), for the
// revision 5 and 6 key derivation (ISO 32000-2, 7.6.4.3). key 16 bytes for AES128CBCEncrypt,
// 32 bytes for AES256CBCDecrypt; iv 16 bytes. A key or vector of another size gives empty data.
std::string AES128CBCEncrypt(std::string_view key, std::string_view iv, std::string_view data);
std::string AES256CBCDecrypt(std::string_view key, std::string_view iv, std::string_view data);

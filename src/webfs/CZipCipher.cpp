/*
 * Keeps the three keys of the traditional zip cipher. The constructor folds each password byte
 * into them. Each data byte is XORed with a key-stream byte taken from the third key, and the
 * plain byte then advances all three keys. Encrypt and Decrypt differ only in which side of the
 * XOR is the plain byte.
 */
#include "webfs/CZipCipher.h"

#include <zlib.h>

namespace {
// One byte of a CRC-32 update using zlib's table, which is fetched once.
std::uint32_t CrcStep(std::uint32_t crc, unsigned char c) {
  static const z_crc_t* const table = get_crc_table();
  return static_cast<std::uint32_t>(table[(crc ^ c) & 0xffu]) ^ (crc >> 8);
}
}  // namespace

CZipCipher::CZipCipher(const std::string& password) : keys_{305419896u, 591751049u, 878082192u} {
  for (unsigned char c : password) Update(c);
}

unsigned char CZipCipher::KeyStream() const {
  unsigned temp = (keys_[2] & 0xffffu) | 2u;
  return static_cast<unsigned char>(((temp * (temp ^ 1u)) >> 8) & 0xffu);
}

void CZipCipher::Update(unsigned char plain) {
  keys_[0] = CrcStep(keys_[0], plain);
  // Each key feeds the next, so the three updates must run in this order.
  keys_[1] = (keys_[1] + (keys_[0] & 0xffu)) * 134775813u + 1u;
  keys_[2] = CrcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

void CZipCipher::Encrypt(unsigned char* bytes, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    unsigned char plain = bytes[i];
    bytes[i] = static_cast<unsigned char>(plain ^ KeyStream());
    Update(plain);
  }
}

// The decrypted byte, not the cipher byte, updates the keys, which keeps decryption in step with
// Encrypt.
void CZipCipher::Decrypt(unsigned char* bytes, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<unsigned char>(bytes[i] ^ KeyStream());
    Update(bytes[i]);
  }
}

unsigned char CZipCipher::CheckByte(unsigned long flag, unsigned long crc, unsigned long dos_date) {
  return static_cast<unsigned char>((flag & 8u) ? (dos_date >> 8) & 0xffu : (crc >> 24) & 0xffu);
}

#pragma once
// Traditional zip encryption (the PKWARE stream cipher): the keys after a
// password, and byte-wise encryption and decryption that advance them.
// Written here rather than taken from the system's minizip, whose build
// reads the CRC table with the wrong element size on 64-bit systems (its
// encrypted entries open in no other tool) and refuses to decrypt at all.
// Thread rules: a value type; one instance per entry being read or written.
#include <cstdint>
#include <string>

class CZipCipher {
 public:
  static constexpr int kHeaderBytes = 12;

  explicit CZipCipher(const std::string& password);

  void Encrypt(unsigned char* bytes, std::int64_t count);
  void Decrypt(unsigned char* bytes, std::int64_t count);

  // The byte the last header byte must decrypt to: the top byte of the
  // entry's CRC, or of its DOS time for entries written with a data
  // descriptor (general-purpose flag bit 3).
  static unsigned char CheckByte(unsigned long flag, unsigned long crc, unsigned long dos_date);

 private:
  unsigned char KeyStream() const;
  void Update(unsigned char plain);

  std::uint32_t keys_[3];
};

/*
 * Produces a random braced id in the familiar GUID layout from two 64-bit draws of a per-thread
 * 64-bit Mersenne Twister.
 */
#include "meeting/MessageIdGenerator.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace meeting {

std::string MessageIdGenerator::Next() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  const std::uint64_t high = generator();
  const std::uint64_t low = generator();
  unsigned char b[8];
  // The first draw fills the first three groups (32, 16 and 16 bits); the second is split into
  // eight bytes, lowest byte first.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(low >> (8 * i));
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  return text;
}

}  // namespace meeting

#pragma once
// Tones written as WAV fixtures, and what a played WAV file holds: its
// length and the pitch of its sounding part.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TestEnvironment.h"

namespace vt::test {

inline constexpr int kSampleRate = 44100;

// A mono 16-bit sine tone.
inline void WriteToneWav(const std::filesystem::path& path, double tone_hz, int duration_ms) {
  const std::uint32_t samples = static_cast<std::uint32_t>(kSampleRate * duration_ms / 1000);
  std::string bytes;
  auto put32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xff));
  };
  auto put16 = [&bytes](std::uint16_t v) {
    bytes.push_back(char(v & 0xff));
    bytes.push_back(char(v >> 8));
  };
  bytes += "RIFF";
  put32(36 + samples * 2);
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(kSampleRate);
  put32(kSampleRate * 2);
  put16(2);
  put16(16);
  bytes += "data";
  put32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    put16(
        static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * tone_hz * i / kSampleRate))));
  }
  writeFile(path, bytes);
}

struct MeasuredSound {
  double seconds = 0;
  double tone_hz = 0;  // from sign changes of the first channel
};

// Reads a 16-bit PCM WAV as wavenc writes it.
inline MeasuredSound MeasureWav(const std::filesystem::path& path) {
  const std::string bytes = readFile(path);
  MeasuredSound measured;
  if (bytes.size() < 44) return measured;
  auto u16 = [&bytes](std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  const unsigned channels = u16(22);
  const std::uint32_t rate = u32(24);
  std::size_t at = 12;
  while (at + 8 <= bytes.size() && bytes.compare(at, 4, "data") != 0) at += 8 + u32(at + 4);
  if (at + 8 > bytes.size() || channels == 0 || rate == 0) return measured;
  const std::size_t begin = at + 8;
  const std::size_t frames = (bytes.size() - begin) / (2 * channels);
  measured.seconds = double(frames) / rate;
  // Sign changes past a threshold, over the sounding part only: decoders
  // pad with near-silence whose noise would count as crossings.
  constexpr int kLoud = 1000;
  int crossings = 0;
  int sign = 0;
  std::size_t first_loud = 0, last_loud = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto sample = static_cast<std::int16_t>(u16(begin + f * 2 * channels));
    if (sample > -kLoud && sample < kLoud) continue;
    if (first_loud == 0) first_loud = f;
    last_loud = f;
    const int now = sample < 0 ? -1 : 1;
    if (sign != 0 && now != sign) ++crossings;
    sign = now;
  }
  if (last_loud > first_loud) measured.tone_hz = crossings / 2.0 / (double(last_loud - first_loud) / rate);
  return measured;
}

}  // namespace vt::test

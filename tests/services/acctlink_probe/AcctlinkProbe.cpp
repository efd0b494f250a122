// A stand-in libacctlink.so for the client's tests: records each call's
// arguments and answers what the test put in its folder. The folder is
// named by ACCTLINK_PROBE_DIR:
//   answer.txt  first line the result byte, second line the answer address
//               written over the caller's buffer (none: buffer untouched)
//   hold        while it exists and "release" does not, the call waits
//               (a user taking their time to sign in)
//   calls.txt   one line per call: the eight arguments, "|"-separated
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/Utf16.h"

namespace fs = std::filesystem;

extern "C" __attribute__((visibility("default"))) unsigned char Login2(const char16_t* product_code,
                                                                       const char16_t* channel, const char16_t* version,
                                                                       const char16_t* timestamp,
                                                                       const char16_t* partner, char16_t* address,
                                                                       void* owner_window, bool test_mode) {
  const char* dir = std::getenv("ACCTLINK_PROBE_DIR");
  if (dir == nullptr) return 0;
  const fs::path folder(dir);
  while (fs::exists(folder / "hold") && !fs::exists(folder / "release")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::ofstream calls(folder / "calls.txt", std::ios::app);
    calls << platform::Utf16ToUtf8(product_code) << '|' << platform::Utf16ToUtf8(channel) << '|'
          << platform::Utf16ToUtf8(version) << '|' << platform::Utf16ToUtf8(timestamp) << '|'
          << platform::Utf16ToUtf8(partner) << '|' << platform::Utf16ToUtf8(address) << '|'
          << reinterpret_cast<std::uintptr_t>(owner_window) << '|' << (test_mode ? "true" : "false") << '\n';
  }
  std::ifstream answer(folder / "answer.txt");
  int result = 0;
  std::string line, written;
  if (std::getline(answer, line)) result = std::atoi(line.c_str());
  if (std::getline(answer, written)) {
    std::u16string text = platform::Utf8ToUtf16(written);
    std::fill(address, address + 10240, u'\0');
    std::copy(text.begin(), text.end(), address);
  }
  return static_cast<unsigned char>(result);
}

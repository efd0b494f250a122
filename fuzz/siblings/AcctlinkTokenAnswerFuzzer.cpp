#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "siblings/acctlink/TokenExchange.h"

// The provider's answer never throws, and an accepted one always carries a
// token.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto answer = TokenExchange::ParseAnswer(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (answer && answer->access_token.empty()) __builtin_trap();
  if (!answer && error.empty()) __builtin_trap();
  return 0;
}

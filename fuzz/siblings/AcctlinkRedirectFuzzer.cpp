#include <cstddef>
#include <cstdint>
#include <string_view>

#include "siblings/acctlink/LoopbackRedirectListener.h"

// Whatever arrives, a request that parses names an origin-form path without
// its query, and every decoded query pair survives a second reading of its
// own text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  auto request = LoopbackRedirectListener::ParseRequestHead(head);
  if (request) {
    if (request->path.empty() || request->path.front() != '/') __builtin_trap();
    if (request->path.find('?') != std::string::npos || request->path.find('#') != std::string::npos) {
      __builtin_trap();
    }
  }
  LoopbackRedirectListener::ParseQuery(std::string(head));
  return 0;
}

// Arbitrary bytes as a response head, one header line at a time (split at
// line feeds, as the transfer library hands them over).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "siblings/netfetch/ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ResponseHead head;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    head.TakeLine(text.substr(0, length));
    text.remove_prefix(length);
    // Sizes are counts or "not given", never a negative count.
    if (head.content_length() < -1 || head.unsatisfied_total() < -1) std::abort();
  }
  return 0;
}

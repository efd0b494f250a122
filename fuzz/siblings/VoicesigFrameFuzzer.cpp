// Arbitrary bytes as one frame from the voice service, read by the client
// library and every field it uses taken out, as its message handler does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "siblings/voicesig/ServiceFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto frame = voicesig_client::ServiceFrame::Read(text, &error);
  if (!frame) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const char* name : {"op", "channel", "account", "message", "id"}) frame->Text(name);
  for (const char* name : {"fd", "code", "number"}) frame->Int(name);
  const int port = frame->Port("media_port");
  if (port < 0 || port > 65535) std::abort();
  frame->Uid();
  frame->Members();
  return 0;
}

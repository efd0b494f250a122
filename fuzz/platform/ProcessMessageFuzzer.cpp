// Reads arbitrary bytes as a process message: bare (the sim backend's
// transport and the payload of every user message), inside the WebKit user
// messages that carry it between the processes, as the frames' address
// lists, and as a page's "http://syncdata" address. The first byte picks
// the form. A message that parses must serialise back to the same bytes.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/engine/ProcessMessage.h"
#include "platform/engine/Url.h"
#include "platform/gtk/common/UserMessageCodec.h"

namespace {

using platform::engine::ListValue;
using platform::engine::ProcessMessage;
using platform::engine::ValueType;

std::size_t CountEntries(const ListValue& list) {
  std::size_t count = list.GetSize();
  for (std::size_t i = 0; i < list.GetSize(); ++i)
    if (list.GetType(i) == ValueType::List) count += CountEntries(list.Get(i).GetList());
  return count;
}

void CheckParsed(const std::optional<ProcessMessage>& message) {
  if (!message) return;
  if (CountEntries(message->GetArgumentList()) > ProcessMessage::kMaxEntries) std::abort();
  const std::string bytes = message->Serialize();
  const std::optional<ProcessMessage> again = ProcessMessage::Parse(bytes);
  if (!again || again->Serialize() != bytes) std::abort();
}

GVariant* Untrusted(const GVariantType* type, const std::string& bytes) {
  // Not trusted: GLib checks the serialised form before every access.
  return g_variant_ref_sink(g_variant_new_from_data(type, bytes.data(), bytes.size(), FALSE, nullptr, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace codec = platform::gtk;
  switch (data[0] % 5) {
    case 0: {
      const std::optional<ProcessMessage> message = ProcessMessage::Parse(bytes);
      CheckParsed(message);
      if (message && message->Serialize() != bytes) std::abort();
      break;
    }
    case 1: {
      GVariant* variant = Untrusted(G_VARIANT_TYPE_BYTESTRING, bytes);
      CheckParsed(codec::DecodeProcessMessage(variant));
      g_variant_unref(variant);
      break;
    }
    case 2: {
      GVariant* variant = Untrusted(G_VARIANT_TYPE("(say)"), bytes);
      CheckParsed(codec::DecodeFrameProcessMessage(variant));
      g_variant_unref(variant);
      break;
    }
    case 3: {
      GVariant* variant = Untrusted(G_VARIANT_TYPE_BYTESTRING_ARRAY, bytes);
      codec::DecodeStrings(variant);
      g_variant_unref(variant);
      break;
    }
    case 4: {
      // A redirected address must lead back to "http://syncdata" and to
      // itself again.
      const std::optional<std::string> redirected = codec::SyncDataRedirect(bytes);
      if (!redirected) break;
      const std::optional<std::string> original = codec::SyncDataOriginal(*redirected);
      if (!original) std::abort();
      const platform::engine::Url url = platform::engine::Url::Parse(*original);
      if (url.scheme != "http" || url.host != codec::kSyncDataHost || !url.port.empty()) std::abort();
      if (codec::SyncDataRedirect(*original) != redirected) std::abort();
      break;
    }
  }
  return 0;
}

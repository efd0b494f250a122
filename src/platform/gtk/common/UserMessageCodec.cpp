#include "platform/gtk/common/UserMessageCodec.h"

#include "platform/engine/Url.h"

namespace platform::gtk {

namespace {
constexpr const char* kHttpPrefix = "http://syncdata";
}

std::optional<std::string> SyncDataRedirect(const std::string& url) {
  const engine::Url parsed = engine::Url::Parse(url);
  // Scheme and host must match exactly: "http://syncdata.evil/" or a URL
  // that merely contains the text are ordinary requests.
  if (!parsed.valid || parsed.scheme != "http" || parsed.host != kSyncDataHost || !parsed.port.empty()) {
    return std::nullopt;
  }
  const std::size_t authority_end = url.find('/', url.find("//") + 2);
  const std::string rest = authority_end == std::string::npos ? "/" : url.substr(authority_end);
  return std::string(kSyncDataScheme) + "://" + kSyncDataHost + rest;
}

std::optional<std::string> SyncDataOriginal(const std::string& redirected_url) {
  const std::string prefix = std::string(kSyncDataScheme) + "://" + kSyncDataHost;
  if (redirected_url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string rest = redirected_url.substr(prefix.size());
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?') return std::nullopt;
  return std::string(kHttpPrefix) + rest;
}

GVariant* EncodeBytes(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

std::string DecodeBytes(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) return {};
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(parameters, &size, 1);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

GVariant* EncodeStrings(const std::vector<std::string>& strings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_BYTESTRING_ARRAY);
  for (const std::string& text : strings) {
    // "ay" rather than "s": any bytes survive, not only valid UTF-8.
    g_variant_builder_add_value(&builder, EncodeBytes(text));
  }
  return g_variant_builder_end(&builder);
}

std::vector<std::string> DecodeStrings(GVariant* parameters) {
  std::vector<std::string> out;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING_ARRAY)) return out;
  const gsize count = g_variant_n_children(parameters);
  for (gsize i = 0; i < count; ++i) {
    GVariant* child = g_variant_get_child_value(parameters, i);
    out.push_back(DecodeBytes(child));
    g_variant_unref(child);
  }
  return out;
}

GVariant* EncodeProcessMessage(const engine::ProcessMessage& message) { return EncodeBytes(message.Serialize()); }

std::optional<engine::ProcessMessage> DecodeProcessMessage(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) return std::nullopt;
  return engine::ProcessMessage::Parse(DecodeBytes(parameters));
}

GVariant* EncodeFrameProcessMessage(const std::string& frame_url, const std::string& message_bytes) {
  return g_variant_new("(s@ay)", frame_url.c_str(), EncodeBytes(message_bytes));
}

std::optional<engine::ProcessMessage> DecodeFrameProcessMessage(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)"))) return std::nullopt;
  const gchar* frame_url = nullptr;
  GVariant* bytes = nullptr;
  g_variant_get(parameters, "(&s@ay)", &frame_url, &bytes);
  std::optional<engine::ProcessMessage> message = engine::ProcessMessage::Parse(DecodeBytes(bytes));
  g_variant_unref(bytes);
  if (message) message->SetSourceFrameURL(frame_url ? frame_url : "");
  return message;
}

}  // namespace platform::gtk

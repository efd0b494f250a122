/*
 * Parses and checks the daemon's settings. ApplyFile reads a whole file and passes it to
 * ApplyText, which splits it into lines, drops comments and blank lines, and hands each key and
 * value to Set. Set fills an integer field through a range table, or a text field by name. Every
 * accepted line is written straight into the struct, so a failure part-way leaves the earlier
 * lines applied. Validate is a separate final step that checks the values against each other once
 * all sources have been applied.
 */
#include "siblings/voiced/VoicedSettings.h"

#include <gio/gio.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace voiced {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so "  a b \r" gives "a b"; a string
// made only of those characters gives an empty one.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Only the whole text as a decimal int is accepted, so "80x", " 80", "+80", "" and numbers too
// large for int all fail. A number outside [minimum, maximum] also fails, and out is written only
// on success.
bool ReadInt(const std::string& value, int minimum, int maximum, int* out) {
  int number = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (failure != std::errc() || end != value.data() + value.size()) return false;
  if (number < minimum || number > maximum) return false;
  *out = number;
  return true;
}

// Media is IPv4 only for now (members are told apart by IPv4 address and
// port), and a member's media comes from its signaling address, so both
// must be IPv4 addresses.
bool IsAddress(const std::string& text, bool* loopback) {
  // Only numeric literals parse; a host name such as "localhost" is not resolved and is refused.
  GInetAddress* address = g_inet_address_new_from_string(text.c_str());
  if (!address) return false;
  if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV4) {
    g_object_unref(address);
    return false;
  }
  *loopback = g_inet_address_get_is_loopback(address);
  g_object_unref(address);
  return true;
}

}  // namespace

bool VoicedSettings::Set(const std::string& key, const std::string& value, std::string* error) {
  struct IntSetting {
    const char* name;
    int* field;
    int minimum;
    int maximum;
  };
  // Each entry points at a field of this object and gives its inclusive range; a key matching an
  // entry is settled here and never reaches the text settings below.
  const IntSetting ints[] = {
      {"signaling_port", &signaling_port, 0, 65535},
      {"media_port", &media_port, 0, 65535},
      {"metrics_port", &metrics_port, 0, 65535},
      {"max_connections_per_address", &max_connections_per_address, 1, 1000000},
      {"login_timeout_ms", &login_timeout_ms, 100, 600000},
      {"ping_interval_s", &ping_interval_s, 1, 3600},
      {"idle_timeout_ms", &idle_timeout_ms, 100, 86400000},
      {"messages_per_second", &messages_per_second, 1, 100000},
      {"message_burst", &message_burst, 1, 1000000},
      {"max_members_per_channel", &max_members_per_channel, 1, 100000},
      {"media_batch_packets", &media_batch_packets, 1, 100000},
      {"media_packets_per_second", &media_packets_per_second, 1, 100000},
  };
  for (const IntSetting& setting : ints) {
    if (key != setting.name) continue;
    if (ReadInt(value, setting.minimum, setting.maximum, setting.field)) return true;
    *error = key + ": \"" + value + "\" is not a whole number from " + std::to_string(setting.minimum) + " to " +
             std::to_string(setting.maximum);
    return false;
  }
  if (key == "key_file") {
    key_file = value;
  } else if (key == "signaling_address") {
    signaling_address = value;
  } else if (key == "media_address") {
    media_address = value;
  } else if (key == "port_file") {
    port_file = value;
  } else if (key == "allowed_origins") {
    // The new list replaces any earlier one: "a, ,b" gives ["a", "b"], and an empty value leaves
    // no origins.
    allowed_origins.clear();
    std::stringstream list(value);
    std::string origin;
    while (std::getline(list, origin, ',')) {
      origin = Trim(origin);
      if (!origin.empty()) allowed_origins.push_back(origin);
    }
  } else {
    *error = "unknown setting \"" + key + "\"";
    return false;
  }
  return true;
}

bool VoicedSettings::ApplyText(std::string_view text, std::string* error) {
  int line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    // A '#' anywhere cuts off the rest of the line, so no value can contain one.
    const auto comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    if (Trim(line).empty()) continue;
    // The split is at the first '=', so "k = a=b" sets k to "a=b"; a line such as "= 5" reaches
    // Set with an empty key and fails as unknown.
    const auto equals = line.find('=');
    std::string reason;
    if (equals == std::string_view::npos) {
      reason = "expected key = value";
    } else if (Set(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), &reason)) {
      continue;
    }
    *error = "line " + std::to_string(line_number) + ": " + reason;
    return false;
  }
  return true;
}

bool VoicedSettings::ApplyFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (ApplyText(text.str(), error)) return true;
  *error = path + ": " + *error;
  return false;
}

bool VoicedSettings::Validate(std::string* error) const {
  bool loopback = false;
  if (!IsAddress(signaling_address, &loopback)) {
    *error = "signaling_address: \"" + signaling_address + "\" is not an IPv4 address";
    return false;
  }
  // Only the signaling address must be loopback; the media address below only has to be IPv4, and
  // the loopback result of that second check is not used.
  if (!loopback) {
    // Tokens would cross the network in the clear.
    *error = "signaling_address: plain ws:// is served on loopback only";
    return false;
  }
  if (!IsAddress(media_address, &loopback)) {
    *error = "media_address: \"" + media_address + "\" is not an IPv4 address";
    return false;
  }
  if (key_file.empty()) {
    *error = "key_file is not set";
    return false;
  }
  return true;
}

}  // namespace voiced

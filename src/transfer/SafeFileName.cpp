/*
 * Replaces separator and control bytes with "_", then refuses names that cannot be one folder
 * entry.
 */
#include "transfer/SafeFileName.h"

namespace transfer {

std::optional<std::string> SafeFileName::Clean(const std::string& name) {
  std::string clean = name;
  for (char& c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 passes; "a/b" becomes "a_b".
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) c = '_';
  }
  if (clean.empty() || clean == "." || clean == ".." || clean.size() > kMaxBytes) return std::nullopt;
  return clean;
}

}  // namespace transfer

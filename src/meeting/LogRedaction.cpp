/*
 * Turns a secret into its length and an 8-digit MD5 prefix, so log lines can be compared.
 */
#include "meeting/LogRedaction.h"

#include "meeting/GroupText.h"

namespace meeting {

std::string RedactedForLog(const std::string& secret) {
  if (secret.empty()) return "<empty>";
  return "<" + std::to_string(secret.size()) + " chars #" + Md5Hex(secret).substr(0, 8) + ">";
}

}  // namespace meeting

#pragma once
// Secrets (tokens, keys) and whole server replies are never written to a log
// in the clear; the log shows what it needs to tell values apart.
#include <string>

namespace meeting {

// "<empty>" or "<N chars #xxxxxxxx>": the length and the first 8 hex digits
// of the text's MD5, enough to see whether two log lines name the same token.
std::string RedactedForLog(const std::string& secret);

}  // namespace meeting

/*
 * Two helpers over group texts: Md5Hex digests a text with OpenSSL into lower-case hex, and
 * GetGrpIDFromGrpInfo parses the text as a depth-limited JSON object and returns its string
 * "groupId", logging each reason it gives back an empty id.
 */
#include "meeting/GroupText.h"

#include <json/value.h>
#include <openssl/evp.h>

#include <memory>

#include "core/Log.h"
#include "meeting/MeetingJsonReader.h"

namespace meeting {
namespace {
constexpr const char* kLogCategory = "MainLogic";
constexpr const char* kGroupIdKey = "groupId";
}  // namespace

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty string rather than a partial one.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xa3 becomes "a3", so MD5's 16 bytes give 32 digits.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string GetGrpIDFromGrpInfo(const std::string& text) {
  if (text.empty()) {
    LogToFile_Ex(kLogCategory, "Why AudioMeeting::GetGrpIDFromGrpInfo parameter invalid?\?!");
    return {};
  }
  // The page's text is the user's chat data: the log gets its size only.
  Json::Value root;
  // A missing or non-string groupId fails the same way as an unparsable text.
  if (!MeetingJsonReader::ParseObject(text, root) || !root[kGroupIdKey].isString()) {
    LogToFile_Ex(kLogCategory, "Why can not found grpid mark: %s<%zu bytes>", kGroupIdKey, text.size());
    return {};
  }
  std::string id = root[kGroupIdKey].asString();
  if (id.empty()) {
    LogToFile_Ex(kLogCategory, "Why Len < 1: %s<%zu bytes>", kGroupIdKey, text.size());
    return {};
  }
  // A 200-character id is logged and cut to its first 127 characters rather than refused.
  if (id.size() > kMaxGroupIdChars) {
    LogToFile_Ex(kLogCategory, "Why Len >=  %d: %s<%zu bytes>", static_cast<int>(kMaxGroupIdChars + 1), kGroupIdKey,
                 text.size());
    id.resize(kMaxGroupIdChars);
  }
  LogToFile_Ex(kLogCategory, "AudioMeeting::GetGrpIDFromGrpInfo grpid: %s", id.c_str());
  return id;
}

}  // namespace meeting

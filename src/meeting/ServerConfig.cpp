/*
 * Parses the pages' server JSON into a ServerConfig, taking each address only when its member is a
 * string.
 */
#include "meeting/ServerConfig.h"

#include <json/value.h>

#include "meeting/MeetingJsonReader.h"

namespace meeting {
namespace {

std::string StringMember(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool ServerConfig::Parse(const std::string& svr, ServerConfig& config) {
  Json::Value root;
  if (!MeetingJsonReader::ParseObject(svr, root)) return false;
  // Built in a fresh record, so an address missing from the text becomes empty in config rather
  // than keeping its earlier value.
  ServerConfig parsed;
  parsed.chServer = StringMember(root, "chServer");
  parsed.mzqUrl = StringMember(root, "mzqUrl");
  parsed.kvServer = StringMember(root, "kvServer");
  parsed.openServer = StringMember(root, "openServer");
  parsed.wsServer = StringMember(root, "wsServer");
  parsed.valid = !parsed.chServer.empty() && !parsed.mzqUrl.empty() && !parsed.kvServer.empty() &&
                 !parsed.openServer.empty() && !parsed.wsServer.empty();
  config = parsed;
  return true;
}

}  // namespace meeting

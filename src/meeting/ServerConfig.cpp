#include "meeting/ServerConfig.h"

#include <json/json.h>

#include <memory>

namespace meeting {
namespace {

std::string StringMember(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool ServerConfig::Parse(const std::string& svr, ServerConfig& config) {
  if (svr.empty()) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(svr.data(), svr.data() + svr.size(), &root, &errors) || !root.isObject()) {
    return false;
  }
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

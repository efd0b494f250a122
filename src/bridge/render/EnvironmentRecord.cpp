#include "bridge/render/EnvironmentRecord.h"

#include <json/reader.h>
#include <json/value.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace bridge {

namespace {

std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

EnvironmentRecord EnvironmentRecord::Load(const std::filesystem::path& program_folder, const SystemFactRoots& roots) {
  EnvironmentRecord record;
  std::ifstream in(program_folder / kDebugFile, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (reader->parse(content.data(), content.data() + content.size(), &root, &errors) && root.isObject()) {
      record.run_environment = StringMember(root, "runenv");
      record.network = StringMember(root, "network");
    }
  }
  record.disk_serial = SystemFacts::DiskSerial(roots);
  record.os_name = SystemFacts::OsName(roots);
  record.bits = SystemFacts::Bits();
  return record;
}

}  // namespace bridge

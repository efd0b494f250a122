/*
 * Builds the environment record: the two debug values come from the debug file in the program
 * folder, and the machine facts come from SystemFacts.
 */
#include "bridge/render/EnvironmentRecord.h"

#include <json/value.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/OutsideJson.h"

namespace bridge {

namespace {

std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  // A missing or non-string member gives an empty string instead of failing the read.
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool EnvironmentRecord::ReadDebugText(const std::string& text, EnvironmentRecord& record) {
  const auto parsed = OutsideJson::ParseObject(text);
  if (!parsed) return false;
  const Json::Value& root = *parsed;
  record.run_environment = StringMember(root, "runenv");
  record.network = StringMember(root, "network");
  return true;
}

EnvironmentRecord EnvironmentRecord::Load(const std::filesystem::path& program_folder, const SystemFactRoots& roots) {
  EnvironmentRecord record;
  std::ifstream in(program_folder / kDebugFile, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    // The result is ignored, so on bad JSON the two fields keep their empty defaults.
    ReadDebugText(text.str(), record);
  }
  record.disk_serial = SystemFacts::DiskSerial(roots);
  record.os_name = SystemFacts::OsName(roots);
  // Overwrites the default of 32; current_workspace is left empty.
  record.bits = SystemFacts::Bits();
  return record;
}

}  // namespace bridge

/*
 * Turns one group text into a GroupItem: Parse resets the record, keeps the digest, parses through
 * MeetingJsonReader and lets ReadFields copy each member whose JSON type matches through the typed
 * Take helpers. A failed parse or a throw while reading leaves only the digest set. ReadFields
 * uses FindPerson to skip repeated person ids.
 */
#include "meeting/GroupItem.h"

#include <json/value.h>

#include <exception>

#include "meeting/MeetingJsonReader.h"

namespace meeting {
namespace {

void TakeString(const Json::Value& obj, const char* key, std::string& out) {
  const Json::Value& value = obj[key];
  if (value.isString()) out = value.asString();
}

// Only JSON integers count: 1.5, "1" or true leave the field at its default.
void TakeInt(const Json::Value& obj, const char* key, int& out) {
  const Json::Value& value = obj[key];
  if (value.isInt()) out = value.asInt();
}

void TakeInt64(const Json::Value& obj, const char* key, std::int64_t& out) {
  const Json::Value& value = obj[key];
  if (value.isInt64()) out = value.asInt64();
}

}  // namespace

bool GroupItem::Parse(const std::string& text, const std::string& digest, GroupItem& item) {
  // Resetting first means no value from the record passed in survives, whether the parse succeeds
  // or fails.
  item = GroupItem();
  item.digest = digest;
  Json::Value root;
  if (!MeetingJsonReader::ParseObject(text, root)) return false;
  // Only typed reads follow; should a value still surprise jsoncpp, the
  // text counts as unreadable rather than half read.
  try {
    ReadFields(root, item);
  } catch (const std::exception&) {
    // Drops whatever fields were already read, so a throw never leaves a half-filled record.
    item = GroupItem();
    item.digest = digest;
    return false;
  }
  return true;
}

void GroupItem::ReadFields(const Json::Value& root, GroupItem& item) {
  TakeString(root, "groupId", item.groupId);
  TakeInt(root, "groupType", item.groupType);
  // Presence, not type, picks the key: a non-string "groupName" leaves the name empty and "name"
  // is never read.
  if (root.isMember("groupName")) {
    TakeString(root, "groupName", item.groupName);
  } else {
    TakeString(root, "name", item.groupName);
  }
  TakeInt(root, "status", item.status);
  TakeInt(root, "unreadCount", item.unreadCount);
  TakeString(root, "tag", item.tag);
  // Likewise "person" wins whenever it is present, even when it is not an array, and then no
  // persons are read.
  const Json::Value& persons = root.isMember("person") ? root["person"] : root["participant"];
  if (persons.isArray()) {
    for (const Json::Value& entry : persons) {
      if (!entry.isObject()) continue;
      MeetingPerson person;
      TakeString(entry, "id", person.id);
      // Checked before the other fields are read, so the first entry with an id wins; entries
      // without an id share the empty id, and only the first of them is kept.
      if (item.FindPerson(person.id) != nullptr) continue;
      TakeString(entry, "name", person.name);
      TakeString(entry, "photoUrl", person.photoUrl);
      TakeString(entry, "defaultPhone", person.defaultPhone);
      TakeInt(entry, "status", person.status);
      item.persons.push_back(std::move(person));
    }
  }
  TakeString(root, "lastMsgId", item.lastMsgId);
  TakeString(root, "lastMsgSendTime", item.lastMsgSendTime);
  TakeInt(root, "mcallStatus", item.mcallStatus);
  const Json::Value& param = root["param"];
  if (param.isObject()) {
    TakeString(param, "mcallCreator", item.mcallCreator);
    TakeString(param, "channelId", item.channelId);
    TakeInt(param, "micDisable", item.micDisable);
    TakeInt64(param, "mcallStartTime", item.mcallStartTimeMs);
  }
}

MeetingPerson* GroupItem::FindPerson(const std::string& person_id) {
  for (MeetingPerson& person : persons) {
    if (person.id == person_id) return &person;
  }
  return nullptr;
}

const MeetingPerson* GroupItem::FindPerson(const std::string& person_id) const {
  // Reuses the non-const search; the pointer handed back is const again.
  return const_cast<GroupItem*>(this)->FindPerson(person_id);
}

}  // namespace meeting

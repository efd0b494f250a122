/*
 * Keeps the in-memory picture records. SaveFromJson turns a page's JSON into records and skips
 * known ones, Remove drops one, and Group answers a conversation's records sorted by send time.
 * The single instance is a function-local static, so it is built on first use, and every caller of
 * Instance shares the same records.
 */
#include "native/viewer/PictureStore.h"

#include <algorithm>
#include <cstdlib>

#include "core/OutsideJson.h"
#include "native/viewer/PictureAddress.h"

namespace native {

namespace {

std::string TextOf(const Json::Value& item, const char* key) {
  const Json::Value& value = item[key];
  if (value.isString()) return value.asString();
  // A numeric id becomes its text; arrays, objects, null and booleans read as empty.
  if (value.isIntegral() || value.isDouble()) return value.asString();
  return {};
}

// Pages send sendTime as a decimal text; a number is taken as well.
std::int64_t SendTimeOf(const Json::Value& item) {
  const Json::Value& value = item["sendTime"];
  if (value.isInt64()) return value.asInt64();
  if (value.isUInt64()) return static_cast<std::int64_t>(value.asUInt64());
  if (value.isDouble()) return static_cast<std::int64_t>(value.asDouble());
  // strtoll reads leading digits only, so "42x" gives 42, and text without digits gives 0.
  if (value.isString()) return std::strtoll(value.asCString(), nullptr, 10);
  return 0;
}

}  // namespace

PictureStore& PictureStore::Instance() {
  static PictureStore store;
  return store;
}

int PictureStore::SaveFromJson(const std::string& json_text) {
  const std::optional<Json::Value> root = OutsideJson::ParseObject(json_text);
  if (!root) return 0;
  const Json::Value& images = (*root)["images"];
  if (!images.isArray()) return 0;
  int added = 0;
  for (const Json::Value& item : images) {
    if (!item.isObject()) continue;
    PictureRecord record;
    record.msg_id = TextOf(item, "msgId");
    record.group_id = TextOf(item, "groupId");
    record.send_time = SendTimeOf(item);
    record.img_url = TextOf(item, "imgUrl");
    record.file_id = PictureAddress::LastSegment(record.img_url);
    // The scan also covers records added earlier in this same call, so repeats within one array
    // are stored once.
    const bool known = std::any_of(records_.begin(), records_.end(), [&](const PictureRecord& r) {
      return r.img_url == record.img_url && r.send_time == record.send_time;
    });
    if (known) continue;
    records_.push_back(std::move(record));
    ++added;
  }
  return added;
}

bool PictureStore::Remove(const std::string& group_id, const std::string& msg_id) {
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const PictureRecord& r) { return r.group_id == group_id && r.msg_id == msg_id; });
  if (it == records_.end()) return false;
  records_.erase(it);
  return true;
}

std::vector<PictureRecord> PictureStore::Group(const std::string& group_id) const {
  std::vector<PictureRecord> group;
  for (const PictureRecord& r : records_) {
    if (r.group_id == group_id) group.push_back(r);
  }
  // The sort is stable, so records with the same sendTime keep their arrival order.
  std::stable_sort(group.begin(), group.end(),
                   [](const PictureRecord& a, const PictureRecord& b) { return a.send_time < b.send_time; });
  return group;
}

}  // namespace native

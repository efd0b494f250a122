/*
 * Builds the one-line JSON texts of the meeting's voice messages by joining strings rather than
 * building a JSON tree, so member order and spacing stay exactly as written. Every member name and
 * string value passes through Quoted, which escapes it with the JSON writer. Object values, such
 * as the param of an instant message, are spliced in unchanged.
 */
#include "meeting/MeetingMessageWriter.h"

#include <json/writer.h>

#include <set>

namespace meeting {
namespace {

// Joins an already quoted name to a value text that is inserted as given, so callers pass either
// Quoted(...) or a complete object text.
std::string Member(const std::string& name, const std::string& value_text) {
  return MeetingMessageWriter::Quoted(name) + ": " + value_text;
}

}  // namespace

std::string MeetingMessageWriter::Quoted(const std::string& text) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  return Json::writeString(builder, Json::Value(text));
}

std::string MeetingMessageWriter::ChannelMessage(const std::string& content, const std::string& createby) {
  return "{" + Member("type", Quoted("0")) + "," + Member("content", Quoted(content)) + "," +
         Member("createtime", Quoted("12345678")) + "," + Member("createby", Quoted(createby)) + "}";
}

std::string MeetingMessageWriter::InstantMessage(const std::string& content, const std::string& createby,
                                                 const std::string& group_id, const std::string& param_object) {
  return "{" + Member("type", Quoted("0")) + "," + Member("content", Quoted(content)) + "," +
         Member("createtime", Quoted("12345678")) + "," + Member("createby", Quoted(createby)) + "," +
         Member("groupid", Quoted(group_id)) + "," + Member("param", param_object) + "}";
}

std::string MeetingMessageWriter::MuteFlagParam(bool mute) {
  return "{" + Member("muteflag", Quoted(mute ? "1" : "0")) + "}";
}

std::string MeetingMessageWriter::MemberStateObject(const std::map<std::string, int>& member_states,
                                                    const std::map<std::uint32_t, std::string>& members_by_uid) {
  std::set<std::string> with_uid;
  for (const auto& [uid, person] : members_by_uid) with_uid.insert(person);
  std::string text = "{";
  for (const auto& [person, state] : member_states) {
    if (!with_uid.count(person)) continue;
    // Anything past the opening brace means a member is already written, so a comma is needed. For
    // example, states {a: 4, b: 2} where only "a" has a uid give {"a": "4"}.
    if (text.size() > 1) text += ",";
    text += Member(person, Quoted(std::to_string(state)));
  }
  return text + "}";
}

std::string MeetingMessageWriter::CreateByIdentity(const std::string& group_id, const std::string& pid,
                                                   const std::string& wb_user_id) {
  static const std::string kExt = "_ext";
  const std::size_t at = group_id.find(kExt);
  // Only a first "_ext" that ends the id counts. "g_ext" (found at 1, and 1 + 4 = 5 = size) gives
  // wb_user_id + "_ext", while "a_ext_x" falls back to pid.
  if (at != std::string::npos && at + kExt.size() == group_id.size()) return wb_user_id + kExt;
  return pid;
}

}  // namespace meeting

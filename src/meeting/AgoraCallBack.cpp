/*
 * Turns each signaling callback of the voice service into a MeetingEvent whose fields are appended
 * in a fixed order, and hands it to the receiver through Deliver; the receiver reads the fields
 * back in that order. Pointer-and-size arguments are first copied into strings, with a null
 * pointer read as empty, and every callback writes its log line before checking its arguments.
 * Send outcomes go to the send-result listener instead of the receiver, and the library's own log
 * text goes to a separate file.
 */
#include "meeting/AgoraCallBack.h"

#include <json/value.h>

#include "core/Log.h"
#include "meeting/MeetingJsonReader.h"
#include "platform/os/Paths.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "AgoraCallBack";
#define CALLBACK_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// A null pointer gives an empty string whatever the size, so the log lines below may print
// arguments that are then refused.
std::string Text(const char* text, std::size_t size) { return text ? std::string(text, size) : std::string(); }

bool ParseObject(const std::string& text, Json::Value& root) { return MeetingJsonReader::ParseObject(text, root); }

// A missing member, or one of any other JSON type, reads as empty, so that slot of the event still
// gets a text.
std::string StringMember(const Json::Value& root, const char* name) {
  const Json::Value& value = root[name];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

AgoraCallBack::AgoraCallBack(IMeetingEventReceiver* parent, std::filesystem::path program_folder) : m_pParent(parent) {
  // A caller's folder is kept; only an empty one falls back to the program folder.
  if (program_folder.empty()) program_folder = platform::ProgramFolder();
  log_file_ = program_folder / "AgoraCallBack.txt";
}

void AgoraCallBack::Deliver(std::unique_ptr<MeetingEvent> event) {
  // With no receiver the event is dropped and destroyed here; only the log keeps a trace.
  if (!m_pParent) {
    CALLBACK_LOG("Why m_pParent is NULL???");
    return;
  }
  m_pParent->CallBackMsg(std::move(event));
}

void AgoraCallBack::onReconnecting(std::uint32_t retry) {
  CALLBACK_LOG("AgoraCallBack::onReconnecting nretry: %u", retry);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnReconnecting);
  event->AddUInt(retry);
  Deliver(std::move(event));
}

void AgoraCallBack::onReconnected(int fd) {
  CALLBACK_LOG("AgoraCallBack::onReconnected fd: %d", fd);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnReconnected);
  event->AddInt(fd);
  Deliver(std::move(event));
}

void AgoraCallBack::onLoginSuccess(std::uint32_t uid, int fd) {
  CALLBACK_LOG("AgoraCallBack::onLoginSuccess uid: %u,fd: %d", uid, fd);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnLogin);
  // Success and failure share one event type with three fields: flag 1, fd and uid here; flag 0,
  // the error code and 0 on failure.
  event->AddInt(1);
  event->AddInt(fd);
  event->AddUInt(uid);
  Deliver(std::move(event));
}

void AgoraCallBack::onLoginFailed(int code) {
  CALLBACK_LOG("AgoraCallBack::onLoginFailed ecode: %d", code);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnLogin);
  event->AddInt(0);
  event->AddInt(code);
  event->AddInt(0);
  Deliver(std::move(event));
}

void AgoraCallBack::onLogout(int code) {
  CALLBACK_LOG("AgoraCallBack::onLogout ecode: %d", code);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnLogout);
  event->AddInt(code);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelJoined(const char* channel, std::size_t channel_size) {
  const std::string id = Text(channel, channel_size);
  CALLBACK_LOG("AgoraCallBack::onChannelJoined channelID: %s", id.c_str());
  // An empty or missing channel id is refused after logging, so the receiver never sees a join
  // result without a channel.
  if (!channel || channel_size == 0) {
    CALLBACK_LOG("onChannelJoined invalid parameter ");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChJoinResult);
  // Flag, channel, code: a success carries code 0, laid out like onChannelJoinFailed's event under
  // the same type.
  event->AddInt(1);
  event->AddText(id);
  event->AddInt(0);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelJoinFailed(const char* channel, std::size_t channel_size, int code) {
  const std::string id = Text(channel, channel_size);
  CALLBACK_LOG("AgoraCallBack::onChannelJoinFailed channelID: %s,ecode: %d", id.c_str(), code);
  if (!channel || channel_size == 0) {
    CALLBACK_LOG("onChannelJoinFailed invalid parameter ");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChJoinResult);
  event->AddInt(0);
  event->AddText(id);
  event->AddInt(code);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelLeaved(const char* channel, std::size_t channel_size, int code) {
  const std::string id = Text(channel, channel_size);
  CALLBACK_LOG("AgoraCallBack::onChannelLeaved channelID: %s,ecode: %d", id.c_str(), code);
  // A leave whose code is 604 is dropped like an invalid one and reaches no receiver.
  if (!channel || channel_size == 0 || code == 604) {
    CALLBACK_LOG("onChannelLeaved invalid parameter ");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChLeave);
  event->AddText(id);
  event->AddInt(code);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelUserJoined(const char* account, std::size_t account_size, std::uint32_t uid) {
  const std::string who = Text(account, account_size);
  CALLBACK_LOG("AgoraCallBack::onChannelUserJoined account: %s,uid: %u", who.c_str(), uid);
  if (!account || account_size == 0) {
    // account_size and uid are cast to int only for this log line.
    CALLBACK_LOG("Why account is NULL or account_size is %d<uid: %d>???", static_cast<int>(account_size),
                 static_cast<int>(uid));
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChUserJoin);
  event->AddText(who);
  event->AddUInt(uid);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelUserLeaved(const char* account, std::size_t account_size, std::uint32_t uid) {
  const std::string who = Text(account, account_size);
  CALLBACK_LOG("AgoraCallBack::onChannelUserLeaved account: %s,uid: %u", who.c_str(), uid);
  if (!account || account_size == 0) {
    CALLBACK_LOG("onChannelUserLeaved invalid parameter ");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChUserLeave);
  event->AddText(who);
  event->AddUInt(uid);
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelUserList(int count, const char* const* accounts, const std::uint32_t* uids) {
  // A negative count or a missing array gives no event; a count of 0 still gives an event holding
  // just that 0.
  if (!accounts || !uids || count < 0) {
    CALLBACK_LOG("onChannelUserList invalid parameter ");
    return;
  }
  // Only the first member is shown here; the loop below logs every account.
  CALLBACK_LOG("AgoraCallBack::onChannelUserList >>> n: %d account: %s,uid: %u", count,
               count > 0 && accounts[0] ? accounts[0] : "", count > 0 ? uids[0] : 0u);
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChUserList);
  event->AddInt(count);
  for (int i = 0; i < count; ++i) {
    // A null entry becomes an empty account, so each uid keeps its pair and the event holds 1 + 2
    // × count fields.
    const char* account = accounts[i] ? accounts[i] : "";
    CALLBACK_LOG("%s", account);
    event->AddText(account);
    event->AddUInt(uids[i]);
  }
  CALLBACK_LOG("out onChannelUserList <<<");
  Deliver(std::move(event));
}

void AgoraCallBack::onChannelQueryUserNumResult(const char* channel, std::size_t channel_size, int code, int number) {
  const std::string id = Text(channel, channel_size);
  CALLBACK_LOG("AgoraCallBack::onChannelQueryUserNumResult channelID: %s,ecode: %d,num: %d", id.c_str(), code, number);
  if (!channel || channel_size == 0) {
    CALLBACK_LOG("onChannelQueryUserNumResult invalid parameter ");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChQueryUserNum);
  event->AddText(id);
  event->AddInt(code);
  event->AddInt(number);
  Deliver(std::move(event));
}

void AgoraCallBack::onMessageSendError(const char* message_id, std::size_t message_id_size, int code) {
  CALLBACK_LOG("AgoraCallBack::onMessageSendError messageID: %s,ecode: %d", Text(message_id, message_id_size).c_str(),
               code);
  // Neither send outcome makes a MeetingEvent; without a listener the outcome is only logged.
  if (send_result_listener_) send_result_listener_(Text(message_id, message_id_size), code);
}

void AgoraCallBack::onMessageSendSuccess(const char* message_id, std::size_t message_id_size) {
  CALLBACK_LOG("AgoraCallBack::onMessageSendSuccess messageID: %s", Text(message_id, message_id_size).c_str());
  // Success reaches the same listener as an error, with code 0.
  if (send_result_listener_) send_result_listener_(Text(message_id, message_id_size), 0);
}

void AgoraCallBack::onMessageInstantReceive(const char* account, std::size_t account_size, std::uint32_t uid,
                                            const char* message, std::size_t message_size) {
  const std::string who = Text(account, account_size);
  const std::string text = Text(message, message_size);
  CALLBACK_LOG("AgoraCallBack::onMessageInstantReceive account: %s,uid: %u,msg: %s", who.c_str(), uid, text.c_str());
  // A message with uid 0 is dropped without a line of its own; the line above is the only trace.
  if (uid == 0) return;
  Json::Value root;
  if (!ParseObject(text, root)) {
    CALLBACK_LOG("Why parse Json Fail???");
    return;
  }
  // Content is kept apart because it also picks which tail fields follow the five common texts.
  const std::string content = StringMember(root, "content");
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnMessageInstantReceive);
  event->AddText(StringMember(root, "type"));
  event->AddText(content);
  event->AddText(StringMember(root, "createby"));
  event->AddText(StringMember(root, "groupid"));
  event->AddText(who);
  const Json::Value& param = root["param"];
  // Example tail: content "muteother" with param {"muteflag":"1"} adds "1"; a missing or non-text
  // muteflag adds "0".
  if (content == "muteother") {
    const std::string flag = param.isObject() ? StringMember(param, "muteflag") : std::string();
    event->AddText(flag.empty() ? "0" : flag);
  } else if (content == "memberstate" || content == "respmemberstate") {
    // Each string member of param becomes a person and state pair; members of other types are
    // skipped and not counted. Any other content adds no tail.
    std::vector<std::pair<std::string, std::string>> pairs;
    if (param.isObject()) {
      for (const std::string& name : param.getMemberNames()) {
        if (param[name].isString()) pairs.emplace_back(name, param[name].asString());
      }
    }
    // The count goes before the pairs so the receiver knows how many texts to read: param
    // {"a":"1","b":2} gives count 1 and the pair a, 1.
    event->AddUInt(static_cast<std::uint32_t>(pairs.size()));
    for (auto& [person, state] : pairs) {
      event->AddText(person);
      event->AddText(state);
    }
  }
  Deliver(std::move(event));
}

void AgoraCallBack::onMessageChannelReceive(const char* channel, std::size_t channel_size, const char* account,
                                            std::size_t account_size, std::uint32_t uid, const char* message,
                                            std::size_t message_size) {
  const std::string id = Text(channel, channel_size);
  const std::string who = Text(account, account_size);
  const std::string text = Text(message, message_size);
  CALLBACK_LOG("AgoraCallBack::onMessageChannelReceive channelID: %s,account: %s,uid: %u,msg: %s", id.c_str(),
               who.c_str(), uid, text.c_str());
  // Unlike instant messages there is no uid check, and the channel and sender come from the
  // callback's arguments, not from the JSON.
  Json::Value root;
  if (!ParseObject(text, root)) {
    CALLBACK_LOG("Why parse Json Fail???");
    return;
  }
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnMessageChannelReceive);
  event->AddText(StringMember(root, "type"));
  event->AddText(StringMember(root, "content"));
  event->AddText(StringMember(root, "createby"));
  event->AddText(id);
  event->AddText(who);
  Deliver(std::move(event));
}

void AgoraCallBack::onLog(const char* text, std::size_t text_size) {
  // Written with LogToFile to the path fixed at construction, not under the class's log category.
  LogToFile(log_file_.string(), Text(text, text_size));
}

}  // namespace meeting

/*
 * Wraps the voice signaling client library, reached through a table of C functions, behind the
 * adapter used by the meeting logic. Create loads the library and its functions. Start creates the
 * client with C callbacks that forward to the signaling and media event objects. startEventLoop
 * then runs the library's loop on its own thread until destroy stops it. Outgoing commands become
 * channel or instant messages written by MeetingMessageWriter with fresh ids. Mute-other sends are
 * remembered by id so that a refused one can be undone on the pages.
 */
#include "meeting/VoiceServiceAdapter.h"

#include "core/Log.h"
#include "core/SiblingFiles.h"
#include "meeting/MeetingMessageWriter.h"
#include "meeting/MeetingStates.h"
#include "meeting/MessageIdGenerator.h"
#include "platform/os/SharedLibrary.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
#define ADAPTER_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// The same text MeetingResultTexts lists for code 99; it is sent with "99" when a channel id is
// empty or the client is missing.
const char* kInvalidText = "参数无效";

// Casts the library's symbol to the function pointer type F; a missing symbol is logged and
// answered with false.
template <typename F>
bool LoadFunPtr(const platform::SharedLibrary& library, const char* library_name, const char* name, F& out) {
  ADAPTER_LOG("AudioMeeting::LoadFunPtr >> LibName: %s,FunName: %s", library_name, name);
  out = reinterpret_cast<F>(library.Symbol(name));
  if (!out) ADAPTER_LOG("DLL获取函数指针失败<%s:%s>！", library_name, name);
  return out != nullptr;
}

// The C callbacks of the library, each forwarded to AgoraCallBack.
AgoraCallBack& Of(void* context) { return *static_cast<VoiceCallbackTargets*>(context)->signaling; }

// Captureless lambdas convert to plain C function pointers. The library hands each one the context
// pointer, which is the adapter's targets_ member, so every callback reaches the objects of the
// adapter that created the client.
voicesig_callbacks CallbacksFor(VoiceCallbackTargets& targets) {
  voicesig_callbacks c{};
  c.context = &targets;
  c.on_reconnecting = [](void* x, uint32_t retry) { Of(x).onReconnecting(retry); };
  c.on_reconnected = [](void* x, int fd) { Of(x).onReconnected(fd); };
  c.on_login_success = [](void* x, uint32_t uid, int fd) { Of(x).onLoginSuccess(uid, fd); };
  c.on_login_failed = [](void* x, int code) { Of(x).onLoginFailed(code); };
  c.on_logout = [](void* x, int code) { Of(x).onLogout(code); };
  c.on_channel_joined = [](void* x, const char* ch, size_t n) { Of(x).onChannelJoined(ch, n); };
  c.on_channel_join_failed = [](void* x, const char* ch, size_t n, int code) {
    Of(x).onChannelJoinFailed(ch, n, code);
  };
  c.on_channel_left = [](void* x, const char* ch, size_t n, int code) { Of(x).onChannelLeaved(ch, n, code); };
  c.on_channel_user_joined = [](void* x, const char* a, size_t n, uint32_t uid) {
    Of(x).onChannelUserJoined(a, n, uid);
  };
  c.on_channel_user_left = [](void* x, const char* a, size_t n, uint32_t uid) { Of(x).onChannelUserLeaved(a, n, uid); };
  c.on_channel_user_list = [](void* x, int count, const char* const* accounts, const uint32_t* uids) {
    Of(x).onChannelUserList(count, accounts, uids);
  };
  c.on_channel_count = [](void* x, const char* ch, size_t n, int code, int number) {
    Of(x).onChannelQueryUserNumResult(ch, n, code, number);
  };
  c.on_message_send_error = [](void* x, const char* id, size_t n, int code) { Of(x).onMessageSendError(id, n, code); };
  c.on_message_send_success = [](void* x, const char* id, size_t n) { Of(x).onMessageSendSuccess(id, n); };
  c.on_message_instant = [](void* x, const char* a, size_t an, uint32_t uid, const char* m, size_t mn) {
    Of(x).onMessageInstantReceive(a, an, uid, m, mn);
  };
  c.on_message_channel = [](void* x, const char* ch, size_t chn, const char* a, size_t an, uint32_t uid, const char* m,
                            size_t mn) { Of(x).onMessageChannelReceive(ch, chn, a, an, uid, m, mn); };
  c.on_log = [](void* x, const char* text, size_t n) { Of(x).onLog(text, n); };
  // Speaker reports go to the media events object rather than the signaling one, with the count
  // moved after the two arrays.
  c.on_speakers = [](void* x, uint32_t count, const uint32_t* uids, const uint32_t* volumes, int total) {
    static_cast<VoiceCallbackTargets*>(x)->media->onSpeakersReport(uids, volumes, count, total);
  };
  return c;
}

}  // namespace

std::unique_ptr<VoiceServiceAdapter> VoiceServiceAdapter::Create(const std::filesystem::path& program_folder,
                                                                 const std::string& server_url,
                                                                 const VoiceMediaSettings& media) {
  const char* name = SiblingFiles::FileName(Sibling::kVoiceClient);
  std::string error;
  auto library = platform::SharedLibrary::Open(program_folder / name, &error);
  if (!library) {
    ADAPTER_LOG("DLL加载失败<%s>！", name);
    return nullptr;
  }
  Functions f;
  bool ok = LoadFunPtr(*library, name, "voicesig_create", f.create);
  // Each lookup runs before `&& ok`, so every missing function is logged, not only the first.
  ok = LoadFunPtr(*library, name, "voicesig_run", f.run) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_stop", f.stop) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_free", f.free) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_login", f.login) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_logout", f.logout) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_join", f.join) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_leave", f.leave) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_query_count", f.query_count) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_send_instant", f.send_instant) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_send_channel", f.send_channel) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_set_media", f.set_media) && ok;
  ok = LoadFunPtr(*library, name, "voicesig_mute_send", f.mute_send) && ok;
  // One missing function rejects the whole library.
  if (!ok) return nullptr;
  return Start(std::unique_ptr<VoiceServiceAdapter>(new VoiceServiceAdapter(std::move(library), f)), server_url, media);
}

std::unique_ptr<VoiceServiceAdapter> VoiceServiceAdapter::CreateOver(const VoicesigFunctions& functions,
                                                                     const std::string& server_url,
                                                                     const VoiceMediaSettings& media) {
  // Takes a ready function table and no library, and otherwise starts the same way as Create.
  return Start(std::unique_ptr<VoiceServiceAdapter>(new VoiceServiceAdapter(nullptr, functions)), server_url, media);
}

std::unique_ptr<VoiceServiceAdapter> VoiceServiceAdapter::Start(std::unique_ptr<VoiceServiceAdapter> adapter,
                                                                const std::string& server_url,
                                                                const VoiceMediaSettings& media) {
  const Functions& f = adapter->fn_;
  const voicesig_callbacks callbacks = CallbacksFor(adapter->targets_);
  adapter->client_ = f.create(server_url.c_str(), &callbacks);
  // If the library creates no client, the adapter is dropped; its destructor then does nothing
  // because client_ is null.
  if (!adapter->client_) return nullptr;
  // Media settings are applied only when both a source and a sink are named.
  if (!media.source.empty() && !media.sink.empty())
    f.set_media(adapter->client_, media.source.c_str(), media.sink.c_str());
  return adapter;
}

VoiceServiceAdapter::VoiceServiceAdapter(std::unique_ptr<platform::SharedLibrary> library, const Functions& functions)
    : library_(std::move(library)), fn_(functions), callback_(nullptr) {
  // Routes the listener's id and code to OnSendResult, which acts only on ids of pending
  // mute-other messages.
  callback_.SetSendResultListener([this](const std::string& id, int code) { OnSendResult(id, code); });
}

void VoiceServiceAdapter::OnSendResult(const std::string& id, int code) {
  PendingMute refused;
  {
    std::lock_guard<std::mutex> lock(pending_mutes_mutex_);
    auto it = pending_mutes_.find(id);
    // Ids not in pending_mutes_, such as those of channel commands, are ignored.
    if (it == pending_mutes_.end()) return;
    refused = std::move(it->second);
    pending_mutes_.erase(it);
  }
  // The entry is removed on success and failure alike, before the report, so the lock is not held
  // across the call to the receiver.
  if (code == 0 || !receiver_) return;
  // The page shows the mute it asked for; without this it would keep
  // showing one that never happened.
  ADAPTER_LOG("muteother refused<account: %s,GrpID: %s,code: %d>", refused.person_id.c_str(), refused.group_id.c_str(),
              code);
  // Reports the mute-other kind "2" with the flag inverted. A refused mute of person p in group g
  // gives {"2", g, own pid, "0", p}.
  receiver_->ReportToPages(AMRep_onMute, {"2", refused.group_id, OwnPid(), refused.mute ? "0" : "1", refused.person_id},
                           refused.group_id);
}

VoiceServiceAdapter::~VoiceServiceAdapter() { destroy(); }

void VoiceServiceAdapter::setReceiver(IMeetingEventReceiver* receiver) {
  // The same receiver goes to the adapter and to both event objects, so every report reaches one
  // place.
  receiver_ = receiver;
  callback_.SetParent(receiver);
  media_events_.SetParent(receiver);
}

void VoiceServiceAdapter::startEventLoop() {
  // Allows at most one loop thread: a second call while it runs, or a call without a client, does
  // nothing.
  if (!client_ || loop_thread_.joinable()) return;
  loop_thread_ = std::thread([this] { fn_.run(client_); });
}

void VoiceServiceAdapter::destroy() {
  if (!client_) return;
  // Stop, then join, then free: the client is freed only after the loop thread has returned from
  // run.
  fn_.stop(client_);
  if (loop_thread_.joinable()) loop_thread_.join();
  fn_.free(client_);
  // Cleared so that a second destroy, such as the one from the destructor, returns at once.
  client_ = nullptr;
}

void VoiceServiceAdapter::login(const VoiceLogin& login) {
  if (!client_) return;
  fn_.login(client_, login.account.c_str(), login.token.c_str());
}

void VoiceServiceAdapter::logout() {
  if (client_) fn_.logout(client_);
}

std::string VoiceServiceAdapter::OwnPid() const {
  // Asks for the receiver's sender context with an empty channel id and takes its pid; empty when
  // there is no receiver.
  return receiver_ ? receiver_->SenderContextOf({}).pid : std::string();
}

void VoiceServiceAdapter::AgoraAPI_channelJoin(const std::string& channel_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_channelJoin,chid: %s,", channel_id.c_str());
  // An empty channel id and a missing client both end in a "99" error sent to the pages for the
  // group current in the receiver's context.
  if (client_ && !channel_id.empty()) {
    fn_.join(client_, channel_id.c_str());
    ADAPTER_LOG("channelJoin ing...");
    return;
  }
  if (receiver_) {
    receiver_->ReportToPages(AMRep_onError, {"99", kInvalidText}, receiver_->SenderContextOf(channel_id).current_group);
  }
  ADAPTER_LOG("AudioMeeting::AgoraAPI_channelJoin,chid invalid");
}

void VoiceServiceAdapter::AgoraAPI_channelLeave(const std::string& channel_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_channelLeave,chid: %s,", channel_id.c_str());
  // Same checks and error report as channelJoin.
  if (client_ && !channel_id.empty()) {
    fn_.leave(client_, channel_id.c_str());
    ADAPTER_LOG("channelLeave ing...,chid: %s,", channel_id.c_str());
    return;
  }
  if (receiver_) {
    receiver_->ReportToPages(AMRep_onError, {"99", kInvalidText}, receiver_->SenderContextOf(channel_id).current_group);
  }
  ADAPTER_LOG("AudioMeeting::AgoraAPI_channelLeave,chid invalid");
}

void VoiceServiceAdapter::SendChannelCommand(const std::string& channel_id, const std::string& content) {
  if (!client_) {
    ADAPTER_LOG("Load Dll Fail!!");
    return;
  }
  // Without a receiver the context is empty, so createby comes out as an empty pid.
  const VoiceSenderContext sender = receiver_ ? receiver_->SenderContextOf(channel_id) : VoiceSenderContext{};
  const std::string text = MeetingMessageWriter::ChannelMessage(
      content, MeetingMessageWriter::CreateByIdentity(sender.group_id, sender.pid, sender.wb_user_id));
  // Channel commands get a fresh id that is not put in pending_mutes_, so OnSendResult ignores
  // their results.
  const std::string id = MessageIdGenerator::Next();
  fn_.send_channel(client_, channel_id.c_str(), text.c_str(), id.c_str());
}

bool VoiceServiceAdapter::SendInstantCommand(const std::string& person_id, std::uint32_t uid,
                                             const std::string& group_id, const std::string& content,
                                             const std::string& param_object, std::string id) {
  // Returns false and sends nothing for an empty person or group, a uid of 0, or no client.
  if (person_id.empty() || uid == 0 || group_id.empty()) return false;
  if (!client_) {
    ADAPTER_LOG("Load Dll Fail!!");
    return false;
  }
  const std::string text = MeetingMessageWriter::InstantMessage(content, OwnPid(), group_id, param_object);
  // MuteOther supplies its own id so that the pending entry and the send result share a key; other
  // callers get a fresh one.
  if (id.empty()) id = MessageIdGenerator::Next();
  fn_.send_instant(client_, person_id.c_str(), uid, text.c_str(), id.c_str());
  return true;
}

void VoiceServiceAdapter::AgoraAPI_closeMeeting(const std::string& channel_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_closeMeeting,chid: %s", channel_id.c_str());
  // An empty channel id is reported as a "99" error; a missing client only reaches
  // SendChannelCommand's log.
  if (channel_id.empty()) {
    if (receiver_) {
      receiver_->ReportToPages(AMRep_onError, {"99", kInvalidText},
                               receiver_->SenderContextOf(channel_id).current_group);
    }
    ADAPTER_LOG("AudioMeeting::AgoraAPI_closeMeeting,chid invalid");
    return;
  }
  SendChannelCommand(channel_id, "quit");
}

void VoiceServiceAdapter::AgoraAPI_MuteAll(const std::string& channel_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_MuteAll,chid: %s", channel_id.c_str());
  if (channel_id.empty()) return;
  SendChannelCommand(channel_id, "disablemic");
  if (!receiver_) return;
  const VoiceSenderContext sender = receiver_->SenderContextOf(channel_id);
  const std::string identity = MeetingMessageWriter::CreateByIdentity(sender.group_id, sender.pid, sender.wb_user_id);
  // Kind "0" is mute-all, with the sender's createby identity as both actor and target and the
  // flag set.
  receiver_->ReportToPages(AMRep_onMute, {"0", sender.group_id, identity, "1", identity}, sender.group_id);
}

void VoiceServiceAdapter::AgoraAPI_MuteSelf(const std::string& channel_id, bool mute) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_MuteSelf,chid: %s,MuteFlag: %d", channel_id.c_str(), mute ? 1 : 0);
  if (channel_id.empty()) return;
  // The local send stream is muted before the other members are told.
  muteLocalMicrophone(mute);
  SendChannelCommand(channel_id, mute ? "muteself" : "unmuteself");
  if (!receiver_) return;
  const VoiceSenderContext sender = receiver_->SenderContextOf(channel_id);
  const std::string identity = MeetingMessageWriter::CreateByIdentity(sender.group_id, sender.pid, sender.wb_user_id);
  // Kind "1" is self-mute, with flag "1" for mute and "0" for unmute.
  receiver_->ReportToPages(AMRep_onMute, {"1", sender.group_id, identity, mute ? "1" : "0", identity}, sender.group_id);
}

void VoiceServiceAdapter::AgoraAPI_MuteOther(const std::string& person_id, std::uint32_t uid,
                                             const std::string& group_id, bool mute) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_MuteOther === account: %s,uid: %u,GrpID: %s,MuteFlag: %d", person_id.c_str(), uid,
              group_id.c_str(), mute ? 1 : 0);
  // Remembered before sending: the service's answer may come back first.
  const std::string id = MessageIdGenerator::Next();
  {
    std::lock_guard<std::mutex> lock(pending_mutes_mutex_);
    pending_mutes_[id] = PendingMute{person_id, group_id, mute};
  }
  // A send that never went out, because of bad arguments or no client, will get no result, so its
  // entry is removed here.
  if (!SendInstantCommand(person_id, uid, group_id, "muteother", MeetingMessageWriter::MuteFlagParam(mute), id)) {
    std::lock_guard<std::mutex> lock(pending_mutes_mutex_);
    pending_mutes_.erase(id);
  }
}

void VoiceServiceAdapter::AgoraAPI_MemberStateNotify(const std::string& person_id, std::uint32_t uid,
                                                     const std::string& group_id,
                                                     const std::map<std::string, int>& member_states) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_MemberStateNotify === account: %s,uid: %u,GrpID: %s", person_id.c_str(), uid,
              group_id.c_str());
  // Member states are sent only for people with a uid in the receiver's channel member list; with
  // no receiver the object is "{}".
  const auto members = receiver_ ? receiver_->ChannelMembersByUid() : std::map<std::uint32_t, std::string>{};
  // A refused send leaves no trace here; only a missing client is logged, inside
  // SendInstantCommand.
  SendInstantCommand(person_id, uid, group_id, "memberstate",
                     MeetingMessageWriter::MemberStateObject(member_states, members));
}

void VoiceServiceAdapter::AgoraAPI_ReqMemberState(const std::string& person_id, std::uint32_t uid,
                                                  const std::string& group_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_ReqMemberState === account: %s,uid: %u,GrpID: %s", person_id.c_str(), uid,
              group_id.c_str());
  // The param is the same muteflag "0" object a mute-other unmute would carry.
  SendInstantCommand(person_id, uid, group_id, "reqmemberstate", MeetingMessageWriter::MuteFlagParam(false));
}

void VoiceServiceAdapter::AgoraAPI_RespMemberState(const std::string& person_id, std::uint32_t uid,
                                                   const std::string& group_id,
                                                   const std::map<std::string, int>& member_states) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_RespMemberState === account: %s,uid: %u,GrpID: %s", person_id.c_str(), uid,
              group_id.c_str());
  // Same member filtering as MemberStateNotify, sent as "respmemberstate".
  const auto members = receiver_ ? receiver_->ChannelMembersByUid() : std::map<std::uint32_t, std::string>{};
  SendInstantCommand(person_id, uid, group_id, "respmemberstate",
                     MeetingMessageWriter::MemberStateObject(member_states, members));
}

void VoiceServiceAdapter::AgoraAPI_getMeetingMemberCount(const std::string& channel_id) {
  ADAPTER_LOG("AudioMeeting::AgoraAPI_getMeetingMemberCount,chid: %s,", channel_id.c_str());
  if (!client_) {
    ADAPTER_LOG("AudioMeeting::AgoraAPI_getMeetingMemberCount<Load Dll Fail> chid: %s", channel_id.c_str());
    return;
  }
  // The count comes back later through the on_channel_count callback.
  fn_.query_count(client_, channel_id.c_str());
}

void VoiceServiceAdapter::muteLocalMicrophone(bool mute) {
  // Only our own send stream: the system's capture devices belong to every
  // program and must not stay muted if we crash.
  send_muted_.store(mute);
  // The flag above is stored even when there is no client; only this library call needs one.
  if (client_) fn_.mute_send(client_, mute ? 1 : 0);
}

}  // namespace meeting

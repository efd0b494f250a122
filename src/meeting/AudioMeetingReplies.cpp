// AudioMeeting: the meeting server's replies (DoNext).
#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include "core/Log.h"
#include "meeting/AudioMeeting.h"
#include "meeting/MeetingJsonReader.h"
#include "meeting/MeetingResultTexts.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
#define MEETING_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// Attempts after the first for a meeting request without a usable reply.
constexpr int kMaxMeetingRequestRetries = 3;
// "A meeting of this user is still open elsewhere."
constexpr int kErrorMeetingOpenElsewhere = 101;
constexpr int kErrorMeetingOpenElsewhereToo = 10001;
// The texts the pages get when the server sent no voice parameters.
const std::vector<std::string> kDefaultAudioSupport{"0", "150", "5", "010"};

bool ParseObject(const std::optional<std::string>& body, Json::Value& root) {
  return body && MeetingJsonReader::ParseObject(*body, root);
}

std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

// "status" of a start reply: 1 as a number or as text.
bool StatusIsOne(const Json::Value& data) {
  const Json::Value& status = data["status"];
  return (status.isInt() && status.asInt() == 1) || (status.isString() && status.asString() == "1");
}

}  // namespace

int AudioMeeting::DoNext(int kind, std::unique_ptr<MeetingServerReply> request) {
  if (!request) {
    MEETING_LOG("DoNext  Parameter Invalid! State: %d,pBuf: 0x%x", kind, 0u);
    return 0;
  }
  MEETING_LOG("DoNext  State: %d,pBuf: 0x%x", kind, request->body ? 1u : 0u);
  if (request->body) {
    // Replies carry keys and tokens: only their size reaches the log.
    MEETING_LOG("DoNext  <<<<<<<<<<<<<<< %zu bytes", request->body->size());
    MEETING_LOG("DoNext  >>>>>>>>>>>>>>");
  }
  switch (kind) {
    case kRequestKindMeetingStatus: OnMeetingStatusReply(*request); break;
    case kRequestKindMuteAllStatus: MEETING_LOG("Send Mute All Message To KVServer"); break;
    case kRequestKindAudioSupport: OnAudioSupportReply(*request); break;
    default: break;
  }
  return 1;
}

void AudioMeeting::OnMeetingStatusReply(const MeetingServerReply& request) {
  Json::Value root;
  const bool parsed = ParseObject(request.body, root);
  if (!parsed) {
    if (!request.body) {
      MEETING_LOG("why  pBuf->GetBuf() is NULL ?\?\?");
    } else {
      MEETING_LOG("why  Json Parse fail ?\?\?");
    }
    // Each request counts its own retries: one request's failures never
    // shorten another's.
    if (request.retries < kMaxMeetingRequestRetries) {
      MEETING_LOG("SendMsgToKVSvr fail<times: %d>,retry it", request.retries + 1);
      if (!request.group_id.empty()) {
        MEETING_LOG("SendMsgToKVSvr fail,retryit<ChName: %s,JoinFlag: %d>;", request.group_id.c_str(),
                    request.join_flag);
        server_.RetryMsgToKVSvr(request.group_id, request.join_flag, request.retries + 1);
        return;
      }
      MEETING_LOG("SendMsgToKVSvr fail,and ChName is empty;");
    }
    ReportStartFailure(request);
    return;
  }

  const Json::Value& data = root["data"];
  const bool success = root["success"].isBool() && root["success"].asBool();
  if (success) {
    if (!data.isObject()) return;
    const std::string group = StringMember(data, "groupId");
    const std::string channel = StringMember(data, "channelId");
    const std::string creator = StringMember(data, "mcallCreator");
    const bool known = SetChIdByGrpID(group, channel, creator);
    if (!StatusIsOne(data)) return;
    if (!known) {
      // The group's record is gone (the user left the group meanwhile):
      // nothing could leave the channel later, so the meeting is not joined
      // and the one just started ends at the server.
      MEETING_LOG("Why started meeting of an unknown group?\?\?<grpid: %s>", group.c_str());
      server_.SendMsgToKVSvr(group, 0, 0);
      ReportStartFailure(request);
      return;
    }
    MEETING_LOG("Request chid from kv svr success,join it;grpid is: %s and chid is: %s,Creator: %s", group.c_str(),
                channel.c_str(), creator.c_str());
    const int state = AgoraState.load();
    if (state == State_Agora_Leave || state == State_Agora_Logout) {
      MEETING_LOG("用户已经提前关闭会议，发消息结束KVSVR中的会议.");
      server_.SendMsgToKVSvr(group, 0, 0);
      return;
    }
    if (channel.empty() || !m_pAgoraAPI) {
      ReportStartFailure(request);
      return;
    }
    JoinChannel(channel);
    return;
  }

  const int error_code = root["errorCode"].isInt() ? root["errorCode"].asInt() : 0;
  const std::string error_text = StringMember(root, "error");
  MEETING_LOG("Start Meeting Error: errorCode: %d,error Info: %s", error_code, error_text.c_str());
  if (error_code == kErrorMeetingOpenElsewhere || error_code == kErrorMeetingOpenElsewhereToo) {
    MEETING_LOG("特殊处理错误101；提示用户：您正在其它端进行会议，是否关闭其它端会议，并发起新会议？");
    if (!data.isObject()) {
      MEETING_LOG("why  data is NULL or not Object ?\?\?");
    } else {
      const std::string creator = StringMember(data, "mcallCreator");
      const std::string pid = GetIdentity().PID;
      if (creator != pid) {
        MEETING_LOG("why not the meeting creator<creator: %s,self: %s> ?\?\?", creator.c_str(), pid.c_str());
      } else {
        const std::string other_group = StringMember(data, "groupId");
        server_.SendMsgToKVSvr(other_group, 0, 0);
        MEETING_LOG("用户已经被AGORASDK踢出，发消息结束KVSVR中的会议；<grpid: %s,chid: %s>", other_group.c_str(),
                    StringMember(data, "channelId").c_str());
        // The start is asked again, as a retry of the same request, so that
        // its reply decides the join (a failure report now would end the
        // join the new start is about to make) and a server that keeps
        // refusing cannot keep it going for ever.
        if (!request.group_id.empty() && request.join_flag == 1 && request.retries < kMaxMeetingRequestRetries) {
          server_.RetryMsgToKVSvr(request.group_id, 1, request.retries + 1);
          MEETING_LOG("重新发起会议；<grpid: %s>", request.group_id.c_str());
          return;
        }
      }
    }
  }
  ReportStartFailure(request);
}

void AudioMeeting::ReportStartFailure(const MeetingServerReply& request) {
  const std::string current = GetCurrentMeeting();
  MEETING_LOG("no data,send user opt fail to ui<chName: %s>.", current.c_str());
  // Only a start has a join waiting for it, and only while the user is still
  // joining that group; a failed stop leaves the page as it is.
  if (request.join_flag != 1 || current != request.group_id) return;
  // The state moves first: a page that tries again as soon as it hears of
  // the failure must find the meeting ready for a new join.
  if (AgoraState.load() == State_Agora_Join) {
    SetAgoraState(State_Agora_Leave);
    MEETING_LOG("reset state.");
  }
  SendMsgToJs(AMRep_onJoin, {"0", GetErrMsg(1)}, current);
}

void AudioMeeting::OnAudioSupportReply(const MeetingServerReply& request) {
  MEETING_LOG("respond of enum_State_KVSvr_AudioSupport");
  std::string group_talk;
  std::string file_upload_max_size;
  std::string can_cancel_msg_min;
  std::string open_water_mark;
  Json::Value root;
  if (!request.body) {
    MEETING_LOG("Why pBuf is NULL?\?\?");
  } else if (!ParseObject(request.body, root)) {
    MEETING_LOG("Why parse json fail?\?\?");
  } else if (!root["success"].isBool() || !root["success"].asBool()) {
    MEETING_LOG("Why Success is fail?\?\?");
  } else if (!root["data"].isObject()) {
    MEETING_LOG("Why data is NULL or not object?\?\?");
  } else if (!root["data"]["params"].isObject()) {
    MEETING_LOG("Why params is NULL or not object?\?\?");
  } else {
    const Json::Value& params = root["data"]["params"];
    auto read = [&params](const char* key, const char* missing_line, std::string& out) {
      if (params[key].isString()) {
        out = params[key].asString();
      } else {
        MEETING_LOG("%s", missing_line);
      }
    };
    std::string vendor_id;
    std::string voice_token;
    read("groupTalk", "Why groupTalk is NULL or not String?\?\?", group_talk);
    read("vendorid", "Why vendorid is NULL or not String?\?\?", vendor_id);
    // No signing key is taken from the server: a key in every client would
    // let any of them log in as anybody. The server issues the signed-in
    // user's own voice token instead.
    read("voiceToken", "Why voiceToken is NULL or not String?\?\?", voice_token);
    read("fileUploadMaxSize", "Why fileSize is NULL or not String?\?\?", file_upload_max_size);
    read("canCancelMsgMin", "Why canCancelMsgMin is NULL or not String?\?\?", can_cancel_msg_min);
    read("openWaterMark", "Why openWaterMark is NULL or not String?\?\?", open_water_mark);
    if (params["vendorid"].isString()) SetVendorId(vendor_id);
    if (params["voiceToken"].isString()) SetVoiceToken(voice_token);
  }
  std::vector<std::string> params{request.text};
  if (!group_talk.empty()) {
    params.insert(params.end(), {group_talk, file_upload_max_size, can_cancel_msg_min, open_water_mark});
  } else {
    params.insert(params.end(), kDefaultAudioSupport.begin(), kDefaultAudioSupport.end());
  }
  SendMsgToJs(AMRep_AMSupport_Resp, params, GetCurrentMeeting());
  OnVoiceParametersReplied();
}

}  // namespace meeting

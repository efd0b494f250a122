/*
 * Turns meeting actions into HTTP transfers for the request client. Each send method takes a
 * snapshot of the attached meeting's identity and server config, writes a JSON body and hands the
 * transfer to Queue along with a MeetingServerReply describing the request. Queue attaches a
 * completion callback that copies that description, adds the reply body when one arrived and
 * passes the result to the meeting's DoNext. Nothing is built or sent while no meeting is
 * attached.
 */
#include "meeting/MeetingServerRequests.h"

#include <json/writer.h>

#include <memory>

#include "core/Log.h"
#include "meeting/AudioMeeting.h"
#include "meeting/LogRedaction.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
constexpr const char* kJsonHeader = "Content-Type: application/json";
// Only logged: the request itself carries kJsonHeader.
constexpr const char* kAudioSupportHeaderText = "\"User-Agent\", \"10200/5.0.5;iPhone OS 8.1.3;Apple;iPod5,1\"";

#define REQUEST_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// Escapes text as a JSON string literal, quotes included, so ids placed in the bodies cannot end
// the string early.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

}  // namespace

MeetingServerRequests::MeetingServerRequests(const platform::Clock& clock, mcurl::Options options)
    : client_(clock, std::move(options)) {}

// Stops with no grace period, unlike stopRequestThread, which gives queued requests
// kRequestStopGraceMs.
MeetingServerRequests::~MeetingServerRequests() { client_.stop(0); }

// Atomic so that senders and the worker thread's callbacks can read the meeting without a lock.
void MeetingServerRequests::attach(AudioMeeting* meeting) { meeting_.store(meeting); }

void MeetingServerRequests::startRequestThread() { client_.Run_Mcurl(); }

void MeetingServerRequests::stopRequestThread() { client_.stop(kRequestStopGraceMs); }

void MeetingServerRequests::SendMsgToKVSvr(const std::string& group_id, int join_flag, int mic_disable) {
  SendMeetingStatus(group_id, join_flag, mic_disable, 0);
}

// A retry always goes out with mic_disable 0, so it is sent as the meeting-status kind even when
// the first request was a mute-all.
void MeetingServerRequests::RetryMsgToKVSvr(const std::string& group_id, int join_flag, int retries) {
  SendMeetingStatus(group_id, join_flag, 0, retries);
}

void MeetingServerRequests::SendMeetingStatus(const std::string& group_id, int join_flag, int mic_disable,
                                              int retries) {
  REQUEST_LOG("AudioMeeting::SendMsgToKVSvr ChName: %s,JoinFlag: %d", group_id.c_str(), join_flag);
  AudioMeeting* meeting = meeting_.load();
  if (meeting == nullptr) return;
  const MeetingIdentity identity = meeting->GetIdentity();
  const ServerConfig config = meeting->GetServerConfig();

  MeetingServerReply request;
  // The kind tells DoNext which request the reply belongs to; only mic_disable 1 marks a mute-all.
  request.kind = mic_disable == 1 ? kRequestKindMuteAllStatus : kRequestKindMeetingStatus;
  request.group_id = group_id;
  request.join_flag = join_flag;
  request.text = group_id;
  request.retries = retries;

  // A meeting is closed with the token it was opened with.
  std::string token = identity.token;
  const std::string token_copy = meeting->GetTokenCopy();
  if (token != token_copy) {
    REQUEST_LOG("AudioMeeting::SendMsgToKVSvr token change token: %s,usingtoken: %s", RedactedForLog(token).c_str(),
                RedactedForLog(token_copy).c_str());
    // Only a close (join_flag 0) switches to the meeting's token copy; an open keeps the identity
    // token and only logs the mismatch.
    if (join_flag == 0) token = token_copy;
  }
  // Falls back to the identity token when the copy chosen above was empty.
  if (token.empty()) token = identity.token;
  if (token.empty()) REQUEST_LOG("Wny token is empty?\?\?");

  std::string body = "{\"groupId\": " + Quoted(group_id);
  // The channel id is sent for every request except an open. For example, group "g", join_flag 0,
  // mic_disable 0 and channel "c" give {"groupId": "g","channelId": "c","status":
  // "0","micDisable": "0"}.
  if (join_flag != 1) {
    const std::string channel = meeting->GetChIdByGrpID(group_id);
    REQUEST_LOG("%s", channel.c_str());
    body += ",\"channelId\": " + Quoted(channel);
  }
  body += std::string(",\"status\": \"") + (join_flag == 1 ? "1" : "0") + "\"";
  body += std::string(",\"micDisable\": \"") + (mic_disable == 1 ? "1" : "0") + "\"}";

  HttpTransfer transfer;
  transfer.url = (config.valid ? config.kvServer : std::string()) + kMeetingStatusPath;
  transfer.body = std::move(body);
  transfer.token = std::move(token);
  transfer.header_line = kJsonHeader;
  Queue(std::move(transfer), std::move(request));
}

void MeetingServerRequests::SendAudioSupportRequest(const std::string& eid) {
  AudioMeeting* meeting = meeting_.load();
  // Without the parameters flag nothing is queued, so no DoNext follows for this eid.
  if (meeting == nullptr || (meeting->GetFlags() & AudioMeeting::kFlagParametersSet) == 0) {
    REQUEST_LOG("SendAudioSupportRequest not Set Parameter,try again later");
    return;
  }
  SendRequest(kAudioSupportPath, kAudioSupportHeaderText, "{\"mID\":" + Quoted(eid) + "}", eid);
}

void MeetingServerRequests::SendRequest(const std::string& path, const std::string& header, const std::string& body,
                                        const std::string& text) {
  AudioMeeting* meeting = meeting_.load();
  if (meeting == nullptr) return;
  const MeetingIdentity identity = meeting->GetIdentity();
  const ServerConfig config = meeting->GetServerConfig();
  REQUEST_LOG("AudioMeeting::SendRequest URL: %s,Token: %s,Header: %s,Param: %s", path.c_str(),
              RedactedForLog(identity.token).c_str(), header.c_str(), body.c_str());

  MeetingServerReply request;
  request.kind = kRequestKindAudioSupport;
  // When the caller passes no text, the identity's eid is recorded in the reply instead.
  request.text = text.empty() ? identity.eid : text;

  HttpTransfer transfer;
  transfer.url = (config.valid ? config.openServer : std::string()) + path;
  transfer.body = body;
  transfer.token = identity.token;
  // The header argument is only logged; the transfer always carries the JSON content type.
  transfer.header_line = kJsonHeader;
  Queue(std::move(transfer), std::move(request));
}

void MeetingServerRequests::Queue(HttpTransfer transfer, MeetingServerReply request) {
  // The request description is copied into the callback. The meeting is read again when the
  // transfer finishes, not when it was queued.
  transfer.on_done = [this, request](const HttpOutcome& outcome) {
    AudioMeeting* meeting = meeting_.load();
    if (meeting == nullptr) return;
    auto reply = std::make_unique<MeetingServerReply>(request);
    // A failed transfer still reaches DoNext, only with body left absent.
    if (outcome.replied) {
      reply->body = outcome.body;
    } else {
      REQUEST_LOG("Meeting server request %d failed: %s", request.kind, outcome.failure.c_str());
    }
    meeting->DoNext(request.kind, std::move(reply));
  };
  // A refused push is only logged here.
  if (!client_.push(std::move(transfer))) {
    REQUEST_LOG("Meeting server request %d dropped: the request thread has stopped", request.kind);
  }
}

}  // namespace meeting

#pragma once
// The platform's meeting server as far as the meeting uses it, for the
// loopback server: it knows who is signed in by the "openToken" of each
// request, answers the parameter request with that user's voice token
// (issued with the key it shares with the voice service) and starts and
// stops meetings on one channel per group. Anything else, or an unknown
// openToken, is answered with a failure.
#include <json/reader.h>
#include <json/writer.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "meeting/LoopbackHttpServer.h"
#include "siblings/voiced/VoiceTokenIssuer.h"

namespace meeting::test {

class MeetingServerStandIn {
 public:
  // `signed_in`: openToken -> person id. `now_s` stamps token expiries.
  MeetingServerStandIn(const std::string& voice_key, std::map<std::string, std::string> signed_in,
                       std::function<std::int64_t()> now_s)
      : issuer_(voice_key), signed_in_(std::move(signed_in)), now_s_(std::move(now_s)) {}

  static constexpr std::int64_t kTokenLifetimeS = 3600;

  ScriptedAnswer Answer(const ReceivedRequest& request) {
    ScriptedAnswer answer;
    auto user = signed_in_.find(request.header("openToken"));
    Json::Value body;
    if (user == signed_in_.end() || !Parse(request.body, body)) {
      answer.body = R"({"success":false,"errorCode":401,"error":"not signed in"})";
      return answer;
    }
    const std::string& person = user->second;
    Json::Value reply(Json::objectValue);
    if (request.request_line.find("/3rov/appParamsKV.action") != std::string::npos) {
      Json::Value& params = reply["data"]["params"];
      params["groupTalk"] = "1";
      params["vendorid"] = "v1";
      params["voiceToken"] = issuer_.Issue(person, now_s_() + kTokenLifetimeS);
      params["fileUploadMaxSize"] = "300";
      params["canCancelMsgMin"] = "2";
      params["openWaterMark"] = "111";
      reply["success"] = true;
    } else if (request.request_line.find("/korvane/diZovu/convers/mCall.action") != std::string::npos &&
               body["groupId"].isString()) {
      const std::string group = body["groupId"].asString();
      const bool start = body["status"] == "1";
      std::lock_guard<std::mutex> lock(mutex_);
      if (start && !creators_.count(group)) creators_[group] = person;
      Json::Value& data = reply["data"];
      data["groupId"] = group;
      data["status"] = start ? 1 : 0;
      data["mcallCreator"] = creators_.count(group) ? creators_[group] : "";
      data["channelId"] = ChannelOf(group);
      if (!start) creators_.erase(group);
      reply["success"] = true;
    } else {
      reply["success"] = false;
      reply["errorCode"] = 404;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    answer.body = Json::writeString(builder, reply);
    return answer;
  }

  static std::string ChannelOf(const std::string& group) { return "ch-" + group; }

 private:
  static bool Parse(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &out, nullptr) && out.isObject();
  }

  voiced::VoiceTokenIssuer issuer_;
  std::map<std::string, std::string> signed_in_;
  std::function<std::int64_t()> now_s_;
  std::mutex mutex_;
  std::map<std::string, std::string> creators_;  // running meetings
};

}  // namespace meeting::test

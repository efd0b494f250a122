/*
 * Keeps the voice service's session and channel state and turns each request into a list of
 * messages to send. Handle dispatches on "op": log-in is open to any connection, every other
 * request needs a session. Channels hold their members in joining order and the creator account,
 * and live only while someone is in them. LeaveChannel keeps sessions and channels in step when
 * members go, and tells the rest.
 */
#include "siblings/voiced/VoiceServiceRules.h"

#include <json/value.h>

#include <algorithm>
#include <memory>

#include "core/OutsideJson.h"

namespace voiced {
namespace {

// A fresh object holding only "op"; callers add fields or overwrite "op" to turn a "sent" answer
// into "send_error".
Json::Value Message(const char* op) {
  Json::Value message(Json::objectValue);
  message["op"] = op;
  return message;
}

// A missing or non-string field reads as empty, so a request with a number for "channel" is
// handled as if it named no channel.
std::string TextOf(const Json::Value& request, const char* name) {
  const Json::Value& value = request[name];
  return value.isString() ? value.asString() : std::string();
}

// The "content" of a meeting message text; empty when it is no JSON object.
std::string ContentOf(const std::string& message) {
  // Any text that fails to parse, including plain chat text, gives empty content, which
  // CommandAllowed lets through.
  const auto root = OutsideJson::ParseObject(message);
  return root ? TextOf(*root, "content") : std::string();
}

}  // namespace

VoiceServiceRules::VoiceServiceRules(std::string token_key, std::function<std::int64_t()> now_s)
    : tokens_(std::move(token_key)), now_s_(std::move(now_s)) {}

std::vector<Outbound> VoiceServiceRules::Handle(ConnectionId connection, const Json::Value& request) {
  if (!request.isObject()) return {{connection, Message("bad_request")}};
  const std::string op = TextOf(request, "op");
  if (op == "login") return Login(connection, request);

  // Any op other than login, including an unknown one, is refused with not_logged_in until the
  // connection has a session.
  auto it = sessions_.find(connection);
  if (it == sessions_.end()) {
    Json::Value answer = Message("not_logged_in");
    answer["request"] = op;
    return {{connection, answer}};
  }
  const Session& session = it->second;
  const std::string channel = TextOf(request, "channel");
  if (op == "logout") {
    std::vector<Outbound> out;
    // The channel notices to others come before the connection's own logout answer.
    EndSession(connection, out);
    Json::Value answer = Message("logout");
    answer["code"] = kCodeLogoutAsked;
    out.push_back({connection, answer});
    return out;
  }
  if (op == "join") return Join(connection, session, channel);
  if (op == "leave") {
    std::vector<Outbound> out;
    LeaveChannel(connection, channel, true, out);
    return out;
  }
  if (op == "count") return Count(connection, channel);
  if (op == "channel_message") return ChannelMessage(connection, session, request);
  if (op == "instant_message") return InstantMessage(connection, session, request);
  Json::Value answer = Message("bad_request");
  answer["request"] = op;
  return {{connection, answer}};
}

std::vector<Outbound> VoiceServiceRules::Login(ConnectionId connection, const Json::Value& request) {
  const std::string account = TextOf(request, "account");
  const std::string token = TextOf(request, "token");
  std::vector<Outbound> out;
  const std::int64_t now_s = now_s_();
  TokenCheck check = account.empty() ? TokenCheck::kMalformed : tokens_.Check(account, token, now_s);
  // The expiry is trusted only after Check has verified the MAC. With now at 1000, a token signed
  // to expire at 605801 is 604801 seconds ahead and is refused as malformed.
  if (check == TokenCheck::kValid && tokens_.ExpiryOf(token) > now_s + kMaximumTokenLifetimeS) {
    check = TokenCheck::kMalformed;  // longer-lived than the issuer ever makes them
  }
  if (check != TokenCheck::kValid) {
    Json::Value answer = Message("login_failed");
    // Only kExpired gets 204; malformed, wrong-key and over-long tokens all answer 202.
    answer["code"] = check == TokenCheck::kExpired ? kCodeTokenExpired : kCodeLoginFailed;
    out.push_back({connection, answer});
    return out;
  }
  // Logging in again on the same connection starts afresh.
  if (sessions_.count(connection)) EndSession(connection, out);
  // One session per account: the newer log-in ends the older one.
  const ConnectionId earlier = ConnectionOfAccount(account);
  // The connection's own session was ended above, so earlier is another connection and a repeated
  // log-in on the same connection is not told it logged in elsewhere.
  if (earlier != 0) {
    EndSession(earlier, out);
    Json::Value kicked = Message("logout");
    kicked["code"] = kCodeLoggedInElsewhere;
    out.push_back({earlier, kicked});
  }
  Session session;
  session.account = account;
  session.uid = UidOfAccount(account);
  sessions_[connection] = session;
  Json::Value answer = Message("login_ok");
  answer["uid"] = session.uid;
  answer["fd"] = static_cast<Json::Int64>(connection);
  out.push_back({connection, answer});
  return out;
}

std::vector<Outbound> VoiceServiceRules::Join(ConnectionId connection, const Session& session,
                                              const std::string& channel) {
  std::vector<Outbound> out;
  // An empty name, or a channel this session is already in, fails without a reason field.
  if (channel.empty() || session.channels.count(channel)) {
    Json::Value answer = Message("join_failed");
    answer["channel"] = channel;
    answer["code"] = kCodeJoinFailed;
    out.push_back({connection, answer});
    return out;
  }
  auto existing = channels_.find(channel);
  // The limit is checked only for existing channels; with the default 200, the 201st join is
  // refused, and a limit of 0 still lets the first member create the channel.
  if (existing != channels_.end() && existing->second.members.size() >= max_members_per_channel_) {
    Json::Value answer = Message("join_failed");
    answer["channel"] = channel;
    answer["code"] = kCodeJoinFailed;
    answer["reason"] = "channel_full";
    out.push_back({connection, answer});
    return out;
  }
  Channel& record = channels_[channel];
  // An empty record is a new channel, since channels are erased when their last member leaves, so
  // the first joiner becomes its creator.
  if (record.members.empty()) record.creator_account = session.account;
  // Notices go out before the newcomer is added, so it is not told of its own joining.
  for (ConnectionId member : record.members) {
    Json::Value notice = Message("user_joined");
    notice["channel"] = channel;
    notice["account"] = session.account;
    notice["uid"] = session.uid;
    out.push_back({member, notice});
  }
  record.members.push_back(connection);
  sessions_[connection].channels.insert(channel);

  Json::Value joined = Message("joined");
  joined["channel"] = channel;
  out.push_back({connection, joined});
  Json::Value list = Message("user_list");
  list["channel"] = channel;
  list["members"] = Json::Value(Json::arrayValue);
  for (ConnectionId member : record.members) {
    const Session& other = sessions_.at(member);
    Json::Value entry(Json::objectValue);
    entry["account"] = other.account;
    entry["uid"] = other.uid;
    list["members"].append(entry);
  }
  out.push_back({connection, list});
  return out;
}

std::vector<Outbound> VoiceServiceRules::Count(ConnectionId connection, const std::string& channel) {
  Json::Value answer = Message("count");
  answer["channel"] = channel;
  // A channel nobody is in is no error: it answers code 0 and number 0.
  if (channel.empty()) {
    answer["code"] = kCodeCountFailed;
    answer["number"] = 0;
  } else {
    answer["code"] = 0;
    answer["number"] = static_cast<Json::UInt64>(ChannelMemberCount(channel));
  }
  return {{connection, answer}};
}

std::vector<Outbound> VoiceServiceRules::ChannelMessage(ConnectionId connection, const Session& session,
                                                        const Json::Value& request) {
  const std::string channel = TextOf(request, "channel");
  const std::string message = TextOf(request, "message");
  std::vector<Outbound> out;
  Json::Value result = Message("sent");
  // The client's "id" is echoed so it can match the answer to its request; an absent id echoes as
  // empty.
  result["id"] = TextOf(request, "id");
  auto it = channels_.find(channel);
  // Sending to a channel the sender is not in fails the same as to one that does not exist.
  if (it == channels_.end() || !session.channels.count(channel)) {
    result["op"] = "send_error";
    result["code"] = kCodeSendFailed;
  } else if (!CommandAllowed(session, channel, message, {})) {
    result["op"] = "send_error";
    result["code"] = kCodeNotAllowed;
  } else {
    for (ConnectionId member : it->second.members) {
      // The sender gets only its answer, which is pushed after every delivery.
      if (member == connection) continue;
      Json::Value delivery = Message("channel_message");
      delivery["channel"] = channel;
      delivery["account"] = session.account;
      delivery["uid"] = session.uid;
      delivery["message"] = message;
      out.push_back({member, delivery});
    }
  }
  out.push_back({connection, result});
  return out;
}

std::vector<Outbound> VoiceServiceRules::InstantMessage(ConnectionId connection, const Session& session,
                                                        const Json::Value& request) {
  const std::string receiver = TextOf(request, "account");
  const std::string message = TextOf(request, "message");
  std::vector<Outbound> out;
  Json::Value result = Message("sent");
  result["id"] = TextOf(request, "id");
  // The receiver is matched by account; an empty or logged-out account gives 0 and answers 703.
  const ConnectionId target = ConnectionOfAccount(receiver);
  if (target == 0) {
    result["op"] = "send_error";
    result["code"] = kCodeReceiverOffline;
  } else if (!CommandAllowed(session, {}, message, receiver)) {
    result["op"] = "send_error";
    result["code"] = kCodeNotAllowed;
  } else {
    Json::Value delivery = Message("instant_message");
    delivery["account"] = session.account;
    delivery["uid"] = session.uid;
    delivery["message"] = message;
    out.push_back({target, delivery});
  }
  out.push_back({connection, result});
  return out;
}

bool VoiceServiceRules::CommandAllowed(const Session& session, const std::string& channel, const std::string& message,
                                       const std::string& receiver) const {
  const std::string content = ContentOf(message);
  // Creatorship is checked against the account, so a creator who logs in again elsewhere keeps it
  // while the channel lives.
  if (content == "quit" || content == "disablemic") {
    auto it = channels_.find(channel);
    return it != channels_.end() && it->second.creator_account == session.account;
  }
  if (content == "muteother") {
    // Sent to a channel, muteother has an empty receiver, which finds no connection and is
    // refused.
    const ConnectionId target = ConnectionOfAccount(receiver);
    auto target_session = sessions_.find(target);
    if (target_session == sessions_.end()) return false;
    // Allowed when the sender created any channel both sessions are in; being a plain member of
    // other shared channels does not matter.
    for (const std::string& shared : session.channels) {
      if (!target_session->second.channels.count(shared)) continue;
      if (channels_.at(shared).creator_account == session.account) return true;
    }
    return false;
  }
  return true;
}

void VoiceServiceRules::LeaveChannel(ConnectionId connection, const std::string& channel, bool told_self,
                                     std::vector<Outbound>& out) {
  Session& session = sessions_.at(connection);
  auto it = channels_.find(channel);
  const bool member = it != channels_.end() && session.channels.count(channel);
  if (member) {
    auto& members = it->second.members;
    // Removed before the notices, so the leaver is not told user_left about itself.
    members.erase(std::remove(members.begin(), members.end(), connection), members.end());
    session.channels.erase(channel);
    for (ConnectionId other : members) {
      Json::Value notice = Message("user_left");
      notice["channel"] = channel;
      notice["account"] = session.account;
      notice["uid"] = session.uid;
      out.push_back({other, notice});
    }
    // The channel (and who opened it) lasts while anybody is in it.
    if (members.empty()) channels_.erase(it);
  }
  // The leaver is answered even when it was not a member, then with 600.
  if (told_self) {
    Json::Value answer = Message("left");
    answer["channel"] = channel;
    answer["code"] = member ? kCodeLeft : kCodeLeaveNotMember;
    out.push_back({connection, answer});
  }
}

void VoiceServiceRules::EndSession(ConnectionId connection, std::vector<Outbound>& out) {
  auto it = sessions_.find(connection);
  if (it == sessions_.end()) return;
  // A copy, because LeaveChannel erases from the session's own set while this loop walks it.
  const std::set<std::string> channels = it->second.channels;
  for (const std::string& channel : channels) LeaveChannel(connection, channel, false, out);
  sessions_.erase(connection);
}

std::vector<Outbound> VoiceServiceRules::Disconnect(ConnectionId connection) {
  std::vector<Outbound> out;
  EndSession(connection, out);
  return out;
}

std::vector<ConnectionId> VoiceServiceRules::MediaPeersOf(ConnectionId connection) const {
  std::vector<ConnectionId> peers;
  auto it = sessions_.find(connection);
  if (it == sessions_.end()) return peers;
  for (const std::string& channel : it->second.channels) {
    for (ConnectionId member : channels_.at(channel).members) {
      if (member != connection && std::find(peers.begin(), peers.end(), member) == peers.end()) {
        peers.push_back(member);
      }
    }
  }
  return peers;
}

std::uint32_t VoiceServiceRules::UidOf(ConnectionId connection) const {
  auto it = sessions_.find(connection);
  return it == sessions_.end() ? 0 : it->second.uid;
}

std::size_t VoiceServiceRules::ChannelMemberCount(const std::string& channel) const {
  auto it = channels_.find(channel);
  return it == channels_.end() ? 0 : it->second.members.size();
}

ConnectionId VoiceServiceRules::ConnectionOfAccount(const std::string& account) const {
  if (account.empty()) return 0;
  // A linear scan of all sessions; login keeps at most one session per account, so the first match
  // is the only one.
  for (const auto& [connection, session] : sessions_) {
    if (session.account == account) return connection;
  }
  return 0;
}

std::uint32_t VoiceServiceRules::UidOfAccount(const std::string& account) {
  // emplace leaves an existing entry alone, so an account keeps its uid across log-outs; new
  // accounts take 1001, 1002 and on.
  auto [it, inserted] = uids_.emplace(account, next_uid_);
  if (inserted) ++next_uid_;
  return it->second;
}

}  // namespace voiced

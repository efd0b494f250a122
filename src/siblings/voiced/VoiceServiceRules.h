#pragma once
// The voice service's rules without any transport: who is logged in, who is
// in which channel, what each request answers and who is told about it.
// The server program feeds it the JSON requests of its WebSocket
// connections and sends what it answers; the sim tests use it in-process
// the same way, so both kinds of test exercise the same rules.
//
// Tokens are never issued here: the meeting server, which knows who is
// signed in, issues them with the key it shares with this service alone
// (VoiceTokenIssuer), so a connection cannot get one for another account.
//
// Requests (from a connection) and the messages they cause:
//   {"op":"login","account":A,"token":T}       -> {"op":"login_ok","uid":U,"fd":F}
//                                                 | {"op":"login_failed","code":C}
//      a second log-in of A ends the first:       {"op":"logout","code":103} to it
//   {"op":"logout"}                            -> {"op":"logout","code":101}
//   {"op":"join","channel":C}                  -> {"op":"joined","channel":C} and
//                                                 {"op":"user_list","channel":C,"members":[{"account","uid"}]};
//                                                 the others: {"op":"user_joined","channel":C,"account":A,"uid":U}
//   {"op":"leave","channel":C}                 -> {"op":"left","channel":C,"code":602|600};
//                                                 the others: {"op":"user_left",...}
//   {"op":"count","channel":C}                 -> {"op":"count","channel":C,"code":0,"number":N}
//   {"op":"channel_message","channel":C,"message":M,"id":I}
//                                              -> {"op":"sent","id":I} | {"op":"send_error","id":I,"code":C};
//                                                 the others:
//                                                 {"op":"channel_message","channel":C,"account":A,"uid":U,"message":M}
//   {"op":"instant_message","account":B,"message":M,"id":I}
//                                              -> the same answers; B gets
//                                              {"op":"instant_message","account":A,"uid":U,"message":M}
// Meeting-wide commands are checked here, where the sender is known for
// sure: "quit" and "disablemic" only from the channel's creator (the
// account that opened the channel), "muteother" only from the creator of a
// channel that the person named shares with it.
//
// Thread rules: not thread-safe; the owner serialises calls.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "siblings/voiced/VoiceTokenIssuer.h"

namespace voiced {

// Connection ids are chosen by the transport, from 1 up; 0 means none.
using ConnectionId = std::uint64_t;

// Result codes the clients map to their texts.
inline constexpr int kCodeLogoutAsked = 101;
inline constexpr int kCodeLoggedInElsewhere = 103;
inline constexpr int kCodeLoginFailed = 202;
inline constexpr int kCodeTokenExpired = 204;
inline constexpr int kCodeJoinFailed = 300;
inline constexpr int kCodeSendFailed = 400;
inline constexpr int kCodeCountFailed = 500;
inline constexpr int kCodeLeaveNotMember = 600;
inline constexpr int kCodeLeft = 602;
inline constexpr int kCodeNotAllowed = 403;
inline constexpr int kCodeReceiverOffline = 703;
// A token accepted at log-in expires at most this far ahead: one whose
// expiry lies further out was not made by the meeting server's rules.
inline constexpr std::int64_t kMaximumTokenLifetimeS = 604800;

struct Outbound {
  ConnectionId connection;
  Json::Value message;
};

class VoiceServiceRules {
 public:
  // `now_s`: seconds since 1970 (the wall clock or a test's virtual one).
  VoiceServiceRules(std::string token_key, std::function<std::int64_t()> now_s);

  // One request of `connection`; the messages to send, in order.
  std::vector<Outbound> Handle(ConnectionId connection, const Json::Value& request);
  // The connection is gone: it leaves its channels (the others are told).
  std::vector<Outbound> Disconnect(ConnectionId connection);

  // Media forwarding: the connections of the other members of every
  // channel `connection` is in (each once); empty when not logged in.
  std::vector<ConnectionId> MediaPeersOf(ConnectionId connection) const;
  // The uid of a logged-in connection, 0 otherwise.
  std::uint32_t UidOf(ConnectionId connection) const;
  std::size_t ChannelMemberCount(const std::string& channel) const;
  std::size_t SessionCount() const { return sessions_.size(); }
  std::size_t ChannelCount() const { return channels_.size(); }

  // A join beyond this many members is answered
  // {"op":"join_failed","channel":C,"code":300,"reason":"channel_full"}.
  void set_max_members_per_channel(std::size_t members) { max_members_per_channel_ = members; }

 private:
  struct Session {
    std::string account;
    std::uint32_t uid = 0;
    std::set<std::string> channels;
  };
  struct Channel {
    std::string creator_account;
    std::vector<ConnectionId> members;  // in joining order
  };

  std::vector<Outbound> Login(ConnectionId connection, const Json::Value& request);
  std::vector<Outbound> Join(ConnectionId connection, const Session& session, const std::string& channel);
  std::vector<Outbound> Count(ConnectionId connection, const std::string& channel);
  std::vector<Outbound> ChannelMessage(ConnectionId connection, const Session& session, const Json::Value& request);
  std::vector<Outbound> InstantMessage(ConnectionId connection, const Session& session, const Json::Value& request);
  // Leaves `channel`; `told_self` adds the "left" answer.
  void LeaveChannel(ConnectionId connection, const std::string& channel, bool told_self, std::vector<Outbound>& out);
  // Ends the session: leaves every channel.
  void EndSession(ConnectionId connection, std::vector<Outbound>& out);
  // May `session` send the command in `message` (a meeting message text)?
  bool CommandAllowed(const Session& session, const std::string& channel, const std::string& message,
                      const std::string& receiver) const;
  ConnectionId ConnectionOfAccount(const std::string& account) const;
  std::uint32_t UidOfAccount(const std::string& account);

  VoiceTokenIssuer tokens_;
  std::function<std::int64_t()> now_s_;
  std::map<ConnectionId, Session> sessions_;  // logged-in connections only
  std::map<std::string, Channel> channels_;
  std::map<std::string, std::uint32_t> uids_;  // stable per account for the service's life
  std::uint32_t next_uid_ = 1001;
  std::size_t max_members_per_channel_ = 200;
};

}  // namespace voiced

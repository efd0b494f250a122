// The voice service's rules as a client sees them: requests in, the
// messages each connection receives out, on a virtual clock.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "siblings/voiced/VoiceServiceRules.h"

namespace voiced {
namespace {

// A fixed virtual time in seconds. Token expiries and the rig's clock are set relative to it.
constexpr std::int64_t kNowS = 1700000000;

Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  // If parsing fails, the test fails and the text is shown; the value returned is then whatever
  // the reader left in it.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
  return value;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // Empty indentation makes the writer put everything on one line. jsoncpp writes object members
  // in sorted key order, which is why the expected strings list "code" before "op".
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Message text as the meeting sends it, so the command checks read it.
std::string Command(const std::string& content) {
  // The content is inserted without escaping, so it must not contain quotes or backslashes.
  return "{\"type\": \"0\",\"content\": \"" + content + "\",\"createtime\": \"12345678\"}";
}

struct RulesRig {
  std::int64_t now_s = kNowS;
  // The rules read time through this lambda, so changing now_s moves their clock. same_key uses
  // the same key, so its tokens pass the rules' check.
  VoiceServiceRules rules{"k-0123456789abcdef0123456789abcdef", [this] { return now_s; }};
  VoiceTokenIssuer same_key{"k-0123456789abcdef0123456789abcdef"};

  // "<connection> <message>" for each message sent, in order.
  std::vector<std::string> Send(ConnectionId connection, const std::string& request) {
    return Lines(rules.Handle(connection, Parse(request)));
  }
  static std::vector<std::string> Lines(const std::vector<Outbound>& out) {
    std::vector<std::string> lines;
    // One line per outbound message: the target connection, a space, then the compact JSON.
    for (const Outbound& o : out) lines.push_back(std::to_string(o.connection) + " " + Compact(o.message));
    return lines;
  }
  void LogIn(ConnectionId connection, const std::string& account) {
    // The token expires an hour after the rig's current time, well inside the maximum lifetime.
    const auto lines = Send(connection, "{\"op\":\"login\",\"account\":\"" + account + "\",\"token\":\"" +
                                            same_key.Issue(account, now_s + 3600) + "\"}");
    ASSERT_EQ(lines.size(), 1u);
    // ASSERT in a void helper only leaves the helper; the calling test goes on, but the failure is
    // still recorded.
    ASSERT_NE(lines[0].find("login_ok"), std::string::npos) << lines[0];
  }
  void Join(ConnectionId connection, const std::string& channel) {
    // The replies are discarded; tests that care about them call Send.
    Send(connection, "{\"op\":\"join\",\"channel\":\"" + channel + "\"}");
  }
};

TEST(VoiceTokens, ChecksBindAccountExpiryAndKey) {
  VoiceTokenIssuer issuer("server-key-0123456789abcdef012345");
  VoiceTokenIssuer other("other-key-0123456789abcdef0123456");
  const std::string good = issuer.Issue("p1", kNowS + 60);
  std::string tampered = good;
  // Flipping the last character between '0' and '1' always changes it, whatever it was.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  std::string later_expiry = good;
  // The malformed rows show the token shape "v1.<expiry>.<digest>", so the expiry starts at offset
  // 3. For example, 1700000060 becomes 1700099999: both have 10 digits, so only the expiry changes
  // and the digest no longer matches.
  later_expiry.replace(3, 10, std::to_string(kNowS + 99999).substr(0, 10));
  struct Row {
    const char* what;
    std::string account;
    std::string token;
    std::int64_t now_s;
    TokenCheck expected;
  } rows[] = {
      {"valid", "p1", good, kNowS, TokenCheck::kValid},
      {"other account", "p2", good, kNowS, TokenCheck::kWrongAccountOrKey},
      {"changed digest", "p1", tampered, kNowS, TokenCheck::kWrongAccountOrKey},
      {"expiry moved", "p1", later_expiry, kNowS, TokenCheck::kWrongAccountOrKey},
      {"other key", "p1", other.Issue("p1", kNowS + 60), kNowS, TokenCheck::kWrongAccountOrKey},
      {"expired", "p1", good, kNowS + 60, TokenCheck::kExpired},
      {"empty", "p1", "", kNowS, TokenCheck::kMalformed},
      {"no expiry", "p1", "v1..abc", kNowS, TokenCheck::kMalformed},
      {"letters in expiry", "p1", "v1.12x.abc", kNowS, TokenCheck::kMalformed},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(issuer.Check(row.account, row.token, row.now_s), row.expected) << row.what;
  }
  // The key's text must not appear in an issued token.
  EXPECT_EQ(good.find("server-key"), std::string::npos);
}

// Tokens come from the meeting server only: a connection asking the
// service for one gets nothing it could log in with.
TEST(VoiceServiceRules, IssuesNoTokensToConnections) {
  RulesRig rig;
  // Asking for a token before logging in gives not_logged_in. The same request after logging in
  // gives bad_request, and neither reply contains a token.
  EXPECT_EQ(rig.Send(1, "{\"op\":\"token\",\"account\":\"p1\",\"expiry\":" + std::to_string(kNowS + 600) + "}"),
            (std::vector<std::string>{"1 {\"op\":\"not_logged_in\",\"request\":\"token\"}"}));
  rig.LogIn(1, "p1");
  EXPECT_EQ(rig.Send(1, "{\"op\":\"token\",\"account\":\"p2\",\"expiry\":" + std::to_string(kNowS + 600) + "}"),
            (std::vector<std::string>{"1 {\"op\":\"bad_request\",\"request\":\"token\"}"}));
}

TEST(VoiceServiceRules, LoginFailuresCarryTheirCodes) {
  RulesRig rig;
  // A token that expired one second ago fails with code 204. A token issued for p2 but presented
  // by p1 fails with 202.
  const std::string expired = rig.same_key.Issue("p1", kNowS - 1);
  EXPECT_EQ(rig.Send(1, "{\"op\":\"login\",\"account\":\"p1\",\"token\":\"" + expired + "\"}"),
            (std::vector<std::string>{"1 {\"code\":204,\"op\":\"login_failed\"}"}));
  const std::string for_p2 = rig.same_key.Issue("p2", kNowS + 60);
  EXPECT_EQ(rig.Send(1, "{\"op\":\"login\",\"account\":\"p1\",\"token\":\"" + for_p2 + "\"}"),
            (std::vector<std::string>{"1 {\"code\":202,\"op\":\"login_failed\"}"}));
  // A week is the longest life the meeting server gives a token.
  const std::string too_long = rig.same_key.Issue("p1", kNowS + kMaximumTokenLifetimeS + 1);
  // One second beyond the maximum lifetime is refused with 202, the same code as a wrong account
  // or key.
  EXPECT_EQ(rig.Send(1, "{\"op\":\"login\",\"account\":\"p1\",\"token\":\"" + too_long + "\"}"),
            (std::vector<std::string>{"1 {\"code\":202,\"op\":\"login_failed\"}"}));
  // Nothing else is answered before a log-in.
  EXPECT_EQ(rig.Send(1, "{\"op\":\"join\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"1 {\"op\":\"not_logged_in\",\"request\":\"join\"}"}));
  const std::string a_week = rig.same_key.Issue("p1", kNowS + kMaximumTokenLifetimeS);
  // Exactly the maximum lifetime is accepted. fd echoes the connection id, and the first account
  // logged in gets uid 1001.
  EXPECT_EQ(rig.Send(1, "{\"op\":\"login\",\"account\":\"p1\",\"token\":\"" + a_week + "\"}"),
            (std::vector<std::string>{"1 {\"fd\":1,\"op\":\"login_ok\",\"uid\":1001}"}));
}

TEST(VoiceServiceRules, MembersSeeEachOtherJoinAndLeave) {
  RulesRig rig;
  rig.LogIn(1, "p1");
  rig.LogIn(2, "p2");
  EXPECT_EQ(rig.Send(1, "{\"op\":\"join\",\"channel\":\"c\"}"),
            (std::vector<std::string>{
                "1 {\"channel\":\"c\",\"op\":\"joined\"}",
                "1 {\"channel\":\"c\",\"members\":[{\"account\":\"p1\",\"uid\":1001}],\"op\":\"user_list\"}"}));
  // The member already in the channel hears of the new one first. Then the joiner gets joined and
  // a user_list ordered by join order.
  EXPECT_EQ(rig.Send(2, "{\"op\":\"join\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"1 {\"account\":\"p2\",\"channel\":\"c\",\"op\":\"user_joined\",\"uid\":1002}",
                                      "2 {\"channel\":\"c\",\"op\":\"joined\"}",
                                      "2 "
                                      "{\"channel\":\"c\",\"members\":[{\"account\":\"p1\",\"uid\":1001},{\"account\":"
                                      "\"p2\",\"uid\":1002}],\"op\":\"user_list\"}"}));
  // Joining a channel the connection is already in fails with code 300, and nobody else is told.
  EXPECT_EQ(rig.Send(2, "{\"op\":\"join\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"2 {\"channel\":\"c\",\"code\":300,\"op\":\"join_failed\"}"}));
  EXPECT_EQ(rig.Send(1, "{\"op\":\"count\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"1 {\"channel\":\"c\",\"code\":0,\"number\":2,\"op\":\"count\"}"}));
  // The media peers are the other members of the connection's channels, never the connection
  // itself.
  EXPECT_EQ(rig.rules.MediaPeersOf(1), (std::vector<ConnectionId>{2}));

  // Others are told of the leave before the leaver gets code 602. Leaving a channel one is not in
  // gives code 600.
  EXPECT_EQ(rig.Send(1, "{\"op\":\"leave\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"2 {\"account\":\"p1\",\"channel\":\"c\",\"op\":\"user_left\",\"uid\":1001}",
                                      "1 {\"channel\":\"c\",\"code\":602,\"op\":\"left\"}"}));
  EXPECT_EQ(rig.Send(1, "{\"op\":\"leave\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"1 {\"channel\":\"c\",\"code\":600,\"op\":\"left\"}"}));
  // A lost connection leaves too; the emptied channel is gone.
  EXPECT_TRUE(RulesRig::Lines(rig.rules.Disconnect(2)).empty());
  // Connection 2 was the last member, so nobody hears of its leave and the count drops to 0.
  EXPECT_EQ(rig.rules.ChannelMemberCount("c"), 0u);
}

TEST(VoiceServiceRules, MessagesReachTheOthersOnly) {
  RulesRig rig;
  rig.LogIn(1, "p1");
  rig.LogIn(2, "p2");
  rig.LogIn(3, "p3");
  rig.Join(1, "c");
  rig.Join(2, "c");
  const std::string text = Command("muteself");
  Json::Value request;
  request["op"] = "channel_message";
  request["channel"] = "c";
  request["message"] = text;
  request["id"] = "m1";
  Json::Value delivered;
  delivered["op"] = "channel_message";
  delivered["channel"] = "c";
  delivered["account"] = "p2";
  delivered["uid"] = 1002;
  delivered["message"] = text;
  // The message goes to each other member, tagged with the sender's account and uid, then the
  // sender's sent acknowledgement with its id comes last.
  EXPECT_EQ(rig.Lines(rig.rules.Handle(2, request)),
            (std::vector<std::string>{"1 " + Compact(delivered), "2 {\"id\":\"m1\",\"op\":\"sent\"}"}));
  // Not in the channel: nothing is delivered.
  EXPECT_EQ(rig.Lines(rig.rules.Handle(3, request)),
            (std::vector<std::string>{"3 {\"code\":400,\"id\":\"m1\",\"op\":\"send_error\"}"}));

  // An instant message is addressed by account and reaches that account's connection, here 1.
  EXPECT_EQ(
      rig.Send(3, "{\"op\":\"instant_message\",\"account\":\"p1\",\"message\":\"hi\",\"id\":\"m2\"}"),
      (std::vector<std::string>{"1 {\"account\":\"p3\",\"message\":\"hi\",\"op\":\"instant_message\",\"uid\":1003}",
                                "3 {\"id\":\"m2\",\"op\":\"sent\"}"}));
  // An account with no logged-in connection gives code 703.
  EXPECT_EQ(rig.Send(3, "{\"op\":\"instant_message\",\"account\":\"nobody\",\"message\":\"hi\",\"id\":\"m3\"}"),
            (std::vector<std::string>{"3 {\"code\":703,\"id\":\"m3\",\"op\":\"send_error\"}"}));
}

TEST(VoiceServiceRules, SecondLoginOfTheAccountEndsTheFirst) {
  RulesRig rig;
  rig.LogIn(1, "p1");
  rig.LogIn(2, "p2");
  rig.Join(1, "c");
  rig.Join(2, "c");
  const std::string token = rig.same_key.Issue("p1", kNowS + 60);
  // A login for p1 on connection 7 first removes the old session from its channel and tells the
  // remaining member. Connection 1 then gets logout 103, and the new login keeps uid 1001.
  EXPECT_EQ(rig.Send(7, "{\"op\":\"login\",\"account\":\"p1\",\"token\":\"" + token + "\"}"),
            (std::vector<std::string>{"2 {\"account\":\"p1\",\"channel\":\"c\",\"op\":\"user_left\",\"uid\":1001}",
                                      "1 {\"code\":103,\"op\":\"logout\"}",
                                      "7 {\"fd\":7,\"op\":\"login_ok\",\"uid\":1001}"}));
  EXPECT_EQ(rig.Send(1, "{\"op\":\"count\",\"channel\":\"c\"}"),
            (std::vector<std::string>{"1 {\"op\":\"not_logged_in\",\"request\":\"count\"}"}));
  // A requested logout gives code 101, unlike the 103 sent to a replaced session.
  EXPECT_EQ(rig.Send(7, "{\"op\":\"logout\"}"), (std::vector<std::string>{"7 {\"code\":101,\"op\":\"logout\"}"}));
}

// Meeting-wide commands: the channel's creator (the first to join) may
// close and mute all, and mute one member of its own channel; anybody
// may mute or unmute itself.
TEST(VoiceServiceRules, MeetingWideCommandsOnlyFromTheCreator) {
  struct Row {
    const char* content;
    ConnectionId sender;
    bool instant;  // to p2 (connection 2), else to the channel
    bool allowed;
  } rows[] = {
      {"quit", 1, false, true},          {"quit", 2, false, false},     {"disablemic", 1, false, true},
      {"disablemic", 3, false, false},   {"muteself", 2, false, true},  {"unmuteself", 3, false, true},
      {"muteother", 1, true, true},      {"muteother", 3, true, false}, {"memberstate", 3, true, true},
      {"reqmemberstate", 3, true, true},
  };
  // Each row gets a fresh rig so one row's command (such as quit) cannot affect the next.
  // Connection 1 joins first and so is the creator.
  for (const Row& row : rows) {
    RulesRig rig;
    rig.LogIn(1, "p1");
    rig.LogIn(2, "p2");
    rig.LogIn(3, "p3");
    rig.Join(1, "c");
    rig.Join(2, "c");
    rig.Join(3, "c");
    Json::Value request;
    request["op"] = row.instant ? "instant_message" : "channel_message";
    if (row.instant) {
      request["account"] = "p2";
    } else {
      request["channel"] = "c";
    }
    request["message"] = Command(row.content);
    request["id"] = "m";
    const auto out = rig.rules.Handle(row.sender, request);
    // The last outbound message is always the reply to the sender.
    const Json::Value& result = out.back().message;
    EXPECT_EQ(result["op"].asString(), row.allowed ? "sent" : "send_error") << row.content << " from " << row.sender;
    // An allowed instant message gives a delivery to p2 plus the acknowledgement, which is 2. An
    // allowed channel message reaches the two other members and then the acknowledgement, which is
    // 3. A refused command yields only the error.
    EXPECT_EQ(out.size(), row.allowed ? (row.instant ? 2u : 3u) : 1u) << row.content;
    if (!row.allowed) {
      EXPECT_EQ(result["code"].asInt(), kCodeNotAllowed);
    }
  }
}

TEST(VoiceServiceRules, CreatorOfAReopenedChannelIsItsNewFirstMember) {
  RulesRig rig;
  rig.LogIn(1, "p1");
  rig.LogIn(2, "p2");
  rig.Join(1, "c");
  // Connection 1 was the only member, so leaving empties the channel. Connection 2 then reopens it
  // as its first member and becomes the creator, even though 1 created it earlier.
  rig.Send(1, "{\"op\":\"leave\",\"channel\":\"c\"}");
  rig.Join(2, "c");
  rig.Join(1, "c");
  Json::Value request;
  request["op"] = "channel_message";
  request["channel"] = "c";
  request["message"] = Command("quit");
  request["id"] = "m";
  EXPECT_EQ(rig.rules.Handle(1, request).back().message["op"].asString(), "send_error");
  EXPECT_EQ(rig.rules.Handle(2, request).back().message["op"].asString(), "sent");
}

TEST(VoiceServiceRules, FullChannelRefusesOnlyTheNextJoin) {
  RulesRig rig;
  // A cap of 2 members per channel.
  rig.rules.set_max_members_per_channel(2);
  for (ConnectionId id : {1, 2, 3}) rig.LogIn(id, "p" + std::to_string(id));
  rig.Join(1, "c");
  rig.Join(2, "c");
  // The refusal uses the same code 300 as a duplicate join, told apart by the reason field.
  EXPECT_EQ(rig.Send(3, "{\"op\":\"join\",\"channel\":\"c\"}"),
            (std::vector<std::string>{
                "3 {\"channel\":\"c\",\"code\":300,\"op\":\"join_failed\",\"reason\":\"channel_full\"}"}));
  EXPECT_EQ(rig.rules.ChannelMemberCount("c"), 2u);
  rig.Join(3, "other");  // other channels are not affected
  EXPECT_EQ(rig.rules.ChannelMemberCount("other"), 1u);
  // Disconnecting frees connection 2's place, so connection 3 can now join. Connection 3 is then
  // in both channels, and 1's only media peer is 3.
  rig.rules.Disconnect(2);  // a freed place can be taken
  rig.Join(3, "c");
  EXPECT_EQ(rig.rules.ChannelMemberCount("c"), 2u);
  EXPECT_EQ(rig.rules.MediaPeersOf(1), (std::vector<ConnectionId>{3}));
}

}  // namespace
}  // namespace voiced

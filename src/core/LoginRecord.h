#pragma once
// The signed-in user as the web client reports it at sign-in: who, where,
// and the tokens the transfers are signed with. Held by the platform
// manager; other parts read the user's identity and tokens from it.
// Plain value.
#include <string>

struct LoginRecord {
  std::string server;
  std::string loginAccount;
  std::string enPasswd;
  std::string name;
  std::string id;
  std::string eid;
  std::string oId;
  std::string openId;
  std::string department;
  std::string company;
  std::string jobTitle;
  std::string phone;
  std::string wbUserId;
  std::string wbNetworkId;
  std::string photo;
  std::string openToken;
  std::string token;
  std::string secret;
  bool enableLanguage = false;
  bool langFlag = false;
};

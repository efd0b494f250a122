#include "meeting/MeetingResultTexts.h"

#include <map>

namespace meeting {
namespace {

// Built once on first use (thread-safe static) and never changed, so every
// thread may read it without a lock.
const std::map<int, std::string>& ResultTexts() {
  static const std::map<int, std::string> texts = {
      {0, "操作成功"},
      {99, "参数无效"},
      {100, "登出错误"},
      {101, "用户登出"},
      {102, "当前网络不可用，你已离开会议"},
      {103, "你的账号已在另一台设备登录"},
      {104, "登出错误2"},
      {105, "TOKEN超时"},
      {200, "登录错误"},
      {201, "当前网络不可用"},
      {202, "登录失败"},
      {203, "用户取消登录"},
      {204, "TOKEN超时"},
      {300, "加入会议错误"},
      {400, "发消息错误"},
      {401, "发消息超时"},
      {500, "查用户数错误"},
      {501, "查用户数超时"},
      {502, "查用户数"},
      {600, "离开会议错误"},
      {601, "你的账号已在另一台设备登录"},
      {602, "用户离开会议"},
      {700, "邀请错误"},
      {701, "重复邀请"},
      {702, "当前网络不可用"},
      {703, "被邀请用户不在线"},
      {704, "网络超时"},
      {705, "邀请不能到达"},
  };
  return texts;
}

}  // namespace

const std::string& GetErrMsg(int code) {
  static const std::string unknown = "未知错误";
  const auto& texts = ResultTexts();
  auto it = texts.find(code);
  return it == texts.end() ? unknown : it->second;
}

}  // namespace meeting

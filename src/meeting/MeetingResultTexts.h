#pragma once
// The texts the pages show for the voice service's result codes.
#include <string>

namespace meeting {

// Result codes the meeting logic reports itself.
inline constexpr int kResultLoginFailed = 202;   // "登录失败"
inline constexpr int kResultTokenExpired = 204;  // "TOKEN超时"
inline constexpr int kResultJoinError = 300;     // "加入会议错误"

// The text of a listed result code; "未知错误" for any other code.
const std::string& GetErrMsg(int code);

}  // namespace meeting

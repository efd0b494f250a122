#pragma once
// The window operations pages ask for with the numbered commands 100 to 116:
// create, minimise, maximise or restore, drag, close, hide, show, activate,
// move, flash, focus, bring to top, set title, set minimum size, set
// topmost, unhide, change skin.
//
// Each operation gets the command's parameter object and the sender's
// window. Every operation but create and change skin reads "id": a
// non-empty id names a registered window, an empty one the sender's own.
// Results: 0 done; -1 without a sender (no bridge context), or for a
// non-empty id naming no window (bring to top answers 0 all the same; set
// minimum size falls back to the sender's window).
//
// Thread rules: user-interface thread only.
#include <json/value.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/WindowTypes.h"

class CefWndCommands {
 public:
  static constexpr const char* kMessageBoxTitle = "消息盒子";

  // The bridge context of the command: present (with the sender's window,
  // which may be null once that window is gone) or absent.
  using Sender = std::optional<HWND>;

  // Runs code 100..116; other codes answer 0 and do nothing. change_skin
  // receives the "skinName" of code 116.
  static int Run(int code, const Json::Value& param, Sender sender,
                 const std::function<void(const std::string&)>& change_skin);

  // The outer rectangle codes 105, 106 and 108 read: "width" and "height"
  // (default 0); "top" an integer or "center" ((screen height - height) >> 1),
  // else 0; "left" an integer, else (screen width - width) >> 1. Screen is
  // the primary screen.
  static RECT ReadPlacement(const Json::Value& param);
};

#pragma once
// The window description of the hidden start window "start_007", the one
// window the browser process opens itself: its page runs the web client's
// main logic and receives every bridge event and request. The start
// address carries the interface language: "...start.html?Flag=true" for
// English, "Flag=false" otherwise.
// Thread rules: pure function, any thread.
#include <json/value.h>

class StartWindowDescription {
 public:
  static constexpr const char* kId = "start_007";
  static constexpr const char* kUrlPrefix = "kvfs://webkvfs/start.html?Flag=";

  static Json::Value Make(bool english);
};

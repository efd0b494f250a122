#pragma once
// What the upload manager needs from the layers above it: bridge events to
// the pages, the asynchronous question box and the notice box over the
// "chatDialog" window, the network id the pages recorded and the language.
// The browser process installs the real one (PlatformUploadHost); this base
// class stands for a process without pages: nothing is sent or shown.
//
// Thread rules: SendToPages from any thread (library threads included);
// the boxes from any thread, they return once the box is up (or could not
// be raised) and answer later on the user-interface thread. The manager
// never holds its lock while calling here.
#include <json/value.h>

#include <functional>
#include <string>

class UploadManagerHost {
 public:
  virtual ~UploadManagerHost() = default;

  virtual void SendToPages(const std::string& /*event_name*/, const Json::Value& /*data*/) {}
  // Yes/No box; `on_answer(true)` for Yes (or OK). False when no box was
  // raised: then `on_answer` is never called.
  virtual bool AskYesNo(const std::string& /*id*/, const std::string& /*caption*/, const std::string& /*text*/,
                        std::function<void(bool ok)> /*on_answer*/) {
    return false;
  }
  // An information box with one button (`ok_text` empty: the box's own).
  virtual void ShowNotice(const std::string& /*caption*/, const std::string& /*text*/, const std::string& /*ok_text*/) {
  }
  virtual std::string NetworkId() { return {}; }
  virtual bool IsEnglish() { return false; }
};

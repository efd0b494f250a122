#pragma once
// The upload manager's host in the browser process: its events reach the
// pages as bridge events of the start window, its boxes are the
// asynchronous message boxes over the "chatDialog" window (over the main
// window when no chat is open: a box needs an owner), the network id is the one the pages recorded,
// and the language is the program's language flag.
// Thread rules: as UploadManagerHost (any thread; the boxes and the owner
// look-up go through the user-interface thread's door).
#include "transfer/UploadManagerHost.h"

class PlatformUploadHost : public UploadManagerHost {
 public:
  void SendToPages(const std::string& event_name, const Json::Value& data) override;
  bool AskYesNo(const std::string& id, const std::string& caption, const std::string& text,
                std::function<void(bool ok)> on_answer) override;
  void ShowNotice(const std::string& caption, const std::string& text, const std::string& ok_text) override;
  std::string NetworkId() override;
  bool IsEnglish() override;
};

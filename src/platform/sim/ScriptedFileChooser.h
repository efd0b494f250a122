#pragma once
// The sim desktop's file-open dialog: answers each request with the next
// scripted list of files (an empty list, or none left, is a cancel) and
// records who asked and with which prompt.
// Thread rules: any thread; guarded by a lock.
#include <deque>
#include <mutex>

#include "platform/desktop/FileChooser.h"

namespace platform::sim {

class ScriptedFileChooser : public FileChooser {
 public:
  struct Request {
    HWND owner = nullptr;
    std::string prompt;
  };

  void AddAnswer(std::vector<std::string> files);
  std::vector<Request> Requests() const;

  std::vector<std::string> ChooseFiles(HWND owner, const std::string& prompt) override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::string>> answers_;
  std::vector<Request> requests_;
};

}  // namespace platform::sim

#pragma once
// The sim desktop's folder dialog: answers each request with the next
// scripted answer (an empty answer is a cancel; no answer left is a cancel)
// and records what was asked, so tests and headless runs can play the user.
// Thread rules: any thread; guarded by a lock.
#include <deque>
#include <mutex>
#include <vector>

#include "browser/FolderDialog.h"

class ScriptedFolderDialog : public FolderDialog {
 public:
  struct Request {
    HWND owner = nullptr;
    FolderDialogOptions options;
  };

  void AddAnswer(std::string folder);
  std::vector<Request> Requests() const;

  std::string Browse(HWND owner, const FolderDialogOptions& options) override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<Request> requests_;
};

/*
 * Plays the user of folder dialogs from a queue: AddAnswer appends answers, Browse records each
 * request and takes answers first in, first out, and Requests returns a copy of the record.
 */
#include "browser/ScriptedFolderDialog.h"

void ScriptedFolderDialog::AddAnswer(std::string folder) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(folder));
}

std::vector<ScriptedFolderDialog::Request> ScriptedFolderDialog::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string ScriptedFolderDialog::Browse(HWND owner, const FolderDialogOptions& options) {
  std::lock_guard lock(mutex_);
  // Recorded before the answer check, so a request answered as cancelled still shows up in
  // Requests.
  requests_.push_back(Request{owner, options});
  if (answers_.empty()) return {};
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

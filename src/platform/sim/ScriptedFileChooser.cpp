/*
 * Keeps a queue of scripted answers and a log of requests under one mutex. Each ChooseFiles logs
 * its request first, then takes the oldest answer, or an empty list once the queue has run out.
 */
#include "platform/sim/ScriptedFileChooser.h"

namespace platform::sim {

void ScriptedFileChooser::AddAnswer(std::vector<std::string> files) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(files));
}

std::vector<ScriptedFileChooser::Request> ScriptedFileChooser::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedFileChooser::ChooseFiles(HWND owner, const std::string& prompt) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back({owner, prompt});
  if (answers_.empty()) return {};
  std::vector<std::string> files = std::move(answers_.front());
  answers_.pop_front();
  return files;
}

}  // namespace platform::sim

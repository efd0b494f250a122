#pragma once
// The upload manager's host as the tests see it: every event to the pages
// recorded, the question box answered by the test, the notices kept.
#include <json/writer.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/CUploadManager.h"
#include "transfer/UploadManagerHost.h"

namespace {

struct Sent {
  std::string name;
  Json::Value data;
};

class RecordingHost : public UploadManagerHost {
 public:
  explicit RecordingHost(CUploadManager& manager) : manager_(manager) {}

  void SendToPages(const std::string& name, const Json::Value& data) override {
    // Asks the manager back, as a page reacting at once would: a lock held
    // across this call deadlocks here.
    (void)manager_.UploadCount();
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({name, data});
    changed_.notify_all();
  }
  bool AskYesNo(const std::string& id, const std::string& caption, const std::string& text,
                std::function<void(bool)> on_answer) override {
    questions_.push_back({id, caption, text});
    answer_ = std::move(on_answer);
    return box_shows_;
  }
  void ShowNotice(const std::string& caption, const std::string& text, const std::string&) override {
    notices_.push_back(caption + "|" + text);
  }
  std::string NetworkId() override { return network_id_; }

  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // False when no `name` event came within `timeout_ms`.
  bool WaitForEvent(const std::string& name, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Sent& sent : sent_) {
        if (sent.name == name) return true;
      }
      return false;
    });
  }
  // False when fewer than `count` messages came within `timeout_ms`.
  bool WaitForMessages(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return sent_.size() >= count; });
  }

  std::vector<std::vector<std::string>> questions_;
  std::function<void(bool)> answer_;
  std::vector<std::string> notices_;
  std::string network_id_ = "net42";
  bool box_shows_ = true;

 private:
  CUploadManager& manager_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sent> sent_;
};

}  // namespace

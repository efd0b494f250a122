#pragma once
// Browser-side frame of the sim engine. Identity getters and GetURL from
// any thread (the input-output thread asks them); LoadURL and
// ExecuteJavaScript from any thread (they hop to the user-interface
// thread).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/Browser.h"

namespace platform::sim {

class SimEngine;
class SimBrowser;

class SimFrame : public engine::Frame {
 public:
  SimFrame(SimEngine& engine, std::weak_ptr<SimBrowser> browser, std::int64_t id, std::string name);

  std::int64_t GetIdentifier() const override { return id_; }
  std::string GetName() const override { return name_; }
  bool IsMain() const override { return name_.empty(); }
  bool IsValid() const override { return valid_; }
  std::string GetURL() const override;
  std::shared_ptr<engine::Browser> GetBrowser() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;

  // Owned by SimEngine (user-interface thread).
  void set_url(const std::string& url);
  void Invalidate() { valid_ = false; }
  std::uint64_t navigation = 0;  // latest navigation; older answers are dropped
  int committed_status = 0;      // HTTP status of the document being loaded

 private:
  SimEngine& engine_;
  std::weak_ptr<SimBrowser> browser_;
  const std::int64_t id_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::string url_;
  std::atomic<bool> valid_{true};
};

}  // namespace platform::sim

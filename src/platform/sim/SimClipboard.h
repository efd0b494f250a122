#pragma once
// The sim backend's clipboard: the formats in memory, in the order they were
// put. Tests put another program's content with Replace and can make the
// clipboard refuse to open, as when another program holds it.
// Thread rules: any thread (one mutex).
#include <mutex>

#include "platform/desktop/Clipboard.h"

namespace platform::sim {

class SimClipboard final : public Clipboard {
 public:
  SimClipboard() = default;
  // Uninstalls itself when installed.
  ~SimClipboard() override;
  SimClipboard(const SimClipboard&) = delete;
  SimClipboard& operator=(const SimClipboard&) = delete;

  std::optional<std::vector<std::string>> Formats() override;
  std::optional<std::string> Read(const std::string& format) override;
  bool Replace(const std::vector<ClipboardEntry>& entries) override;

  void set_open_fails(bool fails);
  std::vector<ClipboardEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ClipboardEntry> entries_;
  bool open_fails_ = false;
};

}  // namespace platform::sim

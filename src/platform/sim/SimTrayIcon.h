#pragma once
// The sim backend's notification area: the entry in memory, a tray host
// that can be present or absent, and the pointer actions a user would make
// on the icon (posted as the entry's callback message).
// Thread rules: the user-interface thread of the test.
#include <optional>

#include "platform/desktop/TrayIcon.h"

namespace platform::sim {

class SimTrayIcon final : public TrayIcon {
 public:
  SimTrayIcon() = default;
  // Uninstalls itself when installed.
  ~SimTrayIcon() override;
  SimTrayIcon(const SimTrayIcon&) = delete;
  SimTrayIcon& operator=(const SimTrayIcon&) = delete;

  bool Add(const TrayIconEntry& entry) override;
  bool Modify(const TrayIconEntry& entry) override;
  bool Delete() override;
  bool IsDocked() const override { return entry_.has_value() && host_present_; }

  // No tray host: entries are still kept (as a shell would) but not docked.
  void set_host_present(bool present) { host_present_ = present; }
  // The shell restarted and forgot every entry.
  void LoseEntry() { entry_.reset(); }

  const std::optional<TrayIconEntry>& entry() const { return entry_; }
  int add_count() const { return add_count_; }

  // A pointer action on the icon: WM_MOUSEMOVE, WM_LBUTTONDOWN,
  // WM_LBUTTONDBLCLK or WM_RBUTTONUP. False without an entry.
  bool Press(UINT mouse_message);

 private:
  std::optional<TrayIconEntry> entry_;
  bool host_present_ = true;
  int add_count_ = 0;
};

}  // namespace platform::sim

#pragma once
// What the notification-area icon needs from the parts above the native
// windows: the bridge events to the start page, the about and update
// windows. (The upload question before a quit is the orderly quit's own.) The start-up
// installs the real one; the defaults do nothing (events go nowhere), so
// the icon works in tests and headless runs.
//
// Header-only: the start-up implements it without the icon linking the
// bridge.
// Thread rules: every call on the user-interface thread.
#include <cstdint>
#include <string>

class TrayIconHost {
 public:
  virtual ~TrayIconHost() = default;

  // Raises a bridge event with one string argument in the start page;
  // false when there is no start page to receive it.
  virtual bool SendEvent(const std::string& name, const std::string& argument) {
    (void)name, (void)argument;
    return false;
  }
  // Creates (or finds) the about window and brings it forward.
  virtual void ShowAbout() {}
  // Brings the update window forward (or creates it) for a downloaded
  // package of `package_size` bytes.
  virtual void ShowUpdateWindow(std::uintptr_t package_size) { (void)package_size; }
};

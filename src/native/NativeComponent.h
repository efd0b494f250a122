#pragma once
// A native part of the browser process that the platform manager prepares
// at start-up and takes down at the orderly quit: the download tool window,
// the screenshot and hot-key windows, the picture viewer, the meeting
// manager's window, the notification-area icon with its message window.
// Each owner registers one object (CPlatformMgr::AddNativeComponent) in the
// order the platform manager should prepare them; the base class owns no
// window at all.
//
// Header-only on purpose: the native, transfer and meeting libraries
// implement it without linking the start-up library.
// Thread rules: every call on the user-interface thread.
#include <vector>

#include "platform/WindowTypes.h"

class NativeComponent {
 public:
  virtual ~NativeComponent() = default;

  // The start-up steps the platform manager prepares components in, in
  // this order; between them it loads the signing library (after the
  // screenshot window), creates the modal-window manager's window and
  // probes the screenshot library (after the meeting manager).
  enum class PreloadStep {
    kScreenshotWindow,
    kDownloadTool,
    kHotKeys,
    kPictureViewer,
    kMessageBoxTemplate,
    kMeetingManager,
    kAfterStartSteps,  // everything else, in registration order
  };

  // For log lines.
  virtual const char* Name() const = 0;

  // Where in the start-up steps Prepare is called.
  virtual PreloadStep Step() const { return PreloadStep::kAfterStartSteps; }

  // Called once, when the platform manager's hidden window exists.
  virtual void Prepare(HWND platform_window) { (void)platform_window; }

  // The component's windows that still exist. A disabled one (a modal
  // window over it) makes a quit request restore it and give up; while any
  // exists after DestroyWindows, the quit waits for it.
  virtual std::vector<HWND> Windows() const { return {}; }

  // Starts destroying the windows. It may finish later (a window that must
  // first stop a timer); the quit waits until Windows() is empty.
  virtual void DestroyWindows() {}
};

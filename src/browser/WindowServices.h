#pragma once
// What the browser windows need from the rest of the program: the orderly
// quit and its modal guard, the upload check before a chat window closes,
// and the signed-in account whose settings hold the remembered chat size.
// The owners of those services install an implementation at start-up; the
// base class answers on its own until they do (logging what it cannot do),
// so windows work in headless runs and tests.
//
// Thread rules: Install before the first window is created (or while no
// window operation runs); every call is made on the user-interface thread.
// The installed object must outlive every window.
#include <optional>
#include <string>

#include "platform/WindowTypes.h"

class WindowServices {
 public:
  struct ChatSize {
    std::optional<int> width;
    std::optional<int> height;
  };

  virtual ~WindowServices() = default;

  // The installed services, or the built-in defaults.
  static WindowServices& Current();
  // Null puts the defaults back.
  static void Install(WindowServices* services);

  // The application's orderly quit with its own guards.
  virtual void RequestQuit();
  // The same quit, after which the program starts again through the
  // updater's restart (switching the account: the person lands on a fresh
  // start page). A quit that does not happen (the person keeps running
  // uploads, a modal window is open) leaves no restart behind.
  virtual void RequestQuitAndRestart();
  // The modal guard of the quit: when a window is disabled by a modal
  // window, restores and activates it and answers true. Default: the
  // browser windows only.
  virtual bool RestoreBlockedWindow();
  // Runs before a chat window closes; may ask the user about running
  // uploads. The window closes whatever the answer.
  virtual void CheckUploadsBeforeChatClose(HWND chat_window);
  // The signed-in account; empty before sign-in.
  virtual std::string AccountId();
  // The remembered chat window size of the account's settings.
  virtual ChatSize ReadChatSize();
  virtual void SaveChatSize(int width, int height);
};

#pragma once
// The skin selection: the caption skin of every registered native window
// and of the message-box template. A page asks for a skin by name (code
// 116) or the signed-in account's settings name one ("skinUrl"); each
// registered window then receives message 1112 with the caption skin's
// name, one window every 200 ms, and boxes opened afterwards show the new
// skin at once.
//
// Two things differ from a plain loop over the windows:
// - the 200 ms pacing runs on a timer of the manager's own message-only
//   window (the desktop clock), never by blocking the user-interface
//   thread, so pages and windows stay responsive while a skin spreads;
// - the name a 1112 post points to is one of the constant caption-skin
//   names of this file, valid for the whole process, so a post still
//   queued when the next selection comes never reads a replaced string.
//
// Thread rules: the user-interface thread of the installed UiToolkit.
// Lifetime: one per browser process, installed at start-up (Install) and
// uninstalled before it goes; windows may outlive their registration.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

namespace native {

class HostWnd;

class CSkinManager {
 public:
  static constexpr const char* kMessageBoxTemplate = "XML_MSG_BOX";
  static constexpr const char* kDefaultCaptionSkin = "_skin.face.blue";
  static constexpr UINT kPostPauseMs = 200;
  static constexpr UINT_PTR kPacingTimerId = 1;

  CSkinManager();
  ~CSkinManager();
  CSkinManager(const CSkinManager&) = delete;
  CSkinManager& operator=(const CSkinManager&) = delete;

  static CSkinManager* Current();
  static void Install(CSkinManager* manager);

  // The caption skin a skin name of the web client selects.
  static const char* CaptionSkinOf(const std::string& skin_name);

  // Appends the handle (it may appear more than once); false when it is
  // not a window.
  bool registerWindow(HWND hwnd);
  // Removes every occurrence, also from the posts still to come.
  void unregisterWindow(HWND hwnd);
  // Registers a native window and gives its caption the current skin.
  bool adoptWindow(HostWnd& window);
  const std::vector<HWND>& registeredWindows() const { return windows_; }

  std::string currentSkin() const { return current_skin_; }
  // Maps the name, tells every registered window in turn (paced) and
  // installs the message-box template with the new caption skin.
  void selectSkin(const std::string& skin_name);
  // Windows still waiting for their 1112 of the last selection.
  std::size_t pendingPosts() const { return pending_.size(); }

  // "skinUrl" of an account's settings file selects that skin; an empty
  // path, an unreadable, empty or malformed file, or no "skinUrl" leaves
  // the skin as it is. True when a skin was selected.
  bool reReadFromSettings(const std::filesystem::path& settings_path);
  bool selectFromSettingsText(const std::string& settings_text);

  // The named child of the template's buttonText gets `text`; the template
  // is installed again. False when there is no such button or no toolkit.
  bool setMessageBoxButtonText(const std::string& button_name, const std::string& text);

 private:
  void postNext();
  bool installTemplate();

  std::vector<HWND> windows_;
  std::string current_skin_ = kDefaultCaptionSkin;
  const char16_t* current_name_utf16_;
  std::deque<HWND> pending_;
  HWND pacing_window_ = nullptr;
  bool template_loaded_ = false;
};

}  // namespace native

#pragma once
// The toolkit of the native windows: the render port it realises windows
// through, the resources (compiled-in layouts and documents installed at
// run time), the translator of the interface language, and the routing of
// the port's reports to the windows' controls as events.
//
// One toolkit is installed per process (the app's wiring; tests install
// theirs); HostWnd and Menu use the installed one.
//
// Thread rules: the user-interface thread: installing, every call, and
// every report of the port.
// Lifetime: install it after the port exists and uninstall (Install(null))
// before destroying it; windows made through it are destroyed first.
#include <map>
#include <memory>
#include <string>

#include "native/toolkit/ResourceStore.h"
#include "native/toolkit/SkinPool.h"
#include "native/toolkit/Translator.h"
#include "platform/toolkit/RenderPort.h"

namespace native {

class HostWnd;
class ImageControl;

class UiToolkit : public platform::toolkit::RenderEvents {
 public:
  // Resources of the translators.
  static constexpr const char* kEnglishTranslator = "translator:lang_en";
  static constexpr const char* kChineseTranslator = "translator:lang_cn";

  explicit UiToolkit(platform::toolkit::RenderPort& port);
  ~UiToolkit() override;
  UiToolkit(const UiToolkit&) = delete;
  UiToolkit& operator=(const UiToolkit&) = delete;

  static UiToolkit* Current();
  static void Install(UiToolkit* toolkit);

  platform::toolkit::RenderPort& port() { return port_; }
  ResourceStore& resources() { return resources_; }

  // Installs the English or the Chinese translator (Chinese at creation)
  // for windows opened from now on. The layouts carry Chinese texts, so
  // the Chinese one only holds the few words code writes in English. False
  // when the translator file cannot be read (no translator then: windows
  // keep the layout texts).
  bool setLanguage(bool english);
  const Translator* translator() const { return translator_.get(); }
  std::string translate(const std::string& context, const std::string& text) const;

  // The skins of "UIDEF:XML_INIT" and those added later (loadSkins).
  SkinPool& skins() { return skins_; }
  bool loadSkins(const std::string& resource_name, std::string* error = nullptr);

  // Plays an image's frames: the image's advanceFrame runs after
  // `first_delay_ms` and then after each delay it answers, until stopped.
  bool startAnimation(ImageControl* image, int first_delay_ms);
  void stopAnimation(ImageControl* image);
  std::size_t animationCount() const { return animations_.size(); }

  // Windows announce themselves while they exist.
  void registerHost(HostWnd* host);
  void unregisterHost(HWND hwnd);
  HostWnd* host(HWND hwnd) const;

  // ---- RenderEvents ----
  void onClicked(HWND host, platform::toolkit::NodeId node) override;
  void onToggled(HWND host, platform::toolkit::NodeId node, bool checked) override;
  void onRowClicked(HWND host, platform::toolkit::NodeId list, int row) override;
  void onRowSelected(HWND host, platform::toolkit::NodeId list, int row) override;
  void onRowDoubleClicked(HWND host, platform::toolkit::NodeId list, int row) override;
  void onRowContextClicked(HWND host, platform::toolkit::NodeId list, int row) override;
  void onTextEdited(HWND host, platform::toolkit::NodeId node, const std::string& text) override;
  void onMenuCommand(HWND owner, int command) override;
  void onMenuDismissed(HWND owner) override;

 private:
  platform::toolkit::RenderPort& port_;
  ResourceStore resources_;
  std::unique_ptr<Translator> translator_;
  std::map<HWND, HostWnd*> hosts_;
  SkinPool skins_;
  // A message-only window whose timers drive the animations.
  HWND animation_window_ = nullptr;
  std::map<UINT_PTR, ImageControl*> animations_;
  UINT_PTR next_animation_id_ = 1;
};

}  // namespace native

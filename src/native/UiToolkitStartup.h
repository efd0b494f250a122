#pragma once
// The browser process's native toolkit: at start-up it makes the UiToolkit
// over the backend's render port, installs it with the language the flag
// asks for, and puts the native message boxes behind the modal-window
// manager (NativeBoxHost). Without a render port (a backend that realises
// no native windows) it prepares nothing and boxes stay unshown.
//
// Thread rules: the main (user-interface) thread.
// Lifetime: the render port outlives this object; destroying it takes the
// box host and the toolkit down again.
#include <functional>
#include <memory>

#include "native/NativeToolkit.h"
#include "native/CSkinManager.h"
#include "native/NativeBoxHost.h"
#include "native/toolkit/UiToolkit.h"

namespace native {

class UiToolkitStartup : public NativeToolkit {
 public:
  // Asked once, at Start, when the desktop is up.
  using PortSource = std::function<platform::toolkit::RenderPort*()>;

  explicit UiToolkitStartup(PortSource port_source);
  ~UiToolkitStartup() override;
  UiToolkitStartup(const UiToolkitStartup&) = delete;
  UiToolkitStartup& operator=(const UiToolkitStartup&) = delete;

  void Start(bool english) override;
  // Code 116 and the sign-in's settings reach the skin manager.
  void SelectSkin(const std::string& skin_name) override;
  void OnSignedIn(const std::string& settings_text) override;

  // Null before Start or without a render port.
  UiToolkit* toolkit() const { return toolkit_.get(); }

 private:
  PortSource port_source_;
  std::unique_ptr<UiToolkit> toolkit_;
  NativeBoxHost box_host_;
  std::unique_ptr<CSkinManager> skins_;
};

}  // namespace native

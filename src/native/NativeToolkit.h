#pragma once
// The native window toolkit as the browser process brings it up: render
// and image modules, resources, the English translator for a set language
// flag, the application's own skins and controls, the skin and style
// definitions. The toolkit installs its own implementation through
// StartupParts::toolkit; this base class stands for a program whose native
// windows need nothing prepared.
//
// Header-only on purpose: the native library implements it without linking
// the start-up library.
// Thread rules: main thread, during start-up, after the desktop is up.
#include <string>

class NativeToolkit {
 public:
  virtual ~NativeToolkit() = default;

  // `english`: the language flag is set, so the English translator is
  // installed; otherwise the layouts keep their built-in Chinese texts.
  virtual void Start(bool english) { (void)english; }

  // The skin selection (user-interface thread): a page's request (code
  // 116 "skinName") and the signed-in account's settings text ("skinUrl").
  virtual void SelectSkin(const std::string& skin_name) { (void)skin_name; }
  virtual void OnSignedIn(const std::string& settings_text) { (void)settings_text; }
};

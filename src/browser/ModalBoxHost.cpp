/*
 * Gives the modal boxes a process-wide current host: Current returns the installed host or a
 * static default. The default's methods only log; the request and its completion function are
 * dropped uncalled, and false tells the caller no box appeared.
 */
#include "browser/ModalBoxHost.h"

#include <atomic>

#include "core/Log.h"

namespace {
// Atomic so that Install and Current need no lock; null selects the static default.
std::atomic<ModalBoxHost*> g_installed{nullptr};
}  // namespace

ModalBoxHost& ModalBoxHost::Current() {
  static ModalBoxHost defaults;
  ModalBoxHost* installed = g_installed.load();
  return installed ? *installed : defaults;
}

void ModalBoxHost::Install(ModalBoxHost* host) { g_installed.store(host); }

bool ModalBoxHost::ShowMessageBox(HWND /*owner*/, MessageBoxRequest request) {
  LogToFile_Ex("ModalWnd", "message box \"%s\" not shown (no box windows yet)", request.caption.c_str());
  return false;
}

bool ModalBoxHost::ShowPromptBox(HWND /*owner*/, PromptBoxRequest request) {
  LogToFile_Ex("ModalWnd", "prompt box \"%s\" not shown (no box windows yet)", request.caption.c_str());
  return false;
}

void ModalBoxHost::SetTemplateButtonText(const std::string& button_name, const std::string& text) {
  LogToFile_Ex("ModalWnd", "button text %s = \"%s\" kept for no template (no box windows yet)", button_name.c_str(),
               text.c_str());
}

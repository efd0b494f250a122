/*
 * Supplies the fallback services and the switch to an installed implementation: Current answers
 * the installed object when one is set, else a lazily built default whose clipboard, upload and
 * restart calls only log and report failure or nothing.
 */
#include "browser/ClientHandlerServices.h"

#include <atomic>

#include "core/Log.h"

namespace {
std::atomic<ClientHandlerServices*> g_installed{nullptr};
}  // namespace

ClientHandlerServices& ClientHandlerServices::Current() {
  static ClientHandlerServices defaults;
  // Read on each call, so an Install takes effect at the next handler callback.
  ClientHandlerServices* installed = g_installed.load();
  return installed ? *installed : defaults;
}

void ClientHandlerServices::Install(ClientHandlerServices* services) { g_installed.store(services); }

bool ClientHandlerServices::PutSelectionText(HWND /*owner*/, const std::string& /*text*/) {
  LogToFile_Ex("CefClientHandler", "selection not copied: no clipboard service installed");
  return false;
}

std::shared_ptr<ClipboardBitmap> ClientHandlerServices::ConvertClipboardBitmapForPaste(HWND /*owner*/) {
  return nullptr;  // every Control+V comes here: no log line for it
}

void ClientHandlerServices::SetDroppedUploadFiles(const std::vector<std::string>& files) {
  LogToFile_Ex("CefClientHandler", "%zu dropped file(s) not kept: no upload service installed", files.size());
}

void ClientHandlerServices::SetRestartFlag() {
  LogToFile_Ex("CefClientHandler", "restart after quit not arranged: no platform manager installed");
}

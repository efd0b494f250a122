/*
 * Builds the toolkit and skin manager over the render port on Start and installs them, with the
 * box host, as the process-wide current instances. The destructor uninstalls them in reverse
 * order.
 */
#include "native/UiToolkitStartup.h"

#include "core/Log.h"

namespace native {

UiToolkitStartup::UiToolkitStartup(PortSource port_source) : port_source_(std::move(port_source)) {}

UiToolkitStartup::~UiToolkitStartup() {
  if (!toolkit_) return;
  ModalBoxHost::Install(nullptr);
  // Cleared only when it is still ours, so a manager installed later by other code stays current.
  if (CSkinManager::Current() == skins_.get()) CSkinManager::Install(nullptr);
  skins_.reset();
  if (UiToolkit::Current() == toolkit_.get()) UiToolkit::Install(nullptr);
  toolkit_.reset();
}

void UiToolkitStartup::Start(bool english) {
  if (toolkit_) return;
  platform::toolkit::RenderPort* port = port_source_ ? port_source_() : nullptr;
  if (!port) {
    LogToFile_Ex("MainLogic", "no render port: native windows are not shown");
    return;
  }
  toolkit_ = std::make_unique<UiToolkit>(*port);
  // A failed translator load is only logged; the toolkit still starts.
  if (english && !toolkit_->setLanguage(true)) LogToFile_Ex("MainLogic", "the English translator could not be read");
  UiToolkit::Install(toolkit_.get());
  skins_ = std::make_unique<CSkinManager>();
  CSkinManager::Install(skins_.get());
  ModalBoxHost::Install(&box_host_);
}

void UiToolkitStartup::SelectSkin(const std::string& skin_name) {
  if (skins_) skins_->selectSkin(skin_name);
}

void UiToolkitStartup::OnSignedIn(const std::string& settings_text) {
  if (skins_) skins_->selectFromSettingsText(settings_text);
}

}  // namespace native

#include "native/CSkinManager.h"

#include <json/value.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/Log.h"
#include "core/OutsideJson.h"
#include "native/toolkit/HostWnd.h"
#include "native/toolkit/UiToolkit.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

CSkinManager* g_current = nullptr;

struct CaptionSkin {
  const char* skin_name;  // as the web client names it; null: anything else
  const char* caption;
  const char16_t* caption_utf16;  // what 1112 points to: lives as long as the process
};

constexpr CaptionSkin kCaptionSkins[] = {
    {"skin-default", "_skin.face.blue", u"_skin.face.blue"},
    {"skin-qinghua", "_skin.face.qinghua", u"_skin.face.qinghua"},
    {"skin-xiyang", "_skin.face.xiyang", u"_skin.face.xiyang"},
};

const CaptionSkin& CaptionSkinEntry(const std::string& skin_name) {
  for (const CaptionSkin& entry : kCaptionSkins) {
    if (skin_name == entry.skin_name) return entry;
  }
  return kCaptionSkins[0];
}

}  // namespace

CSkinManager::CSkinManager() : current_name_utf16_(kCaptionSkins[0].caption_utf16) {}

CSkinManager::~CSkinManager() {
  if (g_current == this) g_current = nullptr;
  if (pacing_window_) platform::DestroyWindow(pacing_window_);
}

CSkinManager* CSkinManager::Current() { return g_current; }
void CSkinManager::Install(CSkinManager* manager) { g_current = manager; }

const char* CSkinManager::CaptionSkinOf(const std::string& skin_name) { return CaptionSkinEntry(skin_name).caption; }

bool CSkinManager::registerWindow(HWND hwnd) {
  if (!hwnd || !platform::IsWindow(hwnd)) return false;
  windows_.push_back(hwnd);
  return true;
}

void CSkinManager::unregisterWindow(HWND hwnd) {
  std::erase(windows_, hwnd);
  std::erase(pending_, hwnd);
}

bool CSkinManager::adoptWindow(HostWnd& window) {
  if (!registerWindow(window.hwnd())) return false;
  if (Control* face = window.findChildByName(kCaptionFaceName)) face->setSkin(current_skin_);
  return true;
}

void CSkinManager::selectSkin(const std::string& skin_name) {
  const CaptionSkin& entry = CaptionSkinEntry(skin_name);
  current_skin_ = entry.caption;
  current_name_utf16_ = entry.caption_utf16;
  LogToFile_Ex("Skin", "skin %s: caption %s to %zu windows", skin_name.c_str(), entry.caption, windows_.size());

  // A selection during the pacing of the last one starts over: every
  // window ends with the newest skin.
  pending_.assign(windows_.begin(), windows_.end());
  if (pacing_window_) platform::KillTimer(pacing_window_, kPacingTimerId);
  postNext();

  // Button texts set earlier are lost with the reload, as the template's
  // other users expect.
  if (UiToolkit* toolkit = UiToolkit::Current()) toolkit->resources().reset(kMessageBoxTemplate);
  template_loaded_ = false;
  installTemplate();
}

void CSkinManager::postNext() {
  if (pending_.empty()) return;
  HWND target = pending_.front();
  pending_.pop_front();
  // A window gone without unregistering simply misses the post.
  platform::PostMessage(target, kSkinChangeMessage, reinterpret_cast<WPARAM>(current_name_utf16_), 0);
  if (pending_.empty()) return;
  if (!pacing_window_) {
    pacing_window_ = platform::CreateMessageWindow("VeltrionSkinPacing", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m != WM_TIMER || w != kPacingTimerId) return platform::DefWindowProc(h, m, w, l);
      platform::KillTimer(h, kPacingTimerId);
      postNext();
      return LRESULT{0};
    });
  }
  if (!pacing_window_ || platform::SetTimer(pacing_window_, kPacingTimerId, kPostPauseMs) == 0) {
    // Without a timer the rest go at once rather than never.
    while (!pending_.empty()) {
      platform::PostMessage(pending_.front(), kSkinChangeMessage, reinterpret_cast<WPARAM>(current_name_utf16_), 0);
      pending_.pop_front();
    }
  }
}

bool CSkinManager::installTemplate() {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) return false;
  std::string error;
  auto doc = toolkit->resources().load(kMessageBoxTemplate, &error);
  XmlNode caption = doc ? doc->find("layout/root/window/caption") : XmlNode();
  if (!caption) {
    LogToFile_Ex("Skin", "message-box template not usable: %s", error.c_str());
    return false;
  }
  caption.setAttribute("skin", current_skin_);
  toolkit->resources().install(kMessageBoxTemplate, *doc);
  template_loaded_ = true;
  return true;
}

bool CSkinManager::reReadFromSettings(const std::filesystem::path& settings_path) {
  if (settings_path.empty()) return false;
  std::ifstream file(settings_path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  return selectFromSettingsText(text.str());
}

bool CSkinManager::selectFromSettingsText(const std::string& settings_text) {
  // The file may end in zero bytes left by fixed-size writes.
  std::string text = settings_text.substr(0, settings_text.find('\0'));
  if (text.empty()) return false;
  // A page writes this file through the data service: it may hold anything.
  std::string error;
  const auto settings = OutsideJson::ParseObject(text, &error);
  if (!settings) {
    LogToFile_Ex("skin", "the settings text is not used: %s", error.c_str());
    return false;
  }
  const Json::Value& skin = (*settings)["skinUrl"];
  if (!skin.isString() || skin.asString().empty()) return false;
  selectSkin(skin.asString());
  return true;
}

bool CSkinManager::setMessageBoxButtonText(const std::string& button_name, const std::string& text) {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) return false;
  if (!template_loaded_ && !installTemplate()) return false;
  auto doc = toolkit->resources().load(kMessageBoxTemplate);
  // The name picks a direct child only: a name with '/' finds nothing.
  XmlNode button = doc ? doc->find("layout/buttonText").child(button_name) : XmlNode();
  if (!button) {
    LogToFile_Ex("Skin", "no template button %s", button_name.c_str());
    return false;
  }
  button.setText(text);
  toolkit->resources().install(kMessageBoxTemplate, *doc);
  return true;
}

}  // namespace native

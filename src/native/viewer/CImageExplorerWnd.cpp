/*
 * Runs the viewer window: it picks between a local file and a network address, fetches network
 * originals into a per-user cache, hands files to the decode worker and passes decoded pictures to
 * the CImageExplorer bound to the "imageexplorer" control. Results and download events come back
 * as window messages, and onMessage routes them to OnDecoded, OnHead, OnStatus and OnProgress.
 * Stale results are dropped by comparing the request id in decode_request_ and the fetch's URL in
 * current_url_. Mouse, wheel, keys, menu and timers are turned into panning, zooming, stepping
 * through group_ and moving or hiding the window.
 */
#include "native/viewer/CImageExplorerWnd.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/Log.h"
#include "native/toolkit/Menu.h"
#include "native/viewer/PictureAddress.h"
#include "native/viewer/PictureCacheFolder.h"
#include "native/viewer/PictureFrames.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

// A press counts as a drag only once the pointer is more than 3 px away on either axis: a 4 px
// move does, a 3 px move does not.
constexpr int kDragThresholdPx = 3;
// Where the layout puts the controls over the picture (sizes from the
// layout): presses there belong to the controls, not to the picture.
constexpr int kCloseButtonPx = 30;
constexpr int kStepButtonPx = 48;
constexpr int kToolBarWidthPx = 200;
constexpr int kToolBarHeightPx = 60;

// Each line goes to the "viewer" log, with the text passed through "%s" so that a percent sign
// inside it is not read as a format.
void Log(const std::string& text) { LogToFile_Ex("viewer", "%s", text.c_str()); }

bool EndsWith(const std::string& text, const std::string& tail) {
  // Compares exact bytes, so ".JPG" does not match ".jpg"; an empty tail always matches.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

CImageExplorerWnd::CImageExplorerWnd(ImageExplorerServices services)
    : HostWnd(kLayout), services_(std::move(services)) {}

// Both workers are dropped before the fetch maps, and the lock is held while each fetch entry is
// detached.
CImageExplorerWnd::~CImageExplorerWnd() {
  decoder_.reset();
  explorer_.reset();
  std::lock_guard lock(transfers_mutex_);
  auto detach = [](std::unique_ptr<PictureFetch>& fetch) {
    // A task still running calls back into its entry: leave it alive.
    if (!fetch->Detach()) static_cast<void>(fetch.release());
  };
  for (auto& [url, fetch] : transfers_) detach(fetch);
  for (auto& fetch : retired_) detach(fetch);
}

// Calling it again once the window exists does nothing; the window starts at 600x400, centred and
// hidden, and accepts dropped files.
bool CImageExplorerWnd::Create() {
  if (hwnd()) return true;
  if (!create(nullptr)) {
    Log("the viewer window cannot be made: " + lastError());
    return false;
  }
  platform::SetWindowExStyle(hwnd(), platform::GetWindowExStyle(hwnd()) | WS_EX_ACCEPTFILES);
  platform::SetWindowPos(hwnd(), nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  centerOver(nullptr);
  return true;
}

void CImageExplorerWnd::onInitDialog() {
  // The explorer and the decoder need the window's handle, so they are made here and not in the
  // constructor; the decoder posts kDecodedMessage back to this window.
  explorer_ = std::make_unique<CImageExplorer>(findChildByName<ImageControl>("imageexplorer"), hwnd());
  decoder_ = std::make_unique<PictureDecodeWorker>(hwnd(), kDecodedMessage, services_.limits);
  registerHotKey(kKeyClose, 0, VK_ESCAPE);
  registerHotKey(kKeyCopy, MOD_CONTROL, 'C');
  registerHotKey(kKeyPrevious, 0, VK_LEFT);
  registerHotKey(kKeyNext, 0, VK_RIGHT);
  using Type = ControlEvent::Type;
  subscribe(Type::Click, "btn_close", [this](const ControlEvent&) { Close(); });
  subscribe(Type::Click, "btn_prev", [this](const ControlEvent&) { Previous(); });
  subscribe(Type::Click, "btn_next", [this](const ControlEvent&) { Next(); });
  subscribe(Type::Click, "btn_save", [this](const ControlEvent&) { Save(); });
  subscribe(Type::Click, "btn_rotate", [this](const ControlEvent&) { Rotate(); });
  subscribe(Type::Click, "btn_copy_img", [this](const ControlEvent&) { Copy(); });
  subscribe(Type::Check, "btn_expand", [this](const ControlEvent& event) { OnExpand(event.checked); });
  // This must come after explorer_ is made, because it asks the explorer for its frame count.
  SetPictureButtons(false);
}

// ---------------------------------------------------------------------------
// opening

void CImageExplorerWnd::ImgPreview(const std::string& address, const std::string& group_id, std::int64_t send_time) {
  // Does nothing before Create has made the window; an empty group id means the picture is opened
  // without a group.
  if (!hwnd()) return;
  if (PictureAddress::IsNetworkAddress(address)) {
    const std::string user = services_.user_id ? services_.user_id() : std::string();
    OpenFromNetwork(address, user.empty() ? "unknown" : user,
                    group_id.empty() ? std::nullopt : std::optional<std::string>(group_id), send_time);
  } else {
    OpenLocalFile(address);
  }
}

void CImageExplorerWnd::OpenFromNetwork(const std::string& address, const std::string& user_id,
                                        const std::optional<std::string>& group_id, std::int64_t send_time) {
  if (!hwnd()) return;
  // Setting the request to 0 makes OnDecoded ignore any result still on its way for the previous
  // picture.
  explorer_->Blank();
  decode_request_ = 0;
  ShowMessage({});
  from_network_ = true;
  current_url_ = PictureAddress::DownloadUrl(address);
  user_id_ = user_id;
  // Previous, Next and Reload pass no group, so group_ and the index that stepping just set stay
  // as they are.
  if (group_id) {
    group_ = Store().Group(*group_id);
    if (auto index = PictureAddress::IndexInGroup(group_, address, send_time)) current_index_ = *index;
  }
  UpdateStepButtons();

  const std::filesystem::path folder = PictureCacheFolder::Ensure(user_id);
  if (folder.empty()) {
    ShowAndRaise();
    ShowMessage(kNoCacheText);
    return;
  }
  const std::string file_name = PictureAddress::CacheFileName(address);
  const std::filesystem::path cached = folder / file_name;
  std::error_code error;
  // A cached file is shown straight away, without a head request, whatever its size.
  if (std::filesystem::is_regular_file(cached, error)) {
    ShowFile(cached.string());
    return;
  }

  SetPictureButtons(false);
  picture_shown_ = false;
  ShowBusy(true);
  ShowAndRaise();
  // FindFetch also frees retired entries whose tasks have ended.
  PictureFetch* fetch = FindFetch(current_url_);
  if (!fetch) {
    std::lock_guard lock(transfers_mutex_);
    auto made = std::make_unique<PictureFetch>(hwnd(), current_url_);
    fetch = made.get();
    transfers_[current_url_] = std::move(made);
  }
  if (fetch->running) return;  // its end shows the picture
  fetch->running = true;
  fetch->save_folder = folder.string();
  fetch->file_name = file_name;
  fetch->full_path = cached.string();
  // A fetch whose head cannot be requested is retired rather than destroyed, and the window shows
  // the download failure message.
  if (!fetch->RequestHead(services_.library)) {
    Log("no download library for " + current_url_);
    fetch->running = false;
    RetireFetch(fetch);
    ShowBusy(false);
    ShowMessage(kDownloadFailedText);
  }
}

void CImageExplorerWnd::OpenLocalFile(const std::string& path) {
  if (!hwnd()) return;
  current_file_ = path;
  from_network_ = false;
  ShowFile(path);
}

// A new picture starts unrotated and not expanded; the first click no longer only reactivates the
// window.
void CImageExplorerWnd::ShowFile(const std::string& path) {
  ShowBusy(false);
  ShowAndRaise();
  explorer_->Geometry().ResetRotation();
  if (Control* expand = findChildByName("btn_expand")) expand->setChecked(false);
  first_click_activates_ = false;
  SetPictureButtons(false);
  ShowMessage({});
  decoding_path_ = path;
  picture_shown_ = false;
  // The first result of this request is laid out and loaded, and any later result only sharpens
  // it.
  awaiting_first_result_ = true;
  // The worker gets the reduced side (2048 px by default) for its first, quick decode of a large
  // still.
  decode_request_ = decoder_->Request(path, services_.reduced_side_px);
}

void CImageExplorerWnd::OnDecoded(std::uint64_t request) {
  // A result for a request that was replaced or cancelled (request 0) is dropped.
  if (request != decode_request_) return;
  for (PictureDecodeResult& result : decoder_->Take(request)) {
    if (!result.picture) {
      awaiting_first_result_ = false;
      explorer_->Blank();
      picture_shown_ = false;
      decode_request_ = 0;
      Log("picture not shown (" + result.error + "): " + decoding_path_);
      ShowMessage(result.error);
      return;
    }
    // For a new picture the window is resized before Load, so that PictureArea measures the new
    // client area.
    if (awaiting_first_result_) {
      awaiting_first_result_ = false;
      LayOut(*result.picture);
      explorer_->Load(std::move(*result.picture), PictureArea());
      picture_shown_ = true;
      SetPictureButtons(true);
    } else if (result.picture->frame) {
      explorer_->Sharpen(result.picture->frame);
    }
    // Once the full-size result has arrived the request is cleared, so Decoding() reports false.
    if (result.full) decode_request_ = 0;
  }
}

void CImageExplorerWnd::LayOut(const DecodedPicture& picture) {
  // Previous and Next clear the flag, so that one picture keeps the current window size; the flag
  // is set again for the picture after it.
  if (adapt_window_) {
    const RECT work = platform::GetWorkArea();
    const SIZE size = PictureGeometry::AdaptedWindowSize(picture.natural, work);
    // The window is centred in the work area: a work area 1920 px wide and a window 1000 px wide
    // give left = work.left + 460.
    const int left = work.left + (work.width() - size.cx) / 2;
    const int top = work.top + (work.height() - size.cy) / 2;
    platform::MoveWindow(hwnd(), left, top, size.cx, size.cy);
  } else {
    adapt_window_ = true;
  }
}

RECT CImageExplorerWnd::PictureArea() const {
  RECT client{};
  platform::GetClientRect(hwnd(), &client);
  // With the margin at 9, a 600x400 client area gives {9, 9, 591, 391}.
  return RECT{client.left + margin_px_, client.top + margin_px_, client.right - margin_px_, client.bottom - margin_px_};
}

// ---------------------------------------------------------------------------
// downloads

PictureFetch* CImageExplorerWnd::FindFetch(const std::string& url) {
  // The same lock guards transfers_ and retired_, which the destructor and onMessage also touch.
  std::lock_guard lock(transfers_mutex_);
  // Entries whose tasks have all ended can go now.
  std::erase_if(retired_, [](const std::unique_ptr<PictureFetch>& fetch) { return !fetch->Busy(); });
  auto it = transfers_.find(url);
  return it == transfers_.end() ? nullptr : it->second.get();
}

// The entry is moved to retired_ rather than deleted, so that library tasks still running keep a
// live object; FindFetch frees it once it is no longer Busy.
void CImageExplorerWnd::RetireFetch(PictureFetch* fetch) {
  std::lock_guard lock(transfers_mutex_);
  auto it = transfers_.find(fetch->Url());
  // If a newer fetch for the same URL already holds the slot, it is left there.
  if (it == transfers_.end() || it->second.get() != fetch) return;
  retired_.push_back(std::move(it->second));
  transfers_.erase(it);
}

// Only active fetches are counted; retired entries waiting for their tasks to end are not.
std::size_t CImageExplorerWnd::TransferCount() const {
  std::lock_guard lock(transfers_mutex_);
  return transfers_.size();
}

void CImageExplorerWnd::OnHead(PictureFetch* fetch) {
  // A file already present counts as complete when its size matches this length: 5000 expected and
  // 5000 on disk is shown without a download, while 3000 on disk starts the download again.
  const std::int64_t expected = PictureFetch::ContentLength(fetch->HeadText());
  fetch->expected_length = expected;
  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(fetch->full_path, error);
  const std::int64_t have =
      exists ? static_cast<std::int64_t>(std::filesystem::file_size(fetch->full_path, error)) : -1;
  // A length the server does not give says nothing about a file that is
  // not there yet: only a file we have counts as complete then.
  if (exists && (expected == have || expected == 0)) {
    fetch->running = false;
    const bool current = fetch->Url() == current_url_;
    const std::string path = fetch->full_path;
    RetireFetch(fetch);
    // The file is shown only if it is still the picture asked for and the window is still showing.
    if (current && platform::IsWindowVisible(hwnd())) ShowFile(path);
    return;
  }
  // A download that cannot start goes through OnStatus, so it is cleaned up the same way as a
  // network failure.
  if (!fetch->StartDownload(services_.library)) OnStatus(fetch, NETFETCH_STATE_NETWORK_FAILURE);
}

void CImageExplorerWnd::OnStatus(PictureFetch* fetch, int state) {
  // Any state other than running ends the fetch.
  if (state == NETFETCH_STATE_RUNNING) return;
  fetch->running = false;
  // After a local file has been opened meanwhile, a finished download is retired but does not
  // replace that file.
  const bool current = fetch->Url() == current_url_ && from_network_;
  const std::string path = fetch->full_path;
  RetireFetch(fetch);
  if (!current) return;
  ShowBusy(false);
  if (state == NETFETCH_STATE_FINISHED) {
    if (platform::IsWindowVisible(hwnd())) ShowFile(path);
  } else {
    Log("download failed (" + std::to_string(state) + "): " + fetch->Url());
    ShowMessage(kDownloadFailedText);
  }
}

void CImageExplorerWnd::OnProgress(PictureFetch* fetch, int percent) {
  // Progress from a fetch that is not the current one, or no longer running, is ignored; values
  // outside 0..100 are clamped.
  if (fetch->Url() != current_url_ || !fetch->running) return;
  if (Control* text = findChildByName("download_progress")) {
    text->setText(std::to_string(std::clamp(percent, 0, 100)) + "%");
  }
}

// ---------------------------------------------------------------------------
// stepping and the picture's commands

void CImageExplorerWnd::UpdateStepButtons() {
  // This only hides the step buttons when the group has no neighbour; OnMouseMove decides which of
  // them to show.
  if (!HasPrevious() && !HasNext()) {
    if (Control* prev = findChildByName("btn_prev")) prev->setVisible(false);
    if (Control* next = findChildByName("btn_next")) next->setVisible(false);
  }
}

void CImageExplorerWnd::Previous() {
  if (!HasPrevious()) return;
  // The index moves before the picture is opened, and HasPrevious has already ruled out going
  // below 0.
  --current_index_;
  adapt_window_ = false;
  const std::string& url = group_[current_index_].img_url;
  if (PictureAddress::IsNetworkAddress(url)) {
    OpenFromNetwork(url, user_id_, std::nullopt, 0);
  } else {
    OpenLocalFile(url);
  }
}

void CImageExplorerWnd::Next() {
  if (!HasNext()) return;
  ++current_index_;
  // The window keeps its size while the person steps through the group.
  adapt_window_ = false;
  const std::string& url = group_[current_index_].img_url;
  if (PictureAddress::IsNetworkAddress(url)) {
    OpenFromNetwork(url, user_id_, std::nullopt, 0);
  } else {
    OpenLocalFile(url);
  }
}

void CImageExplorerWnd::Rotate() {
  // Pictures with two or more frames are never rotated; Rotate reports whether the geometry
  // changed.
  if (!picture_shown_ || explorer_->FrameCount() >= 2) return;
  if (explorer_->Geometry().Rotate(platform::GetTickCount64())) explorer_->Repaint();
}

void CImageExplorerWnd::Copy() {
  if (!picture_shown_) return;
  // The frame shown is copied as PNG data, not the kept original bytes.
  const std::string png = PictureFrames::ToPng(explorer_->CurrentFrame().get());
  if (png.empty() || !platform::Clipboard::Current().Replace({{platform::clipboard_format::kPng, png}})) {
    Log("the picture could not be put on the clipboard");
  }
}

void CImageExplorerWnd::Save() {
  if (!picture_shown_ || !services_.choose_save_path) return;
  std::string extension;
  // A picture with two or more frames is saved as "gif"; a local still uses its own extension
  // without the dot (for example "JPG" from "photo.JPG"); cached network files and names without
  // an extension fall back to the format the explorer read from the bytes.
  if (explorer_->FrameCount() >= 2) {
    extension = "gif";
  } else {
    const std::string shown = from_network_ ? std::string() : current_file_;
    extension = std::filesystem::path(shown).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Cached originals carry no extension: the picture's own format names it.
    if (extension.empty()) extension = explorer_->Extension();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The suggested name is the prefix followed by the local year, month, day, hour, minute and
  // second, fourteen digits in all.
  std::snprintf(stamp, sizeof stamp, "%4d%.2d%.2d%.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  const std::optional<std::string> chosen =
      services_.choose_save_path(hwnd(), std::string(kSaveNamePrefix) + stamp, extension, translate(kSaveFilterText));
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  // The chosen path gets the extension added unless it already ends with it, compared with the
  // same case.
  if (!EndsWith(path, "." + extension)) path += "." + extension;
  // The kept bytes are written as they were loaded, and an existing file is never overwritten.
  if (!explorer_->WriteBytesTo(path)) Log("the picture was not saved (the file exists or cannot be written): " + path);
}

void CImageExplorerWnd::Reload() {
  // Reloading a network picture goes through the cache check again, so a cached original is shown
  // without a new download.
  if (from_network_) {
    if (!current_url_.empty()) OpenFromNetwork(current_url_, user_id_, std::nullopt, 0);
  } else if (!current_file_.empty()) {
    OpenLocalFile(current_file_);
  }
}

void CImageExplorerWnd::Close() {
  if (!hwnd()) return;
  // Closing only hides the window; downloads keep running, and a later opening of the same URL
  // joins them.
  platform::ShowWindow(hwnd(), SW_HIDE);
  explorer_->Blank();
  decode_request_ = 0;
  picture_shown_ = false;
  ShowMessage({});
  SetPictureButtons(false);
  left_down_ = dragging_picture_ = false;
  // The leave timer stops as well, and toolbar_out_ keeps its value.
  platform::KillTimer(hwnd(), kLeaveTimerId);
}

void CImageExplorerWnd::OnFilesDropped(const std::vector<std::string>& paths) {
  // A drop of several files is ignored.
  if (paths.size() == 1) OpenLocalFile(paths.front());
}

void CImageExplorerWnd::OnViewerKey(int key) {
  // Keys that arrive while the viewer is hidden have no effect.
  if (!hwnd() || !platform::IsWindowVisible(hwnd())) return;
  switch (key) {
    case kKeyClose: Close(); break;
    case kKeyCopy: Copy(); break;
    case kKeyPrevious: Previous(); break;
    case kKeyNext: Next(); break;
    default: break;
  }
}

void CImageExplorerWnd::OnExpand(bool checked) {
  if (checked) {
    // The window's rectangle is remembered before it fills the work area, so unchecking can put it
    // back.
    platform::GetWindowRect(hwnd(), &expand_memory_);
    const RECT work = platform::GetWorkArea();
    platform::MoveWindow(hwnd(), work.left, work.top, work.width(), work.height());
  } else if (expand_memory_.width() > 0) {
    platform::MoveWindow(hwnd(), expand_memory_.left, expand_memory_.top, expand_memory_.width(),
                         expand_memory_.height());
  }
}

void CImageExplorerWnd::OpenContextMenu() {
  Menu menu;
  std::string error;
  if (!menu.load(kMenu, &error)) {
    Log("no picture menu: " + error);
    return;
  }
  // The items stay in the menu but are greyed until a picture is shown; Rotate is also greyed for
  // animations.
  menu.setGreyed(kCmdSave, !picture_shown_);
  menu.setGreyed(kCmdCopy, !picture_shown_);
  menu.setGreyed(kCmdRotate, !picture_shown_ || explorer_->FrameCount() >= 2);
  menu.trackPopupAtCursor(hwnd());
}

void CImageExplorerWnd::onCommand(int command) {
  switch (command) {
    case kCmdReload: Reload(); break;
    case kCmdSave: Save(); break;
    case kCmdCopy: Copy(); break;
    case kCmdRotate: Rotate(); break;
    case kCmdClose: Close(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// what the window shows around the picture

void CImageExplorerWnd::SetPictureButtons(bool enabled) {
  // Rotation is only offered for still pictures.
  if (Control* rotate = findChildByName("btn_rotate")) rotate->setEnabled(enabled && explorer_->FrameCount() < 2);
  if (Control* copy = findChildByName("btn_copy_img")) copy->setEnabled(enabled);
  if (Control* save = findChildByName("btn_save")) save->setEnabled(enabled);
}

void CImageExplorerWnd::ShowBusy(bool busy) {
  // The picture control stays (blank) under the busy state: it paints the
  // window's dark background.
  if (Control* state = findChildByName("download_state")) state->setVisible(busy);
  // Progress text is cleared both when the busy state appears and when it goes, so a new download
  // starts without an old percentage.
  if (Control* text = findChildByName("download_progress")) text->setText("");
}

void CImageExplorerWnd::ShowMessage(const std::string& text) {
  if (Control* message = findChildByName("picture_message")) {
    // Non-empty text is translated first; empty text hides the message.
    message->setText(text.empty() ? text : translate(text));
    message->setVisible(!text.empty());
  }
}

std::string CImageExplorerWnd::MessageText() const {
  Control* message = findChildByName("picture_message");
  // A hidden message reads as empty.
  return message && message->isVisible() ? message->text() : std::string();
}

void CImageExplorerWnd::ShowAndRaise() {
  platform::ShowWindow(hwnd(), SW_SHOWNORMAL);
  platform::SetForegroundWindow(hwnd());
}

// ---------------------------------------------------------------------------
// pointer

bool CImageExplorerWnd::OverControls(POINT p) const {
  // The regions follow the layout: the top-right 30x30 corner, the 48 px step buttons in the
  // middle band, and the toolbar while it is out.
  RECT client{};
  platform::GetClientRect(hwnd(), &client);
  const int w = client.width(), h = client.height();
  auto shown = [this](const char* name) {
    Control* control = findChildByName(name);
    return control && control->isShown();
  };
  if (p.x >= w - kCloseButtonPx && p.y < kCloseButtonPx) return true;
  // With a client height of 400, the middle band is y from 176 to 224.
  const bool middle_band = std::abs(p.y - h / 2) <= kStepButtonPx / 2;
  if (middle_band && p.x < kStepButtonPx && shown("btn_prev")) return true;
  if (middle_band && p.x >= w - kStepButtonPx && shown("btn_next")) return true;
  // With a width of 600, the toolbar region is x from 200 to 400 in the bottom 60 px.
  return toolbar_out_ && p.y >= h - kToolBarHeightPx && std::abs(p.x - w / 2) <= kToolBarWidthPx / 2;
}

void CImageExplorerWnd::OnMouseMove(POINT client, WPARAM keys) {
  // The first move brings out the toolbar and starts the leave timer, which hides it again once
  // the cursor leaves.
  if (!toolbar_out_) {
    toolbar_out_ = true;
    if (Control* bar = findChildByName("imagetoolbar")) bar->setVisible(true);
    platform::SetTimer(hwnd(), kLeaveTimerId, kLeaveTimerPeriodMs);
  }
  if (picture_shown_) {
    RECT rect{};
    platform::GetClientRect(hwnd(), &rect);
    // Only one step button shows: "next" on the right half when there is a next picture, otherwise
    // "previous" if there is one.
    const bool show_next = client.x > rect.width() / 2 && HasNext();
    const bool show_prev = !show_next && HasPrevious();
    if (Control* next = findChildByName("btn_next")) next->setVisible(show_next);
    if (Control* prev = findChildByName("btn_prev")) prev->setVisible(show_prev);
  }
  // Moves only go further when this window saw the press and the button is still down.
  if (!left_down_ || !(keys & MK_LBUTTON)) return;
  POINT screen = client;
  platform::ClientToScreen(hwnd(), &screen);
  if (std::abs(screen.x - press_screen_.x) > kDragThresholdPx ||
      std::abs(screen.y - press_screen_.y) > kDragThresholdPx) {
    moved_since_press_ = true;
  }
  if (dragging_picture_) {
    // Panning uses the change since the last move in screen coordinates, so it is not thrown off
    // by the window moving.
    if (explorer_->Geometry().Pan(screen.x - last_drag_screen_.x, screen.y - last_drag_screen_.y)) {
      explorer_->Repaint();
    }
    last_drag_screen_ = screen;
  } else if (moved_since_press_) {
    // Dragging the background moves the window; the window manager takes
    // the press over, so no release comes to us.
    left_down_ = false;
    platform::DefWindowProc(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
  }
}

// A press over the controls is left to them, and because left_down_ stays false its release is
// ignored too.
void CImageExplorerWnd::OnLeftDown(POINT client) {
  if (OverControls(client)) return;
  left_down_ = true;
  moved_since_press_ = false;
  POINT screen = client;
  platform::ClientToScreen(hwnd(), &screen);
  press_screen_ = last_drag_screen_ = screen;
  const RECT& rect = explorer_->Geometry().Rect();
  const bool on_picture =
      client.x >= rect.left && client.x < rect.right && client.y >= rect.top && client.y < rect.bottom;
  // The picture itself is dragged only when it is shown, larger than its area and pressed on;
  // capture keeps the moves coming outside the window.
  dragging_picture_ = picture_shown_ && explorer_->Geometry().LargerThanArea() && on_picture;
  if (dragging_picture_) platform::SetCapture(hwnd());
}

void CImageExplorerWnd::OnLeftUp(POINT client) {
  if (!left_down_) return;
  left_down_ = false;
  if (dragging_picture_) platform::ReleaseCapture();
  dragging_picture_ = false;
  // A release after dragging, or over the controls, does nothing.
  if (moved_since_press_ || OverControls(client)) return;
  // The click that brought the window back to the front is used up here rather than closing it.
  if (first_click_activates_) {
    first_click_activates_ = false;
    return;
  }
  // A plain click on the background closes the viewer through WM_CLOSE, which onMessage routes to
  // Close.
  platform::PostMessage(hwnd(), WM_CLOSE, 0, 0);
}

void CImageExplorerWnd::OnWheel(int notches, POINT screen) {
  if (!picture_shown_ || notches == 0) return;
  POINT client = screen;
  platform::ScreenToClient(hwnd(), &client);
  bool changed = false;
  // Zoom comes before || so it runs once for each notch: 3 notches are three zoom steps, and one
  // repaint follows.
  for (int i = 0; i < std::abs(notches); ++i) changed = explorer_->Geometry().Zoom(notches > 0, client) || changed;
  if (changed) explorer_->Repaint();
}

void CImageExplorerWnd::onTimer(UINT_PTR id) {
  // The explorer moves its animation on timer 1.
  if (id == CImageExplorer::kAnimationTimerId) {
    explorer_->OnAnimationTimer();
  } else if (id == kLeaveTimerId) {
    POINT cursor{};
    RECT window{};
    platform::GetCursorPos(&cursor);
    platform::GetWindowRect(hwnd(), &window);
    const bool inside =
        cursor.x >= window.left && cursor.x < window.right && cursor.y >= window.top && cursor.y < window.bottom;
    // Every 200 ms the cursor is checked, and the toolbar stays out while the cursor is inside the
    // visible window.
    if (inside && platform::IsWindowVisible(hwnd())) return;
    platform::KillTimer(hwnd(), kLeaveTimerId);
    toolbar_out_ = false;
    // When the cursor leaves, the toolbar and both step buttons are hidden and the timer stops
    // until the next move.
    if (Control* bar = findChildByName("imagetoolbar")) bar->setVisible(false);
    if (Control* next = findChildByName("btn_next")) next->setVisible(false);
    if (Control* prev = findChildByName("btn_prev")) prev->setVisible(false);
  }
}

std::optional<LRESULT> CImageExplorerWnd::onMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT where{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (msg) {
    case kDecodedMessage: OnDecoded(static_cast<std::uint64_t>(wparam)); return 0;
    case PictureFetch::kHeadMessage:
    case PictureFetch::kStatusMessage:
    case PictureFetch::kProgressMessage: {
      // The pointer in wparam is used only after it is found among the active fetches, so a
      // retired or unknown pointer is dropped.
      auto* fetch = reinterpret_cast<PictureFetch*>(wparam);
      {
        // Only entries of ours that are still fetching.
        std::lock_guard lock(transfers_mutex_);
        auto it = std::find_if(transfers_.begin(), transfers_.end(),
                               [fetch](const auto& entry) { return entry.second.get() == fetch; });
        if (it == transfers_.end()) return 0;
      }
      if (msg == PictureFetch::kHeadMessage)
        OnHead(fetch);
      else if (msg == PictureFetch::kStatusMessage)
        OnStatus(fetch, static_cast<int>(lparam));
      else
        OnProgress(fetch, static_cast<int>(lparam));
      return 0;
    }
    case WM_SIZE:
      // Once a resize happens while the window is showing, the margin becomes 10; the sizing done
      // in Create happens while hidden and keeps 9.
      if (platform::IsWindowVisible(hwnd())) margin_px_ = kResizedMarginPx;
      if (explorer_ && explorer_->HasPicture()) {
        explorer_->Geometry().SetArea(PictureArea());
        explorer_->Repaint();
      }
      // Returning nothing lets the default handling of the message go on.
      return std::nullopt;
    case WM_ACTIVATE:
      // When the window loses activation, the next click on it only brings it back.
      if (LOWORD(wparam) == WA_INACTIVE) first_click_activates_ = true;
      return std::nullopt;
    case WM_MOUSEMOVE: OnMouseMove(where, wparam); return 0;
    case WM_LBUTTONDOWN: OnLeftDown(where); return 0;
    case WM_LBUTTONUP: OnLeftUp(where); return 0;
    case WM_RBUTTONUP: OpenContextMenu(); return 0;
    // A wheel delta of 240 gives 2 notches, and 60 gives 0, which OnWheel ignores.
    case WM_MOUSEWHEEL: OnWheel(static_cast<std::int16_t>(HIWORD(wparam)) / 120, where); return 0;
    case WM_CLOSE: Close(); return 0;
    case WM_DROPFILES:
      // wparam carries a pointer to the list of dropped paths; a zero wparam is ignored.
      if (wparam) OnFilesDropped(*reinterpret_cast<const std::vector<std::string>*>(wparam));
      return 0;
    default: return std::nullopt;
  }
}

}  // namespace native

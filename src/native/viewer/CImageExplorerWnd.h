#pragma once
// The picture viewer ("LAYOUT:XML_MAINWND"): a managed, resizable window
// of its own that shows one picture at a time, fetches the full-size
// original of a network picture into the user's picture cache, and steps
// through the other pictures of the same conversation (PictureStore).
//
// Pictures are decoded off this thread (PictureDecodeWorker); a large photo
// is shown reduced at once and sharpened when its full decode is done. A
// picture that cannot be shown leaves a plain message in the window.
//
// Downloads go through libnetfetch.so (the head first, then the file) into
// "$XDG_CACHE_HOME/Veltrion/tmpimg/<user id>" (PictureCacheFolder); a
// cached original is shown without asking the server. Two openings of one
// URL share one download.
//
// Keys (Escape close, Ctrl+C copy, Left previous, Right next) act while the
// viewer has the keyboard: they come from the window's own key table, and
// OnViewerKey is the one entry a desktop-wide hot-key manager calls with
// the same identifiers when it takes them over.
//
// Thread rules: the user-interface thread; the download library's threads
// reach the window only through PictureFetch's messages.
// Lifetime: made hidden at start-up and kept until the process ends;
// closing only hides it. Destroying the window detaches running downloads.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/toolkit/HostWnd.h"
#include "native/toolkit/ImageControl.h"
#include "native/viewer/CImageExplorer.h"
#include "native/viewer/PictureDecodeWorker.h"
#include "native/viewer/PictureFetch.h"
#include "native/viewer/PictureStore.h"

namespace native {

struct ImageExplorerServices {
  // libnetfetch.so's entry points (loaded by full path by the caller), and
  // whatever keeps the library loaded.
  PictureFetchEntryPoints library;
  std::shared_ptr<const void> library_keeper;
  // The signed-in user's id (empty: "unknown").
  std::function<std::string()> user_id;
  // The save dialog: owner, suggested name, extension, filter text; the
  // chosen path without extension or nothing when the person cancelled.
  std::function<std::optional<std::string>(HWND, const std::string&, const std::string&, const std::string&)>
      choose_save_path;
  PictureStore* store = nullptr;  // the process's store when null
  PictureLimits limits;
  int reduced_side_px = 2048;  // first, quick decode of larger stills
};

class CImageExplorerWnd : public HostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_MAINWND";
  static constexpr const char* kMenu = "XML_MENU_IMG_EXP";
  static constexpr UINT kDecodedMessage = WM_USER + 1127;
  static constexpr UINT_PTR kLeaveTimerId = 3;
  static constexpr UINT kLeaveTimerPeriodMs = 200;
  // Keys (the hot-key identifiers of the viewer).
  enum Key { kKeyClose = 2, kKeyCopy = 4, kKeyPrevious = 6, kKeyNext = 7 };
  // Menu commands.
  enum Command { kCmdReload = 1, kCmdSave = 2, kCmdCopy = 3, kCmdRotate = 4, kCmdClose = 5 };
  static constexpr const char* kSaveNamePrefix = "Veltrion图片";
  static constexpr const char* kSaveFilterText = "图片";
  static constexpr const char* kDownloadFailedText = "图片下载失败，请稍后重试。";
  static constexpr const char* kNoCacheText = "无法保存图片的缓存文件。";
  static constexpr int kInitialMarginPx = 9;
  static constexpr int kResizedMarginPx = 10;

  explicit CImageExplorerWnd(ImageExplorerServices services);
  ~CImageExplorerWnd() override;

  // Makes the hidden window (once); false when it cannot be made.
  bool Create();

  // A page's ImgPreview: a network address opens from the network (with
  // the group and time), anything else as a local file.
  void ImgPreview(const std::string& address, const std::string& group_id, std::int64_t send_time);
  void OpenFromNetwork(const std::string& address, const std::string& user_id,
                       const std::optional<std::string>& group_id, std::int64_t send_time);
  void OpenLocalFile(const std::string& path);
  void Previous();
  void Next();
  void Rotate();
  void Copy();
  void Save();
  void Reload();
  void Close();
  void OnFilesDropped(const std::vector<std::string>& paths);
  // One of the viewer's keys; ignored while the viewer is hidden.
  void OnViewerKey(int key);

  // ---- state (tests and the demo read it) ----
  CImageExplorer* Explorer() const { return explorer_.get(); }
  bool PictureShown() const { return picture_shown_; }
  bool FromNetwork() const { return from_network_; }
  const std::string& CurrentUrl() const { return current_url_; }
  const std::string& CurrentFile() const { return current_file_; }
  const std::vector<PictureRecord>& GroupList() const { return group_; }
  std::size_t CurrentIndex() const { return current_index_; }
  bool HasPrevious() const { return current_index_ > 0 && !group_.empty(); }
  bool HasNext() const { return current_index_ + 1 < group_.size(); }
  std::size_t TransferCount() const;
  std::string MessageText() const;
  // A decode is on its way (the picture is not settled yet).
  bool Decoding() const { return decode_request_ != 0; }

 protected:
  void onInitDialog() override;
  void onTimer(UINT_PTR id) override;
  void onCommand(int command) override;
  void onHotKey(int id) override { OnViewerKey(id); }
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void ShowFile(const std::string& path);
  void OnDecoded(std::uint64_t request);
  void LayOut(const DecodedPicture& picture);
  RECT PictureArea() const;
  void UpdateStepButtons();
  void SetPictureButtons(bool enabled);
  void ShowBusy(bool busy);
  void ShowMessage(const std::string& text);
  void ShowAndRaise();
  void OnHead(PictureFetch* fetch);
  void OnStatus(PictureFetch* fetch, int state);
  void OnProgress(PictureFetch* fetch, int percent);
  PictureFetch* FindFetch(const std::string& url);
  void RetireFetch(PictureFetch* fetch);
  void OnMouseMove(POINT client, WPARAM keys);
  void OnLeftDown(POINT client);
  void OnLeftUp(POINT client);
  void OnWheel(int notches, POINT screen);
  void OnExpand(bool checked);
  void OpenContextMenu();
  bool OverControls(POINT client) const;
  PictureStore& Store() const { return services_.store ? *services_.store : PictureStore::Instance(); }

  ImageExplorerServices services_;
  std::unique_ptr<CImageExplorer> explorer_;
  std::unique_ptr<PictureDecodeWorker> decoder_;
  std::uint64_t decode_request_ = 0;
  std::string decoding_path_;
  bool awaiting_first_result_ = false;  // the next result is a new picture

  std::vector<PictureRecord> group_;
  std::size_t current_index_ = 0;
  std::string current_url_;
  std::string user_id_;
  std::string current_file_;
  bool from_network_ = false;
  bool picture_shown_ = false;
  bool adapt_window_ = true;
  RECT expand_memory_{};
  int margin_px_ = kInitialMarginPx;

  // Pointer state.
  bool left_down_ = false;
  bool dragging_picture_ = false;
  bool moved_since_press_ = false;
  POINT press_screen_{};
  POINT last_drag_screen_{};
  bool first_click_activates_ = false;
  bool toolbar_out_ = false;

  mutable std::mutex transfers_mutex_;
  std::map<std::string, std::unique_ptr<PictureFetch>> transfers_;
  std::vector<std::unique_ptr<PictureFetch>> retired_;
};

}  // namespace native

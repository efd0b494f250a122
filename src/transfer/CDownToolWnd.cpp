/*
 * Drives the download window. A page offer fills the file name, size and folder fields, and the
 * download button turns it into a row. Each row's transfer is handed to the download library with
 * a DownloadTaskLink that reports through a hub, which wakes the window with kWakeMessage.
 * ApplyEvents then matches each report to a row by its live transfer id before ApplyProgress or
 * ApplyState redraws it. Rows are owned by rows_, found by URL, list item or numeric id, and
 * written to the user database as history, which ReloadHistory turns back into rows.
 */
#include "transfer/CDownToolWnd.h"

#include <algorithm>
#include <cstdlib>

#include "core/LaunchableFile.h"
#include "core/Log.h"
#include "core/OfferedFiles.h"
#include "db/CUserDatabase.h"
#include "native/CSkinManager.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Utf16.h"
#include "transfer/DownloadFileIcon.h"
#include "transfer/DownloadTaskLink.h"
#include "transfer/DownloadPlacement.h"
#include "transfer/SafeFileName.h"

namespace transfer {

namespace {

// Log category of every line this window writes.
constexpr const char* kLog = "download";

// Item ids of a row.
enum Item {
  // Ids looked up with findChildById inside each row's list item; the Show and SetText helpers
  // address a row's controls by these.
  kProgressBar = 100,
  kNameLink = 200,
  kSizeText = 201,
  kSpeedText = 202,
  kPercentText = 203,
  kErrorLink = 204,
  kFileIcon = 205,
  kStatusImage = 206,
  kOpenButton = 300,
  kFolderButton = 301,
  kDeleteButton = 302,
  kRetryButton = 303,
};

// Button value that the retry box's answer must carry for IsDuplicate to delete and restart.
constexpr int kAnswerYes = 6;
// Box types passed in MessageBoxRequest.type: a single acknowledgement for a running download, a
// yes/no question for a finished one.
constexpr std::int32_t kOkBox = 0x0;
constexpr std::int32_t kYesNoBox = 0x4;

// A null row or a missing child does nothing, so a row without a list item can still be driven by
// the same code.
void Show(native::Control* row, int id, bool visible) {
  if (native::Control* item = row ? row->findChildById(id) : nullptr) item->setVisible(visible);
}

// The tip is set only when given; otherwise the control's previous tip stays.
void SetText(native::Control* row, int id, const std::string& text, const std::string* tip = nullptr) {
  native::Control* item = row ? row->findChildById(id) : nullptr;
  if (!item) return;
  item->setText(text);
  if (tip) item->setTip(*tip);
}

native::Control* Item(native::Control* row, int id) { return row ? row->findChildById(id) : nullptr; }

// Example: "/home/a" or "/home/a/" with "x.zip" both give "/home/a/x.zip"; an empty folder gives
// just "x.zip".
std::string FullPathOf(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Absolute folders only: a relative one would land wherever the program
// happens to run.
bool EnsureDirectory(const std::string& path) {
  // Errors from create_directories are not checked; the final is_directory test decides. Example:
  // "downloads" is refused at once, while "/tmp/new/sub" is created with its parents.
  if (path.empty() || path.front() != '/') return false;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

// Size on disk of a regular file, or nothing.
std::optional<std::uintmax_t> FileSizeOnDisk(const std::string& path) {
  std::error_code error;
  // Any filesystem error, or a folder or other non-regular entry, gives nullopt, which callers
  // treat as a missing file.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

std::string Trim(const std::string& text) {
  // Leading whitespace of any kind is removed, but only spaces are stripped from the end. Example:
  // "  /tmp/d  " becomes "/tmp/d"; an all-blank text becomes empty.
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  std::string trimmed = text.substr(first);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  return trimmed;
}

// Reads a leading decimal number and ignores what follows. Example: "1024 bytes" gives 1024, while
// "", "abc" and "-5" give 0; the sign check keeps strtoull from turning a negative text into a
// huge size.
double ParseSize(const std::string& text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || text.empty() || text.front() == '-') return 0;
  return static_cast<double>(value);
}

}  // namespace

// The services are copied in; each is checked before use, so any of them may be empty.
CDownToolWnd::CDownToolWnd(DownToolServices services) : HostWnd(kLayout), services_(std::move(services)) {}

// Detaching the hub stops reports reaching this window, and each row's stop flag asks its transfer
// to end.
CDownToolWnd::~CDownToolWnd() {
  if (hub_) hub_->Detach();
  for (const auto& row : rows_) row->stop->store(true);
  if (hwnd()) platform::DestroyWindow(hwnd());
}

bool CDownToolWnd::english() const { return services_.english && services_.english(); }

std::string CDownToolWnd::text(const char* key) const { return DownloadText::Text(key, english()); }

// The hub wakes this window with kWakeMessage. The download button stays disabled until
// OfferDownload receives an offer, and the window starts hidden until an offer or ShowTool shows
// it.
void CDownToolWnd::onInitDialog() {
  hub_ = std::make_shared<DownloadCallbackHub>(hwnd(), kWakeMessage);
  list_ = findChildByName<native::ListControl>("DownloadList");
  edit_save_path_ = findChildByName("edit_save_path");
  if (native::Control* download = findChildByName("btn_download")) download->setEnabled(false);
  platform::ShowWindow(hwnd(), SW_HIDE);
  centerOver(nullptr);
  // The status timer refreshes the status bar; onTimer skips the refresh while the window is
  // hidden.
  platform::SetTimer(hwnd(), kStatusTimerId, kStatusTimerPeriodMs);
  // Skin changes recolour the caption for as long as the window lives.
  if (native::CSkinManager* skins = native::CSkinManager::Current()) skins->adoptWindow(*this);
}

void CDownToolWnd::onFinalMessage() {
  // Same detach and stop as the destructor, done when the window's last message arrives.
  if (hub_) hub_->Detach();
  for (const auto& row : rows_) row->stop->store(true);
}

// ---------------------------------------------------------------------------
// Offers from pages

bool CDownToolWnd::OfferDownload(const std::string& url, const std::string& file_name, const std::string& save_dir,
                                 const std::string& size_text) {
  // Only stores and shows the offer; no transfer starts until the download button calls
  // StartOffered. Both a name that does not clean to a plain file name and an empty URL are
  // refused.
  const std::optional<std::string> name = SafeFileName::Clean(file_name);
  if (!name || url.empty()) {
    LogToFile_Ex(kLog, "AddDownloadTask refused: no URL or a file name that is not a plain name");
    return false;
  }
  if (DownloadPlacement::IsHiddenName(*name)) {
    LogToFile_Ex(kLog, "AddDownloadTask refused: a hidden file name");
    return false;
  }
  offered_url_ = url;
  offered_name_ = *name;
  offered_dir_ = save_dir;
  // The page's size text is parsed and re-formatted; an unreadable size becomes the formatted form
  // of 0.
  offered_size_text_ = DownloadText::FormatFileSize(ParseSize(size_text));
  default_dir_ = save_dir;
  if (native::Control* label = findChildByName("text_file_name")) {
    label->setText(offered_name_);
    label->setTip(offered_name_);
  }
  if (native::Control* size = findChildByName("text_file_size")) size->setText(offered_size_text_);
  // A folder the person already typed is kept; only an empty field takes the page's folder.
  if (edit_save_path_ && edit_save_path_->text().empty()) edit_save_path_->setText(save_dir);
  if (native::Control* download = findChildByName("btn_download")) download->setEnabled(true);
  platform::ShowWindow(hwnd(), SW_SHOW);
  platform::ShowWindow(hwnd(), SW_RESTORE);
  platform::SetForegroundWindow(hwnd());
  return true;
}

void CDownToolWnd::ShowTool(const std::string& download_dir) {
  // Unlike OfferDownload, the offer fields are left as they are; only the window, the default
  // folder and the status bar are refreshed.
  platform::ShowWindow(hwnd(), SW_SHOWNORMAL);
  platform::SetForegroundWindow(hwnd());
  default_dir_ = download_dir;
  if (edit_save_path_ && edit_save_path_->text().empty()) edit_save_path_->setText(default_dir_);
  RefreshStatusBar();
}

void CDownToolWnd::SetDefaultFolder(const std::string& download_dir) {
  // Unlike ShowTool, this overwrites the folder field whenever the new folder is not empty.
  default_dir_ = download_dir;
  if (edit_save_path_ && !download_dir.empty()) edit_save_path_->setText(download_dir);
}

void CDownToolWnd::SetDatabase(std::shared_ptr<CUserDatabase> database) {
  database_ = std::move(database);
  // The reload runs later through kReloadMessage on the window's thread. Without a window nothing
  // is posted, so history is not loaded by this call.
  if (hwnd()) platform::PostMessage(hwnd(), kReloadMessage, 0, 0);
}

// ---------------------------------------------------------------------------
// Rows

DownloadRow* CDownToolWnd::rowOfItem(const native::Control* item) const {
  // The item may be any child control of a row; rowOf maps it to a list index, and the row is then
  // matched by its list item pointer.
  if (!list_ || !item) return nullptr;
  const int index = list_->rowOf(item);
  if (index < 0) return nullptr;
  native::Control* row_control = list_->item(index);
  for (const auto& row : rows_) {
    if (row->item == row_control) return row.get();
  }
  return nullptr;
}

DownloadRow* CDownToolWnd::rowOfUrl(const std::string& url) const {
  for (const auto& row : rows_) {
    if (row->url == url) return row.get();
  }
  return nullptr;
}

DownloadRow* CDownToolWnd::SelectedRow() const {
  if (!list_ || list_->selectedIndex() < 0) return nullptr;
  return rowOfItem(list_->item(list_->selectedIndex()));
}

// The item is inserted at index 0, so the newest row is on top. Rows are heap-allocated, so the
// returned reference stays valid across later push_back calls until RemoveRow erases the row.
DownloadRow& CDownToolWnd::AddRow(const std::string& url, const std::string& save_dir, const std::string& file_name,
                                  const std::string& size_text) {
  auto row = std::make_unique<DownloadRow>();
  row->id = next_row_id_++;
  row->url = url;
  row->save_dir = save_dir;
  row->file_name = file_name;
  row->full_path = FullPathOf(save_dir, file_name);
  row->size_text = size_text;
  row->item = list_ ? list_->insertItem(0) : nullptr;
  SetText(row->item, kNameLink, file_name, &file_name);
  DownloadFileIcon::Show(Item(row->item, kFileIcon), file_name);
  SetText(row->item, kSizeText, size_text);
  SetText(row->item, kSpeedText, "0KB/s");
  SetText(row->item, kPercentText, "0%");
  Show(row->item, kOpenButton, false);
  Show(row->item, kRetryButton, false);
  Show(row->item, kErrorLink, false);
  rows_.push_back(std::move(row));
  RefreshStatusBar();
  return *rows_.back();
}

std::string CDownToolWnd::TrimmedSavePath() {
  if (!edit_save_path_) return {};
  std::string path = Trim(edit_save_path_->text());
  // The trimmed text is written back, so the field shows the folder that is actually used.
  edit_save_path_->setText(path);
  return path;
}

void CDownToolWnd::StartOffered() {
  // The duplicate check comes before the row is added. The folder check comes after, so a refused
  // or uncreatable folder shows as a failed row instead of doing nothing.
  if (offered_url_.empty()) return;
  const std::string save_dir = TrimmedSavePath();
  if (IsDuplicate(offered_url_)) return;
  DownloadRow& row = AddRow(offered_url_, save_dir, offered_name_, offered_size_text_);
  if (!IsAllowedFolder(save_dir) || !EnsureDirectory(save_dir)) {
    row.state = kTaskFolderFailure;
    ApplyState(row);
    return;
  }
  StartTransfer(row);
}

bool CDownToolWnd::IsAllowedFolder(const std::string& save_dir) const {
  // Folders picked through BrowseFolder are in chosen_dirs_ and pass even when they would
  // otherwise be refused.
  if (!DownloadPlacement::IsRefusedFolder(save_dir, chosen_dirs_)) return true;
  LogToFile_Ex(kLog, "a download into a hidden or private folder the person did not choose was refused");
  return false;
}

void CDownToolWnd::StartTransfer(DownloadRow& row) {
  // Without a library the row is left in whatever state it had, and only a log line records why.
  if (!services_.library || !services_.library->add_oauth_download_task) {
    LogToFile_Ex(kLog, "no download library: the download is not started");
    return;
  }
  if (row.transfer_live) {
    // The last run was stopped but has not ended yet: its file is still
    // open. The new run waits for the end.
    row.start_when_ended = true;
    return;
  }
  // Each run gets a fresh stop flag and a new transfer id, so stopping or reporting on an old run
  // cannot touch the new one.
  row.stop = std::make_shared<std::atomic<bool>>(false);
  row.transfer_id = next_transfer_id_++;
  row.transfer_live = true;
  DownloadTaskLink* link = DownloadTaskLink::Create(hub_, row.transfer_id, row.stop);
  const std::u16string url = platform::Utf8ToUtf16(row.url);
  const std::u16string name = platform::Utf8ToUtf16(row.file_name);
  const std::u16string dir = platform::Utf8ToUtf16(row.save_dir);
  // A zero result means the library did not take the task: the link is discarded here and the row
  // is no longer live, so no report is expected for it.
  if (services_.library->add_oauth_download_task(link->callbacks(), url.c_str(), name.c_str(), dir.c_str(), 0) == 0) {
    DownloadTaskLink::Discard(link);
    row.transfer_live = false;
    LogToFile_Ex(kLog, "the download library did not take the task");
  }
}

// Returns true when the URL was handled here (a message, a restart or a question), and the caller
// must then start nothing. Returns false when there is no row for the URL, or when the file is
// gone after a full download. Example: total 5000 and received 5000 with the file deleted gives
// false.
bool CDownToolWnd::IsDuplicate(const std::string& url) {
  DownloadRow* row = rowOfUrl(url);
  if (!row) return false;
  if (list_) list_->setSelectedIndex(list_->rowOf(row->item));
  if (row->running) {
    MessageBoxRequest box;
    box.caption = text("duplicate_caption");
    box.message = row->file_name + text("downloading_suffix");
    box.type = kOkBox;
    if (services_.show_box) services_.show_box(hwnd(), std::move(box));
    return true;
  }
  const std::optional<std::uintmax_t> on_disk = FileSizeOnDisk(row->full_path);
  // A missing file or a size that differs from the recorded total, with bytes still owed, restarts
  // the existing row.
  if (!on_disk || static_cast<double>(*on_disk) != row->total_bytes) {
    if (row->received_bytes != row->total_bytes) {
      Restart(*row);
      return true;
    }
    return false;
  }
  MessageBoxRequest box;
  box.caption = text("duplicate_caption");
  box.message = text("exists_prefix") + row->full_path + text("exists_question");
  box.id = kRetryBoxId;
  box.type = kYesNoBox;
  // Only the most recent question acts: a newer box or RemoveRow changes pending_retry_, and the
  // answer is then ignored.
  pending_retry_ = row->id;
  const std::uint64_t row_id = row->id;
  // The box answers later; the row may be gone by then.
  box.on_done = [this, row_id](const ASYNC_BOX_RETURN& answer) {
    // The row is looked up again by id because it may have been removed while the box was open.
    if (answer.id != kRetryBoxId || answer.button != kAnswerYes || pending_retry_ != row_id) return;
    pending_retry_ = 0;
    for (const auto& candidate : rows_) {
      if (candidate->id != row_id) continue;
      std::error_code error;
      std::filesystem::remove(candidate->full_path, error);
      Restart(*candidate);
      return;
    }
  };
  if (services_.show_box) services_.show_box(hwnd(), std::move(box));
  return true;
}

void CDownToolWnd::Restart(DownloadRow& row) {
  // A running row is left alone. Otherwise the counters reset and the folder is read from the
  // field now, so a restarted row may move to the folder currently shown.
  if (row.running) return;
  row.percent = 0;
  row.received_bytes = 0;
  row.total_bytes = 0;
  const std::string save_dir = TrimmedSavePath();
  if (!IsAllowedFolder(save_dir) || !EnsureDirectory(save_dir)) {
    row.state = kTaskFolderFailure;
    ApplyState(row);
    return;
  }
  row.save_dir = save_dir;
  row.full_path = FullPathOf(save_dir, row.file_name);
  StartTransfer(row);
}

// ---------------------------------------------------------------------------
// Reports of the library

void CDownToolWnd::ApplyEvents() {
  // Take hands over all queued reports. Each is matched only to a live run with the same transfer
  // id, so reports of stopped or replaced runs find no row.
  if (!hub_) return;
  for (const DownloadEvent& event : hub_->Take()) {
    DownloadRow* row = nullptr;
    for (const auto& candidate : rows_) {
      if (candidate->transfer_live && candidate->transfer_id == event.task_id) row = candidate.get();
    }
    if (!row) continue;  // deleted meanwhile, or a report of an ended run
    // Any status other than running means the library has ended this run, so its file is closed
    // and a waiting restart may begin.
    if (event.kind == DownloadEvent::Kind::kStatus && event.state != kTaskRunning) {
      row->transfer_live = false;
      if (row->start_when_ended) {
        // Asked again while stopping: the new run starts now, and the
        // stopped one's end is not shown.
        row->start_when_ended = false;
        StartTransfer(*row);
        continue;
      }
    }
    switch (event.kind) {
      case DownloadEvent::Kind::kProgress:
        // Progress for a row already stopped on our side is not drawn.
        if (row->running) ApplyProgress(*row, event);
        break;
      case DownloadEvent::Kind::kStatus:
        row->network_code = event.network_code;
        row->error_code = event.error_code;
        row->state = event.state;
        ApplyState(*row);
        break;
      case DownloadEvent::Kind::kNotice: break;
    }
  }
}

// The name and path are taken from the report on the first progress, or when the reported name
// differs from the shown link. History is then written with a fresh time.
void CDownToolWnd::ApplyProgress(DownloadRow& row, const DownloadEvent& event) {
  const native::Control* name_link = Item(row.item, kNameLink);
  if ((row.percent == 0 || (name_link && !event.file_name.empty() && name_link->text() != event.file_name))) {
    if (!event.file_name.empty()) {
      row.file_name = event.file_name;
      row.full_path = event.full_path;
    }
    SetText(row.item, kNameLink, row.file_name, &row.file_name);
    DownloadFileIcon::Show(Item(row.item, kFileIcon), row.file_name);
    row.total_bytes = event.total_bytes;
    WriteHistory(row, true);
  }
  row.total_bytes = event.total_bytes;
  row.received_bytes = event.received_bytes;
  // Out-of-range percentages are pinned. Example: 120 shows as 100%, and -3 as 0%.
  row.percent = std::clamp(event.percent, 0, 100);
  if (native::Control* bar = Item(row.item, kProgressBar)) bar->setValue(row.percent);
  SetText(row.item, kPercentText, std::to_string(row.percent) + "%");
  SetText(row.item, kSpeedText, event.speed_text);
  // A zero total keeps the size text from the offer.
  if (row.total_bytes > 0) {
    row.size_text = DownloadText::FormatFileSize(row.total_bytes);
    SetText(row.item, kSizeText, row.size_text);
  }
}

// Redraws a row for three cases: running, finished, and failure (any negative state). Other states
// only set the status image. running is set or cleared here, which is what StopRow, Restart and
// the buttons consult.
void CDownToolWnd::ApplyState(DownloadRow& row) {
  native::Control* item = row.item;
  const std::string delete_tip = text("delete_tip");
  if (row.state == kTaskRunning) {
    row.running = true;
    Show(item, kSpeedText, true);
    Show(item, kSizeText, true);
    Show(item, kPercentText, true);
    Show(item, kProgressBar, true);
    if (native::Control* bar = Item(item, kProgressBar)) bar->setValue(0);
    SetText(item, kPercentText, "0%");
    Show(item, kRetryButton, false);
    Show(item, kOpenButton, false);
    Show(item, kErrorLink, false);
    const std::string stop_tip = text("stop_tip");
    SetText(item, kDeleteButton, text("stop"), &stop_tip);
    if (native::Control* button = Item(item, kDeleteButton)) button->setEnabled(true);
  } else if (row.state == kTaskFinished) {
    row.running = false;
    // Registered only for files this window finished writing.
    OfferedFiles::Instance().AddFile(row.full_path);  // written by us: pages may read it
    if (native::Control* bar = Item(item, kProgressBar)) {
      bar->setValue(0);
      bar->setVisible(false);
    }
    Show(item, kErrorLink, false);
    Show(item, kRetryButton, false);
    Show(item, kSpeedText, true);
    Show(item, kPercentText, true);
    SetText(item, kPercentText, row.time_text);
    Show(item, kOpenButton, true);
    SetText(item, kSpeedText, text("downloaded"));
    SetText(item, kDeleteButton, text("delete"), &delete_tip);
    if (native::Control* button = Item(item, kDeleteButton)) button->setEnabled(true);
    WriteHistory(row, false);
  } else if (row.state < 0) {
    // The failure text combines the task state with the network and library codes.
    const std::string failure = DownloadText::FailureText(row.state, row.network_code, row.error_code, english());
    row.running = false;
    Show(item, kSpeedText, false);
    Show(item, kSizeText, false);
    Show(item, kPercentText, false);
    Show(item, kOpenButton, false);
    Show(item, kRetryButton, true);
    SetText(item, kDeleteButton, text("delete"), &delete_tip);
    if (native::Control* button = Item(item, kDeleteButton)) button->setEnabled(true);
    SetText(item, kErrorLink, failure, &failure);
    Show(item, kErrorLink, true);
    WriteHistory(row, false);
  }
  if (native::Control* status = Item(item, kStatusImage)) {
    // Status image index: 0 for idle or running, 1 for finished, 2 for every other state.
    status->setStateIndex(row.state == kTaskIdle || row.state == kTaskRunning ? 0 : row.state == kTaskFinished ? 1 : 2);
  }
}

// ---------------------------------------------------------------------------
// History

void CDownToolWnd::WriteHistory(DownloadRow& row, bool fresh_time) {
  // The row shows the time even when there is no history to write it to.
  if (fresh_time && services_.now_text) row.time_text = services_.now_text();
  // The time is updated before this check, so it still shows when no database or file table
  // exists.
  if (!database_ || !database_->HasFileTable()) return;
  FileRecord record;
  // The URL is the record's key, so a second write for the same URL updates the record instead of
  // adding one.
  record.fileId = row.url;
  record.fileName = row.file_name;
  record.saveDir = row.save_dir;
  record.curSize = "0";
  char total[32];
  // The total is written as a whole number. Example: 1536.0 becomes "1536", which ParseSize reads
  // back on reload.
  std::snprintf(total, sizeof total, "%.0f", row.total_bytes);
  record.fileSize = total;
  record.time = row.time_text;
  record.type = 1;
  database_->AddOrUpdateFile(record);
}

void CDownToolWnd::ReloadHistory() {
  if (!database_ || !database_->HasFileTable()) return;
  std::vector<FileRecord> records;
  database_->QueryFiles(records);
  // Only the first kHistoryLimit records in query order are shown. Each is inserted at the top, so
  // the list shows them in reverse order.
  if (records.size() > kHistoryLimit) records.resize(kHistoryLimit);
  for (const FileRecord& record : records) {
    // A history written by an older build may hold any name: show it only
    // when it is still one plain folder entry.
    const std::optional<std::string> name = SafeFileName::Clean(record.fileName);
    // A second sign-in reads the same history: rows already shown stay once.
    if (!name || rowOfUrl(record.fileId)) continue;
    DownloadRow& row =
        AddRow(record.fileId, record.saveDir, *name, DownloadText::FormatFileSize(ParseSize(record.fileSize)));
    row.total_bytes = ParseSize(record.fileSize);
    row.received_bytes = row.total_bytes;
    row.time_text = record.time;
    SetText(row.item, kSizeText, row.size_text);
    SetText(row.item, kPercentText, row.time_text);
    Show(row.item, kPercentText, true);
    const std::optional<std::uintmax_t> on_disk = FileSizeOnDisk(row.full_path);
    const std::string delete_tip = text("delete_tip");
    // A file whose size on disk equals the recorded total counts as finished. Anything else,
    // including a missing file, shows as a network failure with the retry button, so Restart can
    // fetch it again.
    if (on_disk && static_cast<double>(*on_disk) == row.total_bytes) {
      row.state = kTaskFinished;
      OfferedFiles::Instance().AddFile(row.full_path);
      Show(row.item, kOpenButton, true);
      Show(row.item, kProgressBar, false);
      SetText(row.item, kSpeedText, text("downloaded"));
      if (native::Control* status = Item(row.item, kStatusImage)) status->setStateIndex(1);
    } else {
      row.state = kTaskNetworkFailure;
      row.received_bytes = 0;
      if (native::Control* bar = Item(row.item, kProgressBar)) bar->setValue(0);
      SetText(row.item, kSpeedText, text("not_found"));
      Show(row.item, kRetryButton, true);
      if (native::Control* status = Item(row.item, kStatusImage)) status->setStateIndex(2);
    }
    SetText(row.item, kDeleteButton, text("delete"), &delete_tip);
  }
}

// ---------------------------------------------------------------------------
// Actions

void CDownToolWnd::MarkFileNotFound(DownloadRow& row) {
  // Changes only what is shown; row.state is left as it was, so the context menu still greys by
  // the old state.
  Show(row.item, kSizeText, false);
  Show(row.item, kPercentText, false);
  Show(row.item, kSpeedText, false);
  const std::string message = text("open_failed");
  SetText(row.item, kErrorLink, message, &message);
  Show(row.item, kErrorLink, true);
  Show(row.item, kRetryButton, true);
  Show(row.item, kOpenButton, false);
  if (native::Control* status = Item(row.item, kStatusImage)) status->setStateIndex(2);
}

void CDownToolWnd::ShowInFolder(const DownloadRow& row) {
  if (!services_.open_folder) return;
  // When the file exists it is named to the folder opener; otherwise only its folder is opened.
  const std::filesystem::path path(row.full_path);
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    services_.open_folder(path.parent_path(), path.filename().string());
  } else {
    services_.open_folder(path.parent_path(), std::nullopt);
  }
}

void CDownToolWnd::OpenRowFile(DownloadRow& row) {
  std::error_code error;
  // A missing or non-regular path is shown as an open failure with a retry button instead of being
  // handed on.
  if (!std::filesystem::is_regular_file(row.full_path, error)) {
    MarkFileNotFound(row);
    return;
  }
  // A page chose what was downloaded: a program, script or launcher is
  // shown in its folder, never run.
  if (LaunchableFile::IsLaunchable(row.full_path)) {
    LogToFile_Ex(kLog, "a downloaded program is shown in its folder instead of being run");
    ShowInFolder(row);
    return;
  }
  if (services_.open_file) services_.open_file(row.full_path);
}

void CDownToolWnd::StopRow(DownloadRow& row) {
  // running is cleared at once, but transfer_live stays set until the library reports the end,
  // which is how StartTransfer knows to wait. The delete button is disabled until then, so the row
  // cannot be removed mid-stop.
  row.start_when_ended = false;  // a run still waiting to start is dropped too
  if (!row.running) return;
  if (native::Control* button = Item(row.item, kDeleteButton)) button->setEnabled(false);
  row.stop->store(true);
  row.running = false;
}

void CDownToolWnd::DeleteOrStop(DownloadRow& row) {
  // On a running row the same button stops; a second press, after the stop, removes the row.
  if (row.running) {
    StopRow(row);
    return;
  }
  RemoveRow(row);
}

void CDownToolWnd::RemoveRow(DownloadRow& row) {
  // The history record is marked deleted, not the downloaded file.
  if (database_ && database_->HasFileTable()) database_->MarkFileDeleted(row.url);
  if (list_) {
    const int index = list_->rowOf(row.item);
    if (index >= 0) list_->removeItem(index);
  }
  if (pending_retry_ == row.id) pending_retry_ = 0;
  // Any report still on its way for this row is dropped by its id.
  std::erase_if(rows_, [&](const std::unique_ptr<DownloadRow>& candidate) { return candidate.get() == &row; });
  RefreshStatusBar();
}

void CDownToolWnd::BrowseFolder() {
  // The field's text is remembered before the dialog opens, and replaced by the chosen folder when
  // that folder exists.
  if (edit_save_path_) last_browsed_dir_ = edit_save_path_->text();
  if (!services_.browse_folder) return;
  FolderDialogOptions options;
  options.title = text("folder_title");
  const std::string chosen = services_.browse_folder(hwnd(), options);
  if (chosen.empty()) return;
  if (edit_save_path_) edit_save_path_->setText(chosen);
  // Recording the choice lets IsAllowedFolder accept a folder that is only allowed when the person
  // picked it.
  chosen_dirs_.insert(chosen);
  std::error_code error;
  if (std::filesystem::is_directory(chosen, error)) last_browsed_dir_ = chosen;
}

void CDownToolWnd::RefreshStatusBar() {
  native::Control* bar = findChildByName("txt_down_info");
  if (!bar) return;
  const DownloadRow* selected = SelectedRow();
  // With no selection the status bar gets an empty path.
  bar->setText(DownloadText::StatusBar(rows_.size(), selected ? selected->full_path : std::string(), english()));
}

std::vector<int> CDownToolWnd::GreyedCommands(const DownloadRow& row) {
  // Greyed entries per row: a running row can only be stopped or shown; a finished row can do all
  // but stop; any other row can be deleted, shown or restarted but not stopped or opened.
  if (row.running) return {kCmdDelete, kCmdOpen, kCmdRestart};
  if (row.state == kTaskFinished) return {kCmdStop};
  return {kCmdStop, kCmdOpen};
}

void CDownToolWnd::OpenContextMenu(int row_index) {
  if (!list_) return;
  DownloadRow* row = rowOfItem(list_->item(row_index));
  if (!row) return;
  list_->setSelectedIndex(row_index);
  menu_ = native::Menu();
  std::string error;
  // Reassigned and reloaded on each right click; on a load failure no menu appears and menu_row_
  // keeps its previous value.
  if (!menu_.load(kMenu, &error)) {
    LogToFile_Ex(kLog, "context menu not loaded: %s", error.c_str());
    return;
  }
  for (int command : GreyedCommands(*row)) menu_.setGreyed(command, true);
  // The row id is stored rather than a pointer, so onCommand finds nothing and does nothing when
  // the row was removed meanwhile.
  menu_row_ = row->id;
  menu_.trackPopupAtCursor(hwnd());
}

void CDownToolWnd::onCommand(int command) {
  DownloadRow* row = nullptr;
  for (const auto& candidate : rows_) {
    if (candidate->id == menu_row_) row = candidate.get();
  }
  if (!row) return;
  switch (command) {
    case kCmdDelete: DeleteOrStop(*row); break;
    case kCmdStop: StopRow(*row); break;
    case kCmdOpen: OpenRowFile(*row); break;
    case kCmdShowFolder: ShowInFolder(*row); break;
    case kCmdRestart:
      // Restart goes through IsDuplicate first, so a finished file still on disk is confirmed with
      // the yes/no box before being deleted.
      if (!IsDuplicate(row->url)) Restart(*row);
      break;
    default: break;
  }
}

void CDownToolWnd::onEvent(const native::ControlEvent& event) {
  using Type = native::ControlEvent::Type;
  // List events come first, then buttons inside a row (found through rowOfItem), then the window's
  // own controls by name.
  native::Control* sender = event.sender;
  if (!sender) return;
  if (sender == list_) {
    if (event.type == Type::ItemDoubleClick) {
      if (DownloadRow* row = rowOfItem(list_->item(event.row))) {
        // A double click on a running row opens its folder, since the file is still being written;
        // otherwise it opens the file.
        if (row->running) {
          ShowInFolder(*row);
        } else {
          OpenRowFile(*row);
        }
      }
    } else if (event.type == Type::ItemRightClick) {
      // Opened once the click's own handling is over: a menu popped up
      // inside it would be taken down by the rest of that click.
      platform::PostMessage(hwnd(), kContextMenuMessage, static_cast<WPARAM>(event.row), 0);
    } else if (event.type == Type::SelectionChange) {
      RefreshStatusBar();
    }
    return;
  }
  if (event.type != Type::Click) return;
  if (DownloadRow* row = rowOfItem(sender)) {
    switch (sender->id()) {
      case kOpenButton: OpenRowFile(*row); break;
      case kFolderButton: ShowInFolder(*row); break;
      case kDeleteButton: DeleteOrStop(*row); break;
      case kRetryButton: Restart(*row); break;
      default: break;
    }
    return;
  }
  const std::string& name = sender->name();
  if (name == "btn_close") {
    // Posted, so it goes through the WM_CLOSE case of onMessage, which only hides the window
    // unless the program is exiting.
    platform::PostMessage(hwnd(), WM_CLOSE, 0, 0);
  } else if (name == "btn_mini") {
    platform::ShowWindow(hwnd(), SW_MINIMIZE);
  } else if (name == "btn_veltrion_dir") {
    if (edit_save_path_) edit_save_path_->setText(default_dir_);
  } else if (name == "btn_desktop_dir") {
    if (edit_save_path_ && services_.desktop_folder) edit_save_path_->setText(services_.desktop_folder().string());
  } else if (name == "btn_other_dir" || name == "edit_dir") {
    BrowseFolder();
  } else if (name == "btn_download") {
    StartOffered();
  }
}

void CDownToolWnd::onTimer(UINT_PTR id) {
  // The status bar is refreshed only while the window is visible.
  if (id == kStatusTimerId && platform::IsWindowVisible(hwnd())) RefreshStatusBar();
}

// Returning nullopt leaves the message to default handling; the private messages posted by this
// window return 0.
std::optional<LRESULT> CDownToolWnd::onMessage(UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case kContextMenuMessage: OpenContextMenu(static_cast<int>(wparam)); return 0;
    case kWakeMessage: ApplyEvents(); return 0;
    case kReloadMessage: ReloadHistory(); return 0;
    case kFillPathMessage:
      if (edit_save_path_ && edit_save_path_->text().empty()) edit_save_path_->setText(default_dir_);
      return 0;
    // The skin manager drops the window, while the default handling of WM_DESTROY still runs.
    case WM_DESTROY:
      if (native::CSkinManager* skins = native::CSkinManager::Current()) skins->unregisterWindow(hwnd());
      return std::nullopt;
    case kQuitMessage:
      // The exiting flag turns the following WM_CLOSE into a real destroy instead of a hide.
      exiting_ = true;
      platform::PostMessage(hwnd(), WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      if (exiting_) {
        platform::DestroyWindow(hwnd());
      } else {
        platform::ShowWindow(hwnd(), SW_HIDE);
      }
      return 0;
    default: return std::nullopt;
  }
}

}  // namespace transfer

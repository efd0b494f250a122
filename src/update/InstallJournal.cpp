/*
 * Replaces a folder with a new version in steps that can be finished or undone after an
 * interruption. The new tree is staged in a hidden ".staging" sibling and exchanged into place,
 * and the old tree is kept in ".previous" until the new version is confirmed healthy. A JSON
 * journal records the step, the new tree's inode, a start count, the version and the package; it
 * is always replaced whole through a synced temporary file. Swap takes the journal from kPrepared
 * to kSwapped, and Recover runs at start-up to finish, undo or roll back. ConfirmHealth ends at
 * kConfirmed, and RollBack puts the previous tree back. Because a rename keeps inodes, comparing
 * the folder's inode with new_inode tells which tree holds the name.
 */
#include "update/InstallJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "core/OutsideJson.h"

namespace {

std::filesystem::path Beside(const std::filesystem::path& folder, const char* suffix) {
  // For "/opt/app" and ".staging" this gives "/opt/.app.staging": every helper path is a hidden
  // sibling in the same parent folder.
  return folder.parent_path() / ("." + folder.filename().string() + suffix);
}

bool SyncPath(const std::filesystem::path& path, bool folder) {
  // O_NOFOLLOW makes a symbolic link as the last component fail instead of syncing its target.
  // O_DIRECTORY makes the open fail when a folder is expected but something else is there.
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::optional<InstallJournal::Step> StepNamed(const std::string& name) {
  using Step = InstallJournal::Step;
  // Maps stored text back to a step; an unknown name gives nullopt, and Read then keeps the
  // Record's default step.
  for (Step step : {Step::kPreparing, Step::kPrepared, Step::kSwapped, Step::kConfirmed}) {
    if (name == InstallJournal::StepName(step)) return step;
  }
  return std::nullopt;
}

}  // namespace

InstallJournal::InstallJournal(std::filesystem::path folder) : folder_(std::move(folder).lexically_normal()) {
  // After normalizing, "/opt/app/" still ends in an empty filename; stepping to its parent gives
  // "/opt/app", so Beside has a real name to work with.
  if (!folder_.has_filename()) folder_ = folder_.parent_path();
}

std::filesystem::path InstallJournal::Staging() const { return Beside(folder_, ".staging"); }
std::filesystem::path InstallJournal::Previous() const { return Beside(folder_, ".previous"); }
std::filesystem::path InstallJournal::JournalPath() const { return Beside(folder_, ".journal"); }

const char* InstallJournal::StepName(Step step) {
  switch (step) {
    case Step::kPreparing: return "preparing";
    case Step::kPrepared: return "prepared";
    case Step::kSwapped: return "swapped";
    case Step::kConfirmed: return "confirmed";
  }
  return "?";
}

std::uint64_t InstallJournal::InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  // 0 stands for no such path; lstat describes a link itself, not what it points to.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_ino);
}

bool InstallJournal::SyncFolder(const std::filesystem::path& folder) { return SyncPath(folder, true); }

bool InstallJournal::SyncTree(const std::filesystem::path& folder) {
  std::error_code ec;
  bool ok = true;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::file_status status = it->symlink_status(ec);
    // SyncPath is evaluated before "&& ok", so one failure does not skip the later syncs. Only
    // folders and regular files are synced, and the first iteration error ends the walk with
    // false.
    if (std::filesystem::is_directory(status))
      ok = SyncPath(it->path(), true) && ok;
    else if (std::filesystem::is_regular_file(status))
      ok = SyncPath(it->path(), false) && ok;
  }
  return !ec && SyncPath(folder, true) && ok;
}

std::optional<InstallJournal::Record> InstallJournal::Read() const {
  std::ifstream in(JournalPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // A journal is only ever replaced whole; one that does not read is
  // treated as the earliest step, whose undoing is always safe.
  Record record;
  const std::optional<Json::Value> root = OutsideJson::ParseObject(text.str());
  if (!root) return record;
  // Each field is taken only when it has the expected type, so a missing or mistyped field keeps
  // its default.
  if (std::optional<Step> step = StepNamed((*root)["step"].asString())) record.step = *step;
  if ((*root)["new_inode"].isUInt64()) record.new_inode = (*root)["new_inode"].asUInt64();
  if ((*root)["starts"].isInt()) record.starts = (*root)["starts"].asInt();
  if ((*root)["version"].isString()) record.version = (*root)["version"].asString();
  if ((*root)["package"].isString()) record.package = (*root)["package"].asString();
  return record;
}

bool InstallJournal::Write(const Record& record) {
  Json::Value root(Json::objectValue);
  root["step"] = StepName(record.step);
  root["new_inode"] = static_cast<Json::UInt64>(record.new_inode);
  root["starts"] = record.starts;
  root["version"] = record.version;
  root["package"] = record.package;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, root);
  // The record is written to "<journal>.new" and renamed over the journal, so a reader finds
  // either the old or the new record whole. O_TRUNC clears what an earlier failed write left
  // behind.
  std::filesystem::path temporary = JournalPath();
  temporary += ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The data is synced before the rename, so it is on disk before the journal's name points to it.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), JournalPath().c_str()) == 0;
  // Syncing the parent makes the rename itself durable; the folder sync runs even when an earlier
  // step failed.
  return SyncFolder(folder_.parent_path()) && ok;
}

bool InstallJournal::Remove() {
  std::error_code ec;
  // A journal that is already gone is not an error: remove returns false without setting ec.
  std::filesystem::remove(JournalPath(), ec);
  return SyncFolder(folder_.parent_path()) && !ec;
}

bool InstallJournal::Swap(std::string& error, void (*step_hook)(int), int first_step) {
  std::optional<Record> record = Read();
  // Swap needs the journal at kPrepared and does not write that step itself.
  if (!record || record->step != Step::kPrepared) {
    error = "nothing prepared";
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(folder_, ec)) {
    // One step: at every moment the folder's name holds a whole version.
    if (::renameat2(AT_FDCWD, Staging().c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE) != 0) {
      error = std::string("cannot exchange the folders: ") + std::strerror(errno);
      return false;
    }
    SyncFolder(folder_.parent_path());
    // step_hook is told first_step once the new version holds the name, first_step + 1 once the
    // old one is under ".previous", and first_step + 2 once the journal says kSwapped. Example:
    // first_step 5 reports 5, 6 and 7.
    if (step_hook) step_hook(first_step);
    if (::rename(Staging().c_str(), Previous().c_str()) != 0) {
      // The new version is in place; the old one stays where it is and is
      // found there by Recover.
      error = std::string("cannot keep the previous version: ") + std::strerror(errno);
      return false;
    }
  } else {
    // No folder stood there, so there is nothing to keep and no ".previous" is made.
    if (::rename(Staging().c_str(), folder_.c_str()) != 0) {
      error = std::string("cannot move the new version in: ") + std::strerror(errno);
      return false;
    }
    SyncFolder(folder_.parent_path());
    if (step_hook) step_hook(first_step);
  }
  SyncFolder(folder_.parent_path());
  if (step_hook) step_hook(first_step + 1);
  record->step = Step::kSwapped;
  // Reset so that Recover counts the new version's starts from zero.
  record->starts = 0;
  if (!Write(*record)) {
    error = "cannot write the journal";
    return false;
  }
  if (step_hook) step_hook(first_step + 2);
  return true;
}

InstallJournal::Outcome InstallJournal::Recover(bool counting_start, std::string* detail) {
  std::error_code ec;
  std::optional<Record> record = Read();
  if (!record) {
    // Leftovers of a tidy-up that was cut short; the folder itself is whole.
    std::filesystem::remove_all(Staging(), ec);
    std::filesystem::remove_all(Previous(), ec);
    return Outcome::kNothing;
  }
  // Decided from the disk, not the recorded step: a new_inode of 0 never counts as in place, and a
  // match means the new tree holds the folder's name.
  const bool new_in_place = record->new_inode != 0 && InodeOf(folder_) == record->new_inode;
  switch (record->step) {
    case Step::kPreparing:
    case Step::kPrepared:
      // The exchange never happened, so the old folder stands untouched and only the staging tree
      // is discarded.
      if (!new_in_place) {
        std::filesystem::remove_all(Staging(), ec);
        Remove();
        if (detail) *detail = "an unfinished install was undone";
        return Outcome::kUndone;
      }
      // Cut short after the exchange: the old version is in the staging
      // folder, or already in ".previous".
      if (std::filesystem::exists(Staging(), ec) && ::rename(Staging().c_str(), Previous().c_str()) != 0) {
        // Cannot keep it aside: undo the exchange instead.
        ::renameat2(AT_FDCWD, Staging().c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE);
        // After the exchange back, the staging name holds the new tree, which is deleted next.
        SyncFolder(folder_.parent_path());
        std::filesystem::remove_all(Staging(), ec);
        Remove();
        return Outcome::kUndone;
      }
      SyncFolder(folder_.parent_path());
      // The exchange happened before the journal recorded it, so the record is brought up to
      // kSwapped and handled by the case below.
      record->step = Step::kSwapped;
      record->starts = 0;
      Write(*record);
      [[fallthrough]];
    case Step::kSwapped:
      if (!new_in_place) {
        // The rollback's exchange happened; only the tidy-up was left.
        std::filesystem::remove_all(Previous(), ec);
        Remove();
        if (detail) *detail = "the new version was rolled back";
        return Outcome::kRolledBack;
      }
      // A caller that does not count this start only learns that the new version awaits
      // confirmation.
      if (!counting_start) return Outcome::kAwaitingHealth;
      // The new version gets one unconfirmed start. The first counted start raises starts to 1,
      // and the next counted start without a confirmation rolls it back. If the rollback fails,
      // kAwaitingHealth is returned.
      if (record->starts >= 1) {
        if (detail) *detail = "the new version " + record->version + " did not start";
        return RollBack() ? Outcome::kRolledBack : Outcome::kAwaitingHealth;
      }
      ++record->starts;
      Write(*record);
      return Outcome::kAwaitingHealth;
    case Step::kConfirmed:
      // Confirmed, but the tidy-up was cut short: it is finished here.
      std::filesystem::remove_all(Previous(), ec);
      Remove();
      return Outcome::kFinished;
  }
  return Outcome::kNothing;
}

bool InstallJournal::ConfirmHealth() {
  std::optional<Record> record = Read();
  // kConfirmed is written before ".previous" is deleted, so if the deletion is cut short, Recover
  // finishes it.
  if (!record || record->step != Step::kSwapped || InodeOf(folder_) != record->new_inode) return false;
  record->step = Step::kConfirmed;
  if (!Write(*record)) return false;
  std::error_code ec;
  std::filesystem::remove_all(Previous(), ec);
  Remove();
  return true;
}

bool InstallJournal::RollBack(std::string* detail) {
  std::optional<Record> record = Read();
  if (!record || record->step != Step::kSwapped) return false;
  std::error_code ec;
  // If the new tree no longer holds the name, the exchange back has already happened and only the
  // tidy-up remains.
  if (InodeOf(folder_) == record->new_inode) {
    const bool had_previous = std::filesystem::exists(Previous(), ec);
    // With ".previous" present the two trees are exchanged. Without it, as after an install into a
    // missing folder, the new tree is moved aside and no folder remains.
    const int moved = had_previous
                          ? ::renameat2(AT_FDCWD, Previous().c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE)
                          : ::rename(folder_.c_str(), Previous().c_str());
    if (moved != 0) {
      if (detail) *detail = std::string("cannot put the previous version back: ") + std::strerror(errno);
      return false;
    }
    SyncFolder(folder_.parent_path());
  }
  // ".previous" now holds the failed version.
  std::filesystem::remove_all(Previous(), ec);
  Remove();
  return true;
}

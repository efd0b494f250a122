/*
 * Keeps a process-wide pair of pending upload lists, dropped and picked, plus a selector naming
 * the current one, all behind one mutex. Each setter records the paths with OfferedFiles, then
 * replaces its own list and makes it current; readers return copies taken under the lock.
 */
#include "transfer/PendingUploadFiles.h"

#include <algorithm>

#include "core/OfferedFiles.h"

namespace {

std::vector<std::string> WithoutEmpty(std::vector<std::string> paths) {
  // Only exactly empty strings are removed; order and duplicates are kept.
  paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
  return paths;
}

}  // namespace

PendingUploadFiles& PendingUploadFiles::Instance() {
  static PendingUploadFiles* instance = new PendingUploadFiles();  // lives until the process ends
  return *instance;
}

void PendingUploadFiles::SetDropped(const std::vector<std::string>& paths) {
  // Runs before the lock is taken and gets the list as passed, empty entries included.
  OfferedFiles::Instance().AddFiles(paths);  // the person offered them
  std::lock_guard lock(mutex_);
  dropped_ = WithoutEmpty(paths);
  selector_ = Selector::kDropped;
}

void PendingUploadFiles::SetPicked(const std::vector<std::string>& paths) {
  OfferedFiles::Instance().AddFiles(paths);  // the person offered them
  std::lock_guard lock(mutex_);
  picked_ = WithoutEmpty(paths);
  selector_ = Selector::kPicked;
}

void PendingUploadFiles::ClearSelection() {
  std::lock_guard lock(mutex_);
  // The lists are left alone, so Dropped and Picked still return them.
  selector_ = Selector::kNone;
}

PendingUploadFiles::Selector PendingUploadFiles::selector() const {
  std::lock_guard lock(mutex_);
  return selector_;
}

std::vector<std::string> PendingUploadFiles::Current() const {
  std::lock_guard lock(mutex_);
  // Returned by value, so the caller holds a snapshot once the lock is released.
  switch (selector_) {
    case Selector::kDropped: return dropped_;
    case Selector::kPicked: return picked_;
    case Selector::kNone: break;
  }
  return {};
}

std::vector<std::string> PendingUploadFiles::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::vector<std::string> PendingUploadFiles::Picked() const {
  std::lock_guard lock(mutex_);
  return picked_;
}

void PendingUploadFiles::Reset() {
  std::lock_guard lock(mutex_);
  dropped_.clear();
  picked_.clear();
  selector_ = Selector::kNone;
}

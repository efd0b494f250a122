/*
 * Holds the clipboard as a list of (format, bytes) entries under one mutex. While open_fails_ is
 * set, every clipboard call fails (nullopt or false) and leaves the entries untouched, as when
 * another program keeps the clipboard open.
 */
#include "platform/sim/SimClipboard.h"

namespace platform::sim {

SimClipboard::~SimClipboard() {
  // Uninstalls only when this object is the current one, so destroying a clipboard that was never
  // installed leaves the other one in place.
  if (&Clipboard::Current() == this) Clipboard::Install(nullptr);
}

std::optional<std::vector<std::string>> SimClipboard::Formats() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_fails_) return std::nullopt;
  std::vector<std::string> formats;
  for (const ClipboardEntry& entry : entries_) formats.push_back(entry.format);
  return formats;
}

std::optional<std::string> SimClipboard::Read(const std::string& format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_fails_) return std::nullopt;
  for (const ClipboardEntry& entry : entries_) {
    // When a format appears twice, the first entry wins.
    if (entry.format == format) return entry.bytes;
  }
  return std::nullopt;
}

bool SimClipboard::Replace(const std::vector<ClipboardEntry>& entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_fails_) return false;
  entries_ = entries;
  return true;
}

void SimClipboard::set_open_fails(bool fails) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_fails_ = fails;
}

std::vector<ClipboardEntry> SimClipboard::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

}  // namespace platform::sim

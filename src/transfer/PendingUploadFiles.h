#pragma once
// The files waiting to be uploaded (`pend_upload_files`): one list of files
// dropped on a window, one of files picked in the upload dialog, and which
// of the two is current. A drop or a pick replaces its own list and makes it
// current; the lists stay until the next drop or pick replaces them.
//
// Thread rules: any thread (drops arrive on the user-interface thread, the
// pages' data requests read it on the engine's input-output thread).
// Process-wide, created on first use, living until the process ends.
#include <mutex>
#include <string>
#include <vector>

class PendingUploadFiles {
 public:
  enum class Selector { kNone = 0, kDropped = 1, kPicked = 2 };

  static PendingUploadFiles& Instance();

  // Full paths in the system's text (UTF-8 here), empty names left out.
  void SetDropped(const std::vector<std::string>& paths);
  void SetPicked(const std::vector<std::string>& paths);

  // No list is current any more (the lists themselves stay): a paste of
  // files from the clipboard stands in for them.
  void ClearSelection();

  Selector selector() const;
  // The current list (empty when none is).
  std::vector<std::string> Current() const;
  std::vector<std::string> Dropped() const;
  std::vector<std::string> Picked() const;

  // Back to the state of a new process (tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> dropped_;
  std::vector<std::string> picked_;
  Selector selector_ = Selector::kNone;
};

#pragma once
// The updater as every process holds it from its first steps to the end of
// its tear-down. The update engine installs its own implementation through
// StartupParts::make_updater; this base class stands for a program without
// updates: no package is ever waiting and nothing runs.
//
// Header-only on purpose: the update library implements it without linking
// the start-up library.
// Thread rules: created, used and destroyed on the process's main thread.
// Destroying the holder stops the updater's work.
#include <string>

class UpdaterHolder {
 public:
  virtual ~UpdaterHolder() = default;

  // Looks for a completely downloaded package (browser process, once it
  // holds the single instance). True when its installer was
  // started: the process must then end at once with exit code 0.
  virtual bool SetupLocalFile() { return false; }
  // Starts the periodic update checks (browser process, end of start-up).
  virtual void StartUpdateThread() {}
  // Starts the program again once this process has gone (the restart that
  // ends a quit after a render-process crash).
  virtual void ReloadExe() {}
  // The workspace the version checks ask about (empty: none).
  virtual void SetCurrWorkspace(const std::string& /*workspace*/) {}

  // What pages ask of the updater (user-interface thread). Each answers
  // false when there is no updater to ask.
  // automatic: the periodic checks; otherwise one check at once.
  virtual bool CheckForUpdates(bool /*automatic*/) { return false; }
  // The user wants the offered package downloaded.
  virtual bool DownloadOfferedUpdate() { return false; }
  // The downloaded package goes to the updater.
  virtual bool InstallUpdatePackage() { return false; }
  // The offered version is ignored from now on.
  virtual bool IgnoreUpdatePackage() { return false; }
  // Why the last of the two above answered false, in plain words.
  virtual std::string LastActionRefusal() const { return "updates are not available in this program"; }
  // The start page has loaded: a newly installed version works, and the
  // previous one kept for a rollback may go.
  virtual void ConfirmHealth() {}
};

#pragma once
// The install of a new version into a folder (the program folder, or a
// user's web folder), made so that a power cut or a kill at any moment
// leaves the folder whole, old or new, and the next start finishes or undoes
// what was begun. Beside the folder `<parent>/<name>`:
//   ".<name>.staging"   the new version being prepared
//   ".<name>.previous"  the old version, kept until the new one is healthy
//   ".<name>.journal"   the step reached (JSON, replaced atomically)
// Steps:
//   preparing  staging is being filled (copy, extract, sync)
//   prepared   staging is complete and synced; its inode is recorded
//   (exchange) renameat2(RENAME_EXCHANGE) swaps staging and the folder in
//              one step: the folder is never missing
//   swapped    the old version sits in ".previous"; the new one has not yet
//              confirmed its health ("starts" counts its starts)
//   confirmed  the new version loaded its main panel; ".previous" goes
// Whether the exchange happened is read from the inodes, not from the
// journal, so a kill between the exchange and the next journal write is
// recovered too. Every write is followed by fsync of the file and of the
// parent folder.
// Thread rules: one process at a time works on a folder's journal (the
// journal is locked with flock while a step is decided); no threads.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class InstallJournal {
 public:
  enum class Step { kPreparing, kPrepared, kSwapped, kConfirmed };
  struct Record {
    Step step = Step::kPreparing;
    std::uint64_t new_inode = 0;  // of the new version's folder, from "prepared" on
    int starts = 0;               // starts of the new version seen unconfirmed
    std::string version;          // of the new version
    std::string package;          // the package's file name, for the result
  };
  // What Recover found and did.
  enum class Outcome {
    kNothing,         // no install under way
    kUndone,          // an unfinished preparation was removed: old version
    kAwaitingHealth,  // the new version runs unconfirmed (start counted)
    kRolledBack,      // the new version failed; the old one is back
    kFinished,        // a confirmed install was tidied up
  };

  explicit InstallJournal(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path Staging() const;
  std::filesystem::path Previous() const;
  std::filesystem::path JournalPath() const;

  std::optional<Record> Read() const;
  bool Write(const Record& record);
  bool Remove();

  // Completes the swap: exchanges the prepared staging folder with the
  // folder, moves the old one to ".previous" and records "swapped".
  // `step_hook` (may be null) runs after each durable step, numbered from
  // `first_step`; the updater's crash tests stop there.
  bool Swap(std::string& error, void (*step_hook)(int) = nullptr, int first_step = 0);

  // Brings the folder back to one whole version. `counting_start`: the
  // caller is the client starting; an unconfirmed new version that already
  // started once (and so crashed or never loaded) is rolled back, else its
  // start is counted.
  Outcome Recover(bool counting_start, std::string* detail = nullptr);
  // The new version loaded its main panel: the old one is deleted and the
  // journal removed. True when an unconfirmed install was confirmed.
  bool ConfirmHealth();
  // Puts the old version back in place of an unconfirmed new one.
  bool RollBack(std::string* detail = nullptr);

  // fsync of every file and folder beneath `folder`, and of `folder`.
  static bool SyncTree(const std::filesystem::path& folder);
  static bool SyncFolder(const std::filesystem::path& folder);
  static std::uint64_t InodeOf(const std::filesystem::path& path);
  static const char* StepName(Step step);

 private:
  std::filesystem::path folder_;
};

#pragma once
// The ring-tone players: every ring tone currently open, by file name, and
// the clean-up that stops and releases the ones that ended by themselves.
//
//   play(name)   open the file from the sound folder, start it, keep it
//                under its name (a second play of a name already open
//                starts a second player; the name keeps the first)
//   stop(name)   stop and release the player kept under the name
//   finished     the end of a stream arrives (posted from GStreamer's
//                thread); the player is noted and the clean-up timer
//                (kCleanUpDelayMs) armed
//   clean-up     each noted player that is still the one under its name is
//                stopped; the notes are then dropped, so a later ring tone
//                of the same name is never stopped by another's end
//
// A second player of a name already open is released when it ends.
//
// Thread rules: every method on the user-interface thread, the thread that
// created the object (its message window and timer live there). Instance()
// is created on first use and kept until the process ends.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/SoundEventWindow.h"
#include "sound/SoundStream.h"

class ZR_ZPlay {
 public:
  static constexpr UINT_PTR kCleanUpTimerId = 1;
  static constexpr UINT kCleanUpDelayMs = 1000;

  // Plays from the program folder.
  static ZR_ZPlay& Instance();

  explicit ZR_ZPlay(std::filesystem::path sound_folder);
  ~ZR_ZPlay();
  ZR_ZPlay(const ZR_ZPlay&) = delete;
  ZR_ZPlay& operator=(const ZR_ZPlay&) = delete;

  // False when the name is not a plain file name, the file cannot be opened
  // or playing cannot start.
  bool play(const std::string& file_name);
  // False when no player is kept under the name.
  bool stop(const std::string& file_name);
  void playerFinished(std::uint64_t player);
  void cleanUpTick();

  bool isOpen(const std::string& file_name) const { return players_.count(file_name) > 0; }
  // Second players of names already open, still playing.
  std::size_t extraPlayerCount() const { return extra_players_.size(); }
  bool timerArmed() const { return timer_armed_; }

 private:
  struct Player {
    std::uint64_t number;
    std::unique_ptr<SoundStream> stream;
  };

  std::filesystem::path sound_folder_;
  SoundEventWindow events_;
  std::uint64_t next_player_ = 1;
  std::map<std::string, Player> players_;
  std::map<std::uint64_t, std::unique_ptr<SoundStream>> extra_players_;
  // (name, player number) of players that ended, until the clean-up tick.
  std::vector<std::pair<std::string, std::uint64_t>> finished_;
  bool timer_armed_ = false;
};

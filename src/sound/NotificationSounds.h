#pragma once
// The short notification sounds chosen by number: one plays at a time, and
// a new one stops the one still playing. A file that cannot be played
// leaves a log line and silence. A sound that has ended is released.
//
//   type 1 → "Global.wav", 2 → "system.wav", anything else → "msg.wav"
//
// Thread rules: every method on the user-interface thread, the thread that
// created the object. Instance() is created on first use and kept until the
// process ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sound/SoundEventWindow.h"
#include "sound/SoundStream.h"

class NotificationSounds {
 public:
  // Plays from the program folder.
  static NotificationSounds& Instance();
  static const char* FileNameOf(int type);

  explicit NotificationSounds(std::filesystem::path sound_folder);
  NotificationSounds(const NotificationSounds&) = delete;
  NotificationSounds& operator=(const NotificationSounds&) = delete;

  // Whether the sound started.
  bool Play(int type);
  bool IsPlaying() const { return stream_ != nullptr; }

 private:
  void Finished(std::uint64_t player);

  std::filesystem::path sound_folder_;
  SoundEventWindow events_;
  std::uint64_t next_player_ = 1;
  std::uint64_t playing_ = 0;
  std::unique_ptr<SoundStream> stream_;
};

#include "sound/NotificationSounds.h"

#include "platform/os/Paths.h"
#include "sound/SoundSettings.h"

NotificationSounds& NotificationSounds::Instance() {
  static NotificationSounds* instance = new NotificationSounds(platform::ProgramFolder());
  return *instance;
}

const char* NotificationSounds::FileNameOf(int type) {
  switch (type) {
    case 1: return "Global.wav";
    case 2: return "system.wav";
    default: return "msg.wav";
  }
}

NotificationSounds::NotificationSounds(std::filesystem::path sound_folder)
    : sound_folder_(std::move(sound_folder)), events_([this](std::uint64_t player) { Finished(player); }) {}

bool NotificationSounds::Play(int type) {
  // As a system's asynchronous sound call: the sound playing now stops
  // first, whether or not the new one can be played.
  stream_.reset();
  playing_ = 0;
  const std::uint64_t number = next_player_++;
  auto stream = std::make_unique<SoundStream>(SoundSettings::Read().audio_sink, events_.Poster(number));
  if (!stream->Open(sound_folder_ / FileNameOf(type)) || !stream->Start()) return false;
  stream_ = std::move(stream);
  playing_ = number;
  return true;
}

void NotificationSounds::Finished(std::uint64_t player) {
  // A replaced sound's late end must not release its successor.
  if (player != playing_) return;
  stream_.reset();
  playing_ = 0;
}

/*
 * Keeps ring-tone players by file name on the thread that owns its event window. play checks the
 * name, then opens and starts a SoundStream whose finished callback posts the player's number to
 * that window. playerFinished then drops a second player of the name at once, or notes the kept
 * one and arms the clean-up timer; cleanUpTick stops each noted player still kept under its name.
 * Numbers come from a counter that only grows, so an old note never matches a later player of the
 * same name.
 */
#include "sound/ZR_ZPlay.h"

#include "core/Log.h"
#include "platform/os/Paths.h"
#include "sound/SoundFileName.h"
#include "sound/SoundSettings.h"

ZR_ZPlay& ZR_ZPlay::Instance() {
  // Never destroyed: players may still be ringing while the process ends.
  static ZR_ZPlay* instance = new ZR_ZPlay(platform::ProgramFolder());
  return *instance;
}

// The event window hands back posted player numbers and timer ticks on this thread; ticks of any
// other timer id are ignored.
ZR_ZPlay::ZR_ZPlay(std::filesystem::path sound_folder)
    : sound_folder_(std::move(sound_folder)),
      events_([this](std::uint64_t player) { playerFinished(player); },
              [this](UINT_PTR timer_id) {
                if (timer_id == kCleanUpTimerId) cleanUpTick();
              }) {}

ZR_ZPlay::~ZR_ZPlay() {
  if (timer_armed_) platform::KillTimer(events_.hwnd(), kCleanUpTimerId);
}

bool ZR_ZPlay::play(const std::string& file_name) {
  if (!SoundFileName::IsPlain(file_name)) {
    LogToFile_Ex("Sound", "ring tone: refused name \"%s\"", file_name.c_str());
    return false;
  }
  // The number is taken even when the stream later fails to open, and is never reused.
  const std::uint64_t number = next_player_++;
  // Settings are read on every play, so a changed sink applies to the next ring tone.
  auto stream = std::make_unique<SoundStream>(SoundSettings::Read().audio_sink, events_.Poster(number));
  if (!stream->Open(sound_folder_ / file_name) || !stream->Start()) return false;
  // When Open or Start fails, the stream is destroyed on return and nothing is kept under the
  // name.
  if (players_.count(file_name)) {
    extra_players_.emplace(number, std::move(stream));
  } else {
    players_.emplace(file_name, Player{number, std::move(stream)});
  }
  return true;
}

bool ZR_ZPlay::stop(const std::string& file_name) {
  auto found = players_.find(file_name);
  if (found == players_.end()) return false;
  // Moved out before the erase; the stream is released when it leaves scope at the end of stop.
  std::unique_ptr<SoundStream> stream = std::move(found->second.stream);
  players_.erase(found);
  stream->Stop();
  return true;
}

void ZR_ZPlay::playerFinished(std::uint64_t player) {
  std::string name;
  // Linear search by number, since players_ is keyed by name.
  for (const auto& [file_name, kept] : players_) {
    if (kept.number == player) name = file_name;
  }
  if (name.empty()) {
    // A second player of an open name, or one already stopped: nothing
    // waits for the tick.
    extra_players_.erase(player);
    return;
  }
  finished_.emplace_back(name, player);
  // If SetTimer returns 0 the flag stays false, so the next finish tries to arm it again; the note
  // waits in finished_ until a tick arrives.
  if (!timer_armed_ && platform::SetTimer(events_.hwnd(), kCleanUpTimerId, kCleanUpDelayMs) != 0) {
    timer_armed_ = true;
  }
}

void ZR_ZPlay::cleanUpTick() {
  std::vector<std::pair<std::string, std::uint64_t>> finished;
  // Swapping empties finished_ before any stop runs, so each note is handled once.
  finished.swap(finished_);
  for (const auto& [name, player] : finished) {
    auto kept = players_.find(name);
    // The number check keeps a note of an ended player from stopping a newer player opened under
    // the same name.
    if (kept != players_.end() && kept->second.number == player) stop(name);
  }
  if (timer_armed_) {
    platform::KillTimer(events_.hwnd(), kCleanUpTimerId);
    timer_armed_ = false;
  }
}

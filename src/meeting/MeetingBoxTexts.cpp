/*
 * Picks each message box's texts by language; the Chinese variants leave the caption empty, so the
 * box keeps its own button text.
 */
#include "meeting/MeetingBoxTexts.h"

namespace meeting {

MeetingBoxText MeetingBoxTexts::Error(bool english, const std::string& error_text) {
  if (english) return {"Audio meeting", "confirm", error_text};
  return {"语音会议", "", error_text};
}

MeetingBoxText MeetingBoxTexts::VoiceMissing(bool english) {
  if (english) return {"Audio-meeting", "Confirm", "Loading meeting failed: libvoicesig.so is missing."};
  return {"语音会议", "", "加载语音会议失败，缺少 libvoicesig.so。"};
}

}  // namespace meeting

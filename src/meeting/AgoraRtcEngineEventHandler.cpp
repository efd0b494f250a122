/*
 * Builds one speakers-report event per call and hands it to the receiver, logging each speaker to
 * its own file.
 */
#include "meeting/AgoraRtcEngineEventHandler.h"

#include "core/Log.h"

namespace meeting {

void AgoraRtcEngineEventHandler::onSpeakersReport(const std::uint32_t* uids, const std::uint32_t* volumes,
                                                  std::uint32_t count, int total_volume) {
  LogToFile_Ex("OnSpeakerReport.txt", "AgoraAudioEventHandler::onSpeakersReport");
  // Missing arrays turn a nonzero count into 0, so the loop never reads them and the event holds
  // just 0 and the total volume.
  if (count > 0 && (!uids || !volumes)) count = 0;
  auto event = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnSpeakersReport);
  event->AddUInt(count);
  event->AddInt(total_volume);
  for (std::uint32_t i = 0; i < count; ++i) {
    LogToFile_Ex("OnSpeakerReport.txt", "uid: %u,volume: %d", uids[i], static_cast<int>(volumes[i]));
    event->AddUInt(uids[i]);
    event->AddUInt(volumes[i]);
  }
  // The event is built and logged before the receiver is checked; with none it is dropped.
  if (!m_pParent) {
    LogToFile_Ex("OnSpeakerReport.txt", "Why m_pParent is NULL???");
    return;
  }
  m_pParent->CallBackMsg(std::move(event));
}

}  // namespace meeting

#pragma once
// The voice service's signaling callbacks turned into MeetingEvents for the
// meeting logic (m_pParent). Each callback logs its line first; parameters
// that cannot be right (no channel, no account, uid 0 for an instant
// message, a message that is no JSON) are logged and produce no event.
// Thread rules: called on the voice service's event thread, one call at a
// time; m_pParent is set before the loop starts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "meeting/IMeetingEventReceiver.h"

namespace meeting {

class AgoraCallBack {
 public:
  explicit AgoraCallBack(IMeetingEventReceiver* parent, std::filesystem::path program_folder = {});

  // Set before the event loop starts.
  void SetParent(IMeetingEventReceiver* parent) { m_pParent = parent; }
  // Told of every sent message's outcome (code 0 when it was sent); set
  // before the event loop starts.
  void SetSendResultListener(std::function<void(const std::string& id, int code)> listener) {
    send_result_listener_ = std::move(listener);
  }

  void onReconnecting(std::uint32_t retry);
  void onReconnected(int fd);
  void onLoginSuccess(std::uint32_t uid, int fd);
  void onLoginFailed(int code);
  void onLogout(int code);
  void onChannelJoined(const char* channel, std::size_t channel_size);
  void onChannelJoinFailed(const char* channel, std::size_t channel_size, int code);
  void onChannelLeaved(const char* channel, std::size_t channel_size, int code);
  void onChannelUserJoined(const char* account, std::size_t account_size, std::uint32_t uid);
  void onChannelUserLeaved(const char* account, std::size_t account_size, std::uint32_t uid);
  void onChannelUserList(int count, const char* const* accounts, const std::uint32_t* uids);
  void onChannelQueryUserNumResult(const char* channel, std::size_t channel_size, int code, int number);
  void onMessageSendError(const char* message_id, std::size_t message_id_size, int code);
  void onMessageSendSuccess(const char* message_id, std::size_t message_id_size);
  void onMessageInstantReceive(const char* account, std::size_t account_size, std::uint32_t uid, const char* message,
                               std::size_t message_size);
  void onMessageChannelReceive(const char* channel, std::size_t channel_size, const char* account,
                               std::size_t account_size, std::uint32_t uid, const char* message,
                               std::size_t message_size);
  // The library's own log lines, into "AgoraCallBack.txt" of the program folder.
  void onLog(const char* text, std::size_t text_size);

 private:
  void Deliver(std::unique_ptr<MeetingEvent> event);

  IMeetingEventReceiver* m_pParent;
  std::filesystem::path log_file_;
  std::function<void(const std::string& id, int code)> send_result_listener_;
};

}  // namespace meeting

#pragma once
// The meeting logic joined to the rest of the program: every reply of the
// logic becomes a bridge event for the pages and/or a call into the sinks
// the meeting manager registered. Replies that are too short for their
// kind are dropped with "Parameter invalid!"; the bridge events go out
// whether or not a manager is registered.
// Thread rules: as AudioMeeting; SendMsgToJs runs on the thread that made
// the reply. The sink record is swapped under a lock and called without it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meeting/AudioMeeting.h"
#include "meeting/AudioMeetingSinks.h"
#include "meeting/IMeetingPageEvents.h"

namespace meeting {

class ZRAudioMeetingEx : public AudioMeeting {
 public:
  // `pages` and `wall_clock` outlive this object. A thread of its own runs
  // PollVoiceToken about once a second on `wall_clock` (whose advance
  // listener it takes), so that a log-in waiting for its token fails in
  // time and the token is renewed before it expires.
  ZRAudioMeetingEx(std::unique_ptr<IVoiceSignaling> voice, IMeetingServer& server, platform::Clock& wall_clock,
                   IMeetingPageEvents& pages);
  ~ZRAudioMeetingEx() override;

  // Registers (or, with an empty record, removes) the manager's sinks.
  void SetCallBackAM(std::shared_ptr<const AudioMeetingSinks> sinks);

  // The sign-in's identity and server addresses (what gbl_SetParameter
  // forwards): logged with the token redacted, stored, and the voice
  // parameters asked for at once so that an early join finds its token.
  void SetSignInParameters(const std::string& svr, const std::string& eid, const std::string& PID,
                           const std::string& wbUserId, const std::string& name, const std::string& photo,
                           const std::string& token);
  // The user switched enterprises: the manager closes the meeting's windows
  // (start/stop sink, kind 3). Returns at once; the sink only posts.
  void ChangeEnterpricNotify();

  void SendMsgToJs(int kind, const std::vector<std::string>& params, const std::string& groupId) override;

  // "msg_amuser_change": a blank before each colon and none after, the
  // values escaped as JSON strings.
  static std::string AmUserChangeJson(const std::string& group, const std::string& person, bool join);

 private:
  std::shared_ptr<const AudioMeetingSinks> Sinks() const;
  void SendAmUserChange(const std::string& group, bool join);
  void SendMeetingClose(const std::string& group, const std::string& creator);

  void RunTokenTimer();

  IMeetingPageEvents& pages_;
  platform::Clock& timer_clock_;
  std::mutex timer_mutex_;
  std::condition_variable timer_cv_;
  bool timer_stopping_ = false;  // guarded by timer_mutex_
  std::thread timer_thread_;
  mutable std::mutex sinks_mutex_;
  std::shared_ptr<const AudioMeetingSinks> sinks_;
};

}  // namespace meeting

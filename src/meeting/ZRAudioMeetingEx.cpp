/*
 * Turns each numbered reply of the meeting logic into calls on the sinks the meeting manager
 * registered and into JSON bridge events for the pages, and keeps a thread that polls the voice
 * token on the wall clock. SendMsgToJs first drops ignored kinds, then replies too short for their
 * kind, then dispatches by kind. The sink record is a shared pointer swapped under sinks_mutex_
 * and copied out by Sinks() before any call, so the sinks run without that lock. The timer thread
 * starts in the constructor and is stopped and joined before the clock listener is removed.
 */
#include "meeting/ZRAudioMeetingEx.h"

#include "core/JsonStringText.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/Log.h"
#include "meeting/LogRedaction.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
#define MEETING_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// A reply of kind 11 with this code also closes the meeting on the pages, with an empty creator.
constexpr int kErrorMeetingClosedByCreator = 10001;
// The first argument of every error sink call made for kind 11.
constexpr int kErrorSinkKind = 2;
// Interval between token polls in RunTokenTimer, in milliseconds of the wall clock.
constexpr std::int64_t kVoiceTokenPollMs = 1000;

// std::atoi: text that does not start with a number gives 0, so a malformed count or result reads
// as zero.
int IntOf(const std::string& text) { return std::atoi(text.c_str()); }

// The JSON library's compact form: no blanks, a line break at the end.
std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

std::string Quoted(const std::string& text) { return JsonStringText::Quoted(text); }

// Five consecutive parameters starting at `first`; the caller must have checked the size with
// Fits, e.g. kind 20 reads p[1] to p[5] and so needs six.
MeetingRecord RecordFrom(const std::vector<std::string>& p, std::size_t first) {
  return {p[first], p[first + 1], p[first + 2], p[first + 3], p[first + 4]};
}

// Whether `size` parameters are enough for `kind`; kinds without a table
// entry are ignored before this is asked.
bool Fits(int kind, std::size_t size) {
  // Sizes follow what the matching case of SendMsgToJs reads: 14 is a count followed by pairs (odd
  // size, e.g. 5 = count + two pairs), 15 is four leading values followed by pairs (even), 23 is
  // whole triples, and 18 and 25 read nothing.
  switch (kind) {
    case 18:
    case 25: return true;
    case 0:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 19:
    case 21:
    case 22: return size >= 1;
    case 11: return size >= 2;
    case 13: return size >= 4;
    case 14: return size >= 1 && size % 2 == 1;
    case 15: return size >= 4 && size % 2 == 0;
    case 1:
    case 2:
    case 24:  // five values are read
      return size >= 5;
    case 20: return size >= 6;
    case 23: return size >= 3 && size % 3 == 0;
    default: return false;
  }
}

// Kinds outside 0..25 and the five listed inside it return before Fits, so they are dropped
// without a "Parameter invalid!" log.
bool Ignored(int kind) {
  return kind < 0 || kind > 25 || kind == 3 || kind == 5 || kind == 12 || kind == 16 || kind == 17;
}

// A pair count announced by the sender, bounded by the pairs present.
std::size_t BoundedPairs(const std::string& announced, std::size_t present) {
  // A count that is zero, negative or not a number yields no pairs; "5" with two pairs present
  // yields 2.
  const int count = IntOf(announced);
  if (count <= 0) return 0;
  return static_cast<std::size_t>(count) < present ? static_cast<std::size_t>(count) : present;
}

// Unknown or empty state text falls back to MuteMark_Unmuted rather than being rejected.
int MarkOfMemberState(const std::string& state) {
  if (state == "1") return MuteMark_MutedByAll;
  if (state == "2") return MuteMark_Muted;
  return MuteMark_Unmuted;
}

}  // namespace

ZRAudioMeetingEx::ZRAudioMeetingEx(std::unique_ptr<IVoiceSignaling> voice, IMeetingServer& server,
                                   platform::Clock& wall_clock, IMeetingPageEvents& pages)
    : AudioMeeting(std::move(voice), server, wall_clock), pages_(pages), timer_clock_(wall_clock) {
  // The listener wakes the timer thread when the clock moves, so a clock that jumps forward ends
  // the current wait at once; taking timer_mutex_ before notifying keeps the notification from
  // slipping in between the thread's time check and its wait.
  timer_clock_.setAdvanceListener([this] {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    timer_cv_.notify_all();
  });
  // Started last, once the listener and every member the thread uses exist.
  timer_thread_ = std::thread([this] { RunTokenTimer(); });
}

ZRAudioMeetingEx::~ZRAudioMeetingEx() {
  {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    // Setting the flag under the lock and then notifying wakes the timer thread from its wait; it
    // leaves its loop at the next check, after any poll in progress ends.
    timer_stopping_ = true;
  }
  timer_cv_.notify_all();
  timer_thread_.join();
  // Removed only after the join; the listener refers to this object's mutex and condition
  // variable, which die with it.
  timer_clock_.setAdvanceListener({});
}

void ZRAudioMeetingEx::RunTokenTimer() {
  std::unique_lock<std::mutex> lock(timer_mutex_);
  while (!timer_stopping_) {
    // A poll first, then a second of the clock: a clock that jumps before
    // this thread waits still finds its poll done.
    lock.unlock();
    // PollVoiceToken runs without timer_mutex_, so the destructor can set the stop flag while a
    // poll is in progress.
    PollVoiceToken();
    lock.lock();
    const std::int64_t next_ms = timer_clock_.nowMs() + kVoiceTokenPollMs;
    // The wait can return early on a notify or spuriously, so the clock is read again: at 5000 ms
    // the next poll is due at 6000, and a wake at 5400 waits again.
    while (!timer_stopping_ && timer_clock_.nowMs() < next_ms) {
      timer_clock_.wait(timer_cv_, lock, next_ms);
    }
  }
}

void ZRAudioMeetingEx::SetCallBackAM(std::shared_ptr<const AudioMeetingSinks> sinks) {
  MEETING_LOG("gbl_SetCallBackAM");
  // The lock guards only the swap; the previous record lives on in any caller that already copied
  // it through Sinks().
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  sinks_ = std::move(sinks);
}

void ZRAudioMeetingEx::SetSignInParameters(const std::string& svr, const std::string& eid, const std::string& PID,
                                           const std::string& wbUserId, const std::string& name,
                                           const std::string& photo, const std::string& token) {
  // The token is logged only through RedactedForLog; the other identity fields appear as given.
  MEETING_LOG("gbl_SetParameter <svr:%s,eid:%s,pid:%s,token:%s>", svr.c_str(), eid.c_str(), PID.c_str(),
              RedactedForLog(token).c_str());
  SetParameter(svr, eid, PID, wbUserId, name, photo, token);
  RequestVoiceParameters();
}

void ZRAudioMeetingEx::ChangeEnterpricNotify() {
  MEETING_LOG("ChangeEnterpricNotify");
  const std::shared_ptr<const AudioMeetingSinks> sinks = Sinks();
  // A single default-constructed record goes with the notice; nothing is sent without a start/stop
  // sink.
  if (sinks && sinks->start_stop) sinks->start_stop(MeetingNotice_EnterpriseChanged, {MeetingRecord{}});
}

// Returns a copy of the shared pointer so the caller keeps the record alive and calls its sinks
// without holding sinks_mutex_.
std::shared_ptr<const AudioMeetingSinks> ZRAudioMeetingEx::Sinks() const {
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  return sinks_;
}

// Built by hand rather than with CompactJson, which puts no blank before a colon; join becomes the
// string "1" or "0", e.g. {"groupId" :"g1","personId" :"p9","join" :"1"}.
std::string ZRAudioMeetingEx::AmUserChangeJson(const std::string& group, const std::string& person, bool join) {
  return "{\"groupId\" :" + Quoted(group) + ",\"personId\" :" + Quoted(person) +
         ",\"join\" :" + (join ? "\"1\"" : "\"0\"") + "}";
}

void ZRAudioMeetingEx::SendAmUserChange(const std::string& group, bool join) {
  pages_.SendPageEvent("msg_amuser_change", AmUserChangeJson(group, GetIdentity().PID, join));
}

void ZRAudioMeetingEx::SendMeetingClose(const std::string& group, const std::string& creator) {
  Json::Value close(Json::objectValue);
  close["groupId"] = group;
  close["mcallCreator"] = creator;
  // type is the integer 1 while groupId and mcallCreator are strings; the creator is empty when
  // the close comes from error 10001.
  close["type"] = 1;
  pages_.SendPageEvent("msg_meetingclose", CompactJson(close));
}

void ZRAudioMeetingEx::SendMsgToJs(int kind, const std::vector<std::string>& p, const std::string& group) {
  const std::shared_ptr<const AudioMeetingSinks> sinks = Sinks();
  // Without a manager the sinks are skipped; the pages still hear the
  // bridge events, which need no window.
  if (!sinks) MEETING_LOG("m_pCallBackAm is NULL");
  // Default-constructed sinks hold no functions, so without a manager every sink test below fails
  // and only page events and logs remain.
  const AudioMeetingSinks none;
  const AudioMeetingSinks& s = sinks ? *sinks : none;
  // Kind 14 skips this log line and logs nothing in its case either.
  if (kind != 14) MEETING_LOG("SendMsgToJs rep: %d,grpid: %s", kind, group.c_str());
  if (Ignored(kind)) return;
  if (!Fits(kind, p.size())) {
    MEETING_LOG("Parameter invalid!   vector's size is %d", static_cast<int>(p.size()));
    return;
  }
  // Read once for the log lines of kinds 4 and 6.
  const std::string pid = GetIdentity().PID;
  switch (kind) {
    case 0: {
      // Any positive number shows the window; 0, negative or non-numeric text hides it.
      const bool join = IntOf(p[0]) > 0;
      if (s.show_window) s.show_window(group, join);
      MEETING_LOG("AMRep_ShowWin grpID: %s,Join is %s", group.c_str(), join ? "true" : "false");
      break;
    }
    case 1:
    case 2: {
      if (s.start_stop) s.start_stop(kind == 1 ? MeetingNotice_Start : MeetingNotice_Stop, {RecordFrom(p, 0)});
      MEETING_LOG(kind == 1 ? "AMRep_MeetingStart grpID: %s,gName: %s,CallerPID: %s,CallerPName: %s"
                            : "AMRep_MeetingStop grpID: %s,gName: %s,CallerPID: %s,CallerPName: %s",
                  p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str());
      break;
    }
    case 4: {
      MEETING_LOG("do AMRep_onJoin");
      const int result = IntOf(p[0]);
      if (s.user_operation) {
        MEETING_LOG("do user_op_result");
        // The sink gets 1 - result: a result of 1 passes 0 and a result of 0 passes 1.
        s.user_operation(1 - result, group);
        MEETING_LOG("finished user_op_result");
      }
      // Only result 1 announces the join to the pages; other results reach only the sink and the
      // log.
      if (result == 1) SendAmUserChange(group, true);
      MEETING_LOG("AMRep_onJoin<grpID: %s,Pid: %s>: Join %s", group.c_str(), pid.c_str(),
                  result == 1 ? "success" : "fail");
      break;
    }
    case 6: {
      const int result = IntOf(p[0]);
      // 3 - result: result 1 passes 2, result 0 passes 3; only result 1 announces the leave to the
      // pages.
      if (s.user_operation) s.user_operation(3 - result, group);
      if (result == 1) SendAmUserChange(group, false);
      MEETING_LOG("AMRep_onLeave<grpID: %s,Pid: %s>: result %s", group.c_str(), pid.c_str(), p[0].c_str());
      break;
    }
    case 7:
    case 8:
    case 9: {
      // Every parameter is a person id; the set removes duplicates and sorts them.
      const std::set<std::string> persons(p.begin(), p.end());
      // Kind 8 passes 0, kinds 7 and 9 pass 1.
      if (s.members) s.members(kind == 8 ? 0 : 1, persons, group);
      MEETING_LOG(kind == 7   ? "AMRep_onChUserJoined <%s>"
                  : kind == 8 ? "AMRep_onChUserLeaved <%s>"
                              : "AMRep_onChUserList <%s>",
                  p[0].c_str());
      break;
    }
    case 10:
      // The group id fills the first two record fields and the creator from p[0] the third; the
      // last two stay empty.
      if (s.start_stop) s.start_stop(MeetingNotice_Closed, {{group, group, p[0], "", ""}});
      SendMeetingClose(group, p[0]);
      MEETING_LOG("AMRep_onCloseMeeting GrpID: %s", group.c_str());
      break;
    case 11: {
      const int code = IntOf(p[0]);
      if (s.error) s.error(kErrorSinkKind, code, group, p[1]);
      MEETING_LOG("AMRep_onError ErrCode: %d,ErrMsg: %s", code, p[1].c_str());
      // Besides the error sink, this code also sends the close event to the pages, with no
      // creator.
      if (code == kErrorMeetingClosedByCreator) {
        SendMeetingClose(group, "");
        MEETING_LOG("AMRep_onError <send msg to js ui> ErrCode: %d,ErrMsg: %s", code, p[1].c_str());
      }
      MEETING_LOG("AMRep_onError GrpID: %s", group.c_str());
      break;
    }
    case 13: {
      // p[0] "0" gives MuteMark_MutedByAll whatever p[3] says; otherwise p[3] "1" gives
      // MuteMark_Muted and anything else MuteMark_Unmuted.
      const int mark = p[0] == "0" ? MuteMark_MutedByAll : p[3] == "1" ? MuteMark_Muted : MuteMark_Unmuted;
      // The person is p[4] only when p[0] is "2" and a fifth value exists, else the sender in
      // p[2]; the sink's group is p[1], not the `group` argument.
      const std::string& person = p[0] == "2" && p.size() >= 5 ? p[4] : p[2];
      if (s.mute_mark) s.mute_mark(p[1], person, mark);
      MEETING_LOG("AMRep_onMute sContent: %s,GrpID: %s,Sender: %s,MuteFlag: %s,PID: %s", p[0].c_str(), p[1].c_str(),
                  p[2].c_str(), p[3].c_str(), p.size() >= 5 ? p[4].c_str() : "");
      break;
    }
    case 14: {
      // The count comes from outside: never more pairs than are present.
      const std::size_t pairs = BoundedPairs(p[0], (p.size() - 1) / 2);
      // With p = {"3","a","10","b","20"} two pairs are present, so the count 3 is cut to 2:
      // volume("a",10), then volume("b",20). Without a volume sink the loop does not run.
      for (std::size_t i = 0; i < pairs && s.volume; ++i) {
        s.volume(p[1 + 2 * i], IntOf(p[2 + 2 * i]));
      }
      break;
    }
    case 15: {
      if (p[0] != "2") MEETING_LOG("Why MuteCmd is not 2(Mute Other)?\?\?");
      // The count sits in p[3] and pairs start at p[4]; with eight values (8 - 4) / 2 = 2 pairs
      // are present. The sink's group is p[1].
      const std::size_t pairs = BoundedPairs(p[3], (p.size() - 4) / 2);
      for (std::size_t i = 0; i < pairs && s.mute_mark; ++i) {
        s.mute_mark(p[1], p[4 + 2 * i], MarkOfMemberState(p[5 + 2 * i]));
      }
      MEETING_LOG("AMRep_onMuteList sContent: %s,GrpID: %s,Sender: %s", p[0].c_str(), p[1].c_str(), p[2].c_str());
      break;
    }
    case 18:
    case 19: {
      Json::Value info(Json::objectValue);
      Json::Value& ids = info["groupIds"] = Json::Value(Json::arrayValue);
      if (kind == 18) {
        // Kind 18 reports only the current group; kind 19 lists every parameter as a group id.
        ids.append(group);
      } else {
        for (const std::string& id : p) ids.append(id);
      }
      pages_.SendPageEvent("msg_get_groupinfo", CompactJson(info));
      MEETING_LOG("AMRep_GetGrpInfo <%s>", group.c_str());
      break;
    }
    case 20: {
      const bool is_new = p[0] == "1";
      // p[0] "1" gives a start notice and anything else a stop; the record comes from p[1] to
      // p[5].
      if (s.start_stop) s.start_stop(is_new ? MeetingNotice_Start : MeetingNotice_Stop, {RecordFrom(p, 1)});
      MEETING_LOG("AMRep_Notify_AMStateChange GrpID: %s ,IsNew: %s", group.c_str(),
                  is_new ? "AMRep_MeetingStart" : "AMRep_MeetingStop");
      break;
    }
    case 22:
    case 23: {
      Json::Value states(Json::objectValue);
      Json::Value& list = states["meetingStates"] = Json::Value(Json::arrayValue);
      auto add = [&list](const std::string& g, const std::string& person, bool in) {
        Json::Value state(Json::objectValue);
        state["groupId"] = g;
        state["personId"] = person;
        state["inMeeting"] = in ? "1" : "0";
        list.append(state);
      };
      if (kind == 22) {
        // Fits asks only one value for kind 22, so a missing p[1] reads as not in the meeting.
        const bool in = p.size() >= 2 && p[1] == "1";
        add(group, p[0], in);
        MEETING_LOG("AMRep_AMState_Resp GrpID: %s ,inMeeting: %s", group.c_str(), in ? "Y" : "N");
      } else {
        // Each triple is group, person and flag; Fits ensures the size is a multiple of three, so
        // no value is left over.
        for (std::size_t i = 0; i + 2 < p.size(); i += 3) add(p[i], p[i + 1], p[i + 2] == "1");
        MEETING_LOG("AMRep_AMState_Resps grpID: %s", group.c_str());
      }
      pages_.SendPageEvent("msg_meetingstate_resp", CompactJson(states));
      break;
    }
    case 24: {
      Json::Value support(Json::objectValue);
      // All five values pass through as JSON strings, unconverted.
      support["eid"] = p[0];
      support["groupTalk"] = p[1];
      support["fileUploadMaxSize"] = p[2];
      support["msgCancelNum"] = p[3];
      support["waterMark"] = p[4];
      pages_.SendPageEvent("msg_meetingsupport_resp", CompactJson(support));
      MEETING_LOG("AMRep_AMSupport_Resp eid: %s,groupTalk: %s", p[0].c_str(), p[1].c_str());
      break;
    }
    case 25:
      // No parameters are read; the sink gets UserOp_VoiceMissing with the group.
      if (s.user_operation) s.user_operation(UserOp_VoiceMissing, group);
      break;
    default:  // 21
      break;
  }
}

}  // namespace meeting

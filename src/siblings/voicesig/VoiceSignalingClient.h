#pragma once
// The client side of veltrion-voiced behind libvoicesig.so's C functions:
// requests queue from any thread and go out on the event loop's thread,
// where every answer of the service becomes one callback.
// Thread rules: Run on one thread (the loop); Stop and the requests from
// any thread; the object is destroyed after Run returned.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "siblings/voicesig/IVoiceMedia.h"
#include "siblings/voicesig/ServiceFrame.h"
#include "siblings/voicesig/voicesig.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace voicesig_client {

class VoiceSignalingClient {
 public:
  VoiceSignalingClient(std::string server_url, const voicesig_callbacks& callbacks);
  ~VoiceSignalingClient();
  VoiceSignalingClient(const VoiceSignalingClient&) = delete;
  VoiceSignalingClient& operator=(const VoiceSignalingClient&) = delete;

  void Run();
  void Stop();

  void SetMedia(const std::string& source, const std::string& sink);
  void MuteSend(bool mute);
  void Login(const std::string& account, const std::string& token);
  void Logout();
  void Join(const std::string& channel);
  void Leave(const std::string& channel);
  void QueryCount(const std::string& channel);
  void SendInstant(const std::string& account, std::uint32_t uid, const std::string& message,
                   const std::string& message_id);
  void SendChannel(const std::string& channel, const std::string& message, const std::string& message_id);

  // Between a lost connection and the next attempt.
  static constexpr unsigned kReconnectDelayMs = 1000;
  // Attempts after a lost connection before the client gives up and
  // reports the log-out with the lost-network code.
  static constexpr unsigned kMaxReconnectAttempts = 5;
  static constexpr int kCodeNetworkLost = 102;

 private:
  // Any thread: queue one request for the loop.
  void Enqueue(Json::Value request);
  static int FlushOnLoop(void* self);
  static int QuitOnLoop(void* self);
  static int ReconnectOnLoop(void* self);

  // Loop thread only from here on.
  void Flush();
  void Connect();
  static void OnConnected(GObject* source, GAsyncResult* result, void* self);
  static void OnFrame(SoupWebsocketConnection* connection, int type, void* bytes, void* self);
  static void OnClosed(SoupWebsocketConnection* connection, void* self);
  void Handle(const ServiceFrame& message);
  void SendNow(const Json::Value& request);
  void SendLogin();
  void Log(const std::string& text);
  void DropConnection();
  void StartMedia(int service_port, std::uint32_t uid);
  void ReportSpeakers(const std::vector<SpeakerLevel>& speakers, int total_volume);
  void ScheduleReconnect();
  // One more attempt after a lost connection, or the end of them.
  void ReconnectOrGiveUp();
  void GiveUp();

  const std::string server_url_;
  const voicesig_callbacks callbacks_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;

  std::mutex queue_mutex_;
  std::deque<Json::Value> queue_;  // guarded by queue_mutex_

  SoupSession* session_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  bool connecting_ = false;
  bool want_login_ = false;
  bool logged_in_ = false;
  bool ever_logged_in_ = false;
  std::uint32_t retries_ = 0;
  std::string account_;
  std::string token_;                // sent again at every reconnect; never logged
  std::deque<Json::Value> outbox_;   // waits for the log-in
  std::set<std::string> channels_;   // joined, joined again after a reconnect
  std::set<std::string> rejoining_;  // their "joined" is not reported again
  std::string media_source_;         // empty: no media
  std::string media_sink_;
  bool send_muted_ = false;
  int media_port_ = 0;  // the service's media port of this log-in; 0: none
  std::uint32_t media_uid_ = 0;
  std::unique_ptr<IVoiceMedia> media_;
};

}  // namespace voicesig_client

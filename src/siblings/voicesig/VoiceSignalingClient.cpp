/*
 * Runs a member's signaling over a WebSocket on a private GLib main context. Public calls may come
 * from any thread: each queues a JSON request under queue_mutex_ and schedules Flush on the loop.
 * Flush applies local settings at once and sends the other requests, holding them in outbox_ until
 * the service confirms the log-in. Frames from the service pass through ServiceFrame into Handle,
 * which tracks joined channels, starts and ends RtpOpusMedia, and calls the C callbacks. A lost
 * connection leads to timed reconnects, with a new log-in and re-joins, until
 * kMaxReconnectAttempts is passed.
 */
#include "siblings/voicesig/VoiceSignalingClient.h"

#include <json/value.h>
#include <json/writer.h>
#include <libsoup/soup.h>

#include <memory>
#include <vector>

#include "siblings/voicesig/ServiceFrame.h"
#include "siblings/voicesig/RtpOpusMedia.h"

namespace voicesig_client {
namespace {

constexpr int kCodeNetworkUnavailable = 201;

// Our own queued requests (built here, so always objects).
std::string TextOf(const Json::Value& request, const char* name) {
  const Json::Value& value = request[name];
  return value.isString() ? value.asString() : std::string();
}

Json::Value Request(const char* op) {
  Json::Value request(Json::objectValue);
  request["op"] = op;
  return request;
}

}  // namespace

VoiceSignalingClient::VoiceSignalingClient(std::string server_url, const voicesig_callbacks& callbacks)
    : server_url_(std::move(server_url)), callbacks_(callbacks) {
  // The session and the cancellable are created in Run, on the loop's thread, not here.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
}

VoiceSignalingClient::~VoiceSignalingClient() {
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void VoiceSignalingClient::Run() {
  // Made thread-default so that libsoup and RtpOpusMedia attach their sources to this context.
  g_main_context_push_thread_default(context_);
  // The session belongs to the loop's thread and lives as long as the loop.
  session_ = soup_session_new();
  cancellable_ = g_cancellable_new();
  // Handles requests that were queued before Run started.
  Flush();
  g_main_loop_run(loop_);
  // Teardown order: cancel any connect, end media, close the socket, then wait for the cancelled
  // connect's callback before releasing the session it uses.
  g_cancellable_cancel(cancellable_);
  media_.reset();
  DropConnection();
  // A cancelled connect always finishes; let it, inside this context, so
  // that its callback never finds the client gone.
  while (connecting_) g_main_context_iteration(context_, TRUE);
  g_clear_object(&cancellable_);
  g_clear_object(&session_);
  g_main_context_pop_thread_default(context_);
}

void VoiceSignalingClient::Stop() {
  // Quitting through an idle source makes the quit happen on the loop thread, whichever thread
  // calls Stop.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&QuitOnLoop), this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

int VoiceSignalingClient::QuitOnLoop(void* self) {
  g_main_loop_quit(static_cast<VoiceSignalingClient*>(self)->loop_);
  return G_SOURCE_REMOVE;
}

void VoiceSignalingClient::Enqueue(Json::Value request) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Each request adds one idle source, but the first Flush drains the whole queue, so the later
    // ones find it empty.
    queue_.push_back(std::move(request));
  }
  // Always through the loop, also from a callback on the loop's thread, so
  // that a request never runs inside the handling of an answer.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&FlushOnLoop), this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

int VoiceSignalingClient::FlushOnLoop(void* self) {
  static_cast<VoiceSignalingClient*>(self)->Flush();
  return G_SOURCE_REMOVE;
}

void VoiceSignalingClient::Login(const std::string& account, const std::string& token) {
  Json::Value request = Request("login");
  request["account"] = account;
  request["token"] = token;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::Logout() { Enqueue(Request("logout")); }

void VoiceSignalingClient::SetMedia(const std::string& source, const std::string& sink) {
  Json::Value request = Request("local_media");
  request["source"] = source;
  request["sink"] = sink;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::MuteSend(bool mute) {
  Json::Value request = Request("local_mute");
  request["mute"] = mute;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::Join(const std::string& channel) {
  Json::Value request = Request("join");
  request["channel"] = channel;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::Leave(const std::string& channel) {
  Json::Value request = Request("leave");
  request["channel"] = channel;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::QueryCount(const std::string& channel) {
  Json::Value request = Request("count");
  request["channel"] = channel;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::SendInstant(const std::string& account, std::uint32_t uid, const std::string& message,
                                       const std::string& message_id) {
  Json::Value request = Request("instant_message");
  request["account"] = account;
  request["uid"] = uid;
  request["message"] = message;
  request["id"] = message_id;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::SendChannel(const std::string& channel, const std::string& message,
                                       const std::string& message_id) {
  Json::Value request = Request("channel_message");
  request["channel"] = channel;
  request["message"] = message;
  request["id"] = message_id;
  Enqueue(std::move(request));
}

void VoiceSignalingClient::Flush() {
  std::deque<Json::Value> requests;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // The swap empties the queue under the lock and the requests are handled outside it, so a
    // callback made from here can Enqueue without deadlock.
    requests.swap(queue_);
  }
  for (Json::Value& request : requests) {
    const std::string op = TextOf(request, "op");
    if (op == "local_media") {
      // Only stored here; it takes effect at the next StartMedia.
      media_source_ = TextOf(request, "source");
      media_sink_ = TextOf(request, "sink");
    } else if (op == "local_mute") {
      // Remembered for later media and applied at once to any running media.
      send_muted_ = request["mute"].asBool();
      if (media_) media_->SetSendMuted(send_muted_);
    } else if (op == "login") {
      // Kept so that SendLogin can log in again after a reconnect.
      account_ = TextOf(request, "account");
      token_ = TextOf(request, "token");
      want_login_ = true;
      if (socket_) {
        SendLogin();
      } else {
        Connect();
      }
    } else if (op == "logout") {
      want_login_ = false;
      // Requests held for after log-in are dropped. Without a logged-in connection, the log-out is
      // answered locally with code 101.
      outbox_.clear();
      if (socket_ && logged_in_) {
        SendNow(request);
      } else if (callbacks_.on_logout) {
        callbacks_.on_logout(callbacks_.context, 101);
      }
    } else if (socket_ && logged_in_) {
      SendNow(request);
    } else {
      // Held until login_ok sends the outbox.
      outbox_.push_back(std::move(request));
    }
  }
}

void VoiceSignalingClient::Connect() {
  // Returns early while an attempt is running or a socket is open, and when there is no session,
  // i.e. before Run creates it or after Run releases it.
  if (connecting_ || socket_ || !session_) return;
  connecting_ = true;
  SoupMessage* message = soup_message_new("GET", server_url_.c_str());
  // soup_message_new gives null for a URL it cannot parse, which fails the log-in at once with
  // code 201.
  if (!message) {
    connecting_ = false;
    Log("voicesig: invalid server address");
    if (callbacks_.on_login_failed) callbacks_.on_login_failed(callbacks_.context, kCodeNetworkUnavailable);
    return;
  }
  soup_session_websocket_connect_async(session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable_,
                                       &VoiceSignalingClient::OnConnected, this);
  g_object_unref(message);
}

void VoiceSignalingClient::OnConnected(GObject* source, GAsyncResult* result, void* data) {
  auto* self = static_cast<VoiceSignalingClient*>(data);
  // Cleared first, so Run's drain loop ends even on the early returns below.
  self->connecting_ = false;
  GError* error = nullptr;
  SoupWebsocketConnection* socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
  if (!socket) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    // A cancelled connect, or one no longer wanted, ends silently.
    if (cancelled || !self->want_login_) return;
    // After an earlier log-in, this failure counts as a reconnect attempt; before any log-in, the
    // log-in itself fails with code 201.
    if (self->ever_logged_in_) {
      self->Log("voicesig: reconnect failed");
      self->ReconnectOrGiveUp();
      return;
    }
    self->want_login_ = false;
    self->Log("voicesig: cannot reach the voice service");
    if (self->callbacks_.on_login_failed)
      self->callbacks_.on_login_failed(self->callbacks_.context, kCodeNetworkUnavailable);
    return;
  }
  self->socket_ = socket;
  // Both handlers get self as data, so DropConnection can remove them in one call.
  g_signal_connect(socket, "message", G_CALLBACK(&VoiceSignalingClient::OnFrame), self);
  g_signal_connect(socket, "closed", G_CALLBACK(&VoiceSignalingClient::OnClosed), self);
  if (self->want_login_) self->SendLogin();
}

void VoiceSignalingClient::SendLogin() {
  Json::Value login = Request("login");
  login["account"] = account_;
  login["token"] = token_;
  SendNow(login);
}

int VoiceSignalingClient::ReconnectOnLoop(void* data) {
  static_cast<VoiceSignalingClient*>(data)->Connect();
  return G_SOURCE_REMOVE;
}

void VoiceSignalingClient::OnFrame(SoupWebsocketConnection*, int type, void* bytes, void* data) {
  auto* self = static_cast<VoiceSignalingClient*>(data);
  // Binary frames are ignored; an unreadable text frame is logged and the connection kept.
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(bytes), &size));
  std::string error;
  std::optional<ServiceFrame> message =
      ServiceFrame::Read(text ? std::string_view(text, size) : std::string_view(), &error);
  if (!message) {
    self->Log("voicesig: unreadable frame from the service: " + error);
    return;
  }
  self->Handle(*message);
}

void VoiceSignalingClient::OnClosed(SoupWebsocketConnection*, void* data) {
  auto* self = static_cast<VoiceSignalingClient*>(data);
  // Dropped first, so socket_ is null and a scheduled Connect will open a new connection.
  self->DropConnection();
  const bool was_logged_in = self->logged_in_;
  self->logged_in_ = false;
  // A connection that closes again before its log-in is answered is a
  // failed attempt of the reconnect under way.
  if (!self->want_login_ || (!was_logged_in && self->retries_ == 0)) return;
  self->ReconnectOrGiveUp();
}

void VoiceSignalingClient::ReconnectOrGiveUp() {
  // Each failed attempt adds one. With a limit of N, attempts 1 to N each report on_reconnecting
  // with their number, and the next failure gives up; login_ok resets the count to 0.
  ++retries_;
  if (retries_ > kMaxReconnectAttempts) {
    GiveUp();
    return;
  }
  if (callbacks_.on_reconnecting) callbacks_.on_reconnecting(callbacks_.context, retries_);
  ScheduleReconnect();
}

void VoiceSignalingClient::GiveUp() {
  // Trying for ever would keep the meeting waiting with an open microphone
  // and never tell the user that the meeting is lost.
  Log("voicesig: the voice service stays out of reach, giving up");
  want_login_ = false;
  logged_in_ = false;
  // With ever_logged_in_ cleared, the next Login is a fresh one, so a connect failure then reports
  // on_login_failed instead of reconnecting.
  ever_logged_in_ = false;
  retries_ = 0;
  media_.reset();
  media_port_ = 0;
  channels_.clear();
  rejoining_.clear();
  outbox_.clear();
  if (callbacks_.on_logout) callbacks_.on_logout(callbacks_.context, kCodeNetworkLost);
}

void VoiceSignalingClient::ScheduleReconnect() {
  GSource* timer = g_timeout_source_new(kReconnectDelayMs);
  // Fires once, because ReconnectOnLoop returns G_SOURCE_REMOVE; Connect's guards make it do
  // nothing if a connection exists by then.
  g_source_set_callback(timer, reinterpret_cast<GSourceFunc>(&ReconnectOnLoop), this, nullptr);
  g_source_attach(timer, context_);
  g_source_unref(timer);
}

void VoiceSignalingClient::DropConnection() {
  if (!socket_) return;
  SoupWebsocketConnection* socket = socket_;
  // socket_ is cleared and our handlers removed before closing, so the close started here never
  // reaches OnClosed.
  socket_ = nullptr;
  g_signal_handlers_disconnect_by_data(socket, this);
  if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  g_object_unref(socket);
}

void VoiceSignalingClient::SendNow(const Json::Value& request) {
  // Without a connection, the request is dropped rather than queued.
  if (!socket_) return;
  Json::StreamWriterBuilder builder;
  // Written as one compact line, with UTF-8 left unescaped.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  soup_websocket_connection_send_text(socket_, Json::writeString(builder, request).c_str());
}

void VoiceSignalingClient::Log(const std::string& text) {
  if (callbacks_.on_log) callbacks_.on_log(callbacks_.context, text.data(), text.size());
}

void VoiceSignalingClient::Handle(const ServiceFrame& message) {
  const voicesig_callbacks& cb = callbacks_;
  void* const context = cb.context;
  const std::string op = message.Text("op");
  const std::string channel = message.Text("channel");
  const std::string account = message.Text("account");
  if (op == "media_ok") {
    Log("voicesig: media bound");
  } else if (op == "login_ok") {
    logged_in_ = true;
    // True only when login_ok ends a reconnect, i.e. retries_ is above 0 after an earlier log-in;
    // otherwise on_login_success is called.
    const bool again = ever_logged_in_ && retries_ > 0;
    ever_logged_in_ = true;
    retries_ = 0;
    const int fd = message.Int("fd");
    // When the frame has no valid media_port, media_port_ and media_uid_ keep their values.
    if (message.Port("media_port") != 0) {
      media_port_ = message.Port("media_port");
      media_uid_ = message.Uid();
      // The microphone is taken by the first join, not by the log-in (a
      // log-in may only count a meeting's members); a reconnect in the
      // middle of a meeting binds the media again at once.
      if (!channels_.empty()) StartMedia(media_port_, media_uid_);
    }
    if (again) {
      if (cb.on_reconnected) cb.on_reconnected(context, fd);
      for (const std::string& joined : channels_) {
        // Marked so that the "joined" answers to these re-joins do not call on_channel_joined a
        // second time.
        rejoining_.insert(joined);
        Json::Value join = Request("join");
        join["channel"] = joined;
        SendNow(join);
      }
    } else if (cb.on_login_success) {
      cb.on_login_success(context, message.Uid(), fd);
    }
    // Requests held while there was no log-in are sent after the re-joins, in the order they were
    // queued.
    std::deque<Json::Value> waiting;
    waiting.swap(outbox_);
    for (const Json::Value& request : waiting) SendNow(request);
  } else if (op == "login_failed") {
    // Stops any further reconnect attempts; the open connection is not closed here.
    want_login_ = false;
    if (cb.on_login_failed) cb.on_login_failed(context, message.Int("code"));
  } else if (op == "logout") {
    want_login_ = false;
    logged_in_ = false;
    media_.reset();
    media_port_ = 0;
    channels_.clear();
    rejoining_.clear();
    outbox_.clear();
    if (cb.on_logout) cb.on_logout(context, message.Int("code"));
  } else if (op == "joined") {
    channels_.insert(channel);
    // The first meeting, or the first after the last was left.
    if (!media_ && media_port_ > 0) StartMedia(media_port_, media_uid_);
    // erase returns 0 for a channel that was not being re-joined, which makes this an ordinary
    // join to report.
    if (rejoining_.erase(channel) == 0 && cb.on_channel_joined)
      cb.on_channel_joined(context, channel.data(), channel.size());
  } else if (op == "join_failed") {
    // A failed re-join is reported like any other failed join.
    rejoining_.erase(channel);
    if (cb.on_channel_join_failed)
      cb.on_channel_join_failed(context, channel.data(), channel.size(), message.Int("code"));
  } else if (op == "left") {
    channels_.erase(channel);
    // Out of every meeting: capture and sending end here, not at log-out.
    if (channels_.empty()) media_.reset();
    if (cb.on_channel_left) cb.on_channel_left(context, channel.data(), channel.size(), message.Int("code"));
  } else if (op == "user_joined") {
    if (cb.on_channel_user_joined) cb.on_channel_user_joined(context, account.data(), account.size(), message.Uid());
  } else if (op == "user_left") {
    if (cb.on_channel_user_left) cb.on_channel_user_left(context, account.data(), account.size(), message.Uid());
  } else if (op == "user_list") {
    // accounts is complete before account_texts takes c_str pointers, since growing the vector
    // could move short strings; both arrays are valid only during the callback.
    std::vector<std::string> accounts;
    std::vector<const char*> account_texts;
    std::vector<std::uint32_t> uids;
    for (auto& [member, uid] : message.Members()) {
      accounts.push_back(std::move(member));
      uids.push_back(uid);
    }
    for (const std::string& text : accounts) account_texts.push_back(text.c_str());
    if (cb.on_channel_user_list)
      cb.on_channel_user_list(context, static_cast<int>(accounts.size()), account_texts.data(), uids.data());
  } else if (op == "count") {
    if (cb.on_channel_count)
      cb.on_channel_count(context, channel.data(), channel.size(), message.Int("code"), message.Int("number"));
  } else if (op == "sent") {
    const std::string id = message.Text("id");
    if (cb.on_message_send_success) cb.on_message_send_success(context, id.data(), id.size());
  } else if (op == "send_error") {
    const std::string id = message.Text("id");
    if (cb.on_message_send_error) cb.on_message_send_error(context, id.data(), id.size(), message.Int("code"));
  } else if (op == "channel_message") {
    const std::string text = message.Text("message");
    if (cb.on_message_channel)
      cb.on_message_channel(context, channel.data(), channel.size(), account.data(), account.size(), message.Uid(),
                            text.data(), text.size());
  } else if (op == "instant_message") {
    const std::string text = message.Text("message");
    if (cb.on_message_instant)
      cb.on_message_instant(context, account.data(), account.size(), message.Uid(), text.data(), text.size());
  } else {
    // Unknown ops, and frames without an "op", are only logged.
    Log("voicesig: service answered " + op);
  }
}

}  // namespace voicesig_client

namespace voicesig_client {

void VoiceSignalingClient::StartMedia(int service_port, std::uint32_t uid) {
  // Without both descriptions from SetMedia, no media runs and the service is never told a port.
  if (media_source_.empty() || media_sink_.empty()) return;
  media_.reset();
  GUri* uri = g_uri_parse(server_url_.c_str(), G_URI_FLAGS_NONE, nullptr);
  const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "127.0.0.1";
  if (uri) g_uri_unref(uri);
  auto media = std::make_unique<RtpOpusMedia>(
      media_source_, media_sink_,
      [this](const std::vector<SpeakerLevel>& speakers, int total) { ReportSpeakers(speakers, total); });
  // On failure media_ stays empty, because it was reset above.
  if (!media->Start(host, service_port, uid)) {
    Log("voicesig: media cannot start");
    return;
  }
  media->SetSendMuted(send_muted_);
  Json::Value bind = Request("media");
  // This request tells the service where to send this member's media.
  bind["port"] = media->LocalPort();
  media_ = std::move(media);
  SendNow(bind);
}

void VoiceSignalingClient::ReportSpeakers(const std::vector<SpeakerLevel>& speakers, int total_volume) {
  if (!callbacks_.on_speakers) return;
  // Parallel arrays, valid only during the callback; index i of both belongs to the same speaker.
  std::vector<std::uint32_t> uids;
  std::vector<std::uint32_t> volumes;
  for (const SpeakerLevel& speaker : speakers) {
    uids.push_back(speaker.uid);
    volumes.push_back(speaker.volume);
  }
  callbacks_.on_speakers(callbacks_.context, static_cast<std::uint32_t>(speakers.size()), uids.data(), volumes.data(),
                         total_volume);
}

}  // namespace voicesig_client

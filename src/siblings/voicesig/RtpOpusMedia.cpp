/*
 * Runs one GStreamer pipeline per started member. The local source is encoded to Opus, packetised
 * as RTP and sent to the service, while RTP from the service is split per SSRC, decoded, metered
 * and mixed into the sink. One UDP socket serves both directions, so the port LocalPort reports is
 * where the service both sends and expects media. Level messages reach OnBusMessage on the
 * thread-default context of Start's caller and are folded into a per-SSRC loudness, which the
 * timer turns into a speaker report and then clears. Start begins with Stop, and every failure
 * path ends in Stop.
 */
#include "siblings/voicesig/RtpOpusMedia.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace voicesig_client {
namespace {

constexpr const char* kRtpCaps = "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96";
// Levels below this are silence; the scale runs from here to 0 dBFS.
constexpr double kSilenceDb = -60.0;

// Maps RMS dBFS linearly from -60..0 onto 0..255: -30 dB gives 30/60*255 = 127.5, truncated to
// 127; 0 dB gives 255, louder values clamp at 255, and -60 or below gives 0.
std::uint32_t VolumeOf(double rms_db) {
  if (!(rms_db > kSilenceDb)) return 0;  // also NaN and -inf
  const double scaled = (rms_db - kSilenceDb) / -kSilenceDb * 255.0;
  return static_cast<std::uint32_t>(std::clamp(scaled, 0.0, 255.0));
}

GstElement* Make(const char* factory, const char* name = nullptr) { return gst_element_factory_make(factory, name); }

}  // namespace

RtpOpusMedia::RtpOpusMedia(std::string source_description, std::string sink_description, SpeakersReport report)
    : source_description_(std::move(source_description)),
      sink_description_(std::move(sink_description)),
      report_(std::move(report)) {}

RtpOpusMedia::~RtpOpusMedia() { Stop(); }

bool RtpOpusMedia::Start(const std::string& service_host, int service_port, std::uint32_t uid) {
  Stop();
  // Several clients in one process may start at once: GStreamer's first
  // initialisation and plugin loading are done by one of them only.
  static std::mutex start_mutex;
  // The lock is held for the whole of Start, so concurrent Starts build their pipelines one after
  // another.
  std::lock_guard<std::mutex> lock(start_mutex);
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  own_uid_ = uid;

  GError* error = nullptr;
  socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, &error);
  if (!socket_) {
    g_clear_error(&error);
    return false;
  }
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, which is read back below into local_port_ and
  // announced to the service by the client.
  GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
  const bool bound = g_socket_bind(socket_, any_port, FALSE, &error);
  g_object_unref(any_port);
  g_object_unref(loopback);
  if (!bound) {
    g_clear_error(&error);
    Stop();
    return false;
  }
  // Media comes only from the service: a connected UDP socket is given no
  // datagram from any other address, so nobody who learns the port can
  // speak into the meeting past the service's checks. (Sending still names
  // the service's address, which a connected UDP socket allows.)
  GInetAddress* service_ip = g_inet_address_new_from_string(service_host.c_str());
  // A service_host that is not a numeric IP literal leaves the socket unconnected; the udpsink
  // still gets the host through its own property.
  if (service_ip) {
    GSocketAddress* service = g_inet_socket_address_new(service_ip, static_cast<guint16>(service_port));
    const bool connected = g_socket_connect(socket_, service, nullptr, &error);
    g_object_unref(service);
    g_object_unref(service_ip);
    if (!connected) {
      g_clear_error(&error);
      Stop();
      return false;
    }
  }
  GSocketAddress* local = g_socket_get_local_address(socket_, nullptr);
  local_port_ = local ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local)) : 0;
  if (local) g_object_unref(local);

  // TRUE ghosts the description's unlinked pads, so the parsed bin links like a single element.
  GstElement* source = gst_parse_bin_from_description(source_description_.c_str(), TRUE, &error);
  if (!source) {
    g_clear_error(&error);
    Stop();
    return false;
  }
  GstElement* sink = gst_parse_bin_from_description(sink_description_.c_str(), TRUE, &error);
  if (!sink) {
    g_clear_error(&error);
    gst_object_unref(source);
    Stop();
    return false;
  }

  pipeline_ = gst_pipeline_new("voice-media");
  // Send branch.
  GstElement* convert = Make("audioconvert");
  GstElement* resample = Make("audioresample");
  GstElement* raw_caps = Make("capsfilter");
  GstCaps* mono = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
  g_object_set(raw_caps, "caps", mono, nullptr);
  gst_caps_unref(mono);
  send_volume_ = Make("volume");
  GstElement* encoder = Make("opusenc");
  // Timestamps counted in samples, not copied from the source: a source
  // stalled past the encoder's tolerance (a busy machine) would otherwise
  // make the RTP timestamps jump, and the receivers would take the jump for
  // a change of the stream's timing.
  g_object_set(encoder, "frame-size", 20, "perfect-timestamp", TRUE, nullptr);
  GstElement* payloader = Make("rtpopuspay");
  // The SSRC carries our uid, which is how the receivers' rtpssrcdemux and level names tell
  // speakers apart; the payload type matches kRtpCaps.
  g_object_set(payloader, "ssrc", uid, "pt", kPayloadType, nullptr);
  GstElement* sender = Make("udpsink");
  // Sender and receiver share socket_ with close-socket off, so only Stop closes it; with sync
  // off, each packet goes out as soon as it is made.
  g_object_set(sender, "socket", socket_, "close-socket", FALSE, "host", service_host.c_str(), "port", service_port,
               "sync", FALSE, "async", FALSE, nullptr);
  // Receive branch.
  GstElement* receiver = Make("udpsrc");
  GstCaps* rtp = gst_caps_from_string(kRtpCaps);
  // Raw datagrams carry no format, so these caps tell the demux and the depayloaders downstream
  // what arrives.
  g_object_set(receiver, "socket", socket_, "close-socket", FALSE, "caps", rtp, nullptr);
  gst_caps_unref(rtp);
  GstElement* demux = Make("rtpssrcdemux");
  mixer_ = Make("audiomixer");
  GstElement* mix_convert = Make("audioconvert");
  // A silent live input keeps the mixer (and so the sink) running before
  // anybody speaks; without it the pipeline would wait for the sink's
  // first buffer and never start sending.
  GstElement* floor = Make("audiotestsrc");
  g_object_set(floor, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
  GstElement* floor_caps = Make("capsfilter");
  GstCaps* floor_format = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
  g_object_set(floor_caps, "caps", floor_format, nullptr);
  gst_caps_unref(floor_format);

  GstElement* all[] = {convert,  resample, raw_caps, send_volume_, encoder, payloader, sender,
                       receiver, demux,    mixer_,   mix_convert,  floor,   floor_caps};
  // Make returns null when a plugin is missing. Because nothing has been added to the pipeline
  // yet, every element made so far and both parsed bins are released here.
  for (GstElement* element : all) {
    if (!element) {
      for (GstElement* made : all) {
        if (made) gst_object_unref(made);
      }
      gst_object_unref(source);
      gst_object_unref(sink);
      mixer_ = send_volume_ = nullptr;
      Stop();
      return false;
    }
  }
  // From here the pipeline owns every element, so a later failure only needs Stop to free them.
  gst_bin_add_many(GST_BIN(pipeline_), source, convert, resample, raw_caps, send_volume_, encoder, payloader, sender,
                   receiver, demux, mixer_, mix_convert, floor, floor_caps, sink, nullptr);
  const bool linked =
      gst_element_link_many(source, convert, resample, raw_caps, send_volume_, encoder, payloader, sender, nullptr) &&
      gst_element_link(receiver, demux) && gst_element_link_many(floor, floor_caps, mixer_, nullptr) &&
      gst_element_link_many(mixer_, mix_convert, sink, nullptr);
  if (!linked) {
    Stop();
    return false;
  }
  // The demux creates a source pad only when a new SSRC arrives, so each speaker's branch is built
  // then.
  g_signal_connect(demux, "new-ssrc-pad", G_CALLBACK(&RtpOpusMedia::OnNewSsrcPad), this);

  GstBus* bus = gst_element_get_bus(pipeline_);
  bus_watch_ = gst_bus_create_watch(bus);
  g_source_set_callback(bus_watch_, G_SOURCE_FUNC(&RtpOpusMedia::OnBusMessage), this, nullptr);
  // Both sources attach to the caller's thread-default context, so the bus handler and the timer
  // run on the client's loop thread.
  g_source_attach(bus_watch_, g_main_context_get_thread_default());
  gst_object_unref(bus);

  report_timer_ = g_timeout_source_new(kReportIntervalMs);
  g_source_set_callback(report_timer_, reinterpret_cast<GSourceFunc>(&RtpOpusMedia::OnReportTimer), this, nullptr);
  g_source_attach(report_timer_, g_main_context_get_thread_default());

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Stop();
    return false;
  }
  return true;
}

void RtpOpusMedia::OnNewSsrcPad(GstElement*, unsigned ssrc, GstPad* pad, void* data) {
  // A streaming thread: only builds the speaker's branch.
  auto* self = static_cast<RtpOpusMedia*>(data);
  GstElement* jitter = Make("rtpjitterbuffer");
  // 40 ms of jitter buffering, which is two 20 ms Opus frames.
  g_object_set(jitter, "latency", 40, nullptr);
  GstElement* depay = Make("rtpopusdepay");
  GstElement* decoder = Make("opusdec");
  GstElement* convert = Make("audioconvert");
  // Level messages identify only their source element, so the SSRC goes into the element name and
  // OnBusMessage parses it back.
  const std::string level_name = "level_" + std::to_string(ssrc);
  GstElement* level = Make("level", level_name.c_str());
  // 1000 ms / 4 gives one level message every 250 ms, so up to four arrive per report; the loudest
  // is kept.
  g_object_set(level, "interval", static_cast<guint64>(kReportIntervalMs) * GST_MSECOND / 4, "post-messages", TRUE,
               nullptr);
  GstElement* queue = Make("queue");
  GstElement* pipeline = self->pipeline_;
  gst_bin_add_many(GST_BIN(pipeline), jitter, depay, decoder, convert, level, queue, nullptr);
  gst_element_link_many(jitter, depay, decoder, convert, level, queue, nullptr);
  GstPad* mixer_pad = gst_element_request_pad_simple(self->mixer_, "sink_%u");
  GstPad* queue_src = gst_element_get_static_pad(queue, "src");
  gst_pad_link(queue_src, mixer_pad);
  gst_object_unref(queue_src);
  gst_object_unref(mixer_pad);
  GstElement* branch[] = {queue, level, convert, decoder, depay, jitter};
  // The branch reaches the pipeline's state before the demux pad is linked to it below, so no
  // buffer arrives at an element that is not running.
  for (GstElement* element : branch) gst_element_sync_state_with_parent(element);
  GstPad* jitter_sink = gst_element_get_static_pad(jitter, "sink");
  gst_pad_link(pad, jitter_sink);
  gst_object_unref(jitter_sink);
}

int RtpOpusMedia::OnBusMessage(GstBus*, GstMessage* message, void* data) {
  auto* self = static_cast<RtpOpusMedia*>(data);
  // Only element messages named "level" from elements named "level_<ssrc>" are used; any other bus
  // message is ignored and the watch stays installed.
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return G_SOURCE_CONTINUE;
  const GstStructure* structure = gst_message_get_structure(message);
  if (!structure || !gst_structure_has_name(structure, "level")) return G_SOURCE_CONTINUE;
  const char* name = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
  if (!name || std::strncmp(name, "level_", 6) != 0) return G_SOURCE_CONTINUE;
  // "level_1234" gives SSRC 1234.
  const std::uint32_t ssrc = static_cast<std::uint32_t>(std::strtoul(name + 6, nullptr, 10));
  const GValue* rms = gst_structure_get_value(structure, "rms");
  // The level element still reports its channels as a GValueArray.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!rms || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return G_SOURCE_CONTINUE;
  GValueArray* channels = static_cast<GValueArray*>(g_value_get_boxed(rms));
  // This starting value is below any real reading, so a message with no channels ends as volume 0.
  double loudest = -700.0;
  for (guint i = 0; channels && i < channels->n_values; ++i)
    loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(channels, i)));
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The loudest moment since the last report counts.
  auto it = self->latest_rms_db_.find(ssrc);
  // The maximum over the period is kept: readings of -40 and then -20 leave -20.
  if (it == self->latest_rms_db_.end() || loudest > it->second) self->latest_rms_db_[ssrc] = loudest;
  // An SSRC once heard stays in every report until Stop, with volume 0 in periods without a
  // reading.
  self->heard_[ssrc] = true;
  return G_SOURCE_CONTINUE;
}

int RtpOpusMedia::OnReportTimer(void* data) {
  static_cast<RtpOpusMedia*>(data)->Report();
  return G_SOURCE_CONTINUE;
}

void RtpOpusMedia::Report() {
  std::vector<SpeakerLevel> speakers;
  std::uint32_t total = 0;
  // Example: heard {7, 9} with readings {7: -30} gives [(7, 127), (9, 0)] and a total of 127. The
  // total is the loudest speaker, not a sum.
  for (const auto& [ssrc, heard] : heard_) {
    (void)heard;
    auto it = latest_rms_db_.find(ssrc);
    const std::uint32_t volume = it == latest_rms_db_.end() ? 0 : VolumeOf(it->second);
    speakers.push_back({ssrc, volume});
    total = std::max(total, volume);
  }
  latest_rms_db_.clear();
  if (report_) report_(speakers, static_cast<int>(total));
}

void RtpOpusMedia::SetSendMuted(bool muted) {
  // Does nothing before Start, and the mute is not kept across Start, so the owner sets it again
  // after each start.
  if (send_volume_) g_object_set(send_volume_, "mute", muted ? TRUE : FALSE, nullptr);
}

void RtpOpusMedia::Stop() {
  // The timer and the bus watch go first, so no callback runs during teardown. The pipeline is set
  // to NULL before its release, and the socket is closed last because the elements were told not
  // to close it. Every step checks its member, so repeated calls do nothing more.
  if (report_timer_) {
    g_source_destroy(report_timer_);
    g_source_unref(report_timer_);
    report_timer_ = nullptr;
  }
  if (bus_watch_) {
    g_source_destroy(bus_watch_);
    g_source_unref(bus_watch_);
    bus_watch_ = nullptr;
  }
  if (pipeline_) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
  mixer_ = nullptr;
  send_volume_ = nullptr;
  if (socket_) {
    g_socket_close(socket_, nullptr);
    g_object_unref(socket_);
    socket_ = nullptr;
  }
  local_port_ = 0;
  latest_rms_db_.clear();
  heard_.clear();
}

}  // namespace voicesig_client

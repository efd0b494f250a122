/*
 * Plays one file once through a GStreamer playbin. Open builds the pipeline with the configured
 * sink and waits for it to reach PAUSED, Start moves it to PLAYING, and a synchronous bus handler
 * reports end of stream or an error through the finished callback. Stop and Release set finished_
 * first so the callback cannot fire for a stream its owner already ended. Release also returns the
 * pipeline to NULL and unhooks the handler before dropping the playbin. GStreamer is initialised
 * once per process, on the first Open that finds its file.
 */
#include "sound/SoundStream.h"

#include <mutex>

#include "core/Log.h"

namespace {

constexpr const char* kLogCategory = "Sound";
// playbin's "flags": audio only, so no video sink is ever looked for.
constexpr guint kPlayFlagAudio = 0x2;

// call_once makes the first caller's result permanent: a failed gst_init_check is logged once and
// never retried, so every later Open returns false without another log line.
bool InitialiseGStreamer() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ready = gst_init_check(nullptr, nullptr, &error);
    if (!ready) {
      LogToFile_Ex(kLogCategory, "sound: GStreamer unavailable: %s", error ? error->message : "unknown");
      if (error) g_error_free(error);
    }
  });
  return ready;
}

}  // namespace

SoundStream::SoundStream(std::string audio_sink, FinishedCallback on_finished)
    : audio_sink_(std::move(audio_sink)), on_finished_(std::move(on_finished)) {}

SoundStream::~SoundStream() { Release(); }

bool SoundStream::Open(const std::filesystem::path& file) {
  // Drops any pipeline left from an earlier Open before building a new one.
  Release();
  file_ = file;
  std::error_code ignored;
  // Checked before GStreamer is initialised, so a missing file costs no initialisation; the
  // ignored error code means an unreadable path also counts as missing.
  if (!std::filesystem::is_regular_file(file, ignored)) {
    LogToFile_Ex(kLogCategory, "sound: file missing: %s", file.c_str());
    return false;
  }
  if (!InitialiseGStreamer()) return false;

  GError* error = nullptr;
  // TRUE ghost-pads the unlinked pads, so a chain such as "wavenc ! filesink location=..." behaves
  // as a single sink element that the playbin can take.
  GstElement* sink = gst_parse_bin_from_description(audio_sink_.c_str(), TRUE, &error);
  if (!sink) {
    LogToFile_Ex(kLogCategory, "sound: audio sink \"%s\" unusable: %s", audio_sink_.c_str(),
                 error ? error->message : "unknown");
    if (error) g_error_free(error);
    return false;
  }
  // A non-null bin can still come with an error set; it is freed here so it does not leak.
  if (error) g_error_free(error);  // a warning beside a usable sink

  playbin_ = gst_element_factory_make("playbin", nullptr);
  if (!playbin_) {
    // The sink is still floating here; ref_sink followed by unref destroys it, since no playbin
    // took it.
    gst_object_unref(gst_object_ref_sink(sink));
    LogToFile_Ex(kLogCategory, "sound: playbin missing");
    return false;
  }
  // Claims the floating playbin as our own reference, which the unref in Release balances. The
  // sink's floating reference is taken by the playbin through the "audio-sink" property.
  gst_object_ref_sink(playbin_);
  gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
  g_object_set(playbin_, "uri", uri, "audio-sink", sink, "flags", kPlayFlagAudio, nullptr);
  g_free(uri);

  GstBus* bus = gst_element_get_bus(playbin_);
  // The sync handler runs on whatever thread posts the message, with this as its data; the pointer
  // stays in use until Release unhooks it.
  gst_bus_set_sync_handler(bus, &SoundStream::OnBusMessage, this, nullptr);
  gst_object_unref(bus);

  // PAUSED makes the pipeline read the file up to its first sound. get_state then waits at most
  // kOpenTimeoutMs, 3000 ms. A timeout returns ASYNC with state still below PAUSED and is treated
  // as failure, like a decoder that cannot handle the file.
  gst_element_set_state(playbin_, GST_STATE_PAUSED);
  GstState state = GST_STATE_NULL;
  const GstStateChangeReturn outcome =
      gst_element_get_state(playbin_, &state, nullptr, static_cast<GstClockTime>(kOpenTimeoutMs) * GST_MSECOND);
  if (outcome == GST_STATE_CHANGE_FAILURE || state != GST_STATE_PAUSED) {
    LogToFile_Ex(kLogCategory, "sound: cannot play %s", file.c_str());
    Release();
    return false;
  }
  return true;
}

bool SoundStream::Start() {
  if (!playbin_) return false;
  // Set before PLAYING because end of stream can arrive on a streaming thread before set_state
  // returns; it is cleared again if the change fails.
  started_ = true;
  if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    started_ = false;
    LogToFile_Ex(kLogCategory, "sound: cannot start %s", file_.c_str());
    return false;
  }
  return true;
}

void SoundStream::Stop() {
  // Stopped on purpose: the owner knows, so no finished call follows.
  finished_ = true;
  // The playbin is kept, so the destructor's Release still unhooks the bus and drops it.
  if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
}

void SoundStream::Release() {
  if (!playbin_) return;
  // Set before the state change so no message handled during teardown reaches the callback.
  finished_ = true;
  // Back to NULL joins the streaming threads, so no bus callback runs after.
  gst_element_set_state(playbin_, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(playbin_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(playbin_);
  playbin_ = nullptr;
}

GstBusSyncReply SoundStream::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  // data is the SoundStream registered in Open.
  auto* self = static_cast<SoundStream*>(data);
  bool ended = false;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: ended = true; break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      LogToFile_Ex(kLogCategory, "sound: playing %s failed: %s", self->file_.c_str(),
                   error ? error->message : "unknown");
      if (error) g_error_free(error);
      ended = true;
      break;
    }
    default: break;
  }
  // exchange(true) lets only the first ending call back, even when an error and end of stream both
  // arrive. started_ keeps failures during Open's preroll silent, since Open reports those itself.
  if (ended && self->started_ && !self->finished_.exchange(true) && self->on_finished_) self->on_finished_();
  // Nobody watches this bus: everything is handled here, nothing queues.
  return GST_BUS_DROP;
}

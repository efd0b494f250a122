#pragma once
// One sound file played once through a GStreamer playbin into the sink of
// the sound settings: the player instance of the ring tone and of the short
// sounds.
//
// Thread rules: construct, Open, Start, Stop and destroy on one thread (the
// user-interface thread). The finished callback runs on a GStreamer
// streaming thread, at most once, and only after Start: at the end of the
// stream, or when playing fails part way (a decoder or sink error), so that
// its owner releases it either way. It must not touch the stream; owners
// post a message to their own thread from it. After Stop or destruction it
// is no longer called.
#include <gst/gst.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

class SoundStream {
 public:
  using FinishedCallback = std::function<void()>;

  // Longest wait for the file to be read up to its first sound; a local
  // file is ready in milliseconds.
  static constexpr int kOpenTimeoutMs = 3000;

  SoundStream(std::string audio_sink, FinishedCallback on_finished);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Builds the pipeline and reads the file up to its first sound. False,
  // with a log line, when the file is missing, is no sound the installed
  // decoders know, or the sink description does not build.
  bool Open(const std::filesystem::path& file);
  bool Start();
  // Stops playing at once; the stream stays open but silent.
  void Stop();

 private:
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  void Release();

  std::string audio_sink_;
  FinishedCallback on_finished_;
  std::filesystem::path file_;
  GstElement* playbin_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
};

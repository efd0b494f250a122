#pragma once
// IVoiceMedia as Opus over plain RTP with GStreamer. Sender: the source
// (a setting) -> mono 48 kHz -> the mute volume -> Opus in 20 ms frames ->
// RTP with our uid as SSRC -> the service. Receiver: RTP from the service,
// split by SSRC (one branch per speaker: jitter buffer, Opus decoder, level
// meter) -> mixer -> the sink (a setting). The level meters feed the
// once-a-second speakers report, so the report shows what really arrived.
// Source and sink are gst-launch descriptions, so tests and machines
// without sound devices use audiotestsrc and fakesink.
// Thread rules: see IVoiceMedia; GStreamer's streaming threads only add
// branches and never call back into the owner.
#include <map>
#include <mutex>

#include "siblings/voicesig/IVoiceMedia.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GSocket GSocket;
typedef struct _GSource GSource;

namespace voicesig_client {

class RtpOpusMedia : public IVoiceMedia {
 public:
  RtpOpusMedia(std::string source_description, std::string sink_description, SpeakersReport report);
  ~RtpOpusMedia() override;

  bool Start(const std::string& service_host, int service_port, std::uint32_t uid) override;
  int LocalPort() const override { return local_port_; }
  void Stop() override;
  void SetSendMuted(bool muted) override;

  static constexpr unsigned kReportIntervalMs = 1000;
  static constexpr int kPayloadType = 96;

 private:
  static void OnNewSsrcPad(GstElement* demux, unsigned ssrc, GstPad* pad, void* self);
  static int OnBusMessage(GstBus* bus, GstMessage* message, void* self);
  static int OnReportTimer(void* self);
  void Report();

  const std::string source_description_;
  const std::string sink_description_;
  SpeakersReport report_;
  GstElement* pipeline_ = nullptr;
  GstElement* mixer_ = nullptr;
  GstElement* send_volume_ = nullptr;
  GSocket* socket_ = nullptr;
  GSource* report_timer_ = nullptr;
  GSource* bus_watch_ = nullptr;
  int local_port_ = 0;
  std::uint32_t own_uid_ = 0;
  std::map<std::uint32_t, double> latest_rms_db_;  // loop thread; reset after each report
  std::map<std::uint32_t, bool> heard_;
};

}  // namespace voicesig_client

#pragma once
// The later subsystems' share of start-up and quit, handed to the process
// entry by main(): each member is a small interface whose owner plugs its
// implementation in; an empty member means the base class, which reports
// "nothing there" (no update waiting, no upload running, no native window,
// no meeting).
#include <functional>
#include <memory>
#include <vector>

#include "transfer/DownloadTool.h"
#include "meeting/MeetingInstance.h"
#include "native/NativeComponent.h"
#include "native/NativeToolkit.h"
#include "update/UpdaterHolder.h"
#include "transfer/UploadActivity.h"

class TrayIconHost;

struct StartupParts {
  // Every process, first steps: the updater holder.
  std::function<std::unique_ptr<UpdaterHolder>()> make_updater;
  // Browser process.
  std::shared_ptr<NativeToolkit> toolkit;
  std::shared_ptr<UploadActivity> uploads;
  // Usually also one of the native components (its window).
  std::shared_ptr<DownloadTool> downloads;
  std::shared_ptr<MeetingInstance> meeting;
  // The notification-area icon's host; empty: StartupTrayIconHost.
  std::shared_ptr<TrayIconHost> tray_host;
  // Prepared in this order once the platform manager's window exists, and
  // destroyed in this order by the quit.
  std::vector<std::shared_ptr<NativeComponent>> native_components;
};

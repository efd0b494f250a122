/*
 * Claims the named mutex that marks the first browser process and keeps it until Release. A later
 * start uses NotifyRunningInstance to ask the running process to come forward through its channel.
 */
#include "app/startup/SingleInstance.h"

#include "core/Log.h"
#include "platform/os/LocalChannel.h"
#include "platform/os/NamedMutex.h"

namespace {
constexpr const char* kLogCategory = "MainLogic";
}

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::Claim() {
  bool already_existed = false;
  std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Create(kMutexName, &already_existed);
  // A mutex that cannot be created counts as the first instance, with nothing held.
  if (!mutex) {
    LogToFile_Ex(kLogCategory, "single-instance mutex could not be created; starting anyway");
    return Outcome::kFirstInstance;
  }
  // The new handle is dropped here, so a later start never holds the name.
  if (already_existed) return Outcome::kAnotherRunning;
  mutex_ = std::move(mutex);
  return Outcome::kFirstInstance;
}

void SingleInstance::Release() { mutex_.reset(); }

bool SingleInstance::NotifyRunningInstance() {
  const bool sent = platform::SendToChannel(kWindowName, kComeForwardMessage, std::string(), nullptr, kNotifyTimeoutMs);
  if (!sent) LogToFile_Ex(kLogCategory, "another instance runs, but its window was not found");
  return sent;
}

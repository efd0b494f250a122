#pragma once
// The render side of a waiting call: sends the request to the browser
// process and blocks the render thread until the browser's answer is in the
// shared slot and the sync event is set, at most `timeout_ms`.
//
// Safe form of the one-slot protocol: the whole call holds a lock shared by
// all render processes, so two calls never overlap on the slot; each
// request carries a fresh generation number (SyncCallProtocol.h) and only
// an answer with that number is taken. A late answer to an earlier call
// that timed out only wakes the waiter, which then waits on for its own.
// A call that times out answers "no answer" instead of whatever the slot
// held, so no caller ever reads another call's answer.
//
// Thread rules: the render thread; one call at a time per object. The
// object is made per render process and lives as long as it.
#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/SyncCallProtocol.h"
#include "platform/engine/Browser.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/SharedAnswerSlot.h"
#include "platform/os/SharedRecursiveMutex.h"

namespace bridge {

class SyncCallClient {
 public:
  // Null when the shared event or slot cannot be opened.
  static std::unique_ptr<SyncCallClient> Open(int timeout_ms = kSyncCallTimeoutMs);

  SyncCallClient(std::unique_ptr<platform::NamedEvent> event, std::unique_ptr<platform::SharedAnswerSlot> slot,
                 int timeout_ms);

  // Sends `message` (its generation appended) through `browser` and waits.
  // nullopt when the message could not be sent or no answer of its own came
  // in time.
  std::optional<platform::SlotAnswer> Call(platform::engine::Browser& browser,
                                           platform::engine::ProcessMessage message);

 private:
  std::unique_ptr<platform::NamedEvent> event_;
  std::unique_ptr<platform::SharedAnswerSlot> slot_;
  platform::SharedRecursiveMutex lock_;
  int timeout_ms_;
};

}  // namespace bridge

#include "bridge/render/SyncCallClient.h"

#include <chrono>
#include <mutex>

namespace bridge {

std::unique_ptr<SyncCallClient> SyncCallClient::Open(int timeout_ms) {
  auto event = platform::NamedEvent::Open(kSyncEventName);
  auto slot = platform::SharedAnswerSlot::Open();
  if (!event || !slot) return nullptr;
  return std::make_unique<SyncCallClient>(std::move(event), std::move(slot), timeout_ms);
}

SyncCallClient::SyncCallClient(std::unique_ptr<platform::NamedEvent> event,
                               std::unique_ptr<platform::SharedAnswerSlot> slot, int timeout_ms)
    : event_(std::move(event)), slot_(std::move(slot)), lock_(kSyncCallLockName), timeout_ms_(timeout_ms) {}

std::optional<platform::SlotAnswer> SyncCallClient::Call(platform::engine::Browser& browser,
                                                         platform::engine::ProcessMessage message) {
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole call, the wait for the lock included: calls
  // queued behind others, or behind a holder that stopped, give up in time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  if (!lock_.try_lock_for(std::chrono::milliseconds(timeout_ms_))) return std::nullopt;
  std::lock_guard<platform::SharedRecursiveMutex> serialised(lock_, std::adopt_lock);
  const std::uint64_t generation = slot_->NextGeneration();
  AppendSyncGeneration(message.GetArgumentList(), generation);
  if (!browser.SendProcessMessage(platform::engine::ProcessId::Browser, message)) return std::nullopt;
  for (;;) {
    // The answerer writes the slot before it sets the event, so an answer
    // written before this check is seen here, and one written after it
    // sets the event again and ends the wait below.
    if (auto answer = slot_->ReadAnswerFor(generation)) {
      event_->Reset();
      return answer;
    }
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left_ms <= 0) {
      event_->Reset();
      return std::nullopt;
    }
    event_->Wait(static_cast<int>(left_ms));
    event_->Reset();
  }
}

}  // namespace bridge

/*
 * Holds the named sync event and the shared answer slot, opened once, and hands the answers of
 * waiting calls across processes: each answer is written into the slot with its generation, then
 * the event is set.
 */
#include "bridge/browser/SyncCallAnswerer.h"

#include "bridge/SyncCallProtocol.h"
#include "core/Log.h"

namespace bridge {

SyncCallAnswerer& SyncCallAnswerer::Instance() {
  static SyncCallAnswerer* instance = new SyncCallAnswerer();  // lives until exit
  return *instance;
}

SyncCallAnswerer::SyncCallAnswerer()
    : event_(platform::NamedEvent::Open(kSyncEventName)), slot_(platform::SharedAnswerSlot::Open()) {
  if (!event_ || !slot_) LogToFile_Ex("bridge", "the shared answer slot or sync event could not be opened");
}

bool SyncCallAnswerer::AnswerBool(bool value, std::uint64_t generation) {
  if (!event_ || !slot_) return false;
  // The slot is written before the event is set, so a waiter woken by the event already finds this
  // answer and its generation there.
  slot_->SetBool(value, generation);
  event_->Set();
  return true;
}

bool SyncCallAnswerer::AnswerRect(const platform::SharedRect& rect, std::uint64_t generation, std::int32_t number) {
  if (!event_ || !slot_) return false;
  slot_->SetRect(rect, generation, number);
  event_->Set();
  return true;
}

}  // namespace bridge

#pragma once
// What both sides of a waiting call agree on: the names of the shared
// objects, the time-out, and how a request carries its generation number.
//
// A waiting call's message keeps the argument list its method defines and
// gets one more entry at the end: the call's generation number as a double
// (a whole number from 1 to 2^53). No waiting method sends a double of its
// own, so the browser side can always tell the two apart. The browser
// writes its answer with that generation; the caller reads only an answer
// that carries its own number, so a late answer to an earlier call that
// timed out is never taken for the next call's answer.
// Thread rules: pure functions, any thread.
#include <cstdint>

#include "platform/engine/ListValue.h"
#include "platform/os/SharedAnswerSlot.h"

namespace bridge {

inline constexpr char kSyncEventName[] = "Global\\veltrion_sync_event_001";
// Held by a render process for the whole of one waiting call, so that calls
// of different render processes never overlap on the one answer slot.
inline constexpr char kSyncCallLockName[] = "veltrion_sync_call_lock";
inline constexpr int kSyncCallTimeoutMs = 5000;

// Appends `generation` (not 0) to a request's argument list.
void AppendSyncGeneration(platform::engine::ListValue& arguments, std::uint64_t generation);

// Removes the generation from the end of a request's argument list and
// answers it; 0 (list unchanged) when the last entry is not a generation,
// e.g. for a page that sent the method's name with appMsg.sendMessage.
std::uint64_t TakeSyncGeneration(platform::engine::ListValue& arguments);

// A waiting call whose answer is a number (the result code of "OpenFile")
// has it written as the left edge of the slot's rectangle.
inline platform::SharedRect CodeAnswer(int code) { return platform::SharedRect{code, 0, 0, 0}; }
inline int CodeOf(const platform::SlotAnswer& answer) { return answer.rect.left; }

}  // namespace bridge

#pragma once
// Where the voice service delivers its events: the meeting logic.
// Thread rules: called on the voice service's event and media threads.
#include <memory>

#include "meeting/MeetingEvent.h"

namespace meeting {

class IMeetingEventReceiver {
 public:
  virtual ~IMeetingEventReceiver() = default;
  // Takes the event over; a null event is refused with 0.
  virtual int CallBackMsg(std::unique_ptr<MeetingEvent> event) = 0;
};

}  // namespace meeting

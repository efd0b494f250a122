/*
 * Stores every parameter as text, so takers parse it back and fall back to 0 when parsing fails.
 */
#include "meeting/MeetingEvent.h"

#include <cstdio>

namespace meeting {

void MeetingEvent::AddInt(int value) { params_.push_back(std::to_string(value)); }

void MeetingEvent::AddUInt(std::uint32_t value) { params_.push_back(std::to_string(value)); }

void MeetingEvent::AddText(std::string value) { params_.push_back(std::move(value)); }

std::string MeetingEvent::TakeText() {
  if (params_.empty()) return {};
  std::string value = std::move(params_.front());
  params_.pop_front();
  return value;
}

int MeetingEvent::TakeInt() {
  const std::string text = TakeText();
  int value = 0;
  // "%d" reads a leading integer: "12abc" gives 12, while "abc" or an empty text from an exhausted
  // list gives 0.
  if (std::sscanf(text.c_str(), "%d", &value) != 1) return 0;
  return value;
}

std::uint32_t MeetingEvent::TakeUInt() {
  const std::string text = TakeText();
  unsigned value = 0;
  if (std::sscanf(text.c_str(), "%u", &value) != 1) return 0;
  return value;
}

}  // namespace meeting

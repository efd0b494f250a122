#pragma once
// The browser side of the waiting calls: writes the answer into the shared
// slot with the request's generation, then sets the sync event. Every
// answer is signalled, also the answer false for an empty window id.
// Thread rules: any thread (the dispatch calls it on the user-interface
// thread). Process-wide singleton, opened on first use, lives until exit.
#include <cstdint>
#include <memory>

#include "platform/os/NamedEvent.h"
#include "platform/os/SharedAnswerSlot.h"

namespace bridge {

class SyncCallAnswerer {
 public:
  static SyncCallAnswerer& Instance();

  // False when the shared objects could not be opened (nothing written).
  bool AnswerBool(bool value, std::uint64_t generation);
  bool AnswerRect(const platform::SharedRect& rect, std::uint64_t generation, std::int32_t number = 0);

 private:
  SyncCallAnswerer();
  std::unique_ptr<platform::NamedEvent> event_;
  std::unique_ptr<platform::SharedAnswerSlot> slot_;
};

}  // namespace bridge

#pragma once
// Fresh ids for sent messages, formatted
// "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}" (the third group in
// lower case). Each thread draws from its own generator, seeded from the
// system's random source, so senders on different threads never share
// state and never see each other's ids.
// Thread rules: any thread.
#include <string>

namespace meeting {

class MessageIdGenerator {
 public:
  static std::string Next();
};

}  // namespace meeting

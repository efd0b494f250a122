#pragma once
// Sound files are named, never pathed: a name is looked up in the sound
// folder only, so nothing can reach a file elsewhere through it.
// Thread rules: stateless; callable from any thread.
#include <string>

class SoundFileName {
 public:
  // Not empty, not "." or "..", without '/' or NUL.
  static bool IsPlain(const std::string& name);
};

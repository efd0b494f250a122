/*
 * Accepts a sound name only when it names one entry of a folder, not a path.
 */
#include "sound/SoundFileName.h"

bool SoundFileName::IsPlain(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

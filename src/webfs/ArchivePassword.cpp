/*
 * Chooses the web archive password: the environment variable whenever it is set, even to an empty
 * value, else the built-in default.
 */
#include "webfs/ArchivePassword.h"

#include <cstdlib>

std::string ArchivePassword() {
  if (const char* configured = std::getenv(kArchivePasswordVariable)) return configured;
  return kDefaultArchivePassword;
}

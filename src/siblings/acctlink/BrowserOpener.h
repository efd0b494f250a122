#pragma once
// Opens an address in the user's browser with the desktop's opener (a
// configured argument array; the address is its last argument), started
// with posix_spawnp, never through a shell. The opener is reaped on a
// detached thread so no zombie is left behind, however long it runs.
// Thread rules: Open from any thread.
#include <string>
#include <vector>

class BrowserOpener {
 public:
  static bool Open(const std::vector<std::string>& opener, const std::string& address, std::string* error);
};

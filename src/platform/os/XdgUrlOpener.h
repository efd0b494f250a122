#pragma once
// Opens addresses with xdg-open, started with an argument vector (never a
// shell). Only absolute addresses ("scheme:...") are handed over, so an
// address can never be taken for an option of xdg-open. The child is reaped
// in the background; Open does not wait for it.
// Thread rules: any thread.
#include <string>

#include "platform/os/UrlOpener.h"

namespace platform {

class XdgUrlOpener : public UrlOpener {
 public:
  bool Open(const std::string& url) override;

  // "scheme:rest" with a scheme of a letter followed by letters, digits,
  // '+', '-' or '.'.
  static bool HasScheme(const std::string& url);
};

}  // namespace platform

/*
 * Keeps the process-wide clipboard choice in an atomic pointer. Current returns whatever Install
 * last stored, or a fallback whose Formats, Read and Replace all report that the clipboard cannot
 * be opened.
 */
#include "platform/desktop/Clipboard.h"

#include <atomic>

namespace platform {
namespace {

class ClosedClipboard final : public Clipboard {
 public:
  std::optional<std::vector<std::string>> Formats() override { return std::nullopt; }
  std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
  bool Replace(const std::vector<ClipboardEntry>&) override { return false; }
};

ClosedClipboard g_closed;
std::atomic<Clipboard*> g_installed{nullptr};

}  // namespace

Clipboard& Clipboard::Current() {
  Clipboard* installed = g_installed.load();
  return installed ? *installed : g_closed;
}

void Clipboard::Install(Clipboard* clipboard) { g_installed.store(clipboard); }

}  // namespace platform

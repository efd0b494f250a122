/*
 * Keeps the installed Keyboard in an atomic pointer. When none is installed, Current falls back to
 * a plain Keyboard whose defaults queue nothing and read Caps Lock as off.
 */
#include "platform/desktop/Keyboard.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Keyboard*> g_installed{nullptr};
}  // namespace

Keyboard& Keyboard::Current() {
  static Keyboard none;
  Keyboard* installed = g_installed.load();
  return installed ? *installed : none;
}

void Keyboard::Install(Keyboard* keyboard) { g_installed.store(keyboard); }

// Only an empty list counts as fully queued, because this device-less default queues no stroke.
bool Keyboard::Inject(const std::vector<KeyStroke>& strokes) { return strokes.empty(); }

bool Keyboard::IsCapsLockOnAndReleased() { return false; }

}  // namespace platform

/*
 * Keeps the process-wide FolderChooser in an atomic pointer; Current answers whatever Install last
 * stored, or null before any Install.
 */
#include "platform/desktop/FolderChooser.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<FolderChooser*> g_installed{nullptr};
}  // namespace

FolderChooser* FolderChooser::Current() { return g_installed.load(); }

void FolderChooser::Install(FolderChooser* chooser) { g_installed.store(chooser); }

}  // namespace platform

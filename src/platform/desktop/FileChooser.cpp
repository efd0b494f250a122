/*
 * Keeps the process-wide FileChooser in an atomic pointer; Current answers whatever Install last
 * stored, or null before any Install.
 */
#include "platform/desktop/FileChooser.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<FileChooser*> g_installed{nullptr};
}  // namespace

FileChooser* FileChooser::Current() { return g_installed.load(); }

void FileChooser::Install(FileChooser* chooser) { g_installed.store(chooser); }

}  // namespace platform

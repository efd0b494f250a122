#pragma once
// Names of named kernel objects (shared-memory files, lock files, sockets),
// all of which live in the per-user runtime folder.
// Thread rules: pure functions, any thread.
#include <string>
#include <string_view>

namespace platform {

// KernelObjectPrefix() followed by `name` with a Windows namespace prefix
// ("Global\", "Local\") dropped and every '/' turned into '_'. Every object
// is per user here, so the machine namespace has no meaning.
// Example: "Global\veltrion_sync_event_001" -> "veltrion_1000_veltrion_sync_event_001".
std::string KernelObjectName(std::string_view name);

}  // namespace platform

/*
 * Builds per-user object names by joining the prefix to the name without its namespace part.
 */
#include "platform/os/KernelObjectName.h"

#include "platform/os/Paths.h"

namespace platform {

std::string KernelObjectName(std::string_view name) {
  // Only the first matching prefix is removed, so "Global\Local\x" keeps "Local\".
  for (std::string_view ns : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (name.substr(0, ns.size()) == ns) {
      name.remove_prefix(ns.size());
      break;
    }
  }
  std::string out = KernelObjectPrefix();
  for (char c : name) out += (c == '/') ? '_' : c;
  return out;
}

}  // namespace platform

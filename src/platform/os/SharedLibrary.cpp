/*
 * Wraps dlopen, dlsym and dlclose: Open loads only absolute paths, resolving every symbol at once
 * (RTLD_NOW) and keeping them out of the global namespace (RTLD_LOCAL).
 */
#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& full_path, std::string* error) {
  // Relative paths are refused before dlopen, so the loader's search path is never used.
  if (!full_path.is_absolute()) {
    if (error != nullptr) *error = "not a full path: " + full_path.string();
    return nullptr;
  }
  void* handle = ::dlopen(full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* reason = ::dlerror();
      *error = reason != nullptr ? reason : "cannot load " + full_path.string();
    }
    return nullptr;
  }
  return std::make_unique<SharedLibrary>(handle);
}

SharedLibrary::SharedLibrary(void* handle) : handle_(handle) {}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace platform

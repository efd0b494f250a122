#pragma once
// Loading our sibling libraries at run time (dlopen/dlsym). A library is
// loaded only by its full path, never through the search path, so nothing
// placed elsewhere can stand in for it. A missing library or symbol is an
// ordinary failure the caller handles.
// Thread rules: Open and Symbol from any thread; the object unloads the
// library when destroyed, so it must outlive every pointer taken from it.
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Null when the path is not absolute or the library cannot be loaded;
  // `error` (optional) receives the loader's reason.
  static std::unique_ptr<SharedLibrary> Open(const std::filesystem::path& full_path, std::string* error = nullptr);

  explicit SharedLibrary(void* handle);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of `name`, or null.
  void* Symbol(const char* name) const;
  template <typename F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }

 private:
  void* handle_;
};

}  // namespace platform

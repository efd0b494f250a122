/*
 * Loads the netfetch shared library once per full path and caches it, keeping every opened handle
 * in a process-wide registry so the mapped code outlives its users. LoadFrom looks each entry
 * point up by name into a fresh NetfetchLibrary that callers share read-only. SignedHostsOfOrigins
 * turns origin URLs into a comma-separated list of host:port pairs for the signed-host setting.
 */
#include "transfer/NetfetchLibrary.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/Log.h"
#include "core/SiblingFiles.h"
#include "platform/os/SharedLibrary.h"

namespace transfer {

namespace {

// One mutex guards both members; by_path makes a second load of the same path return the same
// object.
struct LoadedLibraries {
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<const NetfetchLibrary>> by_path;
  // Kept to the end of the process on purpose (see the header).
  std::vector<std::unique_ptr<platform::SharedLibrary>> handles;
};

LoadedLibraries& Loaded() {
  // Allocated and never deleted, so the registry and its handles are not destroyed at exit while
  // library threads may still run.
  static auto* loaded = new LoadedLibraries();
  return *loaded;
}

}  // namespace

std::shared_ptr<const NetfetchLibrary> NetfetchLibrary::Load() {
  return LoadFrom(SiblingFiles::PathOf(Sibling::kDownload));
}

std::shared_ptr<const NetfetchLibrary> NetfetchLibrary::LoadFrom(const std::filesystem::path& full_path) {
  LoadedLibraries& loaded = Loaded();
  std::lock_guard lock(loaded.mutex);
  // Keyed by the path exactly as passed: two spellings of one file are two keys and load
  // separately.
  if (auto found = loaded.by_path.find(full_path); found != loaded.by_path.end()) return found->second;
  std::string error;
  std::unique_ptr<platform::SharedLibrary> handle = platform::SharedLibrary::Open(full_path, &error);
  // A failure is not cached, so a later call tries to open again and logs again.
  if (!handle) {
    LogToFile_Ex("download", "%s not loaded: %s", full_path.string().c_str(), error.c_str());
    return nullptr;
  }
  auto library = std::make_shared<NetfetchLibrary>();
  library->add_download_task =
      handle->Function<int32_t(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*, int32_t)>(
          "add_download_task");
  library->add_oauth_download_task =
      handle->Function<int32_t(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*, int32_t)>(
          "add_oauth_download_task");
  library->get_http_head = handle->Function<int32_t(const _tagCallBackInfo*, const char16_t*)>("get_http_head");
  library->set_oauth_param = handle->Function<void(const OAuthParamBlock*)>("set_oauth_param");
  library->url_encode = handle->Function<const char*(const char*)>("url_encode");
  library->set_signed_hosts = handle->Function<void(const char*)>("set_signed_hosts");
  // The handle moves into the registry only after its symbols are read; since it is never closed,
  // the resolved functions stay callable.
  loaded.handles.push_back(std::move(handle));
  loaded.by_path.emplace(full_path, library);
  return library;
}

std::string NetfetchLibrary::SignedHostsOfOrigins(const std::vector<std::string>& origins) {
  std::string list;
  for (const std::string& origin : origins) {
    const auto scheme_end = origin.find("://");
    // Entries without "://" are skipped.
    if (scheme_end == std::string::npos) continue;
    const std::string scheme = origin.substr(0, scheme_end);
    std::string authority = origin.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find('/'));
    // An authority with user info ("user@host") is skipped.
    if (authority.empty() || authority.find('@') != std::string::npos) continue;
    // "[::1]:8080" holds colons inside its brackets; only one after them is a port.
    const std::size_t bracket = authority.rfind(']');
    // For a bracketed IPv6 address the search for a port colon starts at "]": "[::1]" has no port,
    // "[::1]:8080" has one; "host:8080" is searched from the start.
    const bool has_port = authority.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
    if (!has_port) {
      if (scheme == "https") {
        authority += ":443";
      } else if (scheme == "http") {
        authority += ":80";
      } else {
        // Only http and https get a default port; other schemes are dropped, with a port or
        // without.
        continue;
      }
    } else if (scheme != "https" && scheme != "http") {
      continue;
    }
    if (!list.empty()) list += ",";
    list += authority;
  }
  return list;
}

}  // namespace transfer

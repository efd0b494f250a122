#pragma once
// libnetfetch.so as the download tool and the photo downloader use it:
// loaded by full path from the program folder (SiblingFiles), never through
// the loader's search path, with its entry points resolved; any of them may
// be missing and users then skip the calls that need them.
//
// Loaded once per path and never unloaded: the library's task threads may
// still be running (and calling back) when a user of it goes away, so the
// code they run must stay mapped for the rest of the process.
//
// Thread rules: any thread; the object is immutable once loaded.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "siblings/netfetch/netfetch.h"

namespace transfer {

class NetfetchLibrary {
 public:
  // The program folder's library, or the one at `full_path`. Null when it
  // cannot be loaded (the reason is logged once per call).
  static std::shared_ptr<const NetfetchLibrary> Load();
  static std::shared_ptr<const NetfetchLibrary> LoadFrom(const std::filesystem::path& full_path);

  // The hosts that signed tasks may sign for, from the origins the program
  // trusts ("https://host" -> "host:443", "http://host:8080" ->
  // "host:8080"); nothing else ever gets the user's token.
  static std::string SignedHostsOfOrigins(const std::vector<std::string>& origins);

  netfetch_add_task_fn add_download_task = nullptr;
  netfetch_get_http_head_fn get_http_head = nullptr;
  netfetch_set_oauth_param_fn set_oauth_param = nullptr;
  netfetch_add_task_fn add_oauth_download_task = nullptr;
  netfetch_url_encode_fn url_encode = nullptr;
  netfetch_set_signed_hosts_fn set_signed_hosts = nullptr;
};

}  // namespace transfer

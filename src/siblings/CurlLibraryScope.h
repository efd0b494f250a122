#pragma once
// libcurl's process-wide set-up for a sibling library that uses it: made
// when the library is loaded, undone when it is unloaded. Defined once in
// the library, before every object whose threads use libcurl, so that it
// is torn down after them.
//
// Thread rules: constructed and destroyed by the loader, while no transfer
// of the library runs.
#include <curl/curl.h>

class CurlLibraryScope {
 public:
  CurlLibraryScope() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlLibraryScope() { curl_global_cleanup(); }
  CurlLibraryScope(const CurlLibraryScope&) = delete;
  CurlLibraryScope& operator=(const CurlLibraryScope&) = delete;
};

#pragma once
// Which addresses an upload may go to: "https://" anywhere, plain
// "http://" only to this machine, where nothing crosses a network. The
// user's files (and, for signed hosts, the signature) never travel in the
// clear to another host.
// Thread rules: stateless; callable from any thread.
#include <string>

class UploadAddress {
 public:
  static bool Accepted(const std::string& url);
};

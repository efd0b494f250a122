#pragma once
// The five meeting server addresses handed over by the pages. The record is
// valid only when every address is present; the request layer takes its base
// addresses from it.
#include <string>

namespace meeting {

struct ServerConfig {
  bool valid = false;
  std::string chServer;
  std::string mzqUrl;
  std::string kvServer;
  std::string openServer;
  std::string wsServer;

  // Reads the JSON text `svr` into `config`. An empty or unparsable text
  // leaves `config` untouched; otherwise the string members are copied and
  // the record is valid when all five are non-empty. Answers whether the
  // text parsed.
  static bool Parse(const std::string& svr, ServerConfig& config);
};

}  // namespace meeting

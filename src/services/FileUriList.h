#pragma once
// The file lists other programs put on the clipboard: "text/uri-list"
// (one address a line, "#" comments) and the file managers' copied-files
// text (the operation, then one address a line), and the "file://"
// addresses in them. The text comes from any program of the desktop.
// Thread rules: pure functions; any thread.
#include <string>
#include <vector>

class FileUriList {
 public:
  // The addresses of a list, comments and blank lines skipped; with
  // `skip_first_line`, the copied-files form.
  static std::vector<std::string> UrisOf(const std::string& text, bool skip_first_line);
  // The local path of a "file://" address ("file:///x", "file://localhost/x");
  // empty for anything else, for a relative path and for a zero byte (raw
  // or encoded).
  static std::string PathOfFileUri(const std::string& uri);
  // The "file://" address of an absolute path, every byte but the safe
  // ones percent-encoded.
  static std::string FileUriOfPath(const std::string& path);
};

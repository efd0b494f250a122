#pragma once
// The toolkit's resources by name: the documents compiled into the program,
// and documents installed at run time under the same names (an installed
// document replaces the compiled one until it is reset). The message-box
// template is edited and installed again this way.
//
// Thread rules: the user-interface thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "native/toolkit/XmlDocument.h"

namespace native {

class ResourceStore {
 public:
  // The compiled-in bytes of a resource, if there is one of that name.
  static std::optional<std::string_view> Builtin(const std::string& name);

  bool has(const std::string& name) const;
  // The resource as a fresh document (the installed one when there is one);
  // nothing when it is missing or not well-formed (`error` says which).
  std::optional<XmlDocument> load(const std::string& name, std::string* error = nullptr) const;
  // Installs a copy of `document` under `name`.
  void install(const std::string& name, const XmlDocument& document);
  // Forgets the installed document: the compiled one counts again.
  void reset(const std::string& name);

 private:
  std::map<std::string, XmlDocument> installed_;
};

}  // namespace native

/*
 * Resolves names first against documents installed at run time, then against the table compiled
 * into the program. Installed documents are returned as stored. Compiled bytes are parsed again on
 * each load, so every caller gets its own document.
 */
#include "native/toolkit/ResourceStore.h"

#include "native/toolkit/EmbeddedResources.h"

namespace native {

std::optional<std::string_view> ResourceStore::Builtin(const std::string& name) {
  // A linear search through the compiled table by exact name.
  for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    if (name == kEmbeddedResources[i].name) {
      return std::string_view(reinterpret_cast<const char*>(kEmbeddedResources[i].data), kEmbeddedResources[i].size);
    }
  }
  return std::nullopt;
}

bool ResourceStore::has(const std::string& name) const {
  return installed_.count(name) != 0 || Builtin(name).has_value();
}

std::optional<XmlDocument> ResourceStore::load(const std::string& name, std::string* error) const {
  // An installed document wins and never touches error.
  if (auto it = installed_.find(name); it != installed_.end()) return it->second;
  auto bytes = Builtin(name);
  if (!bytes) {
    if (error) *error = "no resource " + name;
    return std::nullopt;
  }
  // Malformed compiled bytes fail here, with the parser's reason in error.
  return XmlDocument::Parse(*bytes, error);
}

void ResourceStore::install(const std::string& name, const XmlDocument& document) {
  // Installing under a name already used replaces the earlier document.
  installed_.insert_or_assign(name, document);
}

void ResourceStore::reset(const std::string& name) { installed_.erase(name); }

}  // namespace native

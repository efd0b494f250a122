/*
 * Keeps every registration in one vector in the order it was made: Add appends, RemoveFirst erases
 * the earliest entry with a name, RemoveContext drops all of a context's entries, and Matching
 * returns copies, so callers can run script while the vector changes.
 */
#include "bridge/render/CallbackRegistry.h"

#include <algorithm>

namespace bridge {

void CallbackRegistry::Add(std::string name, platform::jsc::JsContext context, platform::jsc::JsValue function) {
  entries_.push_back({std::move(name), std::move(context), std::move(function)});
}

bool CallbackRegistry::RemoveFirst(const std::string& name) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const CallbackRegistration& entry) { return entry.name == name; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void CallbackRegistry::RemoveContext(const platform::jsc::JsContext& context) {
  // Contexts are compared with ==, and the entries of other contexts keep their order.
  std::erase_if(entries_, [&](const CallbackRegistration& entry) { return entry.context == context; });
}

std::vector<CallbackRegistration> CallbackRegistry::Matching(const std::string& name) const {
  std::vector<CallbackRegistration> found;
  for (const CallbackRegistration& entry : entries_)
    if (entry.name == name) found.push_back(entry);
  return found;
}

}  // namespace bridge

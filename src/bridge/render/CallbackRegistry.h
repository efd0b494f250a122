#pragma once
// The bridge callback registry of one render process: message name ->
// (script context, script function), every registration kept in the order
// it was made, also the same function twice. Shared by all pages and frames
// of the render process.
//
// Thread rules: render thread only. Callers take a snapshot with
// Matching() before calling into script, because a callback may register or
// remove callbacks while it runs.
#include <string>
#include <vector>

#include "platform/jsc/JsContext.h"
#include "platform/jsc/JsValue.h"

namespace bridge {

struct CallbackRegistration {
  std::string name;
  platform::jsc::JsContext context;
  platform::jsc::JsValue function;
};

class CallbackRegistry {
 public:
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // Adds after every existing registration.
  void Add(std::string name, platform::jsc::JsContext context, platform::jsc::JsValue function);
  // Removes the earliest registration of `name`, whichever context made it.
  // True when one was removed.
  bool RemoveFirst(const std::string& name);
  // Removes every registration made in `context` (the context is going).
  void RemoveContext(const platform::jsc::JsContext& context);
  // The registrations of `name`, in registry order.
  std::vector<CallbackRegistration> Matching(const std::string& name) const;

 private:
  std::vector<CallbackRegistration> entries_;
};

}  // namespace bridge

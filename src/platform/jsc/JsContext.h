#pragma once
// A JavaScriptCore global context (owning wrapper over JSCContext): the
// script world of one frame. Creates values, evaluates scripts, and turns
// C++ callables into script functions.
//
// Thread rules: a context and all its values are used on one thread at a
// time (in practice: the render thread that created it). Contexts created
// from the same JsVirtualMachine share a heap and must share that thread.
// Lifetime: copies share one context; the context lives while any copy or
// any value of it lives.
#include <jsc/jsc.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/jsc/GObjectRef.h"
#include "platform/jsc/JsResult.h"
#include "platform/jsc/JsValue.h"

namespace platform::jsc {

class JsContext;

// What a native function sees of one call.
class NativeCall {
 public:
  NativeCall(JsContext& context, std::vector<JsValue> args);
  JsContext& context() const { return context_; }
  const std::vector<JsValue>& args() const { return args_; }
  std::size_t count() const { return args_.size(); }
  // The argument at index, or an undefined value when fewer were passed.
  JsValue arg(std::size_t index) const;
  // Raises an Error with this message in the calling script once the
  // native function returns (its return value is then ignored).
  void Throw(const std::string& message);
  bool threw() const { return threw_; }

 private:
  JsContext& context_;
  std::vector<JsValue> args_;
  bool threw_ = false;
};

// A C++ function callable from script. Returning an empty JsValue means
// undefined.
using NativeFunction = std::function<JsValue(NativeCall& call)>;

class JsContext {
 public:
  JsContext() = default;
  // A new context in a new virtual machine.
  static JsContext Create();
  // A new context sharing `other`'s virtual machine (same heap, same thread).
  static JsContext CreateSibling(const JsContext& other);
  static JsContext Retain(JSCContext* context);
  // The context whose native function is running now (empty outside one).
  static JsContext Current();

  bool IsEmpty() const { return !ref_; }
  JSCContext* get() const { return ref_.get(); }
  bool operator==(const JsContext& other) const { return get() == other.get(); }

  JsValue Global() const;
  // Runs code as a classic script; source_url and line name it in errors
  // and backtraces.
  JsResult Evaluate(const std::string& code, const std::string& source_url = {}, unsigned line = 1) const;

  JsValue Undefined() const;
  JsValue Null() const;
  JsValue Bool(bool value) const;
  JsValue Number(double value) const;
  JsValue String(const std::string& value) const;
  JsValue NewObject() const;
  JsValue NewArray(const std::vector<JsValue>& items = {}) const;
  // A script function named `name` that runs `function` on every call.
  // The callable is destroyed when the script function is collected.
  JsValue NewFunction(const std::string& name, NativeFunction function) const;

  // Internal glue: takes the pending exception off the context, if any.
  std::optional<JsError> TakeException() const;

 private:
  GObjectRef<JSCContext> ref_;
};

}  // namespace platform::jsc

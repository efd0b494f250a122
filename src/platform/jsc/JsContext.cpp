/*
 * Wraps JavaScriptCore's GObject API. JsContext holds one JSCContext reference and builds values,
 * runs scripts, and turns the context's pending exception into a JsError. C++ callables reach
 * script through a variadic callback that owns a heap copy of the callable. Objects JSC hands over
 * with a reference go into Adopt, and borrowed ones into Retain.
 */
#include "platform/jsc/JsContext.h"

namespace platform::jsc {

NativeCall::NativeCall(JsContext& context, std::vector<JsValue> args) : context_(context), args_(std::move(args)) {}

// Missing arguments come back as a fresh undefined value, never an empty JsValue.
JsValue NativeCall::arg(std::size_t index) const { return index < args_.size() ? args_[index] : context_.Undefined(); }

void NativeCall::Throw(const std::string& message) {
  threw_ = true;
  // The exception is set on the context at once; CallNative then discards the function's return
  // value.
  jsc_context_throw(context_.get(), message.c_str());
}

JsContext JsContext::Create() {
  JsContext c;
  c.ref_ = GObjectRef<JSCContext>::Adopt(jsc_context_new());
  return c;
}

JsContext JsContext::CreateSibling(const JsContext& other) {
  // An empty source falls back to a context in a new virtual machine.
  if (other.IsEmpty()) return Create();
  JsContext c;
  c.ref_ =
      GObjectRef<JSCContext>::Adopt(jsc_context_new_with_virtual_machine(jsc_context_get_virtual_machine(other.get())));
  return c;
}

JsContext JsContext::Retain(JSCContext* context) {
  JsContext c;
  c.ref_ = GObjectRef<JSCContext>::Retain(context);
  return c;
}

JsContext JsContext::Current() { return Retain(jsc_context_get_current()); }

JsValue JsContext::Global() const {
  return IsEmpty() ? JsValue() : JsValue::Adopt(jsc_context_get_global_object(get()));
}

JsResult JsContext::Evaluate(const std::string& code, const std::string& source_url, unsigned line) const {
  JsResult result;
  if (IsEmpty()) {
    // An empty context yields an error with an empty value and zero line and column.
    result.error = JsError{"Error", "no script context", source_url, 0, 0, {}};
    return result;
  }
  // Any leftover exception is cleared first, so the one taken afterwards belongs to this code.
  TakeException();
  result.value = JsValue::Adopt(jsc_context_evaluate_with_source_uri(
      get(), code.data(), static_cast<gssize>(code.size()), source_url.empty() ? nullptr : source_url.c_str(), line));
  result.error = TakeException();
  return result;
}

std::optional<JsError> JsContext::TakeException() const {
  if (IsEmpty()) return std::nullopt;
  JSCException* exception = jsc_context_get_exception(get());
  if (!exception) return std::nullopt;
  JsError error;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  error.name = text(jsc_exception_get_name(exception));
  error.message = text(jsc_exception_get_message(exception));
  error.source_url = text(jsc_exception_get_source_uri(exception));
  error.line = jsc_exception_get_line_number(exception);
  error.column = jsc_exception_get_column_number(exception);
  error.stack = text(jsc_exception_get_backtrace_string(exception));
  // Cleared so the next call does not report the same exception again.
  jsc_context_clear_exception(get());
  return error;
}

JsValue JsContext::Undefined() const { return JsValue::Adopt(jsc_value_new_undefined(get())); }
JsValue JsContext::Null() const { return JsValue::Adopt(jsc_value_new_null(get())); }
JsValue JsContext::Bool(bool value) const { return JsValue::Adopt(jsc_value_new_boolean(get(), value)); }
JsValue JsContext::Number(double value) const { return JsValue::Adopt(jsc_value_new_number(get(), value)); }

JsValue JsContext::String(const std::string& value) const {
  GBytes* bytes = g_bytes_new(value.data(), value.size());
  JsValue string = JsValue::Adopt(jsc_value_new_string_from_bytes(get(), bytes));
  g_bytes_unref(bytes);
  return string;
}

JsValue JsContext::NewObject() const { return JsValue::Adopt(jsc_value_new_object(get(), nullptr, nullptr)); }

JsValue JsContext::NewArray(const std::vector<JsValue>& items) const {
  JsValue array = JsValue::Adopt(jsc_value_new_array(get(), G_TYPE_NONE));
  // Empty items become undefined, so an array of three with the middle one empty holds undefined
  // at index 1.
  for (std::uint32_t i = 0; i < items.size(); ++i) array.SetAt(i, items[i].IsEmpty() ? Undefined() : items[i]);
  return array;
}

namespace {

JSCValue* CallNative(GPtrArray* args, gpointer user_data) {
  auto* function = static_cast<NativeFunction*>(user_data);
  JsContext context = JsContext::Current();
  std::vector<JsValue> values;
  if (args) {
    values.reserve(args->len);
    for (guint i = 0; i < args->len; ++i) values.push_back(JsValue::Retain(JSC_VALUE(g_ptr_array_index(args, i))));
  }
  NativeCall call(context, std::move(values));
  JsValue result = (*function)(call);
  // After Throw, or an empty result, script receives undefined; otherwise a new reference is
  // handed to JSC as the return value.
  if (call.threw() || result.IsEmpty()) return jsc_value_new_undefined(context.get());
  return JSC_VALUE(g_object_ref(result.get()));
}

void DeleteNative(gpointer user_data) { delete static_cast<NativeFunction*>(user_data); }

}  // namespace

JsValue JsContext::NewFunction(const std::string& name, NativeFunction function) const {
  // The heap copy lives until JSC calls DeleteNative as the function's destroy notify.
  auto* holder = new NativeFunction(std::move(function));
  return JsValue::Adopt(jsc_value_new_function_variadic(get(), name.empty() ? nullptr : name.c_str(),
                                                        G_CALLBACK(CallNative), holder, DeleteNative, JSC_TYPE_VALUE));
}

}  // namespace platform::jsc

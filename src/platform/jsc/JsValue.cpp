/*
 * Wraps JSCValue references in an owning handle and maps script type tests, conversions, property
 * access and calls onto the JavaScriptCore GLib API. Every query first checks that a reference is
 * held, directly or through IsObject, IsString or IsFunction, so an empty wrapper answers false,
 * 0, an empty string or an empty value. Operations that can run script (setting, deleting,
 * converting to text, calling) end by calling the context's TakeException, so a thrown error is
 * either returned in a JsResult or turned into a false answer. Adopt takes over a reference the
 * engine handed out, and Retain adds one of its own.
 */
#include "platform/jsc/JsValue.h"

#include <cmath>
#include <limits>

#include "platform/jsc/JsContext.h"
#include "platform/jsc/JsResult.h"

namespace platform::jsc {

// Used for the results of jsc getters and calls (Get, At, Call), which hand back a reference the
// wrapper must release.
JsValue JsValue::Adopt(JSCValue* value) {
  JsValue v;
  v.ref_ = GObjectRef<JSCValue>::Adopt(value);
  return v;
}

JsValue JsValue::Retain(JSCValue* value) {
  JsValue v;
  v.ref_ = GObjectRef<JSCValue>::Retain(value);
  return v;
}

bool JsValue::IsUndefined() const { return ref_ && jsc_value_is_undefined(get()); }
bool JsValue::IsNull() const { return ref_ && jsc_value_is_null(get()); }
bool JsValue::IsBool() const { return ref_ && jsc_value_is_boolean(get()); }
bool JsValue::IsNumber() const { return ref_ && jsc_value_is_number(get()); }
bool JsValue::IsString() const { return ref_ && jsc_value_is_string(get()); }
bool JsValue::IsArray() const { return ref_ && jsc_value_is_array(get()); }
bool JsValue::IsObject() const { return ref_ && jsc_value_is_object(get()); }
bool JsValue::IsFunction() const { return ref_ && jsc_value_is_function(get()); }

// Worked cases: 3.0 passes; 2.5 fails the trunc test; 2147483648 is above the int32 maximum; NaN
// and Infinity fail isfinite; -0 passes range and trunc but is rejected by signbit.
bool JsValue::IsInt32() const {
  if (!IsNumber()) return false;
  const double d = jsc_value_to_double(get());
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max()) return false;
  return !(d == 0 && std::signbit(d));
}

// On an empty wrapper these give false, 0.0 and 0 without touching the engine.
bool JsValue::ToBool() const { return ref_ && jsc_value_to_boolean(get()); }
double JsValue::ToDouble() const { return ref_ ? jsc_value_to_double(get()) : 0.0; }
std::int32_t JsValue::ToInt32() const { return ref_ ? jsc_value_to_int32(get()) : 0; }

// jsc_value_to_string returns newly allocated text freed with g_free; a null result becomes an
// empty string.
std::string JsValue::ToString() const {
  if (!ref_) return {};
  gchar* text = jsc_value_to_string(get());
  std::string out = text ? text : "";
  g_free(text);
  // A throwing toString() must not leave a pending exception behind.
  Context().TakeException();
  return out;
}

JsValue JsValue::Get(const std::string& name) const {
  if (!IsObject()) return {};
  return Adopt(jsc_value_object_get_property(get(), name.c_str()));
}

// False for a non-object or an empty value; otherwise true only when no exception was pending
// after the store, such as one thrown by a setter.
bool JsValue::Set(const std::string& name, const JsValue& value) const {
  if (!IsObject() || value.IsEmpty()) return false;
  jsc_value_object_set_property(get(), name.c_str(), value.get());
  return !Context().TakeException();
}

bool JsValue::Has(const std::string& name) const {
  return IsObject() && jsc_value_object_has_property(get(), name.c_str());
}

// The engine's answer is returned even if the delete threw; that exception is cleared, not
// reported.
bool JsValue::Delete(const std::string& name) const {
  if (!IsObject()) return false;
  const bool deleted = jsc_value_object_delete_property(get(), name.c_str());
  Context().TakeException();
  return deleted;
}

// The returned list is null-terminated; the loop also tolerates a null list, which g_strfreev
// accepts.
std::vector<std::string> JsValue::PropertyNames() const {
  std::vector<std::string> names;
  if (!IsObject()) return names;
  gchar** list = jsc_value_object_enumerate_properties(get());
  for (gchar** it = list; it && *it; ++it) names.emplace_back(*it);
  g_strfreev(list);
  return names;
}

// Worked cases: a length of 3.7 gives 3 by truncation; NaN, negative or 0 give 0, because !(length
// > 0) also catches NaN; 5e9 is clamped to 4294967295.
std::uint32_t JsValue::Length() const {
  if (!IsObject()) return 0;
  const double length = Get("length").ToDouble();
  if (!(length > 0)) return 0;
  return length > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(length);
}

// Unlike Length, a value above the uint32 range gives 0 instead of being clamped.
std::uint32_t JsValue::StringLength() const {
  if (!IsString()) return 0;
  // The property read boxes the string; its text stays in the engine.
  const double length = Adopt(jsc_value_object_get_property(get(), "length")).ToDouble();
  return length > 0 && length <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(length) : 0;
}

JsValue JsValue::At(std::uint32_t index) const {
  if (!IsObject()) return {};
  return Adopt(jsc_value_object_get_property_at_index(get(), index));
}

bool JsValue::SetAt(std::uint32_t index, const JsValue& value) const {
  if (!IsObject() || value.IsEmpty()) return false;
  jsc_value_object_set_property_at_index(get(), index, value.get());
  return !Context().TakeException();
}

// A non-function yields a TypeError result without entering the engine; empty arguments are passed
// as undefined.
JsResult JsValue::Call(const std::vector<JsValue>& args) const {
  JsResult result;
  if (!IsFunction()) {
    result.error = JsError{"TypeError", "not a function", {}, 0, 0, {}};
    return result;
  }
  JsContext context = Context();
  // Any exception already pending is taken first, so the one taken after the call belongs to this
  // call.
  context.TakeException();
  std::vector<JSCValue*> raw;
  raw.reserve(args.size());
  for (const JsValue& a : args) raw.push_back(a.IsEmpty() ? context.Undefined().get() : a.get());
  // Keep any undefined stand-ins alive across the call.
  std::vector<JsValue> keep;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].IsEmpty()) keep.push_back(Retain(raw[i]));
  result.value = Adopt(jsc_value_function_callv(get(), static_cast<guint>(raw.size()), raw.data()));
  result.error = context.TakeException();
  return result;
}

// The receiver must be an object; the method is looked up by name and invoked with this object as
// `this`.
JsResult JsValue::CallMethod(const std::string& name, const std::vector<JsValue>& args) const {
  JsResult result;
  if (!IsObject()) {
    result.error = JsError{"TypeError", "not an object", {}, 0, 0, {}};
    return result;
  }
  JsContext context = Context();
  context.TakeException();
  // The copy owns the undefined values put in for empty arguments, so the raw pointers stay valid
  // through the call.
  std::vector<JsValue> filled = args;
  std::vector<JSCValue*> raw;
  for (JsValue& a : filled) {
    if (a.IsEmpty()) a = context.Undefined();
    raw.push_back(a.get());
  }
  result.value =
      Adopt(jsc_value_object_invoke_methodv(get(), name.c_str(), static_cast<guint>(raw.size()), raw.data()));
  result.error = context.TakeException();
  return result;
}

// Two empty wrappers are equal, and an empty wrapper never equals a non-empty one. Numbers compare
// as doubles, so NaN differs from NaN and 0 equals -0, as with ===.
bool JsValue::StrictEquals(const JsValue& other) const {
  if (IsEmpty() || other.IsEmpty()) return IsEmpty() == other.IsEmpty();
  if (get() == other.get()) return true;
  // Wrappers are cached per script value, so distinct wrappers of objects
  // mean distinct objects; primitives compare by kind and value.
  if (IsObject() || other.IsObject()) return false;
  // Both flags must agree, so undefined against null is false, while undefined against undefined
  // is true.
  if (IsUndefined() || IsNull()) return IsUndefined() == other.IsUndefined() && IsNull() == other.IsNull();
  if (IsBool()) return other.IsBool() && ToBool() == other.ToBool();
  if (IsNumber()) return other.IsNumber() && ToDouble() == other.ToDouble();
  if (IsString()) return other.IsString() && ToString() == other.ToString();
  return false;
}

// An empty wrapper gives a default-constructed JsContext.
JsContext JsValue::Context() const { return ref_ ? JsContext::Retain(jsc_value_get_context(get())) : JsContext(); }

}  // namespace platform::jsc

#pragma once
// A script value of one JavaScriptCore context (owning wrapper over
// JSCValue). Empty wrappers (default-constructed) stand for "no value" and
// answer every query with false/0/"" so callers need not test first.
// Thread rules: use a value only on the thread that runs its context; a
// value keeps its context alive.
#include <jsc/jsc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jsc/GObjectRef.h"

namespace platform::jsc {

class JsContext;
struct JsResult;

class JsValue {
 public:
  JsValue() = default;
  static JsValue Adopt(JSCValue* value);   // takes a transfer-full reference
  static JsValue Retain(JSCValue* value);  // adds a reference

  bool IsEmpty() const { return !ref_; }
  bool IsUndefined() const;
  bool IsNull() const;
  bool IsBool() const;
  bool IsNumber() const;
  // A number that is an exact 32-bit integer (not -0, not fractional).
  bool IsInt32() const;
  bool IsString() const;
  bool IsArray() const;
  bool IsObject() const;  // also true for arrays and functions
  bool IsFunction() const;

  // Script conversions (ToBoolean, ToNumber, ToString of the language).
  bool ToBool() const;
  double ToDouble() const;
  std::int32_t ToInt32() const;
  std::string ToString() const;

  // Object properties; no-ops answering empty/false on non-objects.
  JsValue Get(const std::string& name) const;
  bool Set(const std::string& name, const JsValue& value) const;
  bool Has(const std::string& name) const;
  bool Delete(const std::string& name) const;
  std::vector<std::string> PropertyNames() const;  // own enumerable names

  // A string's length in UTF-16 units, read without copying the text out;
  // 0 for anything that is not a string.
  std::uint32_t StringLength() const;

  // Arrays (any object with a length).
  std::uint32_t Length() const;
  JsValue At(std::uint32_t index) const;
  bool SetAt(std::uint32_t index, const JsValue& value) const;

  // Calls this function with no receiver; an exception comes back in the
  // result (and is cleared from the context).
  JsResult Call(const std::vector<JsValue>& args) const;
  // Calls this[name](args) with this object as the receiver.
  JsResult CallMethod(const std::string& name, const std::vector<JsValue>& args) const;

  // Same script value (===).
  bool StrictEquals(const JsValue& other) const;

  JsContext Context() const;
  JSCValue* get() const { return ref_.get(); }

 private:
  GObjectRef<JSCValue> ref_;
};

}  // namespace platform::jsc

/*
 * Stores a message argument list as a vector of variant entries and gives both types their
 * converting getters. Every index getter on ListValue goes through Get, which answers a shared
 * null for an index past the end, so each typed getter then falls back to that Value's default.
 * Setters go through Set, which grows the list first; equality and debug text walk the entries in
 * order.
 */
#include "platform/engine/ListValue.h"

#include <cstdio>

namespace platform::engine {

ListValue::ListValue() = default;
ListValue::ListValue(const ListValue&) = default;
ListValue::ListValue(ListValue&&) noexcept = default;
ListValue& ListValue::operator=(const ListValue&) = default;
ListValue& ListValue::operator=(ListValue&&) noexcept = default;
ListValue::~ListValue() = default;

std::size_t ListValue::GetSize() const { return items_.size(); }
void ListValue::SetSize(std::size_t size) { items_.resize(size); }
void ListValue::Clear() { items_.clear(); }

const Value& ListValue::Get(std::size_t index) const {
  // Function-local static: one null shared by every list, so a past-the-end read can return a
  // reference that outlives the call.
  static const Value null_value;
  return index < items_.size() ? items_[index] : null_value;
}

ValueType ListValue::GetType(std::size_t index) const { return Get(index).GetType(); }
bool ListValue::GetBool(std::size_t index) const { return Get(index).GetBool(); }
std::int32_t ListValue::GetInt(std::size_t index) const { return Get(index).GetInt(); }
double ListValue::GetDouble(std::size_t index) const { return Get(index).GetDouble(); }
std::string ListValue::GetString(std::size_t index) const { return Get(index).GetString(); }
std::string_view ListValue::GetStringView(std::size_t index) const { return Get(index).GetStringView(); }
ListValue ListValue::GetList(std::size_t index) const { return Get(index).GetList(); }

void ListValue::Set(std::size_t index, Value value) {
  // Example: on a list of size 2, Set(4, x) resizes to 5, leaving indexes 2 and 3 null, then
  // stores x at 4.
  if (index >= items_.size()) items_.resize(index + 1);
  items_[index] = std::move(value);
}
void ListValue::SetNull(std::size_t index) { Set(index, Value()); }
void ListValue::SetBool(std::size_t index, bool value) { Set(index, Value(value)); }
void ListValue::SetInt(std::size_t index, std::int32_t value) { Set(index, Value(value)); }
void ListValue::SetDouble(std::size_t index, double value) { Set(index, Value(value)); }
void ListValue::SetString(std::size_t index, std::string value) { Set(index, Value(std::move(value))); }
void ListValue::SetList(std::size_t index, ListValue value) { Set(index, Value(std::move(value))); }
void ListValue::Append(Value value) { items_.push_back(std::move(value)); }

// Compares entry by entry through the variant's equality, so Int 1 and Double 1.0 differ, and size
// and order matter.
bool ListValue::operator==(const ListValue& other) const { return items_ == other.items_; }

std::string ListValue::ToDebugString() const {
  std::string out = "[";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i) out += ", ";
    const Value& v = items_[i];
    switch (v.GetType()) {
      case ValueType::Null: out += "null"; break;
      case ValueType::Bool: out += v.GetBool() ? "true" : "false"; break;
      case ValueType::Int: out += std::to_string(v.GetInt()); break;
      case ValueType::Double: {
        char buf[32];
        // %g keeps at most six significant digits: 2.5 prints as 2.5, but 1234567.0 prints as
        // 1.23457e+06.
        std::snprintf(buf, sizeof buf, "%g", v.GetDouble());
        out += buf;
        break;
      }
      case ValueType::String: out += "\"" + v.GetString() + "\""; break;
      // Nested lists recurse on a copy that GetList returns.
      case ValueType::List: out += v.GetList().ToDebugString(); break;
    }
  }
  return out + "]";
}

bool Value::GetBool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  // A stored int converts, with any nonzero value true; doubles, strings, lists and null answer
  // false.
  if (auto* i = std::get_if<std::int32_t>(&data_)) return *i != 0;
  return false;
}

std::int32_t Value::GetInt() const {
  if (auto* i = std::get_if<std::int32_t>(&data_)) return *i;
  if (auto* b = std::get_if<bool>(&data_)) return *b ? 1 : 0;
  if (auto* d = std::get_if<double>(&data_)) {
    // Out-of-range doubles must not reach an undefined conversion.
    if (!(*d > -2147483649.0 && *d < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(*d);
  }
  return 0;
}

double Value::GetDouble() const {
  if (auto* d = std::get_if<double>(&data_)) return *d;
  // An int widens exactly; a bool is not converted here and answers 0.0.
  if (auto* i = std::get_if<std::int32_t>(&data_)) return *i;
  return 0.0;
}

std::string Value::GetString() const {
  if (auto* s = std::get_if<std::string>(&data_)) return *s;
  return {};
}

std::string_view Value::GetStringView() const {
  // The view points into this Value's own string, so it lasts only while this Value is alive and
  // unchanged.
  if (auto* s = std::get_if<std::string>(&data_)) return *s;
  return {};
}

ListValue Value::GetList() const {
  // Answers a copy of the nested list, so edits to the result do not reach this value.
  if (auto* l = std::get_if<ListValue>(&data_)) return *l;
  return {};
}

}  // namespace platform::engine

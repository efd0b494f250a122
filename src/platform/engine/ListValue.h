#pragma once
// The argument list of a process message: an ordered list whose entries are
// null, boolean, 32-bit integer, double, string (UTF-8) or a nested list.
// Value is one entry; ListValue the list. Plain values: copying copies the
// whole tree. Thread rules: none of their own (a value is owned by one
// thread at a time; process messages copy them across).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::engine {

enum class ValueType { Null, Bool, Int, Double, String, List };

class Value;

class ListValue {
 public:
  ListValue();
  ListValue(const ListValue&);
  ListValue(ListValue&&) noexcept;
  ListValue& operator=(const ListValue&);
  ListValue& operator=(ListValue&&) noexcept;
  ~ListValue();

  std::size_t GetSize() const;
  // Grows with null entries or drops entries from the end.
  void SetSize(std::size_t size);
  void Clear();

  // Null for an index past the end.
  ValueType GetType(std::size_t index) const;
  // The getters convert where the value allows it (bool <-> int, int <->
  // double by truncation) and answer false / 0 / "" / an empty list for
  // nulls, lists and indexes past the end.
  bool GetBool(std::size_t index) const;
  std::int32_t GetInt(std::size_t index) const;
  double GetDouble(std::size_t index) const;
  std::string GetString(std::size_t index) const;
  // The string without a copy, valid while this list is unchanged; empty
  // for anything that is not a string.
  std::string_view GetStringView(std::size_t index) const;
  ListValue GetList(std::size_t index) const;
  const Value& Get(std::size_t index) const;

  // The setters grow the list with nulls when index is past the end.
  void SetNull(std::size_t index);
  void SetBool(std::size_t index, bool value);
  void SetInt(std::size_t index, std::int32_t value);
  void SetDouble(std::size_t index, double value);
  void SetString(std::size_t index, std::string value);
  void SetList(std::size_t index, ListValue value);
  void Set(std::size_t index, Value value);
  void Append(Value value);

  bool operator==(const ListValue& other) const;
  // Debug text, e.g. [1, 2.5, "a", true, null, [3]].
  std::string ToDebugString() const;

 private:
  std::vector<Value> items_;
};

class Value {
 public:
  Value() = default;  // null
  Value(bool value) : data_(value) {}
  Value(std::int32_t value) : data_(value) {}
  Value(double value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  Value(ListValue value) : data_(std::move(value)) {}

  ValueType GetType() const { return static_cast<ValueType>(data_.index()); }
  bool IsNull() const { return GetType() == ValueType::Null; }
  bool GetBool() const;
  std::int32_t GetInt() const;
  double GetDouble() const;
  std::string GetString() const;
  std::string_view GetStringView() const;
  ListValue GetList() const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  friend class ListValue;
  std::variant<std::monostate, bool, std::int32_t, double, std::string, ListValue> data_;
};

}  // namespace platform::engine

#include "bridge/render/ScriptListConverter.h"

#include <algorithm>

namespace bridge {

using platform::engine::ListValue;
using platform::engine::ValueType;
using platform::jsc::JsContext;
using platform::jsc::JsValue;

namespace {

// What is left of a message's caps while an array is converted.
struct Budget {
  std::size_t entries;
  std::size_t bytes;
  bool Take(std::size_t entry_count, std::size_t byte_count) {
    if (entry_count > entries || byte_count > bytes) return false;
    entries -= entry_count;
    bytes -= byte_count;
    return true;
  }
};

// Wire sizes: a count before a list's entries, a kind byte per entry, four
// bytes of length before a string's bytes.
constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kKindBytes = 1;

bool ToListAt(const JsValue& array, int depth, Budget& budget, ListValue& list) {
  const std::uint32_t length = array.Length();
  if (!budget.Take(length, kCountBytes + std::size_t{length} * kKindBytes)) return false;
  list.SetSize(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    const JsValue item = array.At(i);
    if (item.IsArray()) {
      if (depth + 1 < ScriptListConverter::kMaxDepth) {
        ListValue nested;
        if (!ToListAt(item, depth + 1, budget, nested)) return false;
        list.SetList(i, std::move(nested));
      }
    } else if (item.IsString()) {
      // The length in UTF-16 units never exceeds the UTF-8 size: a string
      // far over the budget is refused before it is copied out.
      if (item.StringLength() > budget.bytes) return false;
      std::string text = item.ToString();
      if (!budget.Take(0, 4 + text.size())) return false;
      list.SetString(i, std::move(text));
    } else if (item.IsBool()) {
      if (!budget.Take(0, 1)) return false;
      list.SetBool(i, item.ToBool());
    } else if (item.IsInt32()) {
      if (!budget.Take(0, 4)) return false;
      list.SetInt(i, item.ToInt32());
    } else if (item.IsNumber()) {
      if (!budget.Take(0, 8)) return false;
      list.SetDouble(i, item.ToDouble());
    }
    // Anything else stays null.
  }
  return true;
}

JsValue ToScriptAt(const JsContext& context, const ListValue& list, int depth) {
  std::vector<JsValue> items;
  items.reserve(list.GetSize());
  for (std::size_t i = 0; i < list.GetSize(); ++i) {
    switch (list.GetType(i)) {
      case ValueType::Bool: items.push_back(context.Bool(list.GetBool(i))); break;
      case ValueType::Int: items.push_back(context.Number(list.GetInt(i))); break;
      case ValueType::Double: items.push_back(context.Number(list.GetDouble(i))); break;
      case ValueType::String: items.push_back(context.String(list.GetString(i))); break;
      case ValueType::List:
        items.push_back(depth + 1 < ScriptListConverter::kMaxDepth ? ToScriptAt(context, list.GetList(i), depth + 1)
                                                                   : context.Null());
        break;
      case ValueType::Null: items.push_back(context.Null()); break;
    }
  }
  return context.NewArray(items);
}

}  // namespace

std::optional<ListValue> ScriptListConverter::ToList(const JsValue& array, std::size_t max_bytes) {
  Budget budget{kMaxEntries, std::min(max_bytes, kMaxBytes)};
  ListValue list;
  if (!ToListAt(array, 0, budget, list)) return std::nullopt;
  return list;
}

JsValue ScriptListConverter::ToScript(const JsContext& context, const ListValue& list) {
  return ToScriptAt(context, list, 0);
}

}  // namespace bridge

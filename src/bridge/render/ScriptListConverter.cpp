#include "bridge/render/ScriptListConverter.h"

namespace bridge {

using platform::engine::ListValue;
using platform::engine::ValueType;
using platform::jsc::JsContext;
using platform::jsc::JsValue;

namespace {

ListValue ToListAt(const JsValue& array, int depth) {
  ListValue list;
  const std::uint32_t length = array.Length();
  list.SetSize(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    const JsValue item = array.At(i);
    if (item.IsArray()) {
      if (depth + 1 < ScriptListConverter::kMaxDepth) list.SetList(i, ToListAt(item, depth + 1));
    } else if (item.IsString()) {
      list.SetString(i, item.ToString());
    } else if (item.IsBool()) {
      list.SetBool(i, item.ToBool());
    } else if (item.IsInt32()) {
      list.SetInt(i, item.ToInt32());
    } else if (item.IsNumber()) {
      list.SetDouble(i, item.ToDouble());
    }
    // Anything else stays null.
  }
  return list;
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
        items.push_back(depth + 1 < ScriptListConverter::kMaxDepth
                            ? ToScriptAt(context, list.GetList(i), depth + 1)
                            : context.Null());
        break;
      case ValueType::Null: items.push_back(context.Null()); break;
    }
  }
  return context.NewArray(items);
}

}  // namespace

ListValue ScriptListConverter::ToList(const JsValue& array) { return ToListAt(array, 0); }

JsValue ScriptListConverter::ToScript(const JsContext& context, const ListValue& list) {
  return ToScriptAt(context, list, 0);
}

}  // namespace bridge

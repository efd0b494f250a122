#pragma once
// Conversions between script arrays and process-message argument lists.
//
// Script to list (the array of appMsg.sendMessage, nested arrays
// recursively): the list is sized to the array's length first; per element,
// checked in this order: array -> nested list, string -> string, boolean ->
// boolean, whole number in the 32-bit range -> integer, other number ->
// double, anything else (object, function, null, undefined, date) -> the
// entry stays null. Arrays are tested before objects, so an array is never
// taken for an object.
//
// List to script (a message reaching page callbacks): a new array of the
// list's size; booleans, integers, doubles and strings keep their values,
// nested lists become nested arrays, null entries become script null.
//
// Thread rules: the thread of the values' context (the render thread).
#include "platform/engine/ListValue.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/jsc/JsContext.h"
#include "platform/jsc/JsValue.h"

namespace bridge {

class ScriptListConverter {
 public:
  static platform::engine::ListValue ToList(const platform::jsc::JsValue& array);
  static platform::jsc::JsValue ToScript(const platform::jsc::JsContext& context,
                                         const platform::engine::ListValue& list);

  // Nesting deeper than this is cut off (the deeper entries stay null), so
  // that a self-containing array cannot recurse without end.
  static constexpr int kMaxDepth = platform::engine::ProcessMessage::kMaxDepth;
};

}  // namespace bridge

#pragma once
// Conversions between script arrays and process-message argument lists.
//
// Script to list (the array of appMsg.sendMessage, nested arrays
// recursively), within the caps below: the list is sized to the array's length first; per element,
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
#include <cstddef>
#include <optional>

#include "platform/engine/ListValue.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/jsc/JsContext.h"
#include "platform/jsc/JsValue.h"

namespace bridge {

class ScriptListConverter {
 public:
  // nullopt when the array is over the caps below: a page message is sent
  // whole or not at all.
  static std::optional<platform::engine::ListValue> ToList(const platform::jsc::JsValue& array,
                                                           std::size_t max_bytes = kMaxBytes);
  static platform::jsc::JsValue ToScript(const platform::jsc::JsContext& context,
                                         const platform::engine::ListValue& list);

  // Nesting deeper than this is cut off (the deeper entries stay null), so
  // that a self-containing array cannot recurse without end.
  static constexpr int kMaxDepth = platform::engine::ProcessMessage::kMaxDepth;
  // Entries looked at, nested ones included: what the browser process
  // accepts in one message. An array's length is checked against what is
  // left before anything is allocated for it, so a length of 2^32 - 1
  // costs nothing, and an array that holds itself twice stops here long
  // before the depth cap would.
  static constexpr std::size_t kMaxEntries = platform::engine::ProcessMessage::kMaxEntries;
  // The list's size on the wire (a kind byte and the value per entry,
  // strings with their UTF-8 bytes): far above any message of the web
  // client, far below what would strain either process.
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
};

}  // namespace bridge

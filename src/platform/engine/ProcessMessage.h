#pragma once
// A message between the browser process and a render process: a name and
// an argument list. Messages always travel as bytes (Serialize / Parse),
// also inside the sim backend, so neither side can come to rely on shared
// memory. Wire form (little endian): "VPM1", u32 name length, name bytes,
// then the list: u32 count, and per entry a one-byte kind (0 null, 1 bool,
// 2 int32, 3 double, 4 string, 5 list) followed by its payload (bool: one
// byte; int32: 4 bytes; double: 8 bytes IEEE; string: u32 length + bytes;
// list: recursively). Thread rules: a plain value.
#include <optional>
#include <string>

#include "platform/engine/ListValue.h"

namespace platform::engine {

enum class ProcessId { Browser, Renderer };

class ProcessMessage {
 public:
  ProcessMessage() = default;
  explicit ProcessMessage(std::string name, ListValue arguments = {})
      : name_(std::move(name)), arguments_(std::move(arguments)) {}

  const std::string& GetName() const { return name_; }
  ListValue& GetArgumentList() { return arguments_; }
  const ListValue& GetArgumentList() const { return arguments_; }

  std::string Serialize() const;
  // nullopt for malformed bytes: bad header, truncation, trailing bytes,
  // unknown kinds or lists nested deeper than kMaxDepth.
  static std::optional<ProcessMessage> Parse(const std::string& bytes);

  static constexpr int kMaxDepth = 64;

 private:
  std::string name_;
  ListValue arguments_;
};

}  // namespace platform::engine

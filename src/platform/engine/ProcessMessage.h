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

  // The committed address of the frame that sent the message, when the
  // transport carries it (it travels beside the bytes, set by native code
  // of the sending process, never by a page).
  const std::optional<std::string>& GetSourceFrameURL() const { return source_frame_url_; }
  void SetSourceFrameURL(std::string url) { source_frame_url_ = std::move(url); }

  std::string Serialize() const;
  // nullopt for malformed bytes: bad header, truncation, trailing bytes,
  // unknown kinds, lists nested deeper than kMaxDepth, or more than
  // kMaxEntries entries in all lists together.
  static std::optional<ProcessMessage> Parse(const std::string& bytes);

  static constexpr int kMaxDepth = 64;
  // An entry takes one byte on the wire and about forty once parsed: the
  // cap keeps a message from another process from making this one
  // allocate far beyond what it was sent. No message of ours comes near it.
  static constexpr std::size_t kMaxEntries = 65536;

 private:
  std::string name_;
  ListValue arguments_;
  std::optional<std::string> source_frame_url_;
};

}  // namespace platform::engine

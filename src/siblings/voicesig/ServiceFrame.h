#pragma once
// One text frame of veltrion-voiced as the client reads it: parsed under
// limits fit for the service's messages, and read field by field in a way
// that never throws, whatever types the fields turn out to have (a member
// list entry that is a string, a number out of int's range).
// Thread rules: a value; any thread, one at a time per object.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

namespace voicesig_client {

class ServiceFrame {
 public:
  // A member list of a large meeting still fits; anything past it is not
  // a message of the service.
  static constexpr std::size_t kMaximumFrameBytes = 1024 * 1024;
  // user_list: object > "members" array > member object.
  static constexpr int kMaximumDepth = 4;

  // nullopt with `error` when the frame is refused (not an object, too
  // large, too deep, not JSON).
  static std::optional<ServiceFrame> Read(std::string_view text, std::string* error);

  // A string field; empty when missing or of another type.
  std::string Text(const char* name) const { return TextOf(root_, name); }
  // An integer field that fits an int; 0 otherwise.
  int Int(const char* name) const;
  // "uid"; 0 when missing or not a 32-bit unsigned number.
  std::uint32_t Uid() const { return UidOf(root_); }
  // "media_port" when it is a port number, 0 otherwise.
  int Port(const char* name) const;
  // "members": (account, uid) of every entry; entries that are not objects
  // count with an empty account and uid 0, so the list keeps its length.
  std::vector<std::pair<std::string, std::uint32_t>> Members() const;

 private:
  explicit ServiceFrame(Json::Value root) : root_(std::move(root)) {}
  static std::string TextOf(const Json::Value& object, const char* name);
  static std::uint32_t UidOf(const Json::Value& object);

  Json::Value root_;  // always an object
};

}  // namespace voicesig_client

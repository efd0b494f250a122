#pragma once
// The session container of a render process: page-defined ids kept as an
// ordered set (sorted by byte value; adding an id again changes nothing).
// Thread rules: render thread only.
#include <set>
#include <string>

namespace bridge {

class SessionContainer {
 public:
  bool Contains(const std::string& id) const { return ids_.count(id) != 0; }
  void Add(const std::string& id) { ids_.insert(id); }
  void Remove(const std::string& id) { ids_.erase(id); }
  void Clear() { ids_.clear(); }
  // Every id in order, each preceded by "|"; empty when there is none.
  std::string Joined() const;

 private:
  std::set<std::string> ids_;
};

}  // namespace bridge

/*
 * Joins the ids in sorted order, each after a bar: {a, b} gives "|a|b".
 */
#include "bridge/render/SessionContainer.h"

namespace bridge {

std::string SessionContainer::Joined() const {
  std::string joined;
  for (const std::string& id : ids_) joined += "|" + id;
  return joined;
}

}  // namespace bridge

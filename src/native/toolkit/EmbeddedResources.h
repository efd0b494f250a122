#pragma once
// The layouts, menus, skins and translator files compiled into the program
// (generated from native/layouts/index.txt at build time).
#include <cstddef>

struct EmbeddedResource {
  const char* name;  // e.g. "LAYOUT:XML_ASYNC_MSG_BOX", "XML_MSG_BOX"
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;

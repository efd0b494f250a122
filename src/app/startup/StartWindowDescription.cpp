/*
 * Builds the JSON description of the hidden start window: a fixed id, a start address that ends
 * with the language flag, and an invisible, zero-size, non-resizable tool window.
 */
#include "app/startup/StartWindowDescription.h"

#include <string>

Json::Value StartWindowDescription::Make(bool english) {
  Json::Value description(Json::objectValue);
  description["id"] = kId;
  description["url"] = std::string(kUrlPrefix) + (english ? "true" : "false");
  description["title"] = "start";
  description["talkwnd"] = false;
  description["visible"] = false;
  description["unresizable"] = true;
  description["toolwindow"] = true;
  description["topmost"] = false;
  description["withshadow"] = false;
  description["top"] = 0;
  description["left"] = 0;
  description["width"] = 0;
  description["height"] = 0;
  return description;
}

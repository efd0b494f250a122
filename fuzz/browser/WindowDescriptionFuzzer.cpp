// Reads arbitrary bytes as a page's window description (code 100) and as
// the parameters of the show, hide and move commands, on a few work areas.
// Built with UBSan, any signed overflow on the way stops the fuzzer; the
// rectangles must keep the extents the clamps allow.
#include <json/reader.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "browser/WindowPlacement.h"

namespace {

void CheckRect(const RECT& rect) {
  if (rect.width() < 0 || rect.width() > WindowPlacement::kMaxExtent) std::abort();
  if (rect.height() < 0 || rect.height() > WindowPlacement::kMaxExtent) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value description;
  const char* text = reinterpret_cast<const char*>(data);
  try {
    if (!reader->parse(text, text + size, &description, nullptr)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  static const RECT kWorkAreas[] = {{0, 0, 1920, 1040}, {0, 0, 0, 0}, {-1920, 24, 0, 1080}, {0, 0, 32767, 32767}};
  for (const RECT& work : kWorkAreas) {
    const WindowPlacement::Geometry geometry = WindowPlacement::FromDescription(description, work);
    CheckRect(WindowPlacement::OnScreen(geometry, work));
    CheckRect(WindowPlacement::OnScreen(WindowPlacement::Centred(geometry.width, geometry.height, work), work));
    CheckRect(WindowPlacement::FromCommand(description, work));
  }
  return 0;
}

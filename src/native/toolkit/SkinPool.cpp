/*
 * Reads skin definitions from an XML document into a pool keyed by skin name. load finds the skins
 * element and builds one Skin per child element. The skin's type comes from the element name, its
 * states and frame delays from its attributes (frames via ReadFrames), and it keeps a copy of
 * every attribute. The batch is merged into skins_ only after every child has passed, so one bad
 * child leaves the pool as it was. find returns null for an unknown name.
 */
#include "native/toolkit/SkinPool.h"

#include "native/toolkit/AttributeText.h"

namespace native {

namespace {

// A "delays" list wins over "frames". For example, delays="100,100,300" gives three entries, and
// any piece that AttributeText::Int rejects, or that is zero or below, fails the whole skin.
bool ReadFrames(const XmlNode& element, Skin& skin) {
  if (element.hasAttribute("delays")) {
    std::string text = element.attribute("delays");
    std::size_t start = 0;
    while (true) {
      std::size_t comma = text.find(',', start);
      auto delay =
          AttributeText::Int(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!delay || *delay <= 0) return false;
      skin.frame_delays_ms.push_back(*delay);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }
  // Neither attribute is present: no delays are recorded, so the skin is not animated.
  if (!element.hasAttribute("frames")) return true;
  auto frames = AttributeText::Int(element.attribute("frames"));
  // A delay below the timer's resolution would only burn time.
  int delay = element.intAttribute("delay", 100);
  // frames must be 1 to 1000 and the delay at least 10 ms; delay falls back to 100 when missing or
  // not a number, so frames="8" gives eight entries of 100.
  if (!frames || *frames < 1 || *frames > 1000 || delay < 10) return false;
  skin.frame_delays_ms.assign(static_cast<std::size_t>(*frames), delay);
  return true;
}

}  // namespace

bool SkinPool::load(const XmlDocument& document, std::string* error) {
  XmlNode root = document.root();
  XmlNode skins = root && root.name() == "skins" ? root : root.child("skins");
  if (!skins) {
    if (error) *error = "no skins";
    return false;
  }
  std::map<std::string, Skin> loaded;
  for (const XmlNode& element : skins.children()) {
    Skin skin;
    skin.type = element.name();
    skin.name = element.attribute("name");
    // A missing "states" attribute means one state; a present one must parse to at least 1.
    auto states = element.hasAttribute("states") ? AttributeText::Int(element.attribute("states")) : 1;
    if (skin.name.empty() || !states || *states < 1 || !ReadFrames(element, skin)) {
      if (error) *error = "bad skin <" + skin.type + " name=\"" + skin.name + "\">";
      return false;
    }
    skin.states = *states;
    // Every attribute is copied, including name, states, frames and delays.
    for (const auto& [name, value] : element.attributes()) skin.attributes[name] = value;
    // Two skins of the same name in one document: the later one wins.
    loaded[skin.name] = std::move(skin);
  }
  // Skins already in the pool under a loaded name are overwritten; other names stay.
  for (auto& [name, skin] : loaded) skins_.insert_or_assign(name, std::move(skin));
  return true;
}

const Skin* SkinPool::find(const std::string& name) const {
  auto it = skins_.find(name);
  return it == skins_.end() ? nullptr : &it->second;
}

}  // namespace native

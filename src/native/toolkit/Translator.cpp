/*
 * Loads a language document into one table keyed by context name and source text, and answers
 * lookups with a fallback to the unnamed context.
 */
#include "native/toolkit/Translator.h"

namespace native {

bool Translator::load(const XmlDocument& document) {
  XmlNode root = document.root();
  if (!root || root.name() != "language") return false;
  // Built aside and moved in, so a successful load replaces the whole previous table. A message
  // without tr maps to an empty text, a repeated pair keeps the later one, and a context without a
  // name feeds the shared context.
  std::map<std::pair<std::string, std::string>, std::string> texts;
  for (const XmlNode& context : root.children()) {
    if (context.name() != "context") continue;
    std::string context_name = context.attribute("name");
    for (const XmlNode& message : context.children()) {
      if (message.name() != "message" || !message.hasAttribute("src")) continue;
      texts[{context_name, message.attribute("src")}] = message.attribute("tr");
    }
  }
  language_ = root.attribute("name");
  texts_ = std::move(texts);
  return true;
}

std::string Translator::translate(const std::string& context, const std::string& text) const {
  // For example, ("messagebox", "确定") is tried first, then ("", "确定"), then the text itself.
  if (auto it = texts_.find({context, text}); it != texts_.end()) return it->second;
  if (auto it = texts_.find({std::string(), text}); it != texts_.end()) return it->second;
  return text;
}

}  // namespace native

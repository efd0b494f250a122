#pragma once
// The translator of the native windows: texts of a language by context
// (a layout's "trContext", a menu's, a box's). Loaded from a translator
// document of our own:
//
//   <language name="en">
//     <context name="messagebox">
//       <message src="确定" tr="OK"/>
//     </context>
//   </language>
//
// A text is looked up in its context first, then in the context without a
// name (texts shared by every window); an unknown text stays as it is.
// Thread rules: read from any thread once loaded; load on one thread.
#include <map>
#include <string>
#include <utility>

#include "native/toolkit/XmlDocument.h"

namespace native {

class Translator {
 public:
  // False (and nothing loaded) when the document is not a language file.
  bool load(const XmlDocument& document);
  const std::string& language() const { return language_; }
  std::string translate(const std::string& context, const std::string& text) const;
  std::size_t size() const { return texts_.size(); }

 private:
  std::string language_;
  std::map<std::pair<std::string, std::string>, std::string> texts_;
};

}  // namespace native

#pragma once
// Skins by name, as the skin definitions declare them:
//
//   <uidef><skins>
//     <imgframe name="_skin.face.blue" paint="gradient" margin="4,4,4,4"/>
//     <imglist name="_skin.img.down.status" states="3"/>
//     <gif name="_gif.check_update" frames="8" delay="100"/>
//     <gif name="_gif.other" delays="100,100,300"/>
//   </skins></uidef>
//
// (a document whose root is <skins> is read the same way). Loading more
// definitions adds skins; a skin of a name already known takes the new
// attributes. An animated skin is a list of frames, each shown for its
// delay. Pictures are painted by the backends' own painters from the
// skin's attributes; no image files are involved.
//
// Thread rules: the user-interface thread.
#include <map>
#include <string>
#include <vector>

#include "native/toolkit/XmlDocument.h"

namespace native {

struct Skin {
  std::string type;  // imgframe, imglist, gif, vscrollbar ...
  std::string name;
  int states = 1;
  std::vector<int> frame_delays_ms;  // empty unless animated
  std::map<std::string, std::string> attributes;
  bool animated() const { return frame_delays_ms.size() > 1; }
};

class SkinPool {
 public:
  // False (nothing added) when the document holds no skins element or a
  // skin without a name or with unreadable states or frames.
  bool load(const XmlDocument& document, std::string* error = nullptr);
  const Skin* find(const std::string& name) const;
  std::size_t size() const { return skins_.size(); }

 private:
  std::map<std::string, Skin> skins_;
};

}  // namespace native

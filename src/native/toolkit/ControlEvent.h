#pragma once
// An event a control raises when the user acts on it.
#include <string>

namespace native {

class Control;

struct ControlEvent {
  enum class Type {
    Click,            // button, link, image button
    Check,            // check box or radio button changed (`checked`)
    ItemClick,        // a list row was clicked (`row`, -1 beside the rows)
    SelectionChange,  // a list's selection changed (`row`, -1 for none)
    TextEdit,         // an edit's text changed (`text`)
    ItemDoubleClick,  // a list row was double-clicked (`row`)
    ItemRightClick,   // a list row was right-clicked (`row`; selected first)
  };
  Type type = Type::Click;
  Control* sender = nullptr;
  int row = -1;
  bool checked = false;
  std::string text;
};

}  // namespace native

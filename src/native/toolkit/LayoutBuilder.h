#pragma once
// Builds controls from layout elements. The layout language is box layout,
// one element per GTK container or widget:
//
//   containers  vbox, hbox, overlay, window (a vbox panel), caption (a vbox
//               panel that moves the window when pressed), root, page,
//               tabs (pages, tab headers only with showTabs="1"), revealer
//               (flyToolWnd, flywnd: a child that slides in and out)
//   controls    text, button, check, radio, link, img, imageexplorer,
//               imageMask, progress, edit, list (listctrlex)
//   attributes  name, id, text, tip, visible, enable, checked, skin,
//               colorText, colorBkgnd, iconIndex, width, height, size,
//               margin, spacing, halign, valign, expand, multiLines,
//               readOnly, maxWidth, cueText, group, min, max, value,
//               itemHeight, headerHeight; anything else is kept as an
//               extra attribute of the control.
//
// A list takes its row template from the resource named by "itemTemplate"
// or from an inline <template>, and its columns from <header><item
// width="..">title</item></header>. Texts (text, tip, cueText, page
// titles, header titles) go through the translator with the layout's
// context when one is given.
//
// Thread rules: the user-interface thread.
#include <memory>
#include <string>

#include "native/toolkit/Control.h"
#include "native/toolkit/XmlNode.h"

namespace native {

class ResourceStore;
class Translator;

class LayoutBuilder {
 public:
  LayoutBuilder(const ResourceStore* resources, const Translator* translator, std::string context)
      : resources_(resources), translator_(translator), context_(std::move(context)) {}

  // The control of `element` and everything below it; null with `error`
  // set for an unknown element, an attribute value that does not parse, or
  // a list template that cannot be loaded.
  std::unique_ptr<Control> build(const XmlNode& element, std::string* error) const;
  // A text of this layout in the current language.
  std::string translate(const std::string& text) const;

 private:
  std::unique_ptr<Control> make(const std::string& element, std::string* error) const;
  bool applyAttributes(Control& control, const XmlNode& element, std::string* error) const;

  const ResourceStore* resources_;
  const Translator* translator_;
  std::string context_;
};

}  // namespace native

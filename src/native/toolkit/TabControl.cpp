/*
 * Pages stacked so that one shows at a time, with the current index and the tab-header flag kept
 * in the control's state. Construction sets page 0 and no tabs. setCurrentPage checks the range
 * and notifies through changed(), while the curSel and showTabs attributes write the state
 * directly.
 */
#include "native/toolkit/TabControl.h"

#include "native/toolkit/AttributeText.h"

namespace native {

TabControl::TabControl(std::string element) : Control(NodeKind::Stack, std::move(element)) {
  mutableState().selected = 0;
  mutableState().show_tabs = false;
}

Control* TabControl::page(int index) const { return index < 0 ? nullptr : child(static_cast<std::size_t>(index)); }

bool TabControl::setCurrentPage(int index) {
  if (index < 0 || index >= pageCount()) return false;
  mutableState().selected = index;
  changed();
  return true;
}

bool TabControl::setCurrentPage(const std::string& name_or_title) {
  for (int i = 0; i < pageCount(); ++i) {
    // The first page, in page order, whose name or text matches is chosen.
    if (page(i)->name() == name_or_title || page(i)->text() == name_or_title) return setCurrentPage(i);
  }
  return false;
}

// True or false says whether a known attribute's value parsed (state is unchanged on false);
// nullopt leaves other names to the caller.
std::optional<bool> TabControl::setOwnAttribute(const std::string& name, const std::string& value) {
  if (name == "showTabs") {
    auto v = AttributeText::Bool(value);
    if (v) mutableState().show_tabs = *v;
    return v.has_value();
  }
  if (name == "curSel") {
    auto v = AttributeText::Int(value);
    if (v) mutableState().selected = *v;
    return v.has_value();
  }
  return std::nullopt;
}

}  // namespace native

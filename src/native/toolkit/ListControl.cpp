/*
 * Rows are the list's direct children, each built on demand from the stored template by the stored
 * builder. Insertion and removal shift the selected index so it stays on the same row.
 * setSelectedIndex turns any out-of-range value into -1, meaning none.
 */
#include "native/toolkit/ListControl.h"

namespace native {

void ListControl::setItemTemplate(XmlDocument item_template, LayoutBuilder builder) {
  template_ = std::move(item_template);
  builder_ = std::move(builder);
}

Control* ListControl::insertItem(int index) {
  // -1 appends. With four rows, it becomes index 4.
  if (index == -1) index = itemCount();
  if (index < 0 || index > itemCount() || !hasItemTemplate()) return nullptr;
  std::string error;
  std::unique_ptr<Control> row = builder_.build(template_.root(), &error);
  if (!row) return nullptr;
  int selected = selectedIndex();
  Control* raw = insertChild(std::move(row), index);
  // The selection stays on the same row.
  if (selected >= index) setSelectedIndex(selected + 1);
  return raw;
}

bool ListControl::removeItem(int index) {
  Control* row = item(index);
  if (!row) return false;
  int selected = selectedIndex();
  takeChild(row);
  // Removing the selected row clears the selection; removing a row above it shifts it down by one.
  if (selected == index) {
    setSelectedIndex(-1);
  } else if (selected > index) {
    setSelectedIndex(selected - 1);
  }
  return true;
}

void ListControl::clear() {
  while (itemCount() > 0) removeItem(itemCount() - 1);
}

// A negative index would wrap when cast to size_t, so it answers null here.
Control* ListControl::item(int index) const { return index < 0 ? nullptr : child(static_cast<std::size_t>(index)); }

int ListControl::rowOf(const Control* control) const {
  while (control && control->parent() != this) control = control->parent();
  return control ? indexOf(control) : -1;
}

void ListControl::setSelectedIndex(int index) {
  if (index < -1 || index >= itemCount()) index = -1;
  if (mutableState().selected == index) return;
  mutableState().selected = index;
  changed();
}

void ListControl::setColumns(std::vector<platform::toolkit::ListColumn> columns) {
  mutableState().columns = std::move(columns);
  changed();
}

}  // namespace native

#pragma once
// A list whose rows are small control trees built from an item template
// (the settings window's hot-key list, the download list, the meeting
// member list), with an optional header of columns. Row controls carry the
// template's ids, which repeat from row to row: find them below the row
// (row->findChildById(200)).
//
// Raises item-click and selection-change events with the list as sender
// (see HostWnd). Thread rules: the user-interface thread.
#include "native/toolkit/Control.h"
#include "native/toolkit/LayoutBuilder.h"
#include "native/toolkit/XmlDocument.h"

namespace native {

class ListControl : public Control {
 public:
  ListControl() : Control(NodeKind::List, "list") {}

  // How rows are built: the template document and the builder of the
  // layout the list belongs to.
  void setItemTemplate(XmlDocument item_template, LayoutBuilder builder);
  bool hasItemTemplate() const { return static_cast<bool>(template_.root()); }

  // Inserts a row built from the template at `index` (0 .. count; -1:
  // last). The new row, or null when the index is out of range or the
  // template does not build.
  Control* insertItem(int index);
  bool removeItem(int index);
  void clear();
  int itemCount() const { return static_cast<int>(childCount()); }
  Control* item(int index) const;
  // The row holding `control` (a row or anything in one), or -1.
  int rowOf(const Control* control) const;

  // -1 for none. Setting an index out of range selects none.
  int selectedIndex() const { return state().selected; }
  void setSelectedIndex(int index);

  const std::vector<platform::toolkit::ListColumn>& columns() const { return state().columns; }
  void setColumns(std::vector<platform::toolkit::ListColumn> columns);

 private:
  XmlDocument template_;
  LayoutBuilder builder_{nullptr, nullptr, ""};
};

}  // namespace native

#pragma once
// Pages of which one shows (a GtkStack), with tab headers or without them
// (the message box switches its button pages this way).
// Thread rules: the user-interface thread.
#include "native/toolkit/Control.h"

namespace native {

class TabControl : public Control {
 public:
  explicit TabControl(std::string element = "tabs");

  int pageCount() const { return static_cast<int>(childCount()); }
  Control* page(int index) const;
  int currentPage() const { return state().selected; }
  // False (nothing changes) for an index out of range.
  bool setCurrentPage(int index);
  // By the page's name or title.
  bool setCurrentPage(const std::string& name_or_title);
  bool showsTabs() const { return state().show_tabs; }

 protected:
  std::optional<bool> setOwnAttribute(const std::string& name, const std::string& value) override;
};

}  // namespace native

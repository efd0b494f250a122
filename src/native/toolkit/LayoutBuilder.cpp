/*
 * Turns a layout element tree into controls. make picks the control class from the element name,
 * applyAttributes copies attributes (translating the text-like ones with the translator and
 * context given at construction), and build recurses through children. Lists stop the recursion:
 * they take a row template and header columns instead of children, plus a copy of this builder for
 * building rows later. Any failure returns null with the reason in error, and the partly built
 * subtree is dropped.
 */
#include "native/toolkit/LayoutBuilder.h"

#include <functional>
#include <map>

#include "native/toolkit/AttributeText.h"
#include "native/toolkit/ImageControl.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/ResourceStore.h"
#include "native/toolkit/TabControl.h"
#include "native/toolkit/Translator.h"

namespace native {

using platform::toolkit::ListColumn;
using platform::toolkit::NodeKind;

namespace {

bool IsTranslatedAttribute(const std::string& name) {
  // Only these four attributes are translated here. Element content and header titles are
  // translated where they are read.
  return name == "text" || name == "tip" || name == "cueText" || name == "title";
}

// Elements whose content is markup of their parent, not controls.
bool IsPartOfParent(const std::string& element) { return element == "header" || element == "template"; }

}  // namespace

std::string LayoutBuilder::translate(const std::string& text) const {
  // Empty texts, and every text when there is no translator, come back unchanged.
  return translator_ && !text.empty() ? translator_->translate(context_, text) : text;
}

std::unique_ptr<Control> LayoutBuilder::make(const std::string& element, std::string* error) const {
  // Several names share one kind. window, root, page and caption all become VBox controls that
  // differ only in their element name.
  static const std::map<std::string, NodeKind> kPlain = {
      {"vbox", NodeKind::VBox},         {"window", NodeKind::VBox},         {"root", NodeKind::VBox},
      {"page", NodeKind::VBox},         {"template", NodeKind::ListRow},    {"caption", NodeKind::VBox},
      {"hbox", NodeKind::HBox},         {"overlay", NodeKind::Overlay},     {"text", NodeKind::Text},
      {"button", NodeKind::Button},     {"check", NodeKind::Check},         {"radio", NodeKind::Radio},
      {"link", NodeKind::Link},         {"progress", NodeKind::Progress},   {"edit", NodeKind::Edit},
      {"revealer", NodeKind::Revealer}, {"flyToolWnd", NodeKind::Revealer}, {"flywnd", NodeKind::Revealer},
  };
  // Tab controls keep the element name (tabs or stack), while lists are always named "list", even
  // for listctrlex.
  if (element == "tabs" || element == "stack") return std::make_unique<TabControl>(element);
  if (element == "list" || element == "listctrlex") return std::make_unique<ListControl>();
  if (element == "img" || element == "imageexplorer" || element == "imageMask") {
    return std::make_unique<ImageControl>(element);
  }
  auto it = kPlain.find(element);
  if (it == kPlain.end()) {
    if (error) *error = "unknown element <" + element + ">";
    return nullptr;
  }
  auto control = std::make_unique<Control>(it->second, element);
  // A caption is the window's drag handle.
  if (element == "caption") control->setAttribute("dragWindow", "1");
  return control;
}

bool LayoutBuilder::applyAttributes(Control& control, const XmlNode& element, std::string* error) const {
  for (const auto& [name, raw] : element.attributes()) {
    // An error message quotes the raw value, not its translation.
    std::string value = IsTranslatedAttribute(name) ? translate(raw) : raw;
    // A page's title is its text (what a tab header shows).
    std::string target = name == "title" && element.name() == "page" ? "text" : name;
    // The first refused attribute ends the build. Attributes applied before it are lost with the
    // discarded control.
    if (!control.setAttribute(target, value)) {
      if (error) *error = "bad value \"" + raw + "\" of " + name + " in <" + element.name() + ">";
      return false;
    }
  }
  // <text>正常</text>: the content is the text when there is no attribute.
  if (!element.hasAttribute("text") && element.children().empty() && control.kind() != NodeKind::List) {
    std::string content = element.text();
    if (!content.empty()) control.setText(translate(content));
  }
  return true;
}

std::unique_ptr<Control> LayoutBuilder::build(const XmlNode& element, std::string* error) const {
  std::unique_ptr<Control> control = make(element.name(), error);
  if (!control) return nullptr;
  if (!applyAttributes(*control, element, error)) return nullptr;
  if (auto* list = dynamic_cast<ListControl*>(control.get())) {
    XmlDocument item_template;
    // A named itemTemplate resource takes precedence over an inline <template>. Without a resource
    // store the error reads "no resources".
    if (std::string resource = element.attribute("itemTemplate"); !resource.empty()) {
      std::string why;
      auto doc = resources_ ? resources_->load(resource, &why) : std::nullopt;
      if (!doc) {
        if (error) *error = "item template " + resource + ": " + (resources_ ? why : "no resources");
        return nullptr;
      }
      item_template = std::move(*doc);
    } else if (XmlNode inline_template = element.child("template")) {
      item_template = XmlDocument::FromElement(inline_template);
    }
    // A list with neither source gets no template, so its insertItem returns null. The builder
    // passed in carries this layout's resources, translator and context.
    if (item_template.root()) list->setItemTemplate(std::move(item_template), *this);
    if (XmlNode header = element.child("header")) {
      std::vector<ListColumn> columns;
      for (const XmlNode& item : header.children()) {
        // A header item's text attribute wins over its content, and a missing width reads as 0.
        columns.push_back(ListColumn{translate(item.hasAttribute("text") ? item.attribute("text") : item.text()),
                                     item.intAttribute("width", 0)});
      }
      list->setColumns(std::move(columns));
    }
    return control;  // rows come from the template, not from the layout
  }
  for (const XmlNode& child_element : element.children()) {
    // header and template are skipped under any parent, not only under lists.
    if (IsPartOfParent(child_element.name())) continue;
    std::unique_ptr<Control> child = build(child_element, error);
    // A child's failure propagates; the child has already set error.
    if (!child) return nullptr;
    control->insertChild(std::move(child));
  }
  if (auto* tabs = dynamic_cast<TabControl*>(control.get())) {
    // After the pages are added, an out-of-range current page is reset to the first. For example,
    // three pages with current page -1 show page 0.
    if (tabs->pageCount() > 0 && (tabs->currentPage() < 0 || tabs->currentPage() >= tabs->pageCount())) {
      tabs->setCurrentPage(0);
    }
  }
  return control;
}

}  // namespace native

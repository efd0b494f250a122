#pragma once
// One element of an XmlDocument. A light handle: it does not own the
// element and is valid while its document lives and the element has not
// been removed. Edits change the document in place.
//
// Thread rules: like the document it belongs to (one thread at a time).
#include <string>
#include <vector>

struct _xmlNode;

namespace native {

class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  std::string name() const;

  bool hasAttribute(const std::string& name) const;
  // Empty when the attribute is missing.
  std::string attribute(const std::string& name) const;
  // The attribute as an integer; `fallback` when missing or not a number.
  int intAttribute(const std::string& name, int fallback) const;
  // Pairs of attribute names and values, in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;
  void setAttribute(const std::string& name, const std::string& value);
  void removeAttribute(const std::string& name);

  // The element's text content (all text below it).
  std::string text() const;
  // Replaces the element's content with `text`.
  void setText(const std::string& text);

  // Child elements (text and comments left out), in order.
  std::vector<XmlNode> children() const;
  // The first child element with that name.
  XmlNode child(const std::string& name) const;
  // The element reached by child names separated by '/', from this one.
  XmlNode path(const std::string& child_path) const;
  // Removes the element from its document and frees it.
  void remove();

  _xmlNode* raw() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

}  // namespace native

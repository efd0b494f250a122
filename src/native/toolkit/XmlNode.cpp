/*
 * A non-owning handle over a libxml2 element. Every method treats a null handle as empty: reads
 * give empty strings, no children or the fallback, and edits do nothing. Strings that libxml2
 * hands to the caller go through TakeString, which copies them and then frees them.
 */
#include "native/toolkit/XmlNode.h"

#include <libxml/tree.h>

#include <charconv>

namespace native {

namespace {

// The pointer borrows s's buffer, so it is only used for the length of one call.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A null value, such as a missing attribute, becomes an empty string.
std::string TakeString(xmlChar* value) {
  if (!value) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

}  // namespace

std::string XmlNode::name() const { return node_ && node_->name ? reinterpret_cast<const char*>(node_->name) : ""; }

bool XmlNode::hasAttribute(const std::string& name) const { return node_ && xmlHasProp(node_, X(name)) != nullptr; }

std::string XmlNode::attribute(const std::string& name) const {
  return node_ ? TakeString(xmlGetProp(node_, X(name))) : std::string();
}

// The whole value must be a number within int range. For example, "42" gives 42, while "", "12px"
// and " 12" give the fallback.
int XmlNode::intAttribute(const std::string& name, int fallback) const {
  std::string value = attribute(name);
  int out = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty()) return fallback;
  return out;
}

// Names are walked in the element's property list order, and each value is read back through
// attribute().
std::vector<std::pair<std::string, std::string>> XmlNode::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!node_) return out;
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    std::string name(reinterpret_cast<const char*>(a->name));
    out.emplace_back(name, attribute(name));
  }
  return out;
}

void XmlNode::setAttribute(const std::string& name, const std::string& value) {
  if (node_) xmlSetProp(node_, X(name), X(value));
}

void XmlNode::removeAttribute(const std::string& name) {
  // The attribute is removed only when present; a missing one is not an error.
  if (!node_) return;
  if (xmlAttr* a = xmlHasProp(node_, X(name))) xmlRemoveProp(a);
}

std::string XmlNode::text() const { return node_ ? TakeString(xmlNodeGetContent(node_)) : std::string(); }

void XmlNode::setText(const std::string& text) {
  if (!node_) return;
  // xmlNodeSetContent takes entity syntax; the encoded form keeps '&' and
  // '<' in the text as they are.
  xmlChar* encoded = xmlEncodeSpecialChars(node_->doc, X(text));
  xmlNodeSetContent(node_, encoded);
  xmlFree(encoded);
}

std::vector<XmlNode> XmlNode::children() const {
  std::vector<XmlNode> out;
  if (!node_) return out;
  // Only element nodes are kept; text, comments and other node types are skipped.
  for (xmlNode* c = node_->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
  }
  return out;
}

XmlNode XmlNode::child(const std::string& name) const {
  if (!node_) return {};
  for (xmlNode* c = node_->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(c->name)) return XmlNode(c);
  }
  return {};
}

// Empty segments are skipped, so "a//b" works like "a/b" and "" returns this element. For example,
// "root/caption" steps to child root, then caption, and a missing step leaves an empty handle that
// ends the loop.
XmlNode XmlNode::path(const std::string& child_path) const {
  XmlNode current = *this;
  std::size_t start = 0;
  while (current && start <= child_path.size()) {
    std::size_t end = child_path.find('/', start);
    std::string part = child_path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) current = current.child(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return current;
}

void XmlNode::remove() {
  if (!node_) return;
  xmlUnlinkNode(node_);
  xmlFreeNode(node_);
  // Only this handle is cleared; other copies that point to the freed element are not.
  node_ = nullptr;
}

}  // namespace native

#pragma once
// A parsed XML document (libxml2) that code may read, edit and serialise
// again: layouts, menus, skins and translator files are kept in this form,
// and an edited document can be installed again as a resource.
//
// Parsing never reaches the network or expands external entities.
// Thread rules: one thread at a time per document. Copies are deep.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/toolkit/XmlNode.h"

struct _xmlDoc;

namespace native {

class XmlDocument {
 public:
  // Null document: root() is empty.
  XmlDocument() = default;
  XmlDocument(const XmlDocument& other);
  XmlDocument& operator=(const XmlDocument& other);
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;
  ~XmlDocument();

  // Nothing when the text is not well-formed XML; `error` then gets the
  // parser's message with its line.
  static std::optional<XmlDocument> Parse(std::string_view text, std::string* error = nullptr);

  // A new document whose root is a copy of `element`.
  static XmlDocument FromElement(const XmlNode& element);

  XmlNode root() const;
  // The element reached from the document element by '/'-separated names,
  // the first naming the document element itself ("layout/root/caption").
  XmlNode find(const std::string& path) const;
  // The document as UTF-8 text.
  std::string toString() const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, Free> doc_;
};

}  // namespace native

/*
 * Wraps a libxml2 document in a unique_ptr whose deleter calls xmlFreeDoc. Copies are recursive
 * xmlCopyDoc copies, and moves hand the pointer over. Parse builds documents from memory with its
 * own parser context, FromElement builds them from a copied element, and root, find and toString
 * read the owned tree.
 */
#include "native/toolkit/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace native {

void XmlDocument::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

// A null document copies as null.
XmlDocument::XmlDocument(const XmlDocument& other) : doc_(other.doc_ ? xmlCopyDoc(other.doc_.get(), 1) : nullptr) {}

XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
  if (this != &other) doc_.reset(other.doc_ ? xmlCopyDoc(other.doc_.get(), 1) : nullptr);
  return *this;
}

XmlDocument::~XmlDocument() = default;

std::optional<XmlDocument> XmlDocument::Parse(std::string_view text, std::string* error) {
  // xmlCtxtReadMemory takes an int length, so larger text is refused before the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    if (error) *error = "document too large";
    return std::nullopt;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  // The parser reports through the context only; nothing goes to stderr.
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Both the returned document and the context's well-formed flag are checked; a document that
  // came back anyway is freed.
  if (!doc || !context->wellFormed) {
    // The message gets the parser's line in front and loses its trailing newlines.
    if (error) {
      const xmlError* last = xmlCtxtGetLastError(context);
      *error = last && last->message ? "line " + std::to_string(last->line) + ": " + last->message : "not well-formed";
      while (!error->empty() && error->back() == '\n') error->pop_back();
    }
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return std::nullopt;
  }
  xmlFreeParserCtxt(context);
  return XmlDocument(doc);
}

XmlDocument XmlDocument::FromElement(const XmlNode& element) {
  // A null element gives a null document; otherwise the element and everything below it is copied.
  if (!element) return {};
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr copy = xmlDocCopyNode(element.raw(), doc, 1);
  xmlDocSetRootElement(doc, copy);
  return XmlDocument(doc);
}

XmlNode XmlDocument::root() const { return XmlNode(doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr); }

// For example, "layout/root/caption" needs a root named layout and then follows "root/caption"
// from it; "layout" alone returns the root.
XmlNode XmlDocument::find(const std::string& path) const {
  XmlNode r = root();
  std::size_t slash = path.find('/');
  std::string first = path.substr(0, slash);
  if (!r || r.name() != first) return {};
  return slash == std::string::npos ? r : r.path(path.substr(slash + 1));
}

std::string XmlDocument::toString() const {
  if (!doc_) return {};
  xmlChar* buffer = nullptr;
  int size = 0;
  // Output is indented (format 1) and encoded as UTF-8; libxml2 allocates the buffer, so it is
  // released with xmlFree.
  xmlDocDumpFormatMemoryEnc(doc_.get(), &buffer, &size, "UTF-8", 1);
  std::string out(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
  xmlFree(buffer);
  return out;
}

}  // namespace native

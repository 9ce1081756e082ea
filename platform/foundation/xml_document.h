// XML documents and elements on libxml2, for XML that comes from devices and
// plug-ins: never fetched from the network, no external entities or DTDs, no
// entity expansion, a size limit.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"

struct _xmlDoc;
struct _xmlNode;

namespace foundation {

inline constexpr const char* kXMLParserErrorDomain = "NSXMLParserErrorDomain";
// Parse options.
inline constexpr unsigned kXMLDocumentTidyXML = 1u << 10;  // recover from malformed markup
// Larger documents are refused.
inline constexpr std::size_t kXMLDocumentMaximumSize = 16u << 20;

class XMLDocument;

// An element of a document; keeps its document alive.
class XMLElement {
 public:
  XMLElement(std::shared_ptr<XMLDocument> document, _xmlNode* node) : document_(std::move(document)), node_(node) {}

  std::string name() const;       // qualified: "prefix:local" or "local"
  std::string localName() const;
  std::string URI() const;        // the namespace's URI, or ""
  // The text of the element and its descendants (entity references add nothing).
  std::string stringValue() const;
  // Replaces the element's children with the text.
  void setStringValue(std::string_view text);
  std::optional<std::string> attribute(std::string_view name) const;
  // Every attribute (name, value) in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;
  // Child elements in document order.
  std::vector<XMLElement> children() const;
  std::vector<XMLElement> elementsForName(std::string_view name) const;
  std::vector<XMLElement> elementsForLocalName(std::string_view localName, std::string_view URI) const;
  // Appends a child element (in no namespace) holding the text.
  XMLElement addChild(std::string_view name, std::string_view text);

  _xmlNode* node() const { return node_; }

 private:
  std::shared_ptr<XMLDocument> document_;
  _xmlNode* node_;
};

class XMLDocument : public std::enable_shared_from_this<XMLDocument> {
 public:
  // None, with *error in kXMLParserErrorDomain, when the bytes are no document.
  static std::shared_ptr<XMLDocument> parse(std::string_view bytes, unsigned options, Error* error = nullptr);
  ~XMLDocument();
  XMLDocument(const XMLDocument&) = delete;
  XMLDocument& operator=(const XMLDocument&) = delete;

  std::optional<XMLElement> rootElement();
  std::string xmlString() const;

 private:
  explicit XMLDocument(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_;
};

}  // namespace foundation

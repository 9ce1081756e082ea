/*
 * Wraps a libxml2 tree in shared C++ objects. Parsing checks the size, runs a parser context over
 * the bytes, turns the context's last error into an Error and hands the finished tree to an
 * XMLDocument, which frees it. The root element is the way in: it and the elements reached from it
 * hold a raw node pointer plus a shared reference to the document, so the tree outlives its
 * handles. Reads copy text out into std::string, while setStringValue and addChild change the
 * shared tree, so other handles and xmlString see the change.
 */
#include "foundation/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace foundation {

namespace {

// The pointer is valid only while s lives unchanged; callers holding a string_view first copy it
// to a std::string, which also supplies the terminating NUL.
const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Walks depth first in document order, so <a>x<b>y</b>z</a> gives "xyz"; comments and other node
// types are skipped.
void appendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) out += str(c->content);
    else if (c->type == XML_ELEMENT_NODE) appendText(c, out);
  }
}

}  // namespace

std::string XMLElement::name() const {
  std::string local = str(node_->name);
  // An element in a default namespace has ns set but no prefix, so it falls through to the bare
  // local name.
  if (node_->ns && node_->ns->prefix) return str(node_->ns->prefix) + ":" + local;
  return local;
}

std::string XMLElement::localName() const { return str(node_->name); }

std::string XMLElement::URI() const { return node_->ns ? str(node_->ns->href) : std::string(); }

std::string XMLElement::stringValue() const {
  std::string out;
  appendText(node_, out);
  return out;
}

void XMLElement::setStringValue(std::string_view text) {
  std::string t(text);
  // xmlNodeSetContent reads entity references in its argument, so "a&b" must go in as "a&amp;b" to
  // be stored as "a&b". It also frees the old children: an XMLElement taken for one of them must
  // not be used afterwards.
  xmlChar* escaped = xmlEncodeSpecialChars(node_->doc, xc(t));
  xmlNodeSetContent(node_, escaped);
  xmlFree(escaped);
}

std::optional<std::string> XMLElement::attribute(std::string_view name) const {
  std::string n(name);
  xmlChar* value = xmlGetProp(node_, xc(n));
  if (!value) return std::nullopt;
  // xmlGetProp returns an allocated copy, so it is copied again and freed here.
  std::string out = str(value);
  xmlFree(value);
  return out;
}

std::vector<std::pair<std::string, std::string>> XMLElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    xmlChar* value = xmlNodeListGetString(node_->doc, a->children, 1);
    // The name is the local one, without a prefix. The value can be null for an attribute with no
    // content, which is listed with an empty string.
    out.emplace_back(str(a->name), value ? str(value) : std::string());
    if (value) xmlFree(value);
  }
  return out;
}

std::vector<XMLElement> XMLElement::children() const {
  std::vector<XMLElement> out;
  for (xmlNode* c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(document_, c);
  return out;
}

std::vector<XMLElement> XMLElement::elementsForName(std::string_view name) const {
  std::vector<XMLElement> out;
  // Compares the prefix as the document spells it; elementsForLocalName matches by namespace URI
  // instead, whatever the prefix.
  for (XMLElement& e : children())
    if (e.name() == name) out.push_back(e);
  return out;
}

std::vector<XMLElement> XMLElement::elementsForLocalName(std::string_view localName, std::string_view URI) const {
  std::vector<XMLElement> out;
  for (XMLElement& e : children())
    if (e.localName() == localName && e.URI() == URI) out.push_back(e);
  return out;
}

XMLElement XMLElement::addChild(std::string_view name, std::string_view text) {
  std::string n(name);
  xmlNode* child = xmlNewDocNode(node_->doc, nullptr, xc(n), nullptr);
  xmlAddChild(node_, child);
  XMLElement element(document_, child);
  // The text goes through setStringValue to be escaped; the node is created without content for
  // that reason.
  element.setStringValue(text);
  return element;
}

std::shared_ptr<XMLDocument> XMLDocument::parse(std::string_view bytes, unsigned options, Error* error) {
  // libxml2 takes the length as an int. The 16 MiB limit is already below INT_MAX, so the second
  // test matters only if that limit is raised.
  if (bytes.size() > kXMLDocumentMaximumSize || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    setError(error, Error(kXMLParserErrorDomain, 1, Dictionary{{kLocalizedDescriptionKey, "The document is too large."}}));
    return nullptr;
  }
  // No network, no DTD loading, no entity substitution; problems are reported
  // through the error, not printed.
  int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (options & kXMLDocumentTidyXML) flags |= XML_PARSE_RECOVER;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    setError(error, Error(kXMLParserErrorDomain, 1));
    return nullptr;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, flags);
  const xmlError* last = xmlCtxtGetLastError(ctxt);
  // Without the tidy option any recorded error code rejects the document; with it, a tree that has
  // a root element is enough.
  bool failed = !doc || !xmlDocGetRootElement(doc) || (!(options & kXMLDocumentTidyXML) && last && last->code);
  // A recovered document also fills in the error, so success is told by the returned pointer, not
  // by the error.
  if (failed || (last && last->code)) {
    int line = last ? last->line : 0;
    std::string message = last && last->message ? std::string(last->message) : std::string();
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (message.empty()) message = "The document is not well-formed XML.";
    setError(error, Error(kXMLParserErrorDomain, last && last->code ? last->code : 4,
                          Dictionary{{kLocalizedDescriptionKey, message}, {"NSXMLParserErrorLineNumber", line}}));
  }
  // last points into the context, so its code, line and message have to be read before this. The
  // tree is separate and is not freed with the context.
  xmlFreeParserCtxt(ctxt);
  if (failed) {
    if (doc) xmlFreeDoc(doc);
    return nullptr;
  }
  // The constructor is private, which rules out make_shared; the shared_ptr must exist before
  // rootElement calls shared_from_this.
  return std::shared_ptr<XMLDocument>(new XMLDocument(doc));
}

XMLDocument::~XMLDocument() { xmlFreeDoc(doc_); }

std::optional<XMLElement> XMLDocument::rootElement() {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (!root) return std::nullopt;
  return XMLElement(shared_from_this(), root);
}

std::string XMLDocument::xmlString() const {
  xmlChar* text = nullptr;
  int size = 0;
  // libxml2 allocates the buffer and the caller frees it; the output is UTF-8 whatever encoding
  // was parsed.
  xmlDocDumpMemoryEnc(doc_, &text, &size, "UTF-8");
  std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size > 0 ? size : 0));
  xmlFree(text);
  return out;
}

}  // namespace foundation

// XML records parsed into a libxml2 document tree.
#include "coreplugins/LibXMLParser/ADMLibXMLParserImp.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

#include "coreplugins/XMLTree/DMXMLTreeBuilder.h"
#include "foundation/class_registry.h"

namespace {

const foundation::ClassRegistration<ADMLibXMLParserImp> kParserClass{
    {.name = "ADMLibXMLParserImp", .superclass = "NSObject", .protocols = {}}};

std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// The text of an attribute's children: entity references, not substituted,
// add nothing.
std::string attributeValue(const xmlAttr* attribute) {
  std::string value;
  for (const xmlNode* c = attribute->children; c; c = c->next)
    if (c->type == XML_TEXT_NODE) value += str(c->content);
  return value;
}

void walk(const xmlNode* node, DMXMLTreeBuilder& builder) {
  for (; node; node = node->next) {
    switch (node->type) {
      case XML_ELEMENT_NODE: {
        foundation::Dictionary attributes;
        for (const xmlNs* ns = node->nsDef; ns; ns = ns->next)
          attributes.set(ns->prefix ? "xmlns:" + str(ns->prefix) : "xmlns", str(ns->href));
        for (const xmlAttr* a = node->properties; a; a = a->next)
          attributes.set(DMXMLQualifiedName(a->ns ? a->ns->prefix : nullptr, a->name), attributeValue(a));
        builder.startElement(DMXMLQualifiedName(node->ns ? node->ns->prefix : nullptr, node->name),
                             std::move(attributes));
        walk(node->children, builder);
        builder.endElement();
        break;
      }
      case XML_TEXT_NODE:
        builder.characters(str(node->content));
        break;
      case XML_CDATA_SECTION_NODE:
        builder.cdata(str(node->content));
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::shared_ptr<ADMXMLElementImp> ADMLibXMLParserImp::parseData(const foundation::Data& data,
                                                                std::string* errorDescription) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    if (errorDescription) *errorDescription = "The document is too large.";
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    if (errorDescription) *errorDescription = "The parser could not be made.";
    return nullptr;
  }
  // No network, no DTD loading, no entity substitution.
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                                    nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  std::string message;
  if (const xmlError* last = xmlCtxtGetLastError(ctxt); last && last->message) message = last->message;
  bool wellFormed = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  std::shared_ptr<ADMXMLElementImp> root;
  if (doc && wellFormed) {
    DMXMLTreeBuilder builder;
    walk(xmlDocGetRootElement(doc), builder);
    root = builder.root();
  }
  if (doc) xmlFreeDoc(doc);
  if (!root) {
    if (errorDescription) *errorDescription = DMXMLErrorText(std::move(message));
  }
  return root;
}

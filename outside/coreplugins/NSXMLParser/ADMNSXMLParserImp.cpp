// XML records parsed with libxml2's SAX2 interface.
#include "coreplugins/NSXMLParser/ADMNSXMLParserImp.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>

#include "coreplugins/XMLTree/DMXMLTreeBuilder.h"
#include "foundation/class_registry.h"

namespace {

const foundation::ClassRegistration<ADMNSXMLParserImp> kParserClass{
    {.name = "ADMNSXMLParserImp", .superclass = "NSObject", .protocols = {}}};

// libxml2's own SAX2 handlers (the document, its internal subset and
// entities) take the parser context as their user data, so the builder
// rides along in the context's private slot.
struct SAXState {
  DMXMLTreeBuilder builder;
};

// The builder of the parse; none while libxml2 parses the text of a declared
// entity again, with these same callbacks, at an entity depth above 0: that
// text adds nothing.
DMXMLTreeBuilder* builderOf(void* context) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  if (!ctxt || ctxt->depth > 0 || !ctxt->_private) return nullptr;
  return &static_cast<SAXState*>(ctxt->_private)->builder;
}

std::string_view text(const xmlChar* chars, int length) {
  return {reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length > 0 ? length : 0)};
}

// An attribute value as SAX2 gives it without entity substitution: a "&"
// of the text comes as "&#38;", a reference to a declared entity as
// "&name;", which adds nothing.
std::string attributeValue(const xmlChar* begin, const xmlChar* end) {
  std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      value += raw[i];
      continue;
    }
    if (raw.compare(i, 5, "&#38;") == 0) {
      value += '&';
      i += 4;
      continue;
    }
    std::size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) break;
    i = semicolon;
  }
  return value;
}

void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int namespaceCount,
                  const xmlChar** namespaces, int attributeCount, int, const xmlChar** attributes) {
  DMXMLTreeBuilder* builder = builderOf(context);
  if (!builder) return;
  foundation::Dictionary dictionary;
  for (int i = 0; i < namespaceCount; ++i) {
    const xmlChar* nsPrefix = namespaces[2 * i];
    const xmlChar* uri = namespaces[2 * i + 1];
    std::string name = nsPrefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(nsPrefix)) : "xmlns";
    dictionary.set(std::move(name), std::string(uri ? reinterpret_cast<const char*>(uri) : ""));
  }
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar** a = attributes + 5 * i;
    dictionary.set(DMXMLQualifiedName(a[1], a[0]), attributeValue(a[3], a[4]));
  }
  builder->startElement(DMXMLQualifiedName(prefix, localName), std::move(dictionary));
}

void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (DMXMLTreeBuilder* builder = builderOf(context)) builder->endElement();
}

void characters(void* context, const xmlChar* chars, int length) {
  if (DMXMLTreeBuilder* builder = builderOf(context)) builder->characters(text(chars, length));
}

void cdataBlock(void* context, const xmlChar* chars, int length) {
  if (DMXMLTreeBuilder* builder = builderOf(context)) builder->cdata(text(chars, length));
}

xmlParserInputPtr refuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void ignoreReference(void*, const xmlChar*) {}
void ignoreStructuredError(void*, xmlErrorPtr) {}

}  // namespace

std::shared_ptr<ADMXMLElementImp> ADMNSXMLParserImp::parseData(const foundation::Data& data,
                                                               std::string* errorDescription) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    if (errorDescription) *errorDescription = "The document is too large.";
    return nullptr;
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = startElement;
  sax.endElementNs = endElement;
  sax.characters = characters;
  sax.ignorableWhitespace = characters;
  sax.cdataBlock = cdataBlock;
  sax.reference = ignoreReference;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  // Nothing is read from outside the document.
  sax.resolveEntity = refuseEntity;
  sax.externalSubset = ignoreExternalSubset;
  sax.serror = ignoreStructuredError;
  sax.error = nullptr;
  sax.warning = nullptr;

  SAXState state;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (!ctxt) {
    if (errorDescription) *errorDescription = "The parser could not be made.";
    return nullptr;
  }
  ctxt->_private = &state;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseChunk(ctxt, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 1);
  bool wellFormed = ctxt->wellFormed;
  std::string message;
  if (const xmlError* last = xmlCtxtGetLastError(ctxt); last && last->message) message = last->message;
  // The document that libxml2's handlers made for the internal subset.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  std::shared_ptr<ADMXMLElementImp> root = state.builder.root();
  if (!wellFormed || !root) {
    if (errorDescription) *errorDescription = DMXMLErrorText(std::move(message));
    return nullptr;
  }
  return root;
}

#include "core/runtime/DMXMLExtension.h"

#include "core/runtime/DMErrorExtension.h"

namespace {

std::shared_ptr<foundation::XMLDocument> parseTwice(std::string_view bytes, foundation::Error* error) {
  foundation::Error first, retry;
  if (auto doc = foundation::XMLDocument::parse(bytes, 0, &first)) return doc;
  // The lenient retry counts when it yields a root element; the problems it
  // recovered from do not make it fail.
  auto doc = foundation::XMLDocument::parse(bytes, foundation::kXMLDocumentTidyXML, &retry);
  if (doc) {
    foundation::setError(error, first);
    return doc;
  }
  foundation::setError(error, retry.domain().empty() ? first : retry);
  return nullptr;
}

std::optional<foundation::XMLElement> first(std::vector<foundation::XMLElement> elements) {
  if (elements.empty()) return std::nullopt;
  return elements.front();
}

}  // namespace

std::shared_ptr<foundation::XMLDocument> com_qx_dmf_DocumentWithData(const foundation::Data* data,
                                                                     foundation::Error* error) {
  if (!data) {
    foundation::setError(error, foundation::Error(kDMGenericErrorDomain, kDMErrorInvalidArguments));
    return nullptr;
  }
  return parseTwice(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), error);
}

std::shared_ptr<foundation::XMLDocument> com_qx_dmf_DocumentWithXMLString(std::optional<std::string_view> string,
                                                                          foundation::Error* error) {
  if (!string) return nullptr;
  return parseTwice(*string, error);
}

std::optional<foundation::XMLElement> com_qx_dmf_elementForName(const foundation::XMLElement& element,
                                                                std::string_view name) {
  return first(element.elementsForName(name));
}

std::optional<foundation::XMLElement> com_qx_dmf_elementForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName,
                                                                     std::string_view URI) {
  return first(element.elementsForLocalName(localName, URI));
}

std::vector<foundation::XMLElement> com_qx_dmf_elementsForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName) {
  std::vector<foundation::XMLElement> out;
  for (foundation::XMLElement& child : element.children())
    if (child.localName() == localName) out.push_back(child);
  return out;
}

std::optional<foundation::XMLElement> com_qx_dmf_elementForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName) {
  return first(com_qx_dmf_elementsForLocalName(element, localName));
}

void DMFSetStringValue(foundation::XMLElement& element, std::optional<std::string_view> value,
                       std::optional<std::string_view> localName) {
  if (!value || !localName) return;
  if (std::optional<foundation::XMLElement> child = com_qx_dmf_elementForLocalName(element, *localName)) {
    child->setStringValue(*value);
  } else {
    element.addChild(*localName, *value);
  }
}

// Core's extensions of XML documents and elements: documents from device or
// plug-in bytes (strict first, then leniently), and lookups by local name.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"
#include "foundation/xml_document.h"

// The document, parsed strictly and, when that fails, again leniently. No data
// (nullptr) gives none and the error kDMGenericErrorDomain -1001. When the
// lenient parse succeeds, *error still receives the strict parse's error:
// test the document, not the error.
std::shared_ptr<foundation::XMLDocument> com_qx_dmf_DocumentWithData(const foundation::Data* data,
                                                                     foundation::Error* error);
// The same from text; no text gives none (and no error of its own).
std::shared_ptr<foundation::XMLDocument> com_qx_dmf_DocumentWithXMLString(std::optional<std::string_view> string,
                                                                          foundation::Error* error);

std::optional<foundation::XMLElement> com_qx_dmf_elementForName(const foundation::XMLElement& element,
                                                                std::string_view name);
std::optional<foundation::XMLElement> com_qx_dmf_elementForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName,
                                                                     std::string_view URI);
// Child elements of that local name in any namespace, in document order.
std::vector<foundation::XMLElement> com_qx_dmf_elementsForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName);
std::optional<foundation::XMLElement> com_qx_dmf_elementForLocalName(const foundation::XMLElement& element,
                                                                     std::string_view localName);
// Sets the text of the first child of that local name, or adds such a child;
// nothing when the value or the name is missing.
void DMFSetStringValue(foundation::XMLElement& element, std::optional<std::string_view> value,
                       std::optional<std::string_view> localName);

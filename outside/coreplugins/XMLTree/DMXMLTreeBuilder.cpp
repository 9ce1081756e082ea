// The element tree of one parse.
#include "coreplugins/XMLTree/DMXMLTreeBuilder.h"

namespace {

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::shared_ptr<ADMXMLElementImp> textNode(std::int32_t kind, std::string text) {
  auto node = ADMXMLElementImp::initWithName(std::nullopt);
  node->setKind(kind);
  node->setContent(foundation::Value(std::move(text)));
  return node;
}

}  // namespace

std::string DMXMLErrorText(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "The document is not well-formed XML." : message;
}

std::string DMXMLQualifiedName(const unsigned char* prefix, const unsigned char* localName) {
  std::string local = localName ? reinterpret_cast<const char*>(localName) : "";
  if (!prefix) return local;
  return std::string(reinterpret_cast<const char*>(prefix)) + ":" + local;
}

void DMXMLTreeBuilder::startElement(std::string name, foundation::Dictionary attributes) {
  flushText();
  auto element = ADMXMLElementImp::initWithName(std::move(name));
  element->setAttributes(std::move(attributes));
  if (stack_.empty()) root_ = element;
  else stack_.back()->addElement(element);
  stack_.push_back(std::move(element));
}

void DMXMLTreeBuilder::endElement() {
  flushText();
  if (!stack_.empty()) stack_.pop_back();
}

void DMXMLTreeBuilder::characters(std::string_view text) {
  if (!stack_.empty()) text_.append(text);
}

void DMXMLTreeBuilder::cdata(std::string_view text) {
  flushText();
  if (!stack_.empty()) stack_.back()->addElement(textNode(kDMXMLCDATAKind, std::string(text)));
}

void DMXMLTreeBuilder::flushText() {
  if (!stack_.empty() && !text_.empty() && !isBlank(text_))
    stack_.back()->addElement(textNode(kDMXMLTextKind, text_));
  text_.clear();
}

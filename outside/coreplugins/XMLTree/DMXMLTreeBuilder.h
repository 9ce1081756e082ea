// Builds the element tree of Core's information trees from the events of a
// parse, for both XML parser plug-ins, so that they give equal trees for
// equal text: elements with their namespace declarations and attributes,
// text runs (white space alone is dropped) and CDATA sections. Comments,
// processing instructions and entity references other than the predefined
// ones add nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/modelinfo/ADMXMLElementImp.h"

class DMXMLTreeBuilder {
 public:
  // An element, added to its parent once its attributes are set.
  void startElement(std::string name, foundation::Dictionary attributes);
  void endElement();
  // Text runs are joined until the next element, end or CDATA section.
  void characters(std::string_view text);
  void cdata(std::string_view text);
  // The root element once the parse ended; none before.
  std::shared_ptr<ADMXMLElementImp> root() const { return stack_.empty() ? root_ : nullptr; }

 private:
  void flushText();

  std::vector<std::shared_ptr<ADMXMLElementImp>> stack_;
  std::shared_ptr<ADMXMLElementImp> root_;
  std::string text_;
};

// The description of a failed parse: libxml2's message without its line
// end, or a general one when it gave none.
std::string DMXMLErrorText(std::string message);

// "prefix:local" or "local".
std::string DMXMLQualifiedName(const unsigned char* prefix, const unsigned char* localName);

// The default XML parser of Core's records: libxml2's SAX2 interface, events
// straight into the element tree, without a document tree of its own.
#pragma once

#include "core/modelinfo/ADMXMLParserFactory.h"

class ADMNSXMLParserImp final : public ADMXMLParser {
 public:
  std::shared_ptr<ADMXMLElementImp> parseData(const foundation::Data& data, std::string* errorDescription) override;
};

// The second XML parser of Core's records: libxml2's document tree, walked
// into the element tree.
#pragma once

#include "core/modelinfo/ADMXMLParserFactory.h"

class ADMLibXMLParserImp final : public ADMXMLParser {
 public:
  std::shared_ptr<ADMXMLElementImp> parseData(const foundation::Data& data, std::string* errorDescription) override;
};

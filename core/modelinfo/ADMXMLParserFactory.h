// The XML parsers that turn record text into trees of ADMXMLElementImp, and
// the factory that finds their classes in Core's XML parser plug-ins.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/modelinfo/ADMXMLElementImp.h"
#include "foundation/key_value.h"

inline constexpr const char* kDMNSXMLParserClassName = "ADMNSXMLParserImp";
inline constexpr const char* kDMLibXMLParserClassName = "ADMLibXMLParserImp";

// Contract (what Core asks of a parser class).
// - Made with its plain initialiser; parseData answers the root element, or
//   none with a description of the error.
// - Every node is an ADMXMLElementImp or derives from it, text (kind 1) and
//   CDATA (kind 4) nodes included; element children are added with
//   addElement after their attributes are set; text is a kind-1 child whose
//   content is the text.
// - Nothing is read from outside the text: no network, no DTD, no external
//   entities, no entity substitution beyond the predefined entities.
class ADMXMLParser : public foundation::Object {
 public:
  virtual std::shared_ptr<ADMXMLElementImp> parseData(const foundation::Data& data,
                                                      std::string* errorDescription) = 0;
};

class ADMXMLParserFactory {
 public:
  // The shared factory, made on first use.
  static ADMXMLParserFactory& defaultFactory();

  // The same as NSXMLParser.
  std::shared_ptr<ADMXMLParser> defaultParser() const;
  std::shared_ptr<ADMXMLParser> NSXMLParser() const;
  std::shared_ptr<ADMXMLParser> libXMLParser() const;
  // A new parser of the class of that name, loading the XML parser plug-in
  // that declares it; none (and a "debug2" line) when no plug-in does.
  std::shared_ptr<ADMXMLParser> parserNamed(std::string_view className) const;

 private:
  ADMXMLParserFactory() = default;
};

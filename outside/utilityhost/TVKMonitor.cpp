// The monitor base: its configuration, truncated texts and making monitors
// by class name.
#include "utilityhost/TVKMonitor.h"

#include "appkit/attributed_string.h"
#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "utilityhost/TVKLog.h"
#include "utilityhost/TVKXMLConfigInfoProvider.h"

namespace {

// Makes monitors by registered class name and gives them their connection, their configuration and
// a way to fit text into a field. newMonitorWithClassName looks up the class and runs its
// registered initializer; one built by initializerFor creates the object and calls
// initWithPrinterConnection, which fills _printerConnection and _config.
const foundation::ClassRegistration<TVKMonitor> kMonitorClass{{.name = "TVKMonitor", .superclass = "NSObject"}};

// Byte offsets of the character starts of UTF-8 text, and its end.
std::vector<std::size_t> characterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  // Bytes of the form 10xxxxxx continue a character and are skipped: "aé" has starts 0 and 1, and
  // the end 3.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

}  // namespace

TVKMonitor::TVKMonitor(std::string layoutName) : appkit::ViewController(std::move(layoutName)) {}

TVKMonitor::~TVKMonitor() = default;

bool TVKMonitor::initWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection) {
  if (!connection) return false;
  _printerConnection = connection;
  // Goes by the object's registered class, so a derived monitor reads the database named by its
  // own bundle.
  auto cls = foundation::ClassRegistry::classOf(*this);
  auto bundle = cls ? cls->bundle() : nullptr;
  const std::string database =
      bundle ? bundle->objectForInfoDictionaryKey(kTVKMonitorConfigurationKey).stringValue() : std::string();
  // The name is a path inside the resources, never out of them.
  if (!database.empty() && database.front() != '/' && database.find("..") == std::string::npos) {
    foundation::PropertyDictionary error;
    // A non-empty database name can only have come from a bundle, so bundle and cls are both set
    // here.
    _config = TVKXMLConfigInfoProvider::configForDataBasePath(bundle->resourcePath() + "/" + database,
                                                              connection->modelName(), connection->connectionType(),
                                                              &error);
    // A failed read is logged but doesn't refuse the connection, so users of _config must expect
    // it to be empty.
    if (!error.empty()) TVKLog(4, "The configuration " + database + " of " + cls->name() + " cannot be read.");
  }
  return true;
}

void TVKMonitor::textField(appkit::TextField& field, const std::string& text) const {
  const double width = field.cell()->titleRectForBounds(field.bounds()).width();
  appkit::TextAttributes attributes;
  attributes.font = field.font();
  auto widthOf = [&](const std::string& s) { return appkit::AttributedString(s, attributes).size().width; };
  // A field without width gets the full text, as no cut could fit.
  if (width <= 0 || widthOf(text) <= width) {
    field.setStringValue(text);
    return;
  }
  // The longest beginning that fits with the ellipsis.
  const std::string ellipsis = "\u2026";
  const std::vector<std::size_t> starts = characterStarts(text);
  // Searches for the number of characters to keep: low is the best count so far, high the largest
  // still possible. Five characters give six starts, so high begins at 5 and the first try is 3.
  std::size_t low = 0, high = starts.size() - 1;
  while (low < high) {
    // Rounded up so that each pass narrows the range: with low 3 and high 4 it tries 4, where
    // rounding down would try 3 forever.
    std::size_t middle = (low + high + 1) / 2;
    if (widthOf(text.substr(0, starts[middle]) + ellipsis) <= width) low = middle;
    else high = middle - 1;
  }
  // Cuts at a character start, so no UTF-8 sequence is split. When not even one character fits,
  // low is 0 and the ellipsis stands alone.
  field.setStringValue(text.substr(0, starts[low]) + ellipsis);
}

std::string TVKMonitor::statusLineSeparator() { return "; "; }

std::shared_ptr<TVKMonitor> TVKMonitor::newMonitorWithClassName(const std::string& className,
                                                                const std::shared_ptr<TVKPrinterConnection>& connection) {
  auto cls = foundation::ClassRegistry::classNamed(className);
  if (!cls) {
    TVKLog(4, "No monitor class is named \"" + className + "\".");
    return nullptr;
  }
  const auto* make = cls->initializer<TVKMonitorInitializer>(kTVKMonitorInitializer);
  // Both are needed: descent from TVKMonitor, and an initializer registered under the expected
  // name and signature.
  if (!cls->isSubclassOf("TVKMonitor") || !make) {
    TVKLog(4, "The class \"" + className + "\" is no monitor.");
    return nullptr;
  }
  // A class that makes none for the connection says why itself.
  return std::dynamic_pointer_cast<TVKMonitor>((*make)(connection));
}

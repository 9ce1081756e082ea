// Monitors by class name: only registered classes derived from TVKMonitor
// are made, anything else gives none and one log line; texts are cut to the
// field's width.
#include <gtest/gtest.h>

#include "appkit/text_field.h"
#include "foundation/class_registry.h"
#include "foundation/percent_escape.h"
#include "utilityhost/testhost/TVKTestHost.h"

namespace {

// A monitor that can refuse: it fails for a printer named "refused" and otherwise behaves like its
// base class. The base runs first, so the connection's name is read only once the base has
// accepted the connection.
class CountingMonitor final : public TVKMonitor {
 public:
  bool initWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection) override {
    return TVKMonitor::initWithPrinterConnection(connection) && connection->printerName() != std::string("refused");
  }
};

class NotAMonitor final : public foundation::Object {};

// Built at namespace scope, so the class is registered before any test runs and can be found by
// its name.
const foundation::ClassRegistration<CountingMonitor> kCounting{
    {.name = "TVKTestCountingMonitor",
     .superclass = "TVKMonitor",
     .initializers = {{kTVKMonitorInitializer, TVKMonitor::initializerFor<CountingMonitor>()}}}};
// A class with the initializer's name that is no monitor.
const foundation::ClassRegistration<NotAMonitor> kNotAMonitor{
    {.name = "TVKTestNotAMonitor",
     .initializers = {{kTVKMonitorInitializer,
                       std::function<TVKMonitorInitializer>([](const std::shared_ptr<TVKPrinterConnection>&) {
                         // Returns a real object, so making it succeeds and only its type can rule
                         // it out. A maker that looked just for the initializer's name would
                         // accept it.
                         return std::shared_ptr<foundation::Object>(std::make_shared<NotAMonitor>());
                       })}}}};

}  // namespace

TEST(TVKMonitor, OnlyRegisteredMonitorClassesMakeMonitors) {
  TVKTestHost host;
  auto connection = TVKTestHost::connectionForSpec(foundation::Dictionary{{kDeviceNameProp, "Office"}});
  auto monitor = host.makeMonitor("TVKTestCountingMonitor", connection);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->printerConnection(), connection);
  EXPECT_FALSE(monitor->config()) << "its bundle names no configuration";

  // Three ways to fail: a name nobody registered, a registered class that does not derive from
  // TVKMonitor, and the base class itself.
  for (const char* name : {"TVKNoSuchMonitor", "TVKTestNotAMonitor", "TVKMonitor"}) {
    SCOPED_TRACE(name);
    // Lines from earlier passes stay in the log, so each pass measures its own growth.
    const std::size_t before = host.logLines().size();
    EXPECT_FALSE(host.makeMonitor(name, connection));
    EXPECT_EQ(host.logLines().size(), before + 1);
    // Counts over the whole log, not just this pass. The last name is "TVKMonitor", so the lines
    // logged for the first two must not contain that word, or this check fails.
    EXPECT_EQ(host.logLinesContaining(name), 1u);
  }
  auto refused = TVKTestHost::connectionForSpec(foundation::Dictionary{{kDeviceNameProp, "refused"}});
  // The class is registered and derived properly; here its own initializer returns false, which
  // must also give no monitor.
  EXPECT_FALSE(host.makeMonitor("TVKTestCountingMonitor", refused));
}

TEST(TVKMonitor, TextsAreCutToTheFieldsWidth) {
  TVKTestHost host;
  // Used without a connection, as cutting a text needs only the field.
  CountingMonitor monitor;
  auto field = appkit::TextField::labelWithString("");
  field->setFrame(foundation::Rect(0, 0, 120, 17));
  monitor.textField(*field, "Ready");
  EXPECT_EQ(field->stringValue(), "Ready");
  const std::string longText = "Cartridge low" + TVKMonitor::statusLineSeparator() + "Paper jam in tray 2";
  monitor.textField(*field, longText);
  const std::string shown = field->stringValue();
  // Guards the substr() calls below, which would wrap around on a text shorter than three bytes.
  ASSERT_GT(shown.size(), 3u);
  // The ellipsis is one character but three bytes in UTF-8, hence the 3.
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  // rfind() from position 0 is a test for a prefix: what stands before the ellipsis must be the
  // unchanged beginning of the long text.
  EXPECT_EQ(longText.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
  appkit::TextAttributes attributes;
  attributes.font = field->font();
  // Measured in the field's own font against the cell's title rectangle, which is where the text
  // is drawn, not against the field's frame of 120.
  EXPECT_LE(appkit::AttributedString(shown, attributes).size().width,
            field->cell()->titleRectForBounds(field->bounds()).width());
  // Characters are never cut apart.
  monitor.textField(*field, "Ölstand ÄÖÜ äöü ÄÖÜ äöü ÄÖÜ äöü ÄÖÜ");
  // Ö takes two bytes, so a cut between them would leave half a character. The check relies on
  // addPercentEscapes() giving nothing for such a string.
  EXPECT_TRUE(foundation::addPercentEscapes(field->stringValue())) << "valid UTF-8";
}

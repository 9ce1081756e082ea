// The event and source values, their device-event view and the string
// extensions.
#include <gtest/gtest.h>

#include "eventstore/QXEvent.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStringAdditions.h"

namespace {

std::shared_ptr<QXEventSource> source(const std::string& id, const std::string& name) {
  auto s = std::make_shared<QXEventSource>();
  s->setIdentifier(id);
  s->setName(name);
  return s;
}

TEST(QXEvent, NewEventIsEmptyAndInvalid) {
  QXEvent event;
  EXPECT_EQ(event.identifier().size(), 36u);
  EXPECT_EQ(event.identifier()[8], '-');
  EXPECT_NE(QXEvent().identifier(), event.identifier());
  EXPECT_EQ(event.status(), (QXEventStatus{0, 0}));
  EXPECT_EQ(event.versionNumber(), 0);
  EXPECT_TRUE(event.additionalInfo().empty());
  EXPECT_FALSE(event.isPersistentlyStored());
  EXPECT_FALSE(event.isValidEvent());
}

TEST(QXEvent, SettersKeepTheirInvariants) {
  QXEvent event("id-1");
  event.setClassID("a.b");
  event.setClassID("");
  event.setHandler("h");
  event.setHandler("");
  event.setTriggerTime(foundation::Date(10));
  event.setTriggerTime(std::nullopt);
  event.setSource(source("SN1", "Model"));
  event.setSource(nullptr);
  event.setSource(std::make_shared<QXEventSource>());  // no identifier
  EXPECT_EQ(event.classID(), "a.b");
  EXPECT_EQ(event.handler(), "h");
  EXPECT_EQ(*event.triggerTime(), foundation::Date(10));
  EXPECT_EQ(event.source()->identifier(), "SN1");
  EXPECT_TRUE(event.isValidEvent());

  // A source with an identifier and no name is not valid, nor its event.
  QXEvent other("id-2");
  other.setClassID("a.b");
  other.setHandler("h");
  other.setTriggerTime(foundation::Date(1));
  auto nameless = std::make_shared<QXEventSource>();
  nameless->setIdentifier("SN2");
  other.setSource(nameless);
  EXPECT_FALSE(nameless->isValidSource());
  EXPECT_FALSE(other.isValidEvent());
}

TEST(QXEvent, SeverityIsFixedOnceStoredAndOverriddenByTheAdditionalInformation) {
  QXEvent event;
  event.setSeverity(3);
  event.setAsPersistentlyStored(true);
  event.setSeverity(5);
  EXPECT_EQ(event.severity(), 3);
  for (foundation::Value overridden : {foundation::Value(2), foundation::Value("2"), foundation::Value(2.0)}) {
    event.setValueForKey(overridden, VelmontOverriddenSeverityKey);
    EXPECT_EQ(event.severity(), 2);
    EXPECT_EQ(event.storedSeverity(), 3);
  }
  // A value that is no number leaves the field in force.
  event.setValueForKey(foundation::Value(foundation::Array{}), VelmontOverriddenSeverityKey);
  EXPECT_EQ(event.severity(), 3);
}

TEST(QXEvent, KeyValueCodingReadsAndWritesTheAdditionalInformation) {
  QXEvent event("the-id");
  EXPECT_TRUE(event.setValueForKey(foundation::Value("Tray 2"), VelmontInputBinKey));
  EXPECT_EQ(event.valueForKey(VelmontInputBinKey).stringValue(), "Tray 2");
  EXPECT_TRUE(event.valueForKey("identifier").isNil());
  EXPECT_FALSE(event.setValueForKey(foundation::Value("x"), ""));
  EXPECT_TRUE(event.setValueForKey(foundation::PropertyValue(), VelmontInputBinKey));
  EXPECT_FALSE(event.additionalInfo().contains(VelmontInputBinKey));
}

TEST(QXEvent, SupplyInfoSharesOneSelectabilityValue) {
  QXEvent event;
  EXPECT_FALSE(event.properties());
  event.additionalInfo().set(VelmontSupplyColorNameKey,
                             foundation::Value(foundation::Array{foundation::Value("Cyan"), foundation::Value("Magenta"),
                                                                 foundation::Value("Yellow")}));
  event.additionalInfo().set(VelmontSupplySelectabilityNumberKey, foundation::Value(7));
  auto properties = event.properties();
  ASSERT_TRUE(properties);
  const foundation::Array* info = properties->get(kTVKEventPropertySupplyInfoKey).array();
  ASSERT_TRUE(info);
  ASSERT_EQ(info->size(), 3u);
  EXPECT_EQ((*info)[1][kTVKSupplyColorNameKey].stringValue(), "Magenta");
  for (auto& entry : *info) EXPECT_EQ(entry[kTVKSupplySelectabilityNumberKey].integerValue(), 7);
}

TEST(QXEvent, DeviceViewOfIdentifiersAndSource) {
  QXEvent event;
  EXPECT_TRUE(event.deviceProperties().empty());
  event.additionalInfo().set(VelmontAlertProductStatusAlertID, foundation::Value(42));
  EXPECT_EQ(event.alertID().integerValue(), 42);
  event.additionalInfo().set(VelmontAlertIOReferenceKey, foundation::Value("io-7"));
  EXPECT_EQ(event.alertID().stringValue(), "io-7");
  EXPECT_EQ(event.alertType().integerValue(), 42);
  auto nameless = std::make_shared<QXEventSource>();
  nameless->setIdentifier("SN9");
  event.setSource(nameless);
  EXPECT_EQ(event.deviceProperties(), (foundation::Dictionary{{kTVKDeviceSerialNumberKey, foundation::Value("SN9")}}));
}

TEST(QXEvent, Descriptions) {
  QXEvent event("E1");
  event.setClassID("c.d");
  event.setSource(source("SN", "Model X"));
  event.setStatus(2, 2);
  event.setSeverity(1);
  event.setReadStatus(true);
  std::string text = event.description();
  EXPECT_EQ(text.rfind("QX Event with ID:E1\n\tClassID : c.d\n\tSource : Model X\n\tTrigger Time : (null)\n", 0), 0u);
  EXPECT_NE(text.find("\tRead : YES\n\tSolved : YES\n\tEvent severity : 1\n\tEvent Current Status : 2\n"),
            std::string::npos);
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(source("SN", "M")->description(), "QX Event Source with ID:SN\n\tName : M\n\tAlternate Name : (null)");
}

TEST(QXEventSource, SettersAnnounceChangesAndIgnoreEmptyTexts) {
  auto s = std::make_shared<QXEventSource>();
  std::vector<std::string> seen;
  auto a = s->observe(kName, foundation::ObservingOptions::New,
                      [&](const foundation::KeyValueChange& c) { seen.push_back(c.newValue.stringValue()); });
  auto b = s->observe(kAlternateName, foundation::ObservingOptions::New,
                      [&](const foundation::KeyValueChange& c) { seen.push_back("alt:" + c.newValue.stringValue()); });
  s->setName("First", "en");
  s->setName("");
  s->setAlternateName("Other");
  EXPECT_EQ(seen, (std::vector<std::string>{"First", "alt:Other"}));
  EXPECT_EQ(s->name(), "First");
}

TEST(QXStringAdditions, ReplaceArray) {
  struct Case {
    std::string text;
    std::vector<std::string> from, to;
    std::string expected;
  };
  const Case cases[] = {
      {"abb", {"ab", "b"}, {"x", "y"}, "xy"},
      {"abb", {}, {}, "abb"},
      {"abb", {"a", "b"}, {"z"}, "zbb"},  // only as many pairs as the second list holds
      {"aaa", {"a"}, {"aa"}, "aaaaaa"},
      {"abc", {""}, {"x"}, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceArray(c.text, c.from, c.to), c.expected) << c.text;
}

}  // namespace

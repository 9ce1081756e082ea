// The settings model's validators and the settings proxy's rules.
#include <gtest/gtest.h>

#include "core/device/ADMDeviceSettings.h"

using foundation::Array;
using foundation::Value;

namespace {

// A model like the factories' ones: a few keys with constraints.
class StoredJobsModel final : public ADMDeviceSettingsModel {
 public:
  StoredJobsModel() {
    registerRange("timeout", {1, 10});
    registerRange("minutes", {5, 60});
    registerRange("name", {1, 8});
    registerRange("shortName", {1, 1});
    registerCharacterSet("name", DMCharacterSetWithCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    registerValues("eraseAllStoredJobsMode", [] { return Array{"never", "daily"}; });
    registerValidator("timeout", [](ADMDeviceSettingsModel& model, Value* value, foundation::Error* error) {
      return model.validateNumberValue(value, "timeout", error);
    });
    registerOperation("setEraseAllStoredJobsMode:", [](ADMDeviceSettingsModel& model, const Array& arguments) {
      static_cast<StoredJobsModel&>(model).mode = arguments.empty() ? "" : arguments[0].stringValue();
      return Value();
    });
    registerOperation("setSerialNumber:", [](ADMDeviceSettingsModel&, const Array&) { return Value(); });
    registerOperation("reboot", [](ADMDeviceSettingsModel&, const Array&) { return Value(true); });
  }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<StoredJobsModel>(Object::keyValueClass(), [](auto& c) {
      c.property(
          "eraseAllStoredJobsMode", [](const StoredJobsModel& m) { return foundation::PropertyValue(Value(m.mode)); },
          [](StoredJobsModel& m, const foundation::PropertyValue& v) { m.mode = v.stringValue(); });
      c.property(
          "serialNumber", [](const StoredJobsModel& m) { return foundation::PropertyValue(Value(m.serial)); },
          [](StoredJobsModel& m, const foundation::PropertyValue& v) { m.serial = v.stringValue(); });
      c.property(
          "pin", [](const StoredJobsModel& m) { return foundation::PropertyValue(Value(m.pin)); },
          [](StoredJobsModel& m, const foundation::PropertyValue& v) { m.pin = v.stringValue(); });
    });
    return cls;
  }
  std::vector<std::string> supportedKeys() const override { return {"eraseAllStoredJobsMode", "serialNumber", "pin"}; }
  std::vector<std::string> readOnlyKeys() const override { return {"serialNumber"}; }
  std::vector<std::string> secretKeys() const override { return {"pin"}; }

  std::string mode = "never";
  std::string serial = "CN1";
  std::string pin = "4711";
};

TEST(ADMDeviceSettingsModel, Validators) {
  StoredJobsModel model;
  struct Case {
    const char* validator;
    const char* key;
    Value in;
    bool valid;
    Value out;
  };
  const Case cases[] = {
      {"number", "timeout", 0, true, 1},       {"number", "timeout", 15, true, 10},
      {"number", "timeout", 7, true, 7},       {"number", "timeout", -1, true, 1},  // signed: below the first
      {"number", "other", 99, true, 99},       {"minmax", "minutes", 2, true, 5},
      {"minmax", "minutes", 90, true, 60},     {"minmax", "minutes", "x", false, "x"},
      {"string", "name", "ABCDEFGHIJ", true, "ABCDEFGH"},
      {"string", "name", "ab", false, "ab"},  // only unsupported characters
      {"string", "shortName", "LONG TEXT", true, "LONG TEXT"},  // a maximum of 1 does not cut
      {"string", "name", 5, false, 5},
      {"email", "other", "a@b", true, "a@b"},  {"email", "other", "a@b@c", false, "a@b@c"},
      {"email", "other", "@b", false, "@b"},   {"email", "other", "a@", false, "a@"},
      {"enum", "eraseAllStoredJobsMode", "daily", true, "daily"},
      {"enum", "eraseAllStoredJobsMode", "hourly", false, "hourly"},
      {"enum", "other", "anything", true, "anything"},
  };
  for (const Case& c : cases) {
    Value value = c.in;
    foundation::Error error;
    std::string v = c.validator;
    bool valid = v == "number"   ? model.validateNumberValue(&value, c.key, &error)
                 : v == "minmax" ? model.validateMinMaxValue(&value, c.key, &error)
                 : v == "string" ? model.validateStringValue(&value, c.key, &error)
                 : v == "email"  ? model.validateEmailValue(&value, c.key, &error)
                                 : model.validateEnumeratedValue(&value, c.key, &error);
    EXPECT_EQ(valid, c.valid) << v << " " << c.in.description();
    EXPECT_EQ(value, c.out) << v << " " << c.in.description();
    if (!valid) {
      EXPECT_EQ(error.domain(), "com.qx.dmf.Core.DeviceSettings");
      EXPECT_EQ(error.code(), -1001);
    }
  }
  EXPECT_FALSE(model.validateNumberValue(nullptr, "timeout", nullptr));

  Value past(foundation::Date::now().addingTimeInterval(-3600));
  ASSERT_TRUE(model.validateDateValue(&past, "when", nullptr));
  EXPECT_EQ(past, Value(ADMDeviceSettingsModel::startOfNextMinute()));
  double next = ADMDeviceSettingsModel::startOfNextMinute().timeIntervalSinceReferenceDate();
  EXPECT_EQ(static_cast<long long>(next) % 60, 0);
  EXPECT_GT(next, foundation::Date::now().timeIntervalSinceReferenceDate());

  // validateValue finds the key's validator by its name.
  Value fifteen = 15;
  EXPECT_TRUE(model.validateValue(&fifteen, "timeout", nullptr));
  EXPECT_EQ(fifteen, Value(10));
  Value untouched = 15;
  EXPECT_TRUE(model.validateValue(&untouched, "noValidator", nullptr));
  EXPECT_EQ(untouched, Value(15));
  EXPECT_TRUE(model.allowsSelector("setEraseAllStoredJobsMode:"));
  EXPECT_TRUE(model.allowsSelector("supportedValuesForKey:"));
  EXPECT_FALSE(model.allowsSelector("reboot"));
}

TEST(ADMDeviceSettingsProxy, ForwardsAndGuardsKeys) {
  auto model = std::make_shared<StoredJobsModel>();
  auto proxy = ADMDeviceSettingsProxy::initWithModel(model);
  ASSERT_TRUE(proxy);
  EXPECT_FALSE(ADMDeviceSettingsProxy::initWithModel(nullptr));
  EXPECT_TRUE(proxy->isKeySupported("pin"));
  EXPECT_TRUE(proxy->isKeyReadOnly("serialNumber"));
  EXPECT_EQ(proxy->valueForKey("eraseAllStoredJobsMode").stringValue(), "never");
  EXPECT_TRUE(proxy->valueForKey("noSuchKey").isNil()) << "unknown keys answer none";
  // As the settings readers hand it out.
  const IDMDeviceSettings& settings = *proxy;
  EXPECT_EQ(settings.supportedKeys(), model->supportedKeys());
  EXPECT_EQ(settings.valueForKey("eraseAllStoredJobsMode").stringValue(), "never");
  EXPECT_TRUE(settings.valueForKey("noSuchKey").isNil());
  EXPECT_EQ(DMObjCProtocolNamed("IDMDeviceSettings"), IDMDeviceSettings::protocol());

  EXPECT_TRUE(proxy->setValueForKey(foundation::PropertyValue(Value("daily")), "eraseAllStoredJobsMode"));
  EXPECT_EQ(model->mode, "daily");
  EXPECT_FALSE(proxy->setValueForKey(foundation::PropertyValue(Value("X")), "serialNumber"));
  EXPECT_EQ(model->serial, "CN1");
  EXPECT_TRUE(proxy->setValueForKey(foundation::PropertyValue(Value("X")), "noSuchKey"));  // ignored
  EXPECT_EQ(proxy->modifiedValueKeys(), std::set<std::string>{"eraseAllStoredJobsMode"});

  // Named operations: a setter enters its key; a read-only setter and an
  // operation the model does not allow are dropped; a missing one is an error.
  auto fresh = ADMDeviceSettingsProxy::initWithModel(std::make_shared<StoredJobsModel>());
  foundation::Error error;
  EXPECT_TRUE(fresh->invoke("setEraseAllStoredJobsMode:", Array{"daily"}, &error));
  EXPECT_EQ(std::static_pointer_cast<StoredJobsModel>(fresh->model())->mode, "daily");
  EXPECT_EQ(fresh->modifiedValueKeys(), std::set<std::string>{"eraseAllStoredJobsMode"});
  EXPECT_FALSE(fresh->invoke("setSerialNumber:", Array{"X"}, &error));
  EXPECT_FALSE(fresh->invoke("reboot", {}, &error));
  EXPECT_EQ(fresh->modifiedValueKeys().size(), 1u);
  EXPECT_EQ(error.code(), 0) << "dropped messages are no errors";
  EXPECT_FALSE(fresh->invoke("selfDestruct", {}, &error));
  EXPECT_EQ(error.domain(), "com.qx.dmf.Core.DeviceSettings");
  EXPECT_EQ(fresh->keyFromSetSelector("setEraseAllStoredJobsMode:"), "eraseAllStoredJobsMode");
  EXPECT_EQ(fresh->keyFromSetSelector("setURL:"), "URL");
  EXPECT_FALSE(fresh->keyFromSetSelector("reboot"));

  Value value = 3;
  EXPECT_FALSE(proxy->validateValue(&value, "noSuchKey", &error));

  // Descriptions mask the model's secret keys.
  std::string text = proxy->description();
  EXPECT_NE(text.find("daily"), std::string::npos) << text;
  EXPECT_EQ(text.find("4711"), std::string::npos) << text;
  EXPECT_TRUE(proxy->isEqual(*ADMDeviceSettingsProxy::initWithModel(model)));
  EXPECT_FALSE(proxy->isEqual(*fresh) && model->mode != "daily");
}

}  // namespace

// Device settings: the base of settings models (per-key constraints, named
// "<key>Values", "<key>Range" and "<key>CharacterSet", and validators named
// "validate<Key>:error:", which correct or refuse a value) and the settings
// proxy in front of a model (supported and read-only keys, the keys changed
// through it, and the model's own operations, reached by name).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/DMFoundationExtensions.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

inline constexpr const char* kDMDeviceSettingsDomain = "com.qx.dmf.Core.DeviceSettings";
inline constexpr std::int64_t kDMDeviceSettingsInvalidArgument = -1001;

// A range: for numbers {first allowed, count}; for minimum-maximum values
// {minimum, maximum}; for strings {minimum length, maximum length}, where a
// maximum below 2 means none. {0, 0} means unconstrained.
struct DMSettingsRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool isUnconstrained() const { return location == 0 && length == 0; }
};

// Contract.
// - Constraints and validators are registered by name by subclasses (in
//   their constructors); lookups of a key form the name from the key
//   unchanged ("<key>Values"), validators from the key with its first
//   character upper-cased ("validate<Key>:error:").
// - Operations are the model's own messages ("setEraseAllStoredJobsMode:",
//   say), registered by name; the proxy reaches them after allowsSelector.
// - A model takes no lock: one thread uses a settings object at a time.
class ADMDeviceSettingsModel : public foundation::Object {
 public:
  using Validator = std::function<bool(ADMDeviceSettingsModel& model, foundation::Value* value, foundation::Error* error)>;
  using Operation = std::function<foundation::Value(ADMDeviceSettingsModel& model, const foundation::Array& arguments)>;

  virtual const DMObjCProtocol* modelProtocol() const { return nullptr; }
  virtual std::vector<std::string> supportedKeys() const { return {}; }
  virtual std::vector<std::string> readOnlyKeys() const { return {}; }
  // Keys whose values a description masks (passwords, PINs); none here.
  virtual std::vector<std::string> secretKeys() const { return {}; }
  bool isKeyReadOnly(const std::string& key) const;
  // True for "supportedRangeOfValuesForKey:", "supportedValuesForKey:" and any
  // name that contains a supported key (ignoring case).
  bool allowsSelector(const std::string& selector) const;

  std::optional<DMCharacterSet> supportedCharacterSetForKey(const std::string& key) const;
  std::optional<foundation::Array> supportedValuesForKey(const std::string& key) const;
  DMSettingsRange supportedRangeOfValuesForKey(const std::string& key) const;

  // Each: false with the settings error (when error is given) for no value or
  // a value of the wrong type; true otherwise, maybe after replacing it.
  bool validateEnumeratedValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  bool validateStringValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  bool validateEmailValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  bool validateNumberValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  bool validateDateValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  bool validateMinMaxValue(foundation::Value* value, const std::string& key, foundation::Error* error) const;
  // The key's validator when there is one; else valid.
  bool validateValue(foundation::Value* value, const std::string& key, foundation::Error* error);

  std::optional<std::string> truncatedStringForString(const std::string& string, const std::string& key) const;
  std::string stringWithSupportedCharactersForString(const std::string& string, const std::string& key) const;
  static foundation::Date startOfNextMinute();

  bool respondsToOperation(const std::string& name) const { return operations_.contains(name); }
  // Performs a registered operation; none when there is none of that name.
  std::optional<foundation::Value> performOperation(const std::string& name, const foundation::Array& arguments);

  static foundation::Error settingsError() { return foundation::Error(kDMDeviceSettingsDomain, kDMDeviceSettingsInvalidArgument); }

 protected:
  void registerValues(const std::string& key, std::function<foundation::Array()> values);
  void registerRange(const std::string& key, DMSettingsRange range);
  void registerCharacterSet(const std::string& key, DMCharacterSet set);
  void registerValidator(const std::string& key, Validator validator);
  void registerOperation(const std::string& name, Operation operation);

 private:
  std::map<std::string, std::function<foundation::Array()>> values_;
  std::map<std::string, DMSettingsRange> ranges_;
  std::map<std::string, DMCharacterSet> characterSets_;
  std::map<std::string, Validator> validators_;
  std::map<std::string, Operation> operations_;
};

// Device settings as the umbrella's readers hand them out: the keys the
// device model supports and their current values (nil for a key it does not
// support; never an exception).
class IDMDeviceSettings {
 public:
  virtual ~IDMDeviceSettings();
  static const DMObjCProtocol* protocol();
  virtual std::vector<std::string> supportedKeys() const = 0;
  virtual foundation::PropertyValue valueForKey(std::string_view key) const = 0;
};

class ADMDeviceSettingsProxy : public foundation::Object, public IDMDeviceSettings {
 public:
  // None without a model.
  static std::shared_ptr<ADMDeviceSettingsProxy> initWithModel(std::shared_ptr<ADMDeviceSettingsModel> model);
  explicit ADMDeviceSettingsProxy(std::shared_ptr<ADMDeviceSettingsModel> model) : model_(std::move(model)) {}

  const std::shared_ptr<ADMDeviceSettingsModel>& model() const { return model_; }
  const std::set<std::string>& modifiedValueKeys() const { return modifiedValueKeys_; }
  std::vector<std::string> supportedKeys() const override { return model_->supportedKeys(); }
  bool isKeySupported(const std::string& key) const;
  bool isKeyReadOnly(const std::string& key) const { return model_->isKeyReadOnly(key); }

  // Supported keys go to the model; other keys to the proxy's own
  // properties, where an undefined key answers nil (reads) or is ignored
  // (writes). Read-only keys are not written.
  foundation::PropertyValue valueForKey(std::string_view key) const override;
  bool setValueForKey(const foundation::PropertyValue& value, std::string_view key) override;
  foundation::PropertyValue valueForUndefinedKey(std::string_view key) const override;
  bool setValueForUndefinedKey(const foundation::PropertyValue& value, std::string_view key) override;
  // The model's validation for a supported key; the settings error otherwise.
  bool validateValue(foundation::Value* value, const std::string& key, foundation::Error* error);

  bool conformsToProtocol(const DMObjCProtocol* protocol) const;
  bool respondsToSelector(const std::string& name) const { return model_->respondsToOperation(name); }
  // Sends a model operation: an error (no exception) when the model has no
  // such operation; dropped (none, no error) when the model does not allow
  // it or it sets a read-only key; a setter enters its key in the modified
  // keys.
  std::optional<foundation::Value> invoke(const std::string& name, const foundation::Array& arguments,
                                          foundation::Error* error = nullptr);
  // "set<Key>:" to the key, first character lower-cased, else upper-cased
  // when that one is not supported; none for other names.
  std::optional<std::string> keyFromSetSelector(const std::string& name) const;

  // The values of every supported key, the model's secret keys masked.
  std::string description() const override;
  bool isEqual(const ADMDeviceSettingsProxy& other) const;
  std::size_t hash() const;

 private:
  std::shared_ptr<ADMDeviceSettingsModel> model_;
  std::set<std::string> modifiedValueKeys_;
};

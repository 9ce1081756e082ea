// The settings model base and the settings proxy.
#include "core/device/ADMDeviceSettings.h"

#include <algorithm>
#include <cmath>

#include "foundation/strings.h"

using foundation::Array;
using foundation::Error;
using foundation::PropertyValue;
using foundation::Value;

namespace {

bool fail(Error* error) {
  if (error) *error = ADMDeviceSettingsModel::settingsError();
  return false;
}

// The Unicode scalar values of UTF-8 text; a broken byte counts as U+FFFD.
std::vector<char32_t> decodeUTF8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    char32_t cp;
    if (c < 0x80) extra = 0, cp = c;
    else if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
    else extra = 4, cp = 0;  // never a lead byte
    bool ok = extra < 4;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) ok = false;
      else if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string encodeUTF8(const std::vector<char32_t>& scalars) {
  std::string out;
  for (char32_t c : scalars) foundation::appendUTF8(out, c);
  return out;
}

const DMObjCProtocol kDeviceSettingsProtocol{"IDMDeviceSettings", {}, {"supportedKeys", "valueForKey:"}};
const DMProtocolRegistration kDeviceSettingsRegistration(&kDeviceSettingsProtocol);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

IDMDeviceSettings::~IDMDeviceSettings() = default;
const DMObjCProtocol* IDMDeviceSettings::protocol() { return &kDeviceSettingsProtocol; }

// MARK: - Model

bool ADMDeviceSettingsModel::isKeyReadOnly(const std::string& key) const {
  auto keys = readOnlyKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool ADMDeviceSettingsModel::allowsSelector(const std::string& selector) const {
  if (selector == "supportedRangeOfValuesForKey:" || selector == "supportedValuesForKey:") return true;
  std::string name = lower(selector);
  for (const std::string& key : supportedKeys())
    if (!key.empty() && name.find(lower(key)) != std::string::npos) return true;
  return false;
}

void ADMDeviceSettingsModel::registerValues(const std::string& key, std::function<Array()> values) {
  values_[key + "Values"] = std::move(values);
}
void ADMDeviceSettingsModel::registerRange(const std::string& key, DMSettingsRange range) { ranges_[key + "Range"] = range; }
void ADMDeviceSettingsModel::registerCharacterSet(const std::string& key, DMCharacterSet set) {
  characterSets_[key + "CharacterSet"] = std::move(set);
}
void ADMDeviceSettingsModel::registerValidator(const std::string& key, Validator validator) {
  validators_["validate" + com_qx_dmf_capitalizedString(key) + ":error:"] = std::move(validator);
}
void ADMDeviceSettingsModel::registerOperation(const std::string& name, Operation operation) {
  operations_[name] = std::move(operation);
}

std::optional<DMCharacterSet> ADMDeviceSettingsModel::supportedCharacterSetForKey(const std::string& key) const {
  auto it = characterSets_.find(key + "CharacterSet");
  if (it == characterSets_.end()) return std::nullopt;
  return it->second;
}

std::optional<Array> ADMDeviceSettingsModel::supportedValuesForKey(const std::string& key) const {
  auto it = values_.find(key + "Values");
  if (it == values_.end()) return std::nullopt;
  return it->second();
}

DMSettingsRange ADMDeviceSettingsModel::supportedRangeOfValuesForKey(const std::string& key) const {
  auto it = ranges_.find(key + "Range");
  return it == ranges_.end() ? DMSettingsRange{} : it->second;
}

std::string ADMDeviceSettingsModel::stringWithSupportedCharactersForString(const std::string& string,
                                                                          const std::string& key) const {
  std::optional<DMCharacterSet> set = supportedCharacterSetForKey(key);
  if (!set) return string;
  std::vector<char32_t> kept;
  for (char32_t c : decodeUTF8(string))
    if ((*set)(c)) kept.push_back(c);
  return encodeUTF8(kept);
}

std::optional<std::string> ADMDeviceSettingsModel::truncatedStringForString(const std::string& string,
                                                                           const std::string& key) const {
  DMSettingsRange range = supportedRangeOfValuesForKey(key);
  std::vector<char32_t> scalars = decodeUTF8(string);
  const auto length = static_cast<std::int64_t>(scalars.size());
  if (length < range.location) return std::nullopt;
  if (range.length >= 2 && length > range.length) {
    scalars.resize(static_cast<std::size_t>(range.length));
    return encodeUTF8(scalars);
  }
  return string;
}

foundation::Date ADMDeviceSettingsModel::startOfNextMinute() {
  // Minutes start at the same moments in every calendar time zone of
  // whole-minute offsets, so the next minute of the current one is exact.
  double seconds = foundation::Date::now().timeIntervalSinceReferenceDate();
  return foundation::Date(std::floor(seconds / 60.0) * 60.0 + 60.0);
}

bool ADMDeviceSettingsModel::validateEnumeratedValue(Value* value, const std::string& key, Error* error) const {
  if (!value || !value->isString()) return fail(error);
  std::optional<Array> allowed = supportedValuesForKey(key);
  if (!allowed || std::find(allowed->begin(), allowed->end(), *value) != allowed->end()) return true;
  return fail(error);
}

bool ADMDeviceSettingsModel::validateStringValue(Value* value, const std::string& key, Error* error) const {
  if (!value || !value->isString()) return fail(error);
  std::string cleaned = stringWithSupportedCharactersForString(*value->string(), key);
  std::optional<std::string> cut = truncatedStringForString(cleaned, key);
  if (!cut || cut->empty()) return fail(error);
  *value = Value(*cut);
  return true;
}

bool ADMDeviceSettingsModel::validateEmailValue(Value* value, const std::string& key, Error* error) const {
  if (!validateStringValue(value, key, error)) return false;
  std::vector<std::string> parts = foundation::split(*value->string(), "@");
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) return fail(error);
  return true;
}

bool ADMDeviceSettingsModel::validateNumberValue(Value* value, const std::string& key, Error* error) const {
  if (!value || !value->isNumber()) return fail(error);
  DMSettingsRange range = supportedRangeOfValuesForKey(key);
  if (range.isUnconstrained()) return true;
  // Read as signed, so -1 is below the first value rather than far above it.
  std::int64_t number = value->integerValue();
  const std::int64_t last = range.location + std::max<std::int64_t>(range.length, 1) - 1;
  if (number < range.location) *value = Value(range.location);
  else if (number > last) *value = Value(last);
  return true;
}

bool ADMDeviceSettingsModel::validateDateValue(Value* value, const std::string&, Error* error) const {
  if (!value || !value->isDate()) return fail(error);
  foundation::Date next = startOfNextMinute();
  if (value->date()->timeIntervalSinceReferenceDate() < next.timeIntervalSinceReferenceDate()) *value = Value(next);
  return true;
}

bool ADMDeviceSettingsModel::validateMinMaxValue(Value* value, const std::string& key, Error* error) const {
  if (!value || !value->isNumber()) return fail(error);
  DMSettingsRange range = supportedRangeOfValuesForKey(key);
  if (range.isUnconstrained()) return true;
  std::int64_t number = value->integerValue();
  *value = Value(std::clamp(number, std::min(range.location, range.length), std::max(range.location, range.length)));
  return true;
}

bool ADMDeviceSettingsModel::validateValue(Value* value, const std::string& key, Error* error) {
  auto it = validators_.find("validate" + com_qx_dmf_capitalizedString(key) + ":error:");
  if (it == validators_.end()) return true;
  return it->second(*this, value, error);
}

std::optional<Value> ADMDeviceSettingsModel::performOperation(const std::string& name, const Array& arguments) {
  auto it = operations_.find(name);
  if (it == operations_.end()) return std::nullopt;
  return it->second(*this, arguments);
}

// MARK: - Proxy

std::shared_ptr<ADMDeviceSettingsProxy> ADMDeviceSettingsProxy::initWithModel(std::shared_ptr<ADMDeviceSettingsModel> model) {
  if (!model) return nullptr;
  return std::make_shared<ADMDeviceSettingsProxy>(std::move(model));
}

bool ADMDeviceSettingsProxy::isKeySupported(const std::string& key) const {
  auto keys = supportedKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

PropertyValue ADMDeviceSettingsProxy::valueForKey(std::string_view key) const {
  if (isKeySupported(std::string(key))) return model_->valueForKey(key);
  return Object::valueForKey(key);
}

bool ADMDeviceSettingsProxy::setValueForKey(const PropertyValue& value, std::string_view key) {
  const std::string name(key);
  if (isKeySupported(name)) {
    if (isKeyReadOnly(name)) return false;
    if (!model_->setValueForKey(value, key)) return false;
    modifiedValueKeys_.insert(name);
    return true;
  }
  return Object::setValueForKey(value, key);
}

PropertyValue ADMDeviceSettingsProxy::valueForUndefinedKey(std::string_view) const { return {}; }
bool ADMDeviceSettingsProxy::setValueForUndefinedKey(const PropertyValue&, std::string_view) { return true; }

bool ADMDeviceSettingsProxy::validateValue(Value* value, const std::string& key, Error* error) {
  if (!isKeySupported(key)) return fail(error);
  return model_->validateValue(value, key, error);
}

bool ADMDeviceSettingsProxy::conformsToProtocol(const DMObjCProtocol* protocol) const {
  return protocol && DMObjCProtocolsEqual(model_->modelProtocol(), protocol);
}

std::optional<std::string> ADMDeviceSettingsProxy::keyFromSetSelector(const std::string& name) const {
  if (name.size() < 5 || !name.starts_with("set") || name.back() != ':') return std::nullopt;
  std::string key = name.substr(3, name.size() - 4);
  key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  if (isKeySupported(key)) return key;
  key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return key;
}

std::optional<Value> ADMDeviceSettingsProxy::invoke(const std::string& name, const Array& arguments, Error* error) {
  if (!model_->respondsToOperation(name)) {
    if (error)
      *error = Error(kDMDeviceSettingsDomain, kDMDeviceSettingsInvalidArgument,
                     {{"NSLocalizedDescription", foundation::PropertyValue(Value("The settings have no operation " + name))}});
    return std::nullopt;
  }
  if (!model_->allowsSelector(name)) return std::nullopt;
  if (std::optional<std::string> key = keyFromSetSelector(name)) {
    if (isKeyReadOnly(*key)) return std::nullopt;
    modifiedValueKeys_.insert(*key);
  }
  return model_->performOperation(name, arguments);
}

std::string ADMDeviceSettingsProxy::description() const {
  auto secrets = model_->secretKeys();
  foundation::Dictionary values;
  for (const std::string& key : supportedKeys()) {
    if (std::find(secrets.begin(), secrets.end(), key) != secrets.end()) {
      values.set(key, "********");
      continue;
    }
    PropertyValue value = model_->valueForKey(key);
    values.set(key, value.isNil() ? Value("(null)") : value.toValue());
  }
  return Object::description() + " " + Value(values).description();
}

bool ADMDeviceSettingsProxy::isEqual(const ADMDeviceSettingsProxy& other) const {
  if (typeid(other) != typeid(*this)) return false;
  for (const std::string& key : supportedKeys()) {
    PropertyValue mine = model_->valueForKey(key);
    PropertyValue theirs = other.model_->valueForKey(key);
    if (mine.isNil() || theirs.isNil() || !(mine.toValue() == theirs.toValue())) return false;
  }
  return true;
}

std::size_t ADMDeviceSettingsProxy::hash() const {
  std::size_t sum = 0;
  for (const std::string& key : supportedKeys())
    sum += std::hash<std::string>()(model_->valueForKey(key).toValue().description());
  return sum;
}

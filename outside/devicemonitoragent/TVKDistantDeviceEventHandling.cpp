// The client side of the agent's interface: the connection's name and the
// root object's messages with their argument forms.
#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"

#include <cstdio>

using foundation::Value;
using ipc::DistantValue;
using ipc::PortFailure;

// Builds the connection name that agent and client must derive alike, then turns typed calls into
// messages for the agent's root object. Commands go out through send and give back just a
// PortFailure; the two questions use call and check the type of the answer before filling the
// caller's optional. Arguments are wrapped in the order of the selector's parts. In the other
// direction, the export at the end unpacks the agent's alert message and hands it to a local
// observer.
std::optional<std::string> TVKDeviceMonitorConnectionName(const std::string& userName) {
  if (userName.empty()) return std::nullopt;
  std::string name = std::string(kTVKDeviceMonitorConnectionBaseName) + ".";
  for (unsigned char c : userName) {
    // The underscore is missing from this list on purpose of the encoding: as it starts an escape,
    // a literal one has to be escaped too, so "a_b" becomes "a_5Fb" and cannot be mistaken for an
    // escape.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      name.push_back(static_cast<char>(c));
    } else {
      // Room for the underscore, two digits and the closing null. The loop's unsigned char keeps
      // the value within 0 to 255, so two digits suffice; a two-byte UTF-8 letter C3 A9 becomes
      // "_C3_A9".
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "_%02X", c);
      name += escaped;
    }
  }
  return name;
}

PortFailure TVKDistantDeviceEventHandling::resolveLegacySettingsFromDeviceURIsToSerialNumbers(
    const foundation::Dictionary& urisBySerialNumber) {
  return proxy_->send(kTVKResolveLegacySettingsMessage, {DistantValue(Value(urisBySerialNumber))});
}

PortFailure TVKDistantDeviceEventHandling::settingsForFeature(const std::string& feature,
                                                              const std::string& serialNumber,
                                                              std::optional<foundation::Dictionary>* settings) {
  DistantValue answer;
  PortFailure failure =
      proxy_->call(kTVKSettingsForFeatureMessage, {DistantValue(Value(feature)), DistantValue(Value(serialNumber))}, &answer);
  if (failure != PortFailure::None) return failure;
  const Value* value = answer.value();
  // A null answer is a valid "nothing", but any other non-dictionary counts as a failed message.
  // Both failure returns leave the caller's optional as it was.
  if (value && !value->isNull() && !value->isDictionary()) return PortFailure::MessageFailed;
  // On success the optional is overwritten even when there is nothing to report, so a value from
  // an earlier call does not linger.
  if (settings) *settings = value && value->dictionary() ? std::optional(*value->dictionary()) : std::nullopt;
  return PortFailure::None;
}

PortFailure TVKDistantDeviceEventHandling::setSettings(const foundation::Dictionary& settings,
                                                       const std::string& feature, const std::string& serialNumber) {
  return proxy_->send(kTVKSetSettingsMessage,
                      {DistantValue(Value(settings)), DistantValue(Value(feature)), DistantValue(Value(serialNumber))});
}

PortFailure TVKDistantDeviceEventHandling::disableAllFeaturesForDeviceWithSerialNumber(const std::string& serialNumber) {
  return proxy_->send(kTVKDisableAllFeaturesMessage, {DistantValue(Value(serialNumber))});
}

PortFailure TVKDistantDeviceEventHandling::disableAllFeaturesForDevicesExcludedFromSet(
    const foundation::Array& serialNumbers) {
  return proxy_->send(kTVKDisableAllFeaturesExcludedMessage, {DistantValue(Value(serialNumbers))});
}

PortFailure TVKDistantDeviceEventHandling::serialNumberForDeviceWithURI(const std::string& uri,
                                                                        std::optional<std::string>* serialNumber) {
  DistantValue answer;
  PortFailure failure = proxy_->call(kTVKSerialNumberForDeviceMessage, {DistantValue(Value(uri))}, &answer);
  if (failure != PortFailure::None) return failure;
  const Value* value = answer.value();
  if (value && !value->isNull() && !value->isString()) return PortFailure::MessageFailed;
  if (serialNumber) *serialNumber = value && value->string() ? std::optional(*value->string()) : std::nullopt;
  return PortFailure::None;
}

PortFailure TVKDistantDeviceEventHandling::noteSetupAssistantIsRunning(bool running) {
  return proxy_->send(kTVKNoteSetupAssistantMessage, {DistantValue(Value(running))});
}

// The observer travels as a distant object, not as a plain Value, so that the agent can call it
// back. An empty alerts array asks for every alert.
PortFailure TVKDistantDeviceEventHandling::addObserver(const std::shared_ptr<ipc::DistantTarget>& observer,
                                                       const std::string& serialNumber,
                                                       const foundation::Array& alerts) {
  return proxy_->send(kTVKAddObserverMessage,
                      {DistantValue(observer), DistantValue(Value(serialNumber)), DistantValue(Value(alerts))});
}

// Pass the same export object that was given to addObserver; a new adapter around the same
// observer would be a different distant object.
PortFailure TVKDistantDeviceEventHandling::removeAlertsObserver(const std::shared_ptr<ipc::DistantTarget>& observer,
                                                                const std::string& serialNumber) {
  return proxy_->send(kTVKRemoveAlertsObserverMessage, {DistantValue(observer), DistantValue(Value(serialNumber))});
}

bool TVKProductStatusAlertsObserverExport::handle(const std::string& selector, const ipc::DistantArguments& arguments,
                                                  ipc::DistantValue*, ipc::DistantConnection&) {
  // The count is checked before either argument is indexed, and the types below before either is
  // dereferenced; a mismatch returns false.
  if (selector != kTVKProductStatusAlertsDidChangeMessage || arguments.size() != 2) return false;
  const Value* alerts = arguments[0].value();
  const Value* serialNumber = arguments[1].value();
  if (!alerts || !alerts->array() || !serialNumber || !serialNumber->string()) return false;
  // The export holds the observer weakly, and lock keeps it alive during the call. If it is
  // already gone, the message is dropped but still reported as handled.
  if (auto observer = observer_.lock()) observer->productStatusAlertsDidChange(*alerts->array(), *serialNumber->string());
  return true;
}

// QXEventSource: the device that raised an event (serial number, model name,
// alternate name). Its setters announce each change to key-value observers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/value.h"

class QXEventSource : public foundation::Object {
 public:
  // init: every field empty. An empty text stands for no value: the setters
  // never store one.
  QXEventSource() = default;

  const std::string& identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  const std::string& alternateName() const { return alternateName_; }
  // Not filled by any operation of the store; kept for programs that use it.
  const foundation::Dictionary& localizedDetails() const { return localizedDetails_; }
  void setLocalizedDetails(foundation::Dictionary details) { localizedDetails_ = std::move(details); }

  // Empty texts are ignored; the language is accepted and ignored.
  void setIdentifier(const std::string& identifier);
  void setName(const std::string& name, const std::string& language = {});
  void setAlternateName(const std::string& alternateName, const std::string& language = {});

  // Identifier and name are set.
  bool isValidSource() const;
  std::string description() const override;

  // The cached or stored source with that identifier, nullptr when there is none.
  static std::shared_ptr<QXEventSource> eventSourceWithID(const std::string& identifier);
  // The identifiers of every stored source; nothing when there are none.
  static std::optional<std::vector<std::string>> knownEventSourceIDs();

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void replace(const char* key, std::string& field, const std::string& value);

  std::string identifier_;
  std::string name_;
  std::string alternateName_;
  foundation::Dictionary localizedDetails_;
};

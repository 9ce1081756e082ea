// User defaults: a program's settings, one property list per domain under the
// user's preferences folder, searched after the command-line arguments
// ("-key value") and before the registered defaults.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

class UserDefaults {
 public:
  // The defaults of the running program: its domain is the main bundle's
  // identifier, or the program's name outside a bundle.
  static UserDefaults& standard();
  // Replaces the domain of standard() (tests, and programs that know better).
  static void resetStandard(const std::string& domain = {});

  explicit UserDefaults(std::string domain);

  const std::string& domain() const { return domain_; }
  // The file of a persistent domain: <preferences folder>/<domain>.plist.
  // Empty when the domain is no single file name ("../x", "a/b", ""): such
  // a domain reads as empty and refuses every write with an error.
  static std::string pathForDomain(const std::string& domain);

  // Values given as "-key value" pairs on the command line take precedence
  // over everything; values that read as property-list text are parsed.
  void setArguments(int argc, const char* const* argv);

  void registerDefaults(const Dictionary& defaults);
  // The first of: argument domain, persistent domain, registration domain.
  Value objectForKey(const std::string& key);
  std::optional<std::string> stringForKey(const std::string& key);
  std::int64_t integerForKey(const std::string& key);
  double doubleForKey(const std::string& key);
  bool boolForKey(const std::string& key);
  std::optional<Array> arrayForKey(const std::string& key);
  std::optional<Dictionary> dictionaryForKey(const std::string& key);
  std::optional<Data> dataForKey(const std::string& key);

  void setObject(const Value& value, const std::string& key);  // null removes
  void removeObject(const std::string& key);

  // The whole persistent domain of another name (plug-ins keep their settings
  // under their own identifier in the host's defaults).
  std::optional<Dictionary> persistentDomain(const std::string& name);
  bool setPersistentDomain(const Dictionary& domain, const std::string& name, Error* error = nullptr);

  // Writes pending changes and reads what other processes wrote since.
  bool synchronize(Error* error = nullptr);

 private:
  void loadLocked();
  bool writeLocked(Error* error);

  std::string domain_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool dirty_ = false;
  Dictionary arguments_;
  Dictionary persistent_;
  Dictionary registered_;
  // What this process changed since the last write, replayed over the file's
  // current contents so other processes' changes to other keys survive.
  Dictionary changed_;
  std::set<std::string> removed_;
};

}  // namespace foundation

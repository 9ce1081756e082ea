// The stand-in agent's messages, settings file and observers.
#include "devicemonitoragent/TVKDeviceMonitorAgent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using ipc::DistantArguments;
using ipc::DistantValue;

namespace {

// The store has two top-level dictionaries: "devices" maps serial number to feature to that
// feature's settings, and "serialNumbers" maps a device URI to its serial number.
constexpr const char* kDevicesKey = "devices";
constexpr const char* kSerialNumbersKey = "serialNumbers";
// The one settings key whose dictionary is merged entry by entry; other values are replaced whole.
constexpr const char* kActionParametersKey = "scanToComputerActionParameters";
// A settings file above 16 MiB is not parsed but set aside like an unreadable one.
constexpr std::size_t kMaxSettingsFileSize = 16 * 1024 * 1024;

// The switches that disabling all features of a device turns off.
const std::pair<const char*, const char*> kFeatureSwitches[] = {
    {"alertSettings", "displaysAlerts"},
    {"emailAlertSettings", "sendsEmailAlerts"},
    {"scanToComputerSettings", "scansToComputer"},
    {"digitalFaxArchiveSettings", "archivesFaxes"},
    {"productResearchSettings", "notifiesForRapidSnapshots"},
};

// One line per handled message in the file that QX_DEVICE_MONITOR_AGENT_LOG
// names, for the tests that count messages.
void logMessage(const std::string& selector, const DistantArguments& arguments) {
  const char* path = std::getenv("QX_DEVICE_MONITOR_AGENT_LOG");
  // An unset or empty variable turns the log off.
  if (!path || !*path) return;
  std::string line = selector;
  for (const DistantValue& argument : arguments) {
    // Strings are written bare and other values by their description. Arguments without a value
    // leave only a marker, so their place in the message stays visible.
    if (const Value* v = argument.value())
      line += " " + (v->isString() ? *v->string() : v->description());
    else
      line += argument.isNothing() ? " (nothing)" : " (object)";
  }
  // A line break inside an argument would count as a further message, so it becomes a space.
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += "\n";
  // Appending keeps lines of several agents from overwriting each other, a symbolic link at the
  // path is refused, and a new file is readable by its owner only.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  (void)::write(fd, line.data(), line.size());
  ::close(fd);
}

// The dictionary under key, a copy; empty when there is none.
Dictionary dictionaryAt(const Dictionary& dictionary, std::string_view key) {
  // A value of another type counts as absent too, so callers can edit the result without checking
  // it.
  const Dictionary* found = dictionary.get(key).dictionary();
  return found ? *found : Dictionary{};
}

// Null stands for a missing argument, an object in place of a value, or a value of another type.
// The pointer leads into the arguments and is valid only as long as they are.
const std::string* stringArgument(const DistantArguments& arguments, std::size_t i) {
  const Value* v = i < arguments.size() ? arguments[i].value() : nullptr;
  return v ? v->string() : nullptr;
}

// Follows the same rules on null and lifetime as stringArgument.
const Dictionary* dictionaryArgument(const DistantArguments& arguments, std::size_t i) {
  const Value* v = i < arguments.size() ? arguments[i].value() : nullptr;
  return v ? v->dictionary() : nullptr;
}

const Array* arrayArgument(const DistantArguments& arguments, std::size_t i) {
  const Value* v = i < arguments.size() ? arguments[i].value() : nullptr;
  return v ? v->array() : nullptr;
}

// Merges the keys to change into what is held: a null value removes its
// key, and the actions' parameters merge action by action.
void merge(Dictionary& held, const Dictionary& changes) {
  // Keys not named in the changes stay: {a: 1, b: 2} changed by {b: null, c: 3} becomes {a: 1, c:
  // 3}.
  for (const auto& [key, value] : changes) {
    if (value.isNull()) {
      held.erase(key);
    } else if (key == kActionParametersKey && value.isDictionary()) {
      // Works on a copy of the held actions, so actions the change does not name survive when the
      // copy is stored.
      Dictionary actions = dictionaryAt(held, key);
      for (const auto& [action, parameters] : *value.dictionary()) {
        if (parameters.isNull())
          actions.erase(action);
        else
          actions.set(action, parameters);
      }
      // Removing the last action removes the key itself, so no empty dictionary is left behind.
      if (actions.empty())
        held.erase(key);
      else
        held.set(key, std::move(actions));
    } else {
      held.set(key, value);
    }
  }
}

bool wantsAlert(const Array& wanted, const Value& alert) {
  // An observer that named no alerts gets all of them; otherwise an alert passes if its ID is
  // listed or the list contains "all".
  if (wanted.empty()) return true;
  for (const Value& w : wanted)
    if (w.stringValue() == "all" || w == alert["ID"]) return true;
  return false;
}

}  // namespace

std::string TVKDeviceMonitorAgent::defaultSettingsPath() {
  return foundation::path::appendingPathComponents(foundation::standard_paths::applicationSupportDirectory(),
                                                   {kTVKDeviceMonitorLabel, "DeviceSettings.plist"});
}

std::shared_ptr<TVKDeviceMonitorAgent> TVKDeviceMonitorAgent::create(std::string settingsPath) {
  std::shared_ptr<TVKDeviceMonitorAgent> agent(new TVKDeviceMonitorAgent(std::move(settingsPath)));
  // The settings are read before the observer is registered and before a caller holds the agent,
  // so no lock is needed yet.
  agent->load();
  // A weak pointer can be had only once a shared pointer owns the agent, so this cannot move into
  // the constructor. Capturing a strong one would let the notification center keep the agent
  // alive, and the destructor that removes the observer would not run.
  std::weak_ptr<TVKDeviceMonitorAgent> weak = agent;
  agent->connectionDeaths_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      ipc::kDistantConnectionDidDieNotification, nullptr, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->dropObserversOfEndedConnections();
      });
  return agent;
}

TVKDeviceMonitorAgent::~TVKDeviceMonitorAgent() {
  foundation::NotificationCenter::defaultCenter().removeObserver(connectionDeaths_);
}

void TVKDeviceMonitorAgent::load() {
  struct stat st;
  // lstat looks at the link itself and not at its target, so a symbolic link fails the regular
  // file test below.
  if (::lstat(path_.c_str(), &st) != 0) return;  // nothing kept yet
  std::optional<Value> root;
  // Only a regular file of this user is read: a link or another's file
  // would make the agent read (and later write) elsewhere.
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && static_cast<std::size_t>(st.st_size) <= kMaxSettingsFileSize)
    root = foundation::readPropertyListFile(path_);
  // A file that parses but whose root is no dictionary is treated like an unreadable one.
  if (root && root->dictionary()) {
    store_ = *root->dictionary();
    return;
  }
  std::fprintf(stderr, "DeviceMonitorAgent: the settings file \"%s\" cannot be read; starting afresh.\n", path_.c_str());
  // Moving the file away keeps its content from being overwritten by the next save. The rename
  // replaces an earlier ".damaged" file, so only the latest is kept.
  std::string aside = path_ + ".damaged";
  ::rename(path_.c_str(), aside.c_str());
}

// Writes the whole store, so callers hold lock_ while it runs. After a failure the change stays in
// memory, and the next save that succeeds writes it as well.
bool TVKDeviceMonitorAgent::save() {
  foundation::Error error;
  std::optional<foundation::Data> bytes =
      foundation::writePropertyList(Value(store_), foundation::PropertyListFormat::Binary, &error);
  std::string folder = foundation::path::deletingLastPathComponent(path_);
  // The steps run in this order and stop at the first failure, so the error printed belongs to the
  // step that failed. The folder must exist before the file can be written into it.
  if (!bytes || !foundation::standard_paths::ensurePrivateDirectory(folder, &error) ||
      !foundation::writeFileAtomically(path_, bytes->data(), bytes->size(), &error, 0600)) {
    std::fprintf(stderr, "DeviceMonitorAgent: cannot save the settings: %s\n", error.localizedDescription().c_str());
    return false;
  }
  ::chmod(path_.c_str(), 0600);
  return true;
}

std::optional<Dictionary> TVKDeviceMonitorAgent::settings(const std::string& feature,
                                                          const std::string& serialNumber) const {
  std::lock_guard guard(lock_);
  // A missing device or feature yields a value without a dictionary, hence nothing. The reference
  // leads into the store, so the copy is made before the lock is released.
  const Value& held = store_.get(kDevicesKey)[serialNumber][feature];
  return held.dictionary() ? std::optional(*held.dictionary()) : std::nullopt;
}

std::size_t TVKDeviceMonitorAgent::observerCount(const std::string& serialNumber) const {
  std::lock_guard guard(lock_);
  auto it = observers_.find(serialNumber);
  return it == observers_.end() ? 0 : it->second.size();
}

void TVKDeviceMonitorAgent::setSettings(const Dictionary& changes, const std::string& feature,
                                        const std::string& serialNumber) {
  // Takes the lock itself; the callers in this file call it without holding lock_.
  std::lock_guard guard(lock_);
  // Each level is copied out, changed and put back from the inside outwards: feature into device,
  // device into devices, devices into the store. Unknown levels start empty, so the first change
  // for a device creates them.
  Dictionary devices = dictionaryAt(store_, kDevicesKey);
  Dictionary device = dictionaryAt(devices, serialNumber);
  Dictionary held = dictionaryAt(device, feature);
  merge(held, changes);
  device.set(feature, std::move(held));
  devices.set(serialNumber, std::move(device));
  store_.set(kDevicesKey, std::move(devices));
  save();
}

void TVKDeviceMonitorAgent::disableAllFeatures(const std::string& serialNumber) {
  // Each switch is a separate locked change with its own save, five in all, so other messages may
  // be handled in between. A feature the device did not have yet is created with its switch off.
  for (const auto& [feature, key] : kFeatureSwitches) setSettings(Dictionary{{key, false}}, feature, serialNumber);
}

void TVKDeviceMonitorAgent::resolveLegacySettings(const Dictionary& urisBySerialNumber) {
  std::lock_guard guard(lock_);
  Dictionary devices = dictionaryAt(store_, kDevicesKey);
  Dictionary serials =
      dictionaryAt(store_, kSerialNumbersKey);
  for (const auto& [serialNumber, uriValue] : urisBySerialNumber) {
    const std::string* uri = uriValue.string();
    // A URI equal to the serial number must be skipped: the erase further down would otherwise
    // delete the device's own entry.
    if (!uri || uri->empty() || *uri == serialNumber) continue;
    // The mapping is kept even when no older settings exist, because later questions for the
    // serial number of this URI are answered from it.
    serials.set(*uri, serialNumber);
    // This pointer leads into devices, so the older settings are read completely before devices is
    // changed below. If the URI's entry holds features A and B and the serial number's entry holds
    // B, the result has A from the older entry and keeps its own B.
    const Dictionary* older = devices.get(*uri).dictionary();
    if (!older) continue;
    // Settings under the serial number win over older ones under the URI.
    Dictionary device = dictionaryAt(devices, serialNumber);
    for (const auto& [feature, settings] : *older)
      if (!device.contains(feature)) device.set(feature, settings);
    devices.set(serialNumber, std::move(device));
    devices.erase(*uri);
  }
  // Both dictionaries are stored before the single save, so the file never holds the moved
  // settings without their mapping.
  store_.set(kDevicesKey, std::move(devices));
  store_.set(kSerialNumbersKey, std::move(serials));
  save();
}

void TVKDeviceMonitorAgent::reportAlerts(const Array& alerts, const std::string& serialNumber) {
  // The list is copied under the lock and the messages are sent after its release, so a slow or
  // re-entrant send does not hold up other callers. The copies also keep the proxies alive if an
  // observer is removed meanwhile.
  std::vector<Observer> observers;
  {
    std::lock_guard guard(lock_);
    if (auto it = observers_.find(serialNumber); it != observers_.end()) observers = it->second;
  }
  for (const Observer& observer : observers) {
    Array wanted;
    for (const Value& alert : alerts)
      if (wantsAlert(observer.alerts, alert)) wanted.push_back(alert);
    // The message goes out even when the filtered list is empty, so an observer also hears that
    // none of its alerts is reported now.
    observer.proxy->send(kTVKProductStatusAlertsDidChangeMessage,
                         {DistantValue(Value(std::move(wanted))), DistantValue(Value(serialNumber))});
  }
}

void TVKDeviceMonitorAgent::dropObserversOfEndedConnections() {
  // Declared before the guard on purpose: locals end in reverse order, so the lock is released
  // first and the proxies go afterwards.
  std::vector<Observer> dropped;  // let go outside the lock
  std::lock_guard guard(lock_);
  for (auto it = observers_.begin(); it != observers_.end();) {
    auto& list = it->second;
    for (auto o = list.begin(); o != list.end();) {
      if (o->proxy->connectionForProxy()) {
        ++o;
      } else {
        // The observer is moved out before its place is erased; otherwise erasing would release
        // the proxy while the lock is held.
        dropped.push_back(std::move(*o));
        o = list.erase(o);
      }
    }
    // Serial numbers whose last observer went are removed, so the map holds no empty lists.
    it = list.empty() ? observers_.erase(it) : std::next(it);
  }
}

// Dispatches on the selector. False means an unknown selector or arguments of the wrong number or
// type; messages that return something also need a place for the answer. Arguments are checked
// before anything is changed.
bool TVKDeviceMonitorAgent::handle(const std::string& selector, const DistantArguments& arguments,
                                   DistantValue* answer, ipc::DistantConnection&) {
  // Logging comes before any check, so refused messages are counted as well.
  logMessage(selector, arguments);
  const std::string* serialNumber = nullptr;
  if (selector == kTVKSettingsForFeatureMessage) {
    const std::string* feature = stringArgument(arguments, 0);
    serialNumber = stringArgument(arguments, 1);
    if (!feature || !serialNumber || !answer) return false;
    // A feature without settings is answered with an empty dictionary, not with nothing or a
    // failure.
    std::optional<Dictionary> held = settings(*feature, *serialNumber);
    *answer = DistantValue(held ? Value(std::move(*held)) : Value(Dictionary{}));
    return true;
  }
  if (selector == kTVKSetSettingsMessage) {
    const Dictionary* changes = dictionaryArgument(arguments, 0);
    const std::string* feature = stringArgument(arguments, 1);
    serialNumber = stringArgument(arguments, 2);
    if (!changes || !feature || !serialNumber) return false;
    setSettings(*changes, *feature, *serialNumber);
    return true;
  }
  if (selector == kTVKDisableAllFeaturesMessage) {
    if (!(serialNumber = stringArgument(arguments, 0))) return false;
    disableAllFeatures(*serialNumber);
    return true;
  }
  if (selector == kTVKDisableAllFeaturesExcludedMessage) {
    const Array* kept = arrayArgument(arguments, 0);
    if (!kept) return false;
    // The serial numbers are collected under the lock and handled after its release, because
    // disabling takes the lock again. With devices A and B and only A kept, B alone is disabled;
    // an empty array disables every device in the store.
    std::vector<std::string> serials;
    {
      std::lock_guard guard(lock_);
      if (const Dictionary* devices = store_.get(kDevicesKey).dictionary())
        for (const auto& [serial, device] : *devices)
          if (std::find(kept->begin(), kept->end(), Value(serial)) == kept->end()) serials.push_back(serial);
    }
    for (const std::string& serial : serials) disableAllFeatures(serial);
    return true;
  }
  if (selector == kTVKResolveLegacySettingsMessage) {
    const Dictionary* uris = dictionaryArgument(arguments, 0);
    if (!uris) return false;
    resolveLegacySettings(*uris);
    return true;
  }
  if (selector == kTVKSerialNumberForDeviceMessage) {
    const std::string* uri = stringArgument(arguments, 0);
    if (!uri || !answer) return false;
    std::lock_guard guard(lock_);
    // The reference leads into the store, so the answer is built while the lock is held. An
    // unknown URI is a handled message whose answer is nothing.
    const Value& serial = store_.get(kSerialNumbersKey)[*uri];
    *answer = serial.isString() ? DistantValue(serial) : DistantValue();
    return true;
  }
  if (selector == kTVKNoteSetupAssistantMessage) {
    const Value* running = arguments.empty() ? nullptr : arguments[0].value();
    if (!running) return false;
    std::lock_guard guard(lock_);
    setupAssistantRunning_ = running->boolValue();
    return true;
  }
  if (selector == kTVKAddObserverMessage || selector == kTVKRemoveAlertsObserverMessage) {
    std::shared_ptr<ipc::DistantObject> proxy = arguments.empty() ? nullptr : arguments[0].proxy();
    serialNumber = stringArgument(arguments, 1);
    if (!proxy || !serialNumber) return false;
    // As with ended connections, this stands before the guard so that the proxies are released
    // after the lock.
    std::vector<Observer> dropped;  // let go outside the lock
    std::lock_guard guard(lock_);
    // The subscript creates a list for a serial number not seen before; the check at the end
    // removes it again if it stays empty, as when removing an unknown observer.
    auto& list = observers_[*serialNumber];
    for (auto o = list.begin(); o != list.end();) {
      // Adding removes earlier entries of the same proxy first, so a repeated registration
      // replaces the wanted alerts and does not double the messages.
      if (o->proxy == proxy) {
        dropped.push_back(std::move(*o));
        o = list.erase(o);
      } else {
        ++o;
      }
    }
    if (selector == kTVKAddObserverMessage) {
      const Array* alerts = arrayArgument(arguments, 2);
      // A missing alerts argument is stored as an empty list, which the filter reads as a wish for
      // all alerts.
      list.push_back(Observer{proxy, alerts ? *alerts : Array{}});
    }
    if (list.empty()) observers_.erase(*serialNumber);
    return true;
  }
  if (selector == kTVKReportAlertsMessage) {
    const Array* alerts = arrayArgument(arguments, 0);
    serialNumber = stringArgument(arguments, 1);
    if (!alerts || !serialNumber) return false;
    // Called without the lock, which reportAlerts takes for itself.
    reportAlerts(*alerts, *serialNumber);
    return true;
  }
  if (selector == kTVKLearnSerialNumberMessage) {
    serialNumber = stringArgument(arguments, 0);
    const std::string* uri = stringArgument(arguments, 1);
    if (!serialNumber || !uri) return false;
    std::lock_guard guard(lock_);
    Dictionary serials =
        dictionaryAt(store_, kSerialNumbersKey);
    // Adds or replaces only the mapping; settings kept under the URI stay where they are, unlike
    // when legacy settings are resolved.
    serials.set(*uri, *serialNumber);
    store_.set(kSerialNumbersKey, std::move(serials));
    save();
    return true;
  }
  return false;
}

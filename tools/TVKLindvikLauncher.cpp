// The launcher's command line, its URL and the opening of it.
#include "tools/TVKLindvikLauncher.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "desktop/launcher.h"
#include "foundation/percent_escape.h"

namespace {

// Carries a command line through three stages: parsed into the object's fields, joined into an
// escaped query string, and opened as one URL. run() goes on to the next stage only when parsing
// returned 0, and prints the usage text only for -1. Parsing adds to the fields without clearing
// them first, so each command line needs a new object.
constexpr char kUsage[] =
    "Usage: launcher -uri <device_URI> || -qid  <print_queue_ID>\n"
    "               [-action <action> [-model <model_name1> [-model <model_name2> ...]][-params <param1> [<param2> "
    "...]]]\n";
// Escaping & = and # keeps a value from ending its own pair or the query: "i&j" goes in as
// "i%26j".
constexpr const char* kEscapedAsWell = ";\\/?:@=&#<>{}|~^[]'\" ";

}  // namespace

std::int64_t TVKLindvikLauncher::run(const std::vector<std::string>& arguments) {
  std::unique_ptr<TVKLindvikLauncher> launcher;
  try {
    launcher = std::make_unique<TVKLindvikLauncher>();
  } catch (const std::bad_alloc&) {
    return -3;
  }
  std::int64_t result = launcher->parseCommandLine(arguments);
  if (result == -1) {
    printUsage();
    return -1;
  }
  return result == 0 ? launcher->launchLindvikWithURL() : result;
}

// The handler around the whole body turns a failed allocation in any of the copies into -2. After
// a result other than 0 the fields may be partly filled.
std::int64_t TVKLindvikLauncher::parseCommandLine(const std::vector<std::string>& a) try {
  const std::size_t n = a.size();
  // The shortest line accepted is the program, an option and its value, so a[1] and a[2] exist
  // from here on.
  if (n < 3) return -1;
  std::size_t next = 1;
  if (a[1] == "-uri" || a[1] == "-qid") {
    addressType_ = a[1] == "-uri" ? kDeviceURI : kPrintQueueID;
    address_ = a[2];
    if (n == 3) return 0;  // the address alone
    next = 3;
  } else {
    addressType_ = kNoAddress;
  }
  const bool hasAddress = addressType_ != kNoAddress;
  // a[next] exists: next is 1 with n at least 3, or 3 with n at least 4.
  if (a[next] != "-action" || next + 1 >= n) return -1;
  action_ = a[next + 1];
  next += 2;
  if (next == n) return hasAddress ? 0 : -1;
  // Model names only without an address, and only for the assistant.
  if (!hasAddress && action_ == "assistant") {
    // The set sorts the names and drops repeats: M2, M1, M2 becomes M1, M2. Names that end the
    // line are refused, which also keeps a[next] in range.
    while (a[next] == "-model") {
      if (next + 1 >= n) return -1;
      modelNames_.insert(a[next + 1]);
      next += 2;
      if (next == n) return -1;
    }
  }
  if (a[next] != "-params" || next + 1 >= n) return -1;
  // Takes every remaining word, even one starting with a dash. The check above leaves at least
  // one, so front() below is valid.
  actionParams_.assign(a.begin() + static_cast<std::ptrdiff_t>(next + 1), a.end());
  if (hasAddress) return 0;
  return canLaunchWithoutDeviceAddressForAction(action_, actionParams_.front()) ? 0 : -1;
} catch (const std::bad_alloc&) {
  return -2;
}

bool TVKLindvikLauncher::canLaunchWithoutDeviceAddressForAction(const std::string& action,
                                                                const std::string& parameter) {
  return action == "assistant" && (parameter == "AutoWirelessConnect" || parameter == "DeviceDiscoveryAssistant");
}

std::optional<std::string> TVKLindvikLauncher::stringWithPercentEscapesFromString(const std::string& text) {
  return foundation::addPercentEscapes(text, kEscapedAsWell);
}

std::optional<foundation::Url> TVKLindvikLauncher::lindvikURL() const {
  std::string query;
  auto add = [&query](const char* name, const std::string& value) {
    std::optional<std::string> escaped = stringWithPercentEscapesFromString(value);
    if (!escaped) return false;
    query += std::string(name) + "=" + *escaped + "&";
    return true;
  };
  if (addressType_ == kDeviceURI && !add("uri", address_)) return std::nullopt;
  if (addressType_ == kPrintQueueID && !add("qid", address_)) return std::nullopt;
  // An empty action is left out of the query, not written as "action=".
  if (!action_.empty() && !add("action", action_)) return std::nullopt;
  for (const std::string& model : modelNames_)
    if (!add("model", model)) return std::nullopt;
  for (const std::string& parameter : actionParams_)
    if (!add("params", parameter)) return std::nullopt;
  if (!query.empty()) query.pop_back();  // the last "&"
  return foundation::Url::fromString("qxutility://?" + query);
}

std::int64_t TVKLindvikLauncher::launchLindvikWithURL() const {
  std::optional<foundation::Url> url = lindvikURL();
  if (!url) return -2;
  return desktop::openURL(*url) ? 0 : -2;
}

void TVKLindvikLauncher::printUsage() {
  std::size_t written = 0;
  // write() may take only part of the text, so the rest is offered again; an error ends it
  // quietly. The "- 1" leaves out the closing NUL.
  while (written < sizeof kUsage - 1) {
    ssize_t n = ::write(2, kUsage + written, sizeof kUsage - 1 - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

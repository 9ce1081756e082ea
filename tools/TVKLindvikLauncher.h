// launcher: turns its command line into one "qxutility" URL for a device (by
// device URI or print queue ID) and an action with model names and
// parameters, and asks the desktop to open it with the device utility.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/url.h"

class TVKLindvikLauncher {
 public:
  // The whole program on its arguments (argv[0] the program): 0, -1 usage
  // (the usage text on standard error), -2 the URL cannot be built or
  // opened, -3 the launcher cannot be made.
  static std::int64_t run(const std::vector<std::string>& arguments);

  // 0, -1 (usage) or -2 (out of memory).
  std::int64_t parseCommandLine(const std::vector<std::string>& arguments);
  std::optional<foundation::Url> lindvikURL() const;
  // 0 when the desktop opened the URL, -2 otherwise.
  std::int64_t launchLindvikWithURL() const;
  static bool canLaunchWithoutDeviceAddressForAction(const std::string& action, const std::string& parameter);
  // UTF-8 percent escapes of every character a URL may not hold and of
  // ; \ / ? : @ = & # < > { } | ~ ^ [ ] ' " and space; nothing for text that
  // is not UTF-8.
  static std::optional<std::string> stringWithPercentEscapesFromString(const std::string& text);
  static void printUsage();

  enum AddressType : std::int64_t { kDeviceURI = 0, kPrintQueueID = 1, kNoAddress = 2 };

 private:
  std::string address_;
  std::string action_;
  std::set<std::string> modelNames_;
  std::vector<std::string> actionParams_;
  std::int64_t addressType_ = kNoAddress;
};

// The launcher's command line: arguments separated by NUL bytes, parsed and
// turned into its URL (never opened).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/TVKLindvikLauncher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"launcher"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);
  TVKLindvikLauncher launcher;
  if (launcher.parseCommandLine(arguments) == 0) (void)launcher.lindvikURL();
  return 0;
}

// launcher: opens the device utility for a device and an action.
#include <cstdlib>

#include "tools/TVKLindvikLauncher.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return static_cast<int>(TVKLindvikLauncher::run(arguments));
}

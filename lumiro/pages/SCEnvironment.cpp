// The sandbox test, from where the Application Support folder lies.
#include "lumiro/pages/SCEnvironment.h"

#include <string>

#include "foundation/standard_paths.h"

bool SCEnvironment::isSandboxed() {
  return foundation::standard_paths::applicationSupportDirectory().find("/Library/Containers/") != std::string::npos;
}

// Ledgora's own bundle (the framework whose shared object holds this code),
// with its resources and string table, and the process it serves: the host
// application's bundle identifier and the user's name, which every machine-
// wide notification carries.
#pragma once

#include <memory>
#include <string>

#include "foundation/bundle.h"

namespace ledgora {

// The bundle holding the Ledgora shared object; never null (a program that
// links the library outside its bundle gets the main bundle).
std::shared_ptr<foundation::Bundle> ledgoraBundle();

// The bundle identifier of the program that uses the store (its main
// bundle), or the program's name when it has none.
std::string hostBundleIdentifier();
// The login name of the process's user.
std::string currentUserName();

}  // namespace ledgora

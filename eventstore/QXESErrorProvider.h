// QXESErrorProvider: the store's error objects, with the texts, recovery
// suggestions and button titles of Ledgora's string table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/error.h"

// The text of a key in Ledgora's string table (the key itself when the table
// lacks it). The folder "/Users/Shared" in a text is shown as the folder that
// holds it on this machine.
std::string getLocalizedStringForKey(const std::string& key);

class QXStoreCoordinator;

// An error of QXEventStoreErrorDomain with the texts and recovery options of
// its code, and for those with options a QXESRecoveryAttempter for the
// coordinator's store (the shared one when none is given); codes without
// texts give an error with no description.
foundation::Error errorWithCode(std::int64_t code, std::weak_ptr<QXStoreCoordinator> coordinator = {});

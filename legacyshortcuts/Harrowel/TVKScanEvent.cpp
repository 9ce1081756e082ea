// Scan events over their URL.
#include "legacyshortcuts/Harrowel/TVKScanEvent.h"

#include "legacyshortcuts/Harrowel/TVKURLExtensions.h"

std::optional<std::string> TVKScanEvent::actionID() const { return com_qx_scanActionID(url_); }

// Unlike scanSettingsForURL this adds no default timeout or action ID; the next handler gets only
// the query's pairs.
std::optional<foundation::Dictionary> TVKScanEvent::actionParameters() const { return com_qx_scanSettings(url_); }

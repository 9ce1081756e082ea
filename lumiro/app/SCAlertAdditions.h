// The alerts of the Scan to Computer pane, made beside appkit::Alert: the
// restore question, the offer for tasks edited by an earlier version, and
// a task error. Texts come from the application's string table; the icon is
// the application's "ScanToComputer" image.
#pragma once

#include <memory>
#include <string>

#include "appkit/alert.h"
#include "appkit/image.h"
#include "foundation/error.h"

// The icon the pane's alerts carry.
std::shared_ptr<appkit::Image> sc_alertIcon();
// "RESTORE_BUTTON_TITLE" answers 1, "Cancel" 0.
std::shared_ptr<appkit::Alert> sc_restoreAlertForShortcutName(const std::string& shortcutName);
// "Continue" answers 1, "Open in Automator" 0, "Cancel" -1.
std::shared_ptr<appkit::Alert> sc_migrationAlert();
// The error's "SCErrorTitle" and description with "OK" (1); "ERROR" and
// "ERROR_UNKNOWN_DESC" stand in for what is missing; nullptr for no error.
std::shared_ptr<appkit::Alert> sc_alertWithError(const foundation::Error* error);

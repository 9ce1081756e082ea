// The Scan to Computer pane's alerts.
#include "lumiro/app/SCAlertAdditions.h"

#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflowErrors.h"

namespace {

// The English text is itself the key into the string table, so changing a word here loses its
// translations. Each translation must keep the '%@' for the shortcut's name.
constexpr const char* kRestoreTextKey =
    "If you want to restore the current settings of '%@' scan task to their default state, press Restore. To keep "
    "the settings unchanged, press Cancel.";
constexpr const char* kMigrationTitleKey =
    "The settings for this task were edited in a previous version of Veskit. The present version of Lumiro is unable "
    "to ensure that your previous settings transferred completely.";
constexpr const char* kMigrationTextKey =
    "Click Continue to review the current task settings, modify as needed, and then click Save.\n\nNote: If you "
    "previously modified this task to utilize more advanced Automator functionality that you want to retain, click "
    "Open in Automator. In Automator, remove the \"Scan Items from QX Devices\" action and then save the remaining "
    "workflow sequence as an application. Then return to Lumiro and edit this scan task. In the Scan To pop-up menu "
    "select Other and then browse to, and select the saved workflow application.";

// The pane's alerts show its picture.
std::shared_ptr<appkit::Alert> withIcon(std::shared_ptr<appkit::Alert> alert) {
  // A null alert passes through, so the functions below can wrap what the factory returns without
  // a check.
  if (alert) alert->setIcon(sc_alertIcon());
  return alert;
}

}  // namespace

std::shared_ptr<appkit::Image> sc_alertIcon() { return appkit::Image::imageNamed("ScanToComputer"); }

std::shared_ptr<appkit::Alert> sc_restoreAlertForShortcutName(const std::string& shortcutName) {
  // The text is looked up first and the name filled in afterwards; the other way round, the key
  // would no longer match the table.
  return withIcon(appkit::Alert::alertWithMessageText(
      SCLocalizedString("RESTORE_TITLE"), SCLocalizedString("RESTORE_BUTTON_TITLE"), SCLocalizedString("Cancel"), "",
      foundation::format(SCLocalizedString(kRestoreTextKey), shortcutName)));
}

std::shared_ptr<appkit::Alert> sc_migrationAlert() {
  // The order of the three buttons decides the answers 1, 0 and -1, so moving one changes what
  // callers receive.
  return withIcon(appkit::Alert::alertWithMessageText(
      SCLocalizedString(kMigrationTitleKey), SCLocalizedString("Continue"), SCLocalizedString("Open in Automator"),
      SCLocalizedString("Cancel"), SCLocalizedString(kMigrationTextKey)));
}

std::shared_ptr<appkit::Alert> sc_alertWithError(const foundation::Error* error) {
  // An error without a domain counts as no error. Callers must be ready for nullptr.
  if (!error || error->domain().empty()) return nullptr;
  std::string title = error->userInfo().get(SCErrorTitle).stringValue();
  // The description as given: the platform's generic text does not count.
  std::string text = error->userInfo().get(foundation::kLocalizedDescriptionKey).stringValue();
  // This must run before the text gets its substitute, because it tests the text as given. A title
  // "Paper" without a text becomes "ERROR" with "ERROR_UNKNOWN_DESC"; a text without a title is
  // kept under "ERROR".
  if (title.empty() || text.empty()) title = SCLocalizedString("ERROR");
  if (text.empty()) text = SCLocalizedString("ERROR_UNKNOWN_DESC");
  return withIcon(appkit::Alert::alertWithMessageText(title, SCLocalizedString("OK"), "", "", text));
}

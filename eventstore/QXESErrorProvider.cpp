// Store errors and their texts.
#include "eventstore/QXESErrorProvider.h"

#include "eventstore/QXESRecoveryAttempter.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

// Builds the store's errors from their codes and looks up their texts. errorWithCode picks string
// table keys or a fixed description in a switch, fills the user information from them, and adds a
// recovery attempter when there are options to choose from. getLocalizedStringForKey serves those
// lookups and writes a log line on each call, so an error with two options logs four lines:
// description, suggestion and two options.
std::string getLocalizedStringForKey(const std::string& key) {
  auto bundle = ledgora::ledgoraBundle();
  QXEventStore_ActivityLogger::WriteNSStringToLog(
      "Preferred localizations: %@", foundation::join(bundle->preferredLocalizations(), ", "));
  std::string text = bundle->localizedString(key);
  // Texts name the shared folder as on the platform they were written for;
  // here it lives under the machine-wide root.
  return foundation::replaceAll(text, "/Users/Shared", foundation::standard_paths::systemPath("/Users/Shared"));
}

foundation::Error errorWithCode(std::int64_t code, std::weak_ptr<QXStoreCoordinator> coordinator) {
  struct Texts {
    const char* description;
    const char* suggestion;
    std::vector<const char*> options;
  };
  std::optional<Texts> texts;
  std::optional<std::string> fixedDescription;
  switch (code) {
    case kQXEventStoreCorruptedError:
      // The order of the options matters: QXESRecoveryAttempter is told just the index of the
      // choice, and takes the first as trying again and the second as creating or repairing.
      texts = Texts{kErrorDescForCorruptedStore, kRecoverySuggesstionForMissingStore, {kTryAgain, kCreate}};
      break;
    case kQXEventStoreNoWritePermissionError:
      texts = Texts{kErrorDescForFilePermission, kRecoverySuggestionForFilePermission, {kTryAgain, kRepairPermission}};
      break;
    case kQXEventStoreMissingError:
      texts = Texts{kErrorDescForMissingStore, kRecoverySuggesstionForMissingStore, {kTryAgain, kCreate}};
      break;
    case kQXEventStoreDiskFullError:
      texts = Texts{kErrorDescForDiskFull, kRecoverySuggestionForDiskFull, {kTryAgain}};
      break;
    case kQXEventStoreEntryNotFoundError:
      // Fixed descriptions go into the error as they are, without a lookup in the string table.
      fixedDescription = kEntryNotFoundInStore;
      break;
    case kQXEventStoreInvalidArgumentError:
    // Both codes share one description, so a caller has to tell them apart by the code.
    case kQXEventStoreStaleEventError:
      fixedDescription = kInvalidParameter;
      break;
    default:
      break;
  }
  foundation::Dictionary userInfo;
  if (texts) {
    userInfo.set(foundation::kLocalizedDescriptionKey, getLocalizedStringForKey(texts->description));
    userInfo.set(foundation::kLocalizedRecoverySuggestionErrorKey, getLocalizedStringForKey(texts->suggestion));
    foundation::Array options;
    for (const char* key : texts->options) options.push_back(foundation::Value(getLocalizedStringForKey(key)));
    userInfo.set(foundation::kLocalizedRecoveryOptionsErrorKey, foundation::Value(std::move(options)));
  } else if (fixedDescription) {
    userInfo.set(foundation::kLocalizedDescriptionKey, *fixedDescription);
  }
  foundation::Error error(QXEventStoreErrorDomain, code, std::move(userInfo));
  // Set for the codes with options alone. The attempter holds the coordinator weakly, so an error
  // that is kept for long doesn't keep the coordinator alive.
  if (texts) error.setRecoveryAttempter(std::make_shared<QXESRecoveryAttempter>(std::move(coordinator)));
  return error;
}

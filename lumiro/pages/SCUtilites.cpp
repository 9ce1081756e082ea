// The shared identifier and undo manager of the page model.
#include "lumiro/pages/SCUtilites.h"

#include "appkit/application.h"
#include "foundation/strings.h"
#include "foundation/undo_manager.h"

// Makes new identifiers and finds the undo manager through the running application's delegate.
std::string SCUtilites::uniqueIdentifier() { return foundation::newUUIDString(); }

std::shared_ptr<foundation::UndoManager> SCUtilites::sharedUndoManager() {
  auto delegate = std::dynamic_pointer_cast<foundation::Object>(appkit::Application::shared()->delegate());
  // A delegate that is not a foundation::Object fails the cast and ends here as well.
  if (!delegate) return nullptr;
  return delegate->valueForKeyPath("scanWindow.undoManager").objectAs<foundation::UndoManager>();
}

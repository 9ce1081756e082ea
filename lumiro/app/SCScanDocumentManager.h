// The page list of the main window (SCScanDocumentManager), as far as the
// application shell uses it: the crash-restore offer at launch and the cache
// cleared at the end. The page list itself comes with the pages.
#pragma once

#include <memory>
#include <vector>

class SCScanDocument;

class SCScanDocumentManager {
 public:
  virtual ~SCScanDocumentManager() = default;

  // Whether the crash-restore cache holds pages left by an abnormal end.
  virtual bool canRestoreToPreviousState() = 0;
  virtual void restoreToPreviousState() = 0;
  virtual void cancelCrashRestore() = 0;
  // Clears the crash-restore cache and stops its timer.
  virtual void clearPreviousState() = 0;
  virtual std::vector<std::shared_ptr<SCScanDocument>> scanDocuments() = 0;
};

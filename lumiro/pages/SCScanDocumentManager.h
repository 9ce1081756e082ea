// The page list of the main window: the ordered pages of the session and the
// current page, each registered with the crash-restore cache, the file
// coordinator and the list's own observation; scan-order insertion of files
// from the output framework's save folders, neighbour selection on delete,
// moves, the crop mode's temporary undo sessions, and the crash-restore
// offer and quit forwarded to the cache.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/index_set.h"
#include "foundation/key_value.h"

class ISCUndoableSettings;
class SCScanDocument;
class SCScanDocumentManager;
class SCUndoHandler;

class SCScanDocumentManagerDelegate {
 public:
  virtual ~SCScanDocumentManagerDelegate() = default;
  // A page's file went away (deleted, renamed or moved).
  virtual void documentManager(SCScanDocumentManager& manager, const std::shared_ptr<SCScanDocument>& document) {
    (void)manager;
    (void)document;
  }
  // Whether documentManager above is answered; it is called only then.
  virtual bool answersDocumentDidBecomeInvalid() const { return false; }
};

// Contract.
// - Observable: "scanDocuments" (insertions and removals with their
//   indexes; a move as a setting of the whole value) and "currentDocument".
// - Only the current page's file is watched; every listed page presents its
//   file to the file coordinator.
// - Out-of-range selections, moves and targets, and empty additions, change
//   nothing.
// - The crash-restore operations are virtual so that the application
//   shell's tests can stand in for them.
// - Main thread only.
class SCScanDocumentManager : public foundation::Object, public foundation::KeyValueObserver {
 public:
  SCScanDocumentManager();
  ~SCScanDocumentManager() override;

  virtual const std::vector<std::shared_ptr<SCScanDocument>>& scanDocuments() const { return documents_; }
  const std::shared_ptr<SCScanDocument>& currentDocument() const { return currentDocument_; }
  void setCurrentDocument(std::shared_ptr<SCScanDocument> document);
  SCScanDocumentManagerDelegate* delegate() const { return delegate_; }
  // Not retained.
  void setDelegate(SCScanDocumentManagerDelegate* delegate) { delegate_ = delegate; }

  void selectDocumentAtIndex(std::size_t index);
  void addDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  // index at most the count.
  void insertDocument(const std::shared_ptr<SCScanDocument>& document, std::size_t index);
  // Pages whose file lies in a save folder of the output framework go right
  // after the last page of that folder scanned earlier (before the first
  // when none was); the others are appended.
  void addDocumentsPreservingScanOrder(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  void deleteDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  // The target counts positions of the list before the move.
  void moveDocumentsAtIndexes(const foundation::IndexSet& indexes, std::size_t toIndex);

  virtual bool canRestoreToPreviousState();
  virtual void restoreToPreviousState();
  virtual void cancelCrashRestore();
  virtual void clearPreviousState();
  void updateCacheOfDocument(const std::shared_ptr<SCScanDocument>& document);

  void startTemporaryUndoSessionForCurrentDocumentSettings(const ISCUndoableSettings& settings);
  void completeAllTemporaryUndoSessions();
  const std::vector<std::string>& temporaryUndoSessionDocumentIDs() const { return temporaryUndoSessionDocumentIDs_; }

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void startObserving(const std::shared_ptr<SCScanDocument>& document);
  void stopObserving(const std::shared_ptr<SCScanDocument>& document);
  std::shared_ptr<SCScanDocument> documentForPointer(const void* pointer) const;

  std::vector<std::shared_ptr<SCScanDocument>> documents_;
  std::shared_ptr<SCScanDocument> currentDocument_;
  SCScanDocumentManagerDelegate* delegate_ = nullptr;
  std::vector<std::string> temporaryUndoSessionDocumentIDs_;
  std::map<std::string, std::shared_ptr<SCUndoHandler>> documentIDToTemporarySettingsHandlerMap_;
};

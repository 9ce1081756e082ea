// The page list: its order, the current page, registrations, deletion and
// moves, scan order, temporary undo sessions and the crash-restore forwarding.
#include "lumiro/pages/SCScanDocumentManager.h"

#include <algorithm>

#include "foundation/file_coordinator.h"
#include "foundation/path_utils.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCUndoHandler.h"
#include "scanoutput/SOConstants.h"

using foundation::IndexSet;
using foundation::KeyValueChangeKind;

namespace {

constexpr const char* kScanDocumentsKey = "scanDocuments";
constexpr const char* kCurrentDocumentKey = "currentDocument";
constexpr const char* kValidKey = "valid";

// The folder of the page's original, as a path.
std::string folderOf(const SCScanDocument& document) {
  // A page without an original, or whose original has no URL, gives an empty string, which
  // addDocumentsPreservingScanOrder takes as "no scan folder". The path is standardized first
  // because folders are later compared as plain strings.
  auto url = document.originalImage() ? document.originalImage()->URL() : std::nullopt;
  if (!url) return {};
  return foundation::path::deletingLastPathComponent(foundation::path::standardizingPath(url->path()));
}

// Tests the last path component alone: rfind with position 0 can match only at the start, so the
// prefix further inside the name does not count.
bool isSaveFolder(const std::string& folder) {
  const std::string name = foundation::path::lastPathComponent(folder);
  return name.rfind(kSOSaveDirectoryPrefix, 0) == 0;
}

}  // namespace

SCScanDocumentManager::SCScanDocumentManager() = default;

SCScanDocumentManager::~SCScanDocumentManager() {
  // The pages are shared and may outlive the manager, so the manager must leave each one as
  // presenter registrar and as observer before it goes.
  for (const auto& document : documents_) {
    foundation::FileCoordinator::removeFilePresenter(document.get());
    stopObserving(document);
  }
  completeAllTemporaryUndoSessions();
}

// ---- observation

void SCScanDocumentManager::startObserving(const std::shared_ptr<SCScanDocument>& document) {
  // "valid" needs no context, since the page itself is the observed object.
  document->addObserver(this, kValidKey, foundation::ObservingOptions::New);
  // A settings object does not tell which page it belongs to, so its observations carry the page's
  // address. observeValueForKeyPath turns that back into a page.
  const foundation::ObservationContext context(document.get());
  // Asking for the settings makes them, with their undo handlers, when the page has none yet.
  // Adding a page to the list therefore always completes its settings.
  if (auto colors = document->colorAdjustmentSettings())
    for (const auto& keyPath : colors->keyPathsForValuesToObserveForUndo())
      colors->addObserver(this, keyPath, foundation::ObservingOptions::None, context);
  if (auto geometry = document->geometrySettings())
    for (const auto& keyPath : geometry->keyPathsForValuesToObserveForUndo())
      geometry->addObserver(this, keyPath, foundation::ObservingOptions::None, context);
}

void SCScanDocumentManager::stopObserving(const std::shared_ptr<SCScanDocument>& document) {
  document->removeObserver(this);
  if (auto colors = document->colorAdjustmentSettings()) colors->removeObserver(this);
  if (auto geometry = document->geometrySettings()) geometry->removeObserver(this);
}

// Compares addresses without following the pointer, so a page that is not in the list simply gives
// nothing. A change reported between startObserving and the insertion into the list is therefore
// ignored.
std::shared_ptr<SCScanDocument> SCScanDocumentManager::documentForPointer(const void* pointer) const {
  for (const auto& document : documents_)
    if (document.get() == pointer) return document;
  return nullptr;
}

void SCScanDocumentManager::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                   const foundation::KeyValueChange&,
                                                   const foundation::ObservationContext& context) {
  if (keyPath == kValidKey) {
    // The cast yields the address of the whole page, the one documentForPointer compares; an
    // object of another type becomes null and matches no page.
    auto document = documentForPointer(dynamic_cast<SCScanDocument*>(object));
    // A page announces "valid" on every file event, also when its file is still there, so the
    // value is read again and only a page that is now invalid goes to the delegate. The delegate
    // can hear of the same page more than once.
    if (document && !document->isValid() && delegate_ && delegate_->answersDocumentDidBecomeInvalid())
      delegate_->documentManager(*this, document);
    return;
  }
  // The settings' undoable values, observed with their page as context.
  if (auto document = documentForPointer(context.pointer())) updateCacheOfDocument(document);
}

// ---- the list

void SCScanDocumentManager::setCurrentDocument(std::shared_ptr<SCScanDocument> document) {
  if (document == currentDocument_) return;
  willChangeValueForKey(kCurrentDocumentKey);
  // Only the current page tracks its file, so tracking passes from the old page to the new one.
  // Starting does nothing for a page that is not valid.
  if (currentDocument_) currentDocument_->stopTrackingFileChanges();
  currentDocument_ = std::move(document);
  if (currentDocument_) currentDocument_->startTrackingFileChanges();
  didChangeValueForKey(kCurrentDocumentKey);
}

void SCScanDocumentManager::selectDocumentAtIndex(std::size_t index) {
  // An index past the end, as in an empty list, leaves the current page as it is.
  if (index >= documents_.size() || documents_[index] == currentDocument_) return;
  setCurrentDocument(documents_[index]);
}

void SCScanDocumentManager::addDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& given) {
  std::vector<std::shared_ptr<SCScanDocument>> documents;
  for (const auto& document : given)
    if (document) documents.push_back(document);
  if (documents.empty()) return;
  for (const auto& document : documents) startObserving(document);
  SCCacheManager::sharedCacheManager()->addScanDocuments(documents);
  for (const auto& document : documents) foundation::FileCoordinator::addFilePresenter(document);
  // Taken before the insertion, while the old size is still the first new position: two pages
  // added to three give the indexes 3 and 4.
  const IndexSet indexes = IndexSet::range(documents_.size(), documents.size());
  willChange(KeyValueChangeKind::Insertion, indexes, kScanDocumentsKey);
  documents_.insert(documents_.end(), documents.begin(), documents.end());
  didChange(KeyValueChangeKind::Insertion, indexes, kScanDocumentsKey);
}

void SCScanDocumentManager::insertDocument(const std::shared_ptr<SCScanDocument>& document, std::size_t index) {
  // An index equal to the size is allowed and appends.
  if (!document || index > documents_.size()) return;
  startObserving(document);
  SCCacheManager::sharedCacheManager()->addScanDocuments({document});
  foundation::FileCoordinator::addFilePresenter(document);
  const IndexSet indexes(index);
  willChange(KeyValueChangeKind::Insertion, indexes, kScanDocumentsKey);
  documents_.insert(documents_.begin() + static_cast<std::ptrdiff_t>(index), document);
  didChange(KeyValueChangeKind::Insertion, indexes, kScanDocumentsKey);
}

void SCScanDocumentManager::addDocumentsPreservingScanOrder(
    const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  // Each page is in the list before the next is placed, so pages of one call are also ordered
  // among themselves.
  for (const auto& document : documents) {
    if (!document) continue;
    const std::string folder = folderOf(*document);
    if (folder.empty() || !isSaveFolder(folder)) {
      addDocuments({document});
      continue;
    }
    std::vector<std::size_t> sameFolder;
    for (std::size_t i = 0; i < documents_.size(); ++i)
      if (folderOf(*documents_[i]) == folder) sameFolder.push_back(i);
    // Without another page from the same folder the new one goes to the end.
    std::size_t insertion = documents_.size();
    // Walks back from the last page of the folder to the nearest one scanned earlier and inserts
    // right behind it. With A1, X, A3 in the list and X from another folder, A2 first gets
    // position 2 from A3, then 0 + 1 = 1 from A1, giving A1, A2, X, A3. If none was scanned
    // earlier, the new page ends up before the folder's first page.
    for (auto i = sameFolder.rbegin(); i != sameFolder.rend(); ++i) {
      if (documents_[*i]->wasScannedEarlierThan(*document)) {
        insertion = *i + 1;
        break;
      }
      insertion = *i;
    }
    insertDocument(document, insertion);
  }
}

void SCScanDocumentManager::deleteDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& given) {
  auto deleted = [&](const std::shared_ptr<SCScanDocument>& d) {
    return std::find(given.begin(), given.end(), d) != given.end();
  };
  std::vector<std::shared_ptr<SCScanDocument>> documents;
  IndexSet indexes;
  // Collects from the list and not from the argument, so pages that are not in the list are
  // ignored and pages and indexes both follow list order.
  for (std::size_t i = 0; i < documents_.size(); ++i)
    if (deleted(documents_[i])) {
      documents.push_back(documents_[i]);
      indexes.add(i);
    }
  if (documents.empty()) return;
  for (const auto& document : documents) {
    foundation::FileCoordinator::removeFilePresenter(document.get());
    stopObserving(document);
  }

  // The nearest kept page before the first deleted one, else the first kept
  // one after it; chosen even when the current page stays.
  std::shared_ptr<SCScanDocument> kept, next;
  bool passedDeleted = false;
  // From A, B, C, D, deleting B and C picks A; deleting A and B picks C; deleting all four picks
  // nothing.
  for (const auto& document : documents_) {
    if (deleted(document)) {
      passedDeleted = true;
      continue;
    }
    if (passedDeleted && kept) break;
    if (passedDeleted && !kept) {
      next = document;
      break;
    }
    kept = document;
  }
  // Done while the deleted pages are still in the list, so the current page is never one that has
  // already left it. This also stops file tracking on a deleted current page.
  setCurrentDocument(kept ? kept : next);

  for (const auto& document : documents) {
    const std::string& id = document->uniqueIdentifier();
    auto handler = documentIDToTemporarySettingsHandlerMap_.find(id);
    if (handler != documentIDToTemporarySettingsHandlerMap_.end()) {
      // Ends the page's open session and forgets its identifier in both places, so
      // completeAllTemporaryUndoSessions does not come back to a deleted page.
      handler->second->completeTemporarySession();
      documentIDToTemporarySettingsHandlerMap_.erase(handler);
    }
    std::erase(temporaryUndoSessionDocumentIDs_, id);
  }

  willChange(KeyValueChangeKind::Removal, indexes, kScanDocumentsKey);
  std::erase_if(documents_, deleted);
  didChange(KeyValueChangeKind::Removal, indexes, kScanDocumentsKey);

  auto cache = SCCacheManager::sharedCacheManager();
  cache->removeScanDocuments(documents);
  // With no page left there is nothing to restore, so the whole cache is emptied too.
  if (documents_.empty()) {
    setCurrentDocument(nullptr);
    cache->clearCache();
  }
}

void SCScanDocumentManager::moveDocumentsAtIndexes(const IndexSet& indexes, std::size_t toIndex) {
  // The target counts positions in the list before the move, and the size itself means the end.
  // Checking the last index covers the others, as it is the highest.
  if (indexes.empty() || toIndex > documents_.size() || indexes.last() >= documents_.size()) return;
  willChangeValueForKey(kScanDocumentsKey);
  // Placeholders keep the positions the target counts until the pages are in.
  std::vector<std::shared_ptr<SCScanDocument>> moved;
  for (std::size_t i : indexes) moved.push_back(std::exchange(documents_[i], nullptr));
  // Moving 0 and 2 of A, B, C, D to 3 leaves _, B, _, D, then _, B, _, A, C, D, and finally B, A,
  // C, D. The moved pages keep their relative order.
  documents_.insert(documents_.begin() + static_cast<std::ptrdiff_t>(toIndex), moved.begin(), moved.end());
  // Removes just the placeholders, because addDocuments and insertDocument let no null into the
  // list.
  std::erase(documents_, nullptr);
  didChangeValueForKey(kScanDocumentsKey);
}

// ---- the crash-restore cache

bool SCScanDocumentManager::canRestoreToPreviousState() {
  return SCCacheManager::sharedCacheManager()->canRestoreScanDocuments();
}

void SCScanDocumentManager::restoreToPreviousState() {
  auto restored = SCCacheManager::sharedCacheManager()->restoreScanDocuments();
  if (restored.empty()) return;
  addDocuments(restored);
  // The restored pages were appended, so this selects the last of them.
  setCurrentDocument(documents_.back());
}

void SCScanDocumentManager::cancelCrashRestore() { SCCacheManager::sharedCacheManager()->clearCache(); }

void SCScanDocumentManager::clearPreviousState() {
  auto cache = SCCacheManager::sharedCacheManager();
  cache->clearCache();
  // Unlike cancelCrashRestore, this also ends the cache's automatic synchronization.
  cache->stopAutomaticSynchronization();
}

void SCScanDocumentManager::updateCacheOfDocument(const std::shared_ptr<SCScanDocument>& document) {
  if (document) SCCacheManager::sharedCacheManager()->updateScanDocuments({document});
}

// ---- temporary undo sessions

void SCScanDocumentManager::startTemporaryUndoSessionForCurrentDocumentSettings(const ISCUndoableSettings& settings) {
  if (!currentDocument_) return;
  // Settings that equal neither settings object of the current page give no handler, and then no
  // session starts.
  auto handler = currentDocument_->undoHandlerForSettings(settings);
  if (!handler) return;
  handler->startTemporarySession();
  const std::string& id = currentDocument_->uniqueIdentifier();
  // Moves an identifier already present to the end, so each page is listed once and sessions
  // complete in the order of their latest start.
  std::erase(temporaryUndoSessionDocumentIDs_, id);
  temporaryUndoSessionDocumentIDs_.push_back(id);
  documentIDToTemporarySettingsHandlerMap_[id] = handler;
}

void SCScanDocumentManager::completeAllTemporaryUndoSessions() {
  // The vector supplies the order and the map the handler; with no open session this does nothing.
  for (const auto& id : temporaryUndoSessionDocumentIDs_) {
    auto handler = documentIDToTemporarySettingsHandlerMap_.find(id);
    if (handler != documentIDToTemporarySettingsHandlerMap_.end()) handler->second->completeTemporarySession();
  }
  temporaryUndoSessionDocumentIDs_.clear();
  documentIDToTemporarySettingsHandlerMap_.clear();
}

const foundation::KeyValueClass& SCScanDocumentManager::keyValueClass() const {
  static const auto cls =
      foundation::KeyValueClass::describe<SCScanDocumentManager>(Object::keyValueClass(), [](auto& c) {
        c.property(kScanDocumentsKey, std::function<foundation::PropertyValue(const SCScanDocumentManager&)>(
                                          [](const SCScanDocumentManager& m) {
                                            return foundation::PropertyValue(m.documents_);
                                          }));
        c.property(kCurrentDocumentKey, std::function<foundation::PropertyValue(const SCScanDocumentManager&)>(
                                            [](const SCScanDocumentManager& m) {
                                              return foundation::PropertyValue(m.currentDocument_);
                                            }));
        // Both keys are announced by the explicit willChange and didChange calls above, so new
        // code that alters the list or the current page must make those calls itself.
        c.manual(kScanDocumentsKey);
        c.manual(kCurrentDocumentKey);
      });
  return cls;
}

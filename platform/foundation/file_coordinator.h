// File presenting within one process: objects that present a file (a page
// of its scanned image, say) register with the file coordinator and are told
// on their own operation queue when the file is renamed or deleted, by
// whatever did it. The files are watched with inotify, all through one
// instance, so the news comes after the fact: a deletion cannot be held off
// until the presenter is ready.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/url.h"

namespace foundation {

class Error;
class OperationQueue;

// What the coordinator asks of a presenter. The calls it does not override
// answer as a presenter that takes no interest.
class FilePresenter {
 public:
  virtual ~FilePresenter() = default;

  // The file URL presented; read when the presenter is added and again after
  // each move or deletion, to watch whatever the presenter then names.
  virtual std::optional<Url> presentedItemURL() const = 0;
  // Where the calls below run; nullptr runs them on the coordinator's own
  // serial queue.
  virtual std::shared_ptr<OperationQueue> presentedItemOperationQueue() = 0;

  // The file was renamed in its folder to newURL.
  virtual void presentedItemDidMoveToURL(const Url& newURL) { (void)newURL; }
  // The file was deleted (or moved out of sight, or another file took its
  // path). Call the completion, with an error or none, once done.
  virtual void accommodatePresentedItemDeletionWithCompletionHandler(std::function<void(const Error*)> completion) {
    completion(nullptr);
  }
};

// Contract.
// - Presenters are not retained: one that goes away is dropped, but remove
//   it first where it can be (its calls may otherwise still be queued).
// - Adding a presenter twice keeps one registration. A presenter whose URL
//   names no existing file is registered and watched again only after a
//   later move or deletion call, when its URL is read again.
// - Calls of one presenter come one at a time, in the order of the events.
// - A move to another name in the file's folder, or into a folder that
//   holds another presented file, is followed; one out of sight counts as a
//   deletion, as does another file taking the path.
// - Any thread.
class FileCoordinator {
 public:
  static void addFilePresenter(const std::shared_ptr<FilePresenter>& presenter);
  static void removeFilePresenter(const FilePresenter* presenter);
  // The presenters registered and still alive.
  static std::vector<std::shared_ptr<FilePresenter>> filePresenters();
};

}  // namespace foundation

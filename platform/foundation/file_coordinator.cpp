// The process's file coordinator: one file-event source per presenter, whose
// events become presenter calls on the presenter's queue; after each call
// the presenter's URL is read again and watched anew.
#include "foundation/file_coordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/error.h"
#include "foundation/operation_queue.h"

namespace foundation {
namespace {

struct Registration {
  const FilePresenter* key = nullptr;
  std::weak_ptr<FilePresenter> presenter;
  std::shared_ptr<DispatchSource> source;
  // Counts the watches made, so that a stale event is told from the current one.
  unsigned long generation = 0;
};

struct Coordinator {
  std::mutex mutex;
  std::vector<Registration> registrations;
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("file-coordination");

  static Coordinator& shared() {
    static auto* coordinator = new Coordinator;  // lives to the process's end, as queued calls may
    return *coordinator;
  }

  Registration* find(const FilePresenter* key) {
    auto it = std::find_if(registrations.begin(), registrations.end(), [&](auto& r) { return r.key == key; });
    return it == registrations.end() ? nullptr : &*it;
  }

  // Drops registrations whose presenter went away; their sources go with
  // them (cancelled once released outside the lock).
  void pruneLocked(std::vector<std::shared_ptr<DispatchSource>>& released) {
    std::erase_if(registrations, [&](Registration& r) {
      if (!r.presenter.expired()) return false;
      if (r.source) released.push_back(std::move(r.source));
      return true;
    });
  }

  // Watches what the presenter names now, replacing any earlier source.
  void watch(const std::shared_ptr<FilePresenter>& presenter) {
    std::optional<Url> url = presenter->presentedItemURL();
    std::shared_ptr<DispatchSource> source;
    if (url && url->isFileURL()) {
      struct stat st {};
      std::string path = url->path();
      if (!path.empty() && ::stat(path.c_str(), &st) == 0)
        source = DispatchSource::createFileEvents(path, kFileEventDelete | kFileEventRename, queue);
    }
    std::shared_ptr<DispatchSource> previous;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Registration* r = find(presenter.get());
      if (!r) return;  // removed meanwhile
      previous = std::move(r->source);
      r->source = source;
      unsigned long generation = ++r->generation;
      if (source) {
        const FilePresenter* key = presenter.get();
        std::weak_ptr<DispatchSource> weakSource = source;
        source->setEventHandler([this, key, weakSource, generation] {
          if (auto s = weakSource.lock()) event(key, *s, generation);
        });
        source->resume();
      }
    }
    if (previous) previous->cancel();
  }

  // On the coordinator's queue.
  void event(const FilePresenter* key, const DispatchSource& source, unsigned long generation) {
    unsigned long events = source.data();
    std::string renamedTo = source.renamedPath();
    std::shared_ptr<FilePresenter> presenter;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Registration* r = find(key);
      if (!r || r->generation != generation) return;
      presenter = r->presenter.lock();
      if (!presenter) return;
    }
    std::weak_ptr<FilePresenter> weak = presenter;
    auto rewatch = [this, weak] {
      if (auto p = weak.lock()) watch(p);
    };
    std::function<void()> call;
    if ((events & kFileEventRename) && !renamedTo.empty()) {
      Url newURL = Url::fileURL(renamedTo);
      call = [weak, newURL, rewatch] {
        if (auto p = weak.lock()) p->presentedItemDidMoveToURL(newURL);
        rewatch();
      };
    } else if (events & kFileEventDelete) {
      call = [weak, rewatch] {
        auto p = weak.lock();
        if (!p) return;
        p->accommodatePresentedItemDeletionWithCompletionHandler([rewatch](const Error*) { rewatch(); });
      };
    } else {
      return;
    }
    std::shared_ptr<OperationQueue> target = presenter->presentedItemOperationQueue();
    if (target)
      target->addOperation(std::move(call));
    else
      call();
  }
};

}  // namespace

void FileCoordinator::addFilePresenter(const std::shared_ptr<FilePresenter>& presenter) {
  if (!presenter) return;
  Coordinator& c = Coordinator::shared();
  std::vector<std::shared_ptr<DispatchSource>> released;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.pruneLocked(released);
    if (c.find(presenter.get())) return;
    c.registrations.push_back(Registration{presenter.get(), presenter, nullptr, 0});
  }
  for (auto& s : released) s->cancel();
  c.watch(presenter);
}

void FileCoordinator::removeFilePresenter(const FilePresenter* presenter) {
  if (!presenter) return;
  Coordinator& c = Coordinator::shared();
  std::vector<std::shared_ptr<DispatchSource>> released;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    std::erase_if(c.registrations, [&](Registration& r) {
      if (r.key != presenter) return false;
      if (r.source) released.push_back(std::move(r.source));
      return true;
    });
    c.pruneLocked(released);
  }
  for (auto& s : released) s->cancel();
}

std::vector<std::shared_ptr<FilePresenter>> FileCoordinator::filePresenters() {
  Coordinator& c = Coordinator::shared();
  std::vector<std::shared_ptr<FilePresenter>> out;
  std::lock_guard<std::mutex> lock(c.mutex);
  for (auto& r : c.registrations)
    if (auto p = r.presenter.lock()) out.push_back(std::move(p));
  return out;
}

}  // namespace foundation

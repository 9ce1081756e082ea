// The process's file coordinator. Every presenter is watched through one
// inotify instance of the coordinator's own (a page list may hold hundreds
// of pages, and a user has only some hundred instances): a watch on the
// file and one on its folder, shared by presenters of the same file or
// folder. After a batch of events, each presenter it may concern is checked
// against the file it was watching: still at the path (nothing happened to
// it), renamed to where a move of its name went (the file there is the
// same), or gone. The calls then run on the presenters' queues, and after
// each the presenter's URL is read again and watched anew.
#include "foundation/file_coordinator.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/error.h"
#include "foundation/operation_queue.h"
#include "foundation/path_utils.h"

namespace foundation {
namespace {

constexpr std::uint32_t kFileMask = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
constexpr std::uint32_t kFolderMask =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// Move halves kept while their other half may still come.
constexpr std::size_t kPendingMoves = 256;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

struct Registration {
  const FilePresenter* key = nullptr;
  std::weak_ptr<FilePresenter> presenter;
  // What is watched now (fileWatch < 0: nothing).
  std::string path, folder, name;
  Identity identity;
  int fileWatch = -1;
  int folderWatch = -1;
};

// One half of a move seen in a watched folder.
struct MoveHalf {
  std::uint32_t cookie;
  int folderWatch;
  std::string name;
};

enum class Outcome { Moved, Deleted };

struct Coordinator {
  std::mutex mutex;
  std::vector<Registration> registrations;
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("file-coordination");
  int inotify = -1;
  bool started = false;
  std::shared_ptr<DispatchSource> reader;
  // Users of each watch descriptor, and the path of those that are folders.
  std::map<int, int> watchUsers;
  std::map<int, std::string> folderPaths;
  // Halves of moves not yet matched with the other half, oldest first.
  std::deque<MoveHalf> movedFrom, movedTo;

  static Coordinator& shared() {
    static auto* coordinator = new Coordinator;  // lives to the process's end, as queued calls may
    return *coordinator;
  }

  Registration* find(const FilePresenter* key) {
    auto it = std::find_if(registrations.begin(), registrations.end(), [&](auto& r) { return r.key == key; });
    return it == registrations.end() ? nullptr : &*it;
  }

  bool startLocked() {
    if (started) return inotify >= 0;
    started = true;
    inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return false;
    reader = DispatchSource::createRead(inotify, queue);
    reader->setEventHandler([this] { readEvents(); });
    reader->resume();
    return true;
  }

  int addWatchLocked(const std::string& path, std::uint32_t mask) {
    int wd = ::inotify_add_watch(inotify, path.c_str(), mask);
    if (wd >= 0) ++watchUsers[wd];
    return wd;
  }

  void releaseWatchLocked(int& wd) {
    if (wd < 0) return;
    auto it = watchUsers.find(wd);
    if (it != watchUsers.end() && --it->second == 0) {
      watchUsers.erase(it);
      folderPaths.erase(wd);
      ::inotify_rm_watch(inotify, wd);
    }
    wd = -1;
  }

  void unwatchLocked(Registration& r) {
    releaseWatchLocked(r.fileWatch);
    releaseWatchLocked(r.folderWatch);
  }

  void pruneLocked() {
    std::erase_if(registrations, [&](Registration& r) {
      if (!r.presenter.expired()) return false;
      unwatchLocked(r);
      return true;
    });
  }

  // Watches what the presenter names now.
  void watch(const std::shared_ptr<FilePresenter>& presenter) {
    std::optional<Url> url = presenter->presentedItemURL();
    std::lock_guard<std::mutex> lock(mutex);
    Registration* r = find(presenter.get());
    if (!r) return;  // removed meanwhile
    unwatchLocked(*r);
    r->path.clear();
    if (!url || !url->isFileURL() || !startLocked()) return;
    std::string path = path::standardizingPath(path::absolutePath(url->path()));
    auto before = identityAt(path);
    if (!before) return;
    r->path = path;
    r->folder = path::deletingLastPathComponent(path);
    r->name = path::lastPathComponent(path);
    r->fileWatch = addWatchLocked(path, kFileMask);
    if (r->fileWatch >= 0 && r->folder != path) {
      r->folderWatch = addWatchLocked(r->folder, kFolderMask);
      if (r->folderWatch >= 0) folderPaths[r->folderWatch] = r->folder;
    }
    // The file must be the one the watches were put on.
    auto after = identityAt(path);
    if (r->fileWatch < 0 || r->folderWatch < 0 || !after || !(*after == *before)) {
      unwatchLocked(*r);
      r->path.clear();
    }
    if (!r->path.empty()) r->identity = *after;
  }

  // On the coordinator's queue.
  void readEvents() {
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    std::set<int> touched;
    bool overflow = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (;;) {
        ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
          auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
          offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          std::string name = event->len ? std::string(event->name) : std::string();
          if (event->mask & IN_Q_OVERFLOW) overflow = true;
          if (event->wd < 0) continue;
          touched.insert(event->wd);
          if (event->mask & IN_MOVED_FROM) remember(movedFrom, {event->cookie, event->wd, name});
          if (event->mask & IN_MOVED_TO) remember(movedTo, {event->cookie, event->wd, name});
          if (event->mask & IN_IGNORED) forgetWatchLocked(event->wd);
        }
      }
    }
    settle(touched, overflow);
  }

  static void remember(std::deque<MoveHalf>& halves, MoveHalf half) {
    halves.push_back(std::move(half));
    if (halves.size() > kPendingMoves) halves.pop_front();
  }

  // The kernel dropped the watch (its file or folder is gone).
  void forgetWatchLocked(int wd) {
    watchUsers.erase(wd);
    folderPaths.erase(wd);
    for (auto& r : registrations) {
      if (r.fileWatch == wd) r.fileWatch = -1;
      if (r.folderWatch == wd) r.folderWatch = -1;
    }
  }

  void settle(const std::set<int>& touched, bool overflow) {
    struct Call {
      std::shared_ptr<FilePresenter> presenter;
      Outcome outcome;
      std::string newPath;
    };
    std::vector<Call> calls;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& r : registrations) {
        if (r.path.empty()) continue;  // not watched
        // A registration whose watch the kernel dropped is concerned too.
        bool fileEvent = r.fileWatch < 0 || touched.count(r.fileWatch);
        if (!overflow && !fileEvent && !touched.count(r.folderWatch)) continue;
        Call call{r.presenter.lock(), Outcome::Deleted, {}};
        auto from = std::find_if(movedFrom.rbegin(), movedFrom.rend(), [&](const MoveHalf& h) {
          return h.folderWatch == r.folderWatch && h.name == r.name;
        });
        if (from != movedFrom.rend()) {
          auto to = std::find_if(movedTo.begin(), movedTo.end(), [&](const MoveHalf& h) { return h.cookie == from->cookie; });
          if (to != movedTo.end()) {
            auto folder = folderPaths.find(to->folderWatch);
            std::string newPath = folder == folderPaths.end() ? std::string()
                                                              : path::appendingPathComponent(folder->second, to->name);
            movedTo.erase(to);
            movedFrom.erase(std::next(from).base());
            if (!newPath.empty() && identityAt(newPath) == r.identity) {
              call.outcome = Outcome::Moved;
              call.newPath = std::move(newPath);
            }
          } else if (!fileEvent && !overflow) {
            // The other half of the move may still come; the file's own
            // move event follows it.
            continue;
          } else {
            movedFrom.erase(std::next(from).base());  // moved out of sight
          }
        }
        if (call.outcome == Outcome::Deleted && identityAt(r.path) == r.identity) continue;  // still there
        unwatchLocked(r);
        r.path.clear();
        if (call.presenter) calls.push_back(std::move(call));
      }
    }
    for (auto& call : calls) deliver(std::move(call.presenter), call.outcome, call.newPath);
  }

  void deliver(std::shared_ptr<FilePresenter> presenter, Outcome outcome, const std::string& newPath) {
    std::weak_ptr<FilePresenter> weak = presenter;
    auto rewatch = [this, weak] {
      if (auto p = weak.lock()) watch(p);
    };
    std::function<void()> call;
    if (outcome == Outcome::Moved) {
      Url newURL = Url::fileURL(newPath);
      call = [weak, newURL, rewatch] {
        if (auto p = weak.lock()) p->presentedItemDidMoveToURL(newURL);
        rewatch();
      };
    } else {
      call = [weak, rewatch] {
        if (auto p = weak.lock())
          p->accommodatePresentedItemDeletionWithCompletionHandler([rewatch](const Error*) { rewatch(); });
      };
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
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.pruneLocked();
    if (c.find(presenter.get())) return;
    c.registrations.push_back(Registration{presenter.get(), presenter, {}, {}, {}, {}, -1, -1});
  }
  c.watch(presenter);
}

void FileCoordinator::removeFilePresenter(const FilePresenter* presenter) {
  if (!presenter) return;
  Coordinator& c = Coordinator::shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::erase_if(c.registrations, [&](Registration& r) {
    if (r.key != presenter) return false;
    c.unwatchLocked(r);
    return true;
  });
  c.pruneLocked();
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

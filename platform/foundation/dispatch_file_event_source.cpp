// File-event sources: one path watched with inotify, the file itself (writes,
// attribute changes, its deletion and moves) and its folder (the name's
// removal, moves from and to it), without a descriptor of the file.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "foundation/detail/dispatch_sources.h"
#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "foundation/path_utils.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"

namespace foundation::detail {
namespace {

constexpr std::uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kFolderMask =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the path names now: nothing, the watched file, or another one.
enum class PathNow { Gone, Same, Other };

class FileEventSource final : public DispatchSourceBase {
 public:
  FileEventSource(std::string fullPath, unsigned long eventMask, std::shared_ptr<DispatchQueue> queue)
      : DispatchSourceBase(std::move(queue), Merge::Or, DispatchSource::Kind::FileEvents) {
    path = std::move(fullPath);
    mask = eventMask;
    folder_ = path::deletingLastPathComponent(path);
    name_ = path::lastPathComponent(path);
  }

  ~FileEventSource() override {
    if (inotify_ >= 0) ::close(inotify_);
  }

  bool start(Error* error) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return fail(error, errno);
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return fail(error, errno);
    fileWatch_ = ::inotify_add_watch(inotify_, path.c_str(), kFileMask);
    if (fileWatch_ < 0) return fail(error, errno);
    // The file must be the one the watch was put on: one that replaced it
    // meanwhile would be watched under the wrong identity.
    struct stat after {};
    if (::stat(path.c_str(), &after) != 0) return fail(error, errno);
    identity_ = FileIdentity{after.st_dev, after.st_ino};
    if (!(identity_ == FileIdentity{before.st_dev, before.st_ino})) return fail(error, EAGAIN);
    if (name_ != "/" && !folder_.empty()) {
      folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderMask);
      if (folderWatch_ < 0) return fail(error, errno);
    }
    std::weak_ptr<FileEventSource> weak = std::static_pointer_cast<FileEventSource>(shared_from_this());
    watch_ = RunLoopSource::createForDescriptor(inotify_, DescriptorEvents::None, [weak](DescriptorEvents) {
      if (auto self = weak.lock()) self->readEvents();
    });
    dispatchSourceLoop()->addSource(watch_, kDefaultRunLoopMode);
    return true;
  }

  std::string renamedPath() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return renamedPath_;
  }

 private:
  bool fail(Error* error, int e) {
    setError(error, Error::posix(e, path));
    return false;
  }

  PathNow pathNow() const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathNow::Gone;
    return FileIdentity{st.st_dev, st.st_ino} == identity_ ? PathNow::Same : PathNow::Other;
  }

  // The watched file is no longer at the path, unless the path still names it.
  unsigned long freshCheck() const {
    switch (pathNow()) {
      case PathNow::Same:
        return 0;
      case PathNow::Gone:
        return kFileEventDelete;
      case PathNow::Other:
        break;
    }
    return kFileEventDelete | kFileEventReplace;
  }

  // On the dispatch-sources thread: what the events read now mean. A
  // deletion, rename or replacement ends the watch.
  void readEvents() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    unsigned long seen = 0;
    bool final = false;
    std::string renamedTo;
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_ || !watch_) return;
      fd = inotify_;  // closed only on this thread
    }
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t offset = 0; offset < n && !final;) {
        auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        std::string eventName = event->len ? std::string(event->name) : std::string();
        unsigned long found = interpret(*event, eventName, renamedTo);
        seen |= found & ~kFinalMark;
        final = (found & kFinalMark) != 0;
      }
      if (final) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    if (final) {
      if (seen & kFileEventRename) renamedPath_ = renamedTo;
      stopWatchingLocked();
    }
    unsigned long reported = seen & mask;
    if (reported) eventLocked(reported);
  }

  static constexpr unsigned long kFinalMark = 1ul << 31;

  unsigned long interpret(const inotify_event& event, const std::string& eventName, std::string& renamedTo) {
    if (event.mask & IN_Q_OVERFLOW) {
      unsigned long gone = freshCheck();
      return gone ? gone | kFinalMark : 0;
    }
    if (event.wd == fileWatch_) {
      if (event.mask & IN_MODIFY) return kFileEventWrite;
      if (event.mask & IN_DELETE_SELF) return kFileEventDelete | kFinalMark;
      if (event.mask & IN_MOVE_SELF) {
        // A move of the file within its folder came as a pair of folder
        // events first; without it the file went out of sight, unless the
        // path still names it (moved through another of its links).
        if (!movedTo_.empty()) {
          renamedTo = movedTo_;
          return kFileEventRename | kFinalMark;
        }
        unsigned long gone = freshCheck();
        return gone ? gone | kFinalMark : 0;
      }
      if (event.mask & (IN_ATTRIB | IN_IGNORED | IN_UNMOUNT)) {
        // A link count of 0 comes as an attribute change; a rename under
        // way is decided by its move event.
        if (moveCookie_ && !(event.mask & (IN_IGNORED | IN_UNMOUNT))) return 0;
        unsigned long gone = freshCheck();
        if (event.mask & (IN_IGNORED | IN_UNMOUNT)) gone |= kFileEventDelete;
        return gone ? gone | kFinalMark : 0;
      }
      return 0;
    }
    if (event.wd != folderWatch_) return 0;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      // The folder itself went away or moved: the path names nothing now.
      return kFileEventDelete | kFinalMark;
    }
    if ((event.mask & IN_MOVED_FROM) && eventName == name_) {
      moveCookie_ = event.cookie;
      return 0;
    }
    if (event.mask & IN_MOVED_TO) {
      if (moveCookie_ && event.cookie == moveCookie_) {
        movedTo_ = path::appendingPathComponent(folder_, eventName);
        return 0;
      }
      if (eventName == name_) return kFileEventDelete | kFileEventReplace | kFinalMark;
      return 0;
    }
    if ((event.mask & IN_DELETE) && eventName == name_) return kFileEventDelete | kFinalMark;
    return 0;
  }

  void activatedLocked() override {
    if (watch_) watch_->setDescriptorEvents(DescriptorEvents::Readable);
  }

  // Closing an inotify instance waits for the kernel (some milliseconds):
  // done on the global queue, so that the dispatch-sources thread goes on.
  static void closeLater(int fd) {
    DispatchQueue::global()->async([fd] { ::close(fd); });
  }

  void stopWatchingLocked() {
    if (!watch_) return;
    watch_->invalidate();
    watch_.reset();
    // On the dispatch-sources thread, which is not waiting on it now.
    closeLater(inotify_);
    inotify_ = -1;
  }

  void cancelLocked() override {
    if (!watch_) {
      unregisteredLocked();
      return;
    }
    watch_->invalidate();
    watch_.reset();
    auto self = std::static_pointer_cast<FileEventSource>(shared_from_this());
    int fd = inotify_;
    inotify_ = -1;
    // Closed on the loop's thread after its current wait, like the
    // descriptor of a read source.
    bool queued = dispatchSourceLoop()->perform([self, fd] {
      closeLater(fd);
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->unregisteredLocked();
    });
    if (!queued) {
      closeLater(fd);
      unregisteredLocked();
    }
  }

  std::string folder_;
  std::string name_;
  FileIdentity identity_;
  int fileWatch_ = -1;
  int folderWatch_ = -1;
  // Only on the dispatch-sources thread.
  std::uint32_t moveCookie_ = 0;
  std::string movedTo_;
  // Guarded by mutex_ once started.
  int inotify_ = -1;
  std::shared_ptr<RunLoopSource> watch_;
  std::string renamedPath_;
};

}  // namespace

std::shared_ptr<DispatchSourceBase> makeFileEventSource(const std::string& filePath, unsigned long mask,
                                                        std::shared_ptr<DispatchQueue> queue, Error* error) {
  if (filePath.empty()) {
    setError(error, Error::posix(ENOENT, filePath));
    return nullptr;
  }
  std::string full = path::standardizingPath(path::absolutePath(filePath));
  auto source = std::make_shared<FileEventSource>(std::move(full), mask, std::move(queue));
  if (!source->start(error)) return nullptr;
  return source;
}

}  // namespace foundation::detail

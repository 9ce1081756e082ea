// Dispatch sources: the public object, the thread that waits on the sources'
// descriptors, and the read and write sources. Signal and file-event sources
// are in dispatch_signal_source.cpp and dispatch_file_event_source.cpp.
#include "foundation/dispatch_source.h"

#include <sys/ioctl.h>

#include "foundation/detail/dispatch_sources.h"
#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"

namespace foundation {

namespace detail {

std::shared_ptr<RunLoop> dispatchSourceLoop() {
  // Never destroyed: the thread serves sources until the process ends.
  static std::shared_ptr<RunLoop>* loop =
      new std::shared_ptr<RunLoop>(Thread::startWithRunLoop("dispatch-sources")->runLoop());
  return *loop;
}

namespace {

// A read or write source: the descriptor is watched until it is ready, then
// left alone until the handler has run (the descriptor stays ready until the
// handler reads or writes), then watched again.
class DescriptorSource final : public DispatchSourceBase {
 public:
  DescriptorSource(DispatchSource::Kind kind, int descriptor, std::shared_ptr<DispatchQueue> queue)
      : DispatchSourceBase(std::move(queue), Merge::Replace, kind) {
    fd = descriptor;
  }

  void start() {
    std::weak_ptr<DescriptorSource> weak = std::static_pointer_cast<DescriptorSource>(shared_from_this());
    watch_ = RunLoopSource::createForDescriptor(fd, DescriptorEvents::None, [weak](DescriptorEvents) {
      if (auto self = weak.lock()) self->ready();
    });
    dispatchSourceLoop()->addSource(watch_, kDefaultRunLoopMode);
  }

 private:
  DescriptorEvents interest() const {
    return kind == DispatchSource::Kind::Read ? DescriptorEvents::Readable : DescriptorEvents::Writable;
  }

  void ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    watch_->setDescriptorEvents(DescriptorEvents::None);
    unsigned long data = 1;
    if (kind == DispatchSource::Kind::Read) {
      int waiting = 0;
      data = ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<unsigned long>(waiting) : 0;
    }
    eventLocked(data);
  }

  void activatedLocked() override { watch_->setDescriptorEvents(interest()); }
  void handlerReturnedLocked() override { watch_->setDescriptorEvents(interest()); }

  void cancelLocked() override {
    watch_->invalidate();
    // The loop runs this perform only after its current wait has ended, and
    // its next wait no longer includes the descriptor: then the cancel
    // handler may close it.
    auto self = std::static_pointer_cast<DescriptorSource>(shared_from_this());
    bool queued = dispatchSourceLoop()->perform([self] {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->unregisteredLocked();
    });
    if (!queued) unregisteredLocked();
  }

  std::shared_ptr<RunLoopSource> watch_;
};

}  // namespace

std::shared_ptr<DispatchSourceBase> makeDescriptorSource(DispatchSource::Kind kind, int fd,
                                                         std::shared_ptr<DispatchQueue> queue) {
  auto source = std::make_shared<DescriptorSource>(kind, fd, std::move(queue));
  source->start();
  return source;
}

}  // namespace detail

// ---- DispatchSource

std::shared_ptr<DispatchSource> DispatchSource::createRead(int fd, std::shared_ptr<DispatchQueue> queue) {
  if (fd < 0 || !queue) return nullptr;
  return std::shared_ptr<DispatchSource>(
      new DispatchSource(detail::makeDescriptorSource(Kind::Read, fd, std::move(queue))));
}

std::shared_ptr<DispatchSource> DispatchSource::createWrite(int fd, std::shared_ptr<DispatchQueue> queue) {
  if (fd < 0 || !queue) return nullptr;
  return std::shared_ptr<DispatchSource>(
      new DispatchSource(detail::makeDescriptorSource(Kind::Write, fd, std::move(queue))));
}

std::shared_ptr<DispatchSource> DispatchSource::createFileEvents(const std::string& path, unsigned long mask,
                                                                 std::shared_ptr<DispatchQueue> queue, Error* error) {
  if (!queue) return nullptr;
  auto state = detail::makeFileEventSource(path, mask, std::move(queue), error);
  if (!state) return nullptr;
  return std::shared_ptr<DispatchSource>(new DispatchSource(std::move(state)));
}

std::shared_ptr<DispatchSource> DispatchSource::createSignal(int signalNumber, std::shared_ptr<DispatchQueue> queue,
                                                             Error* error) {
  if (!queue) return nullptr;
  auto state = detail::makeSignalSource(signalNumber, std::move(queue), error);
  if (!state) return nullptr;
  return std::shared_ptr<DispatchSource>(new DispatchSource(std::move(state)));
}

DispatchSource::~DispatchSource() { state_->cancel(); }

DispatchSource::Kind DispatchSource::kind() const { return state_->kind; }
int DispatchSource::descriptor() const { return state_->fd; }
int DispatchSource::signalNumber() const { return state_->signalNumber; }
const std::string& DispatchSource::path() const { return state_->path; }
unsigned long DispatchSource::mask() const { return state_->mask; }

void DispatchSource::setEventHandler(Handler handler) { state_->setEventHandler(std::move(handler)); }
void DispatchSource::setCancelHandler(Handler handler) { state_->setCancelHandler(std::move(handler)); }
void DispatchSource::resume() { state_->resume(); }
void DispatchSource::suspend() { state_->suspend(); }
void DispatchSource::cancel() { state_->cancel(); }
bool DispatchSource::isCancelled() const { return state_->isCancelled(); }
bool DispatchSource::isSuspended() const { return state_->isSuspended(); }
unsigned long DispatchSource::data() const { return state_->data(); }
std::string DispatchSource::renamedPath() const { return state_->renamedPath(); }

}  // namespace foundation

// What the files of the dispatch sources share: the state behind a
// DispatchSource, the thread whose run loop waits on the sources'
// descriptors, and the makers of each kind.
#pragma once

#include <memory>
#include <string>

#include "foundation/detail/dispatch_source_core.h"
#include "foundation/dispatch_source.h"

namespace foundation {
class Error;
class RunLoop;
}  // namespace foundation

namespace foundation::detail {

class DispatchSourceBase : public DispatchSourceCore {
 public:
  DispatchSourceBase(std::shared_ptr<DispatchQueue> queue, Merge merge, DispatchSource::Kind kind)
      : DispatchSourceCore(std::move(queue), merge), kind(kind) {}

  const DispatchSource::Kind kind;
  int fd = -1;
  int signalNumber = 0;
  std::string path;
  unsigned long mask = 0;

  virtual std::string renamedPath() const { return {}; }
};

// The run loop of the "dispatch-sources" thread, started on first use and
// running for the rest of the process. Its callbacks only read descriptors
// and queue handlers, so they never wait for anyone.
std::shared_ptr<RunLoop> dispatchSourceLoop();

std::shared_ptr<DispatchSourceBase> makeDescriptorSource(DispatchSource::Kind kind, int fd,
                                                         std::shared_ptr<DispatchQueue> queue);
std::shared_ptr<DispatchSourceBase> makeSignalSource(int signalNumber, std::shared_ptr<DispatchQueue> queue,
                                                     Error* error);
std::shared_ptr<DispatchSourceBase> makeFileEventSource(const std::string& path, unsigned long mask,
                                                        std::shared_ptr<DispatchQueue> queue, Error* error);

}  // namespace foundation::detail

// The one thread of a process that serves the descriptors of its service
// connections (those of connecting clients, and those of listeners not
// given a run loop of their own) on its run loop, in the default mode.
#pragma once

#include <memory>

#include "foundation/error.h"

namespace foundation {
class RunLoop;
}

namespace ipc::detail {

// The thread's run loop, the thread started on first use. Nothing (and an
// error) when no thread can be made now; a later call tries again. The
// thread is stopped and joined when the process exits.
std::shared_ptr<foundation::RunLoop> serviceRunLoop(foundation::Error* error = nullptr);

// What keeps a connection alive while it is open (its descriptor's source
// holds it only weakly): kept until let go, and still held, not destroyed,
// when the process exits.
void keepWhileOpen(const std::shared_ptr<void>& connection);
void letGo(const void* connection);

}  // namespace ipc::detail

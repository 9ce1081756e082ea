// The interface's one out-of-line member, so that its type information
// exists once, in this library.
#include "utilityhost/TVKDeviceEvent.h"

TVKDeviceEvent::~TVKDeviceEvent() = default;

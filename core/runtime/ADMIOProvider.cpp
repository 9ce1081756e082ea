// The I/O provider interface and its registered description.
#include "core/runtime/ADMIOProvider.h"

namespace {
const DMObjCProtocol kProtocol{"ADMIOProvider", {}, {"implementorClassForProtocolWithName:"}};
const DMProtocolRegistration kRegistration{&kProtocol};
}  // namespace

ADMIOProvider::~ADMIOProvider() = default;

const DMObjCProtocol* ADMIOProvider::protocol() { return &kProtocol; }

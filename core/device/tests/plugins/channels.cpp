// Test plug-in: a channel class "QXTestChannel" and a class
// "QXTestNotAChannel" that does not adopt the channel interface.
#include "core/device/ADMDuplexDataChannelBase.h"
#include "foundation/class_registry.h"

namespace {
class TestChannel final : public ADMDuplexDataChannelBase {};
class NotAChannel final : public foundation::Object {};
const foundation::ClassRegistration<TestChannel> kChannel{
    {.name = "QXTestChannel", .superclass = "ADMDuplexDataChannelBase", .protocols = {"IDMDuplexDataChannelBase"}}};
const foundation::ClassRegistration<NotAChannel> kNotAChannel{{.name = "QXTestNotAChannel"}};
}  // namespace

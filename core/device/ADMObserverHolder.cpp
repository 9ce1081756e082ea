#include "core/device/ADMObserverHolder.h"

bool ADMObserverHolder::perform() const {
  std::shared_ptr<foundation::Object> object = object_.lock();
  if (!object || !target_) return false;
  selector_(target_(object.get()));
  return true;
}

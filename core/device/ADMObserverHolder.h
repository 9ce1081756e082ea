// An observer and the method to call on it: the object is not owned (the
// holder answers none once it has gone), and the method is a member of the
// object's class without arguments.
#pragma once

#include <memory>

#include "core/runtime/ADMUpdateQueue.h"
#include "foundation/key_value.h"

class ADMObserverHolder : public foundation::Object {
 public:
  // A new holder; nullptr unless the object is given, the selector is given
  // and the object is of the selector's class.
  template <class T>
  static std::shared_ptr<ADMObserverHolder> holderWithObject(const std::shared_ptr<foundation::Object>& object,
                                                             void (T::*selector)()) {
    auto holder = std::make_shared<ADMObserverHolder>();
    return holder->initWithObject(object, selector) ? holder : nullptr;
  }

  template <class T>
  bool initWithObject(const std::shared_ptr<foundation::Object>& object, void (T::*selector)()) {
    if (!object || !selector || !dynamic_cast<T*>(object.get())) return false;
    object_ = object;
    selector_ = ADMUpdateSelector(selector);
    target_ = [](foundation::Object* o) -> void* { return dynamic_cast<T*>(o); };
    return true;
  }

  // The object while it lives; none after.
  std::shared_ptr<foundation::Object> object() const { return object_.lock(); }
  const ADMUpdateSelector& selector() const { return selector_; }
  // Calls the selector on the object; false when the object has gone (or the
  // holder holds none).
  bool perform() const;

 private:
  std::weak_ptr<foundation::Object> object_;
  ADMUpdateSelector selector_;
  void* (*target_)(foundation::Object*) = nullptr;
};

// The root of Core's long-lived objects: a shared instance per class on
// request and an allocator of its own per object, plus the lock that stands
// for a class when code synchronises on it.
#pragma once

#include <memory>
#include <mutex>

#include "core/runtime/ADMAllocator.h"
#include "core/runtime/DMObjectExtension.h"

// The recursive lock of a class (DMClassOwner<T>()), made on first use and
// kept for the process.
std::recursive_mutex& DMClassLock(const void* classOwner);

// The key under which a class keeps its shared instance (an associated object
// of the class owner).
extern const char kDMSharedInstanceKey[];

// Contract.
// - Each class T has at most one shared instance, kept by the class itself
//   (not by its base classes: a subclass's instance is its own). The
//   operations take T explicitly: ADMBaseObject::createSharedInstance<T>().
// - sharedInstance never creates; createSharedInstance makes the instance with
//   T's default constructor on first call, under the class's lock, so two
//   threads asking at once get the same object.
// - The allocator is made with the object and freed with it (with every
//   tracked block still in it).
class ADMBaseObject : public std::enable_shared_from_this<ADMBaseObject> {
 public:
  ADMBaseObject();
  virtual ~ADMBaseObject();
  ADMBaseObject(const ADMBaseObject&) = delete;
  ADMBaseObject& operator=(const ADMBaseObject&) = delete;

  const std::shared_ptr<ADMAllocator>& allocator() const { return allocator_; }
  void setAllocator(std::shared_ptr<ADMAllocator> allocator) { allocator_ = std::move(allocator); }

  template <class T>
  static std::shared_ptr<T> sharedInstance() {
    std::lock_guard<std::recursive_mutex> guard(DMClassLock(DMClassOwner<T>()));
    return std::static_pointer_cast<T>(com_qx_dmf_associatedObjectForKey(DMClassOwner<T>(), kDMSharedInstanceKey));
  }

  template <class T>
  static std::shared_ptr<T> createSharedInstance() {
    std::lock_guard<std::recursive_mutex> guard(DMClassLock(DMClassOwner<T>()));
    if (auto existing = com_qx_dmf_associatedObjectForKey(DMClassOwner<T>(), kDMSharedInstanceKey))
      return std::static_pointer_cast<T>(existing);
    std::shared_ptr<T> made = std::make_shared<T>();
    com_qx_dmf_setStrongAssociatedObject(DMClassOwner<T>(), made, kDMSharedInstanceKey, false);
    return made;
  }

  template <class T>
  static void destroySharedInstance() {
    std::shared_ptr<void> old;  // released after the lock
    std::lock_guard<std::recursive_mutex> guard(DMClassLock(DMClassOwner<T>()));
    old = com_qx_dmf_associatedObjectForKey(DMClassOwner<T>(), kDMSharedInstanceKey);
    com_qx_dmf_setStrongAssociatedObject(DMClassOwner<T>(), nullptr, kDMSharedInstanceKey, false);
  }

  // Installs object as T's shared instance, replacing any earlier one; false,
  // and nothing changed, unless object is a T (or of a class derived from T).
  template <class T>
  static bool associateSharedInstance(const std::shared_ptr<ADMBaseObject>& object) {
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) return false;
    std::shared_ptr<void> old;
    std::lock_guard<std::recursive_mutex> guard(DMClassLock(DMClassOwner<T>()));
    old = com_qx_dmf_associatedObjectForKey(DMClassOwner<T>(), kDMSharedInstanceKey);
    com_qx_dmf_setStrongAssociatedObject(DMClassOwner<T>(), std::move(typed), kDMSharedInstanceKey, false);
    return true;
  }

 private:
  std::shared_ptr<ADMAllocator> allocator_;
};

// Objects attached to other objects (or to classes) under a key, as Core's
// shared instances and caches use them. Owners and keys are identified by
// address: a key is the address of a constant, never its text. An owner that
// can end before the process calls com_qx_dmf_removeAssociatedObjects(this)
// as it is destroyed.
#pragma once

#include <memory>
#include <typeinfo>

#include "foundation/value.h"

// The owner standing for a class.
template <class T>
const void* DMClassOwner() {
  return &typeid(T);
}

// Assign: the object is not retained and must outlive its entry.
void com_qx_dmf_setWeakAssociatedObject(const void* owner, void* object, const void* key);
// Retained. Every entry is guarded by one lock, so atomic and non-atomic
// entries are both safe to use from any thread.
void com_qx_dmf_setStrongAssociatedObject(const void* owner, std::shared_ptr<void> object, const void* key,
                                          bool atomically);
// A copy of the value is kept.
void com_qx_dmf_setCopiedAssociatedObject(const void* owner, const foundation::Value& object, const void* key,
                                          bool atomically);
// The object (shared with the caller), or none. A copied value comes back as
// a foundation::Value; an assigned object without an owner of its own.
std::shared_ptr<void> com_qx_dmf_associatedObjectForKey(const void* owner, const void* key);
void com_qx_dmf_removeAssociatedObjects(const void* owner);

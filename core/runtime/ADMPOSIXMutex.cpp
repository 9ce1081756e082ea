// POSIX mutexes and the one-permit semaphore behind IDMLock.
#include "core/runtime/ADMPOSIXMutex.h"

#include <cerrno>

#include "foundation/clock.h"

// Makes pthread mutexes through one factory path, and builds a gate from a standard mutex, a
// condition variable and a flag. The pthread wrappers hand back the library's result as it is. The
// gate starts open, and its flag is read and changed only under its own mutex.
std::shared_ptr<ADMPOSIXMutex> ADMPOSIXMutex::newMutex() { return initRecursive(false); }

std::shared_ptr<ADMPOSIXMutex> ADMPOSIXMutex::newRecursiveMutex() { return initRecursive(true); }

std::shared_ptr<ADMPOSIXMutex> ADMPOSIXMutex::initRecursive(bool recursive) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return nullptr;
  auto storage = std::make_unique<pthread_mutex_t>();
  bool ok = pthread_mutexattr_settype(&attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_DEFAULT) == 0 &&
            pthread_mutex_init(storage.get(), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!ok) return nullptr;
  // lock_ is filled only after the initialisation succeeded, so the destructor never destroys a
  // mutex that was not made.
  std::shared_ptr<ADMPOSIXMutex> mutex(new ADMPOSIXMutex);
  mutex->lock_ = std::move(storage);
  return mutex;
}

ADMPOSIXMutex::~ADMPOSIXMutex() {
  if (lock_) pthread_mutex_destroy(lock_.get());
}

int ADMPOSIXMutex::lock() { return pthread_mutex_lock(lock_.get()); }

int ADMPOSIXMutex::unlock() { return pthread_mutex_unlock(lock_.get()); }

int ADMPOSIXMutex::trylock() { return pthread_mutex_trylock(lock_.get()); }

int ADMBinarySemaphore::lock() {
  // The flag is tested again after each wake: unlock() wakes every waiter, but the first one
  // through closes the gate again.
  std::unique_lock<std::mutex> guard(mutex_);
  while (!open_) foundation::currentClock().waitUntil(opened_, guard, foundation::Date::distantFuture());
  open_ = false;
  return 0;
}

int ADMBinarySemaphore::unlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  open_ = true;
  opened_.notify_all();
  return 0;
}

int ADMBinarySemaphore::trylock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!open_) return EBUSY;
  open_ = false;
  return 0;
}

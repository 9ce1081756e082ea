// The three-operation lock interface of Core and its two locks: a POSIX mutex
// (plain or recursive) and a one-permit semaphore that, unlike a mutex, one
// thread may close and another open.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// Each operation answers 0 on success, else the POSIX error; trylock answers
// EBUSY for a lock that is held.
class IDMLock {
 public:
  virtual ~IDMLock() = default;
  virtual int lock() = 0;
  virtual int unlock() = 0;
  virtual int trylock() = 0;
};

// A POSIX mutex whose results are passed on unchanged. As with any mutex,
// only the thread that locked it may unlock it.
class ADMPOSIXMutex final : public IDMLock {
 public:
  // New locks owned by the caller; none when the mutex cannot be made.
  static std::shared_ptr<ADMPOSIXMutex> newMutex();
  static std::shared_ptr<ADMPOSIXMutex> newRecursiveMutex();
  static std::shared_ptr<ADMPOSIXMutex> initRecursive(bool recursive);

  ~ADMPOSIXMutex() override;
  ADMPOSIXMutex(const ADMPOSIXMutex&) = delete;
  ADMPOSIXMutex& operator=(const ADMPOSIXMutex&) = delete;

  int lock() override;
  int unlock() override;
  int trylock() override;

 private:
  ADMPOSIXMutex() = default;
  std::unique_ptr<pthread_mutex_t> lock_;
};

// A gate with one permit: lock() waits until the gate is open and closes it;
// unlock() opens it from any thread (opening an open gate changes nothing);
// trylock() closes an open gate or answers EBUSY. The end-of-run gate of a
// detached worker thread is one.
class ADMBinarySemaphore final : public IDMLock {
 public:
  ADMBinarySemaphore() = default;
  int lock() override;
  int unlock() override;
  int trylock() override;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
};

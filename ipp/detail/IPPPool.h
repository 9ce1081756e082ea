// Allocation of the many small objects a decoded message is made of (values
// and attributes): blocks of a few sizes kept on per-thread free lists, so
// that decoding and dropping a message costs no trip through malloc per
// object. The sanitizer build allocates plainly, so that its checks see
// every object.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace ipp_detail {

void* poolAllocate(std::size_t bytes);
void poolDeallocate(void* block, std::size_t bytes) noexcept;

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(poolAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { poolDeallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

template <class T, class... A>
std::shared_ptr<T> makeShared(A&&... args) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<A>(args)...);
}

}  // namespace ipp_detail

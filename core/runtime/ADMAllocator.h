// Memory blocks of an owner: tracked blocks freed with the allocator,
// autoreleased blocks freed when the current release pool drains, and plain
// blocks the caller frees; and the dealloc action that frees the latter.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_set>

// Runs its block once, when it is destroyed.
class ADMDeallocAction {
 public:
  // An action already put in the current release pool (see foundation's
  // ReleasePool); none when the block is empty.
  static std::shared_ptr<ADMDeallocAction> deallocActionWithBlock(std::function<void()> block);
  // None when the block is empty.
  static std::shared_ptr<ADMDeallocAction> initWithBlock(std::function<void()> block);

  explicit ADMDeallocAction(std::function<void()> block) : block_(std::move(block)) {}
  ~ADMDeallocAction();
  ADMDeallocAction(const ADMDeallocAction&) = delete;
  ADMDeallocAction& operator=(const ADMDeallocAction&) = delete;

 private:
  std::function<void()> block_;
};

// Contract.
// - Not thread-safe: one owner uses it.
// - Blocks come from malloc/calloc; the "count" forms are zero-filled and
//   refuse a product that overflows. Every allocation answers nullptr when
//   memory is exhausted (and then tracks nothing).
// - A detached block belongs to the caller, who frees it with std::free.
class ADMAllocator {
 public:
  ADMAllocator() = default;
  // Frees every tracked block still held.
  ~ADMAllocator();
  ADMAllocator(const ADMAllocator&) = delete;
  ADMAllocator& operator=(const ADMAllocator&) = delete;

  // Freed when the calling thread's current release pool drains.
  void* allocateAutoreleasedWithSize(std::size_t size);
  void* allocateAutoreleasedWithSize(std::size_t size, std::size_t count);
  void* allocateDetachedWithSize(std::size_t size);
  // Tracked: freed by deallocate() or with the allocator.
  void* allocateWithSize(std::size_t size);
  void* allocateWithSize(std::size_t size, std::size_t count);
  // True after freeing a block this allocator tracks; false, and nothing
  // freed, for nullptr or any other block (detached, autoreleased, foreign).
  bool deallocate(void* block);

  const std::unordered_set<void*>& cache() const { return cache_; }
  void setCache(std::unordered_set<void*> cache) { cache_ = std::move(cache); }

 private:
  void* autoreleased(void* block);
  void* tracked(void* block);

  std::unordered_set<void*> cache_;
};

// Tracked, autoreleased and detached memory blocks.
#include "core/runtime/ADMAllocator.h"

#include <cstdlib>

namespace {
// calloc, with a product that overflows refused here rather than left to the
// allocator.
void* zeroFilled(std::size_t size, std::size_t count) {
  std::size_t total;
  if (__builtin_mul_overflow(size, count, &total)) return nullptr;
  return std::calloc(count, size);
}
}  // namespace

#include "foundation/release_pool.h"

std::shared_ptr<ADMDeallocAction> ADMDeallocAction::initWithBlock(std::function<void()> block) {
  if (!block) return nullptr;
  return std::make_shared<ADMDeallocAction>(std::move(block));
}

std::shared_ptr<ADMDeallocAction> ADMDeallocAction::deallocActionWithBlock(std::function<void()> block) {
  auto action = initWithBlock(std::move(block));
  if (action) foundation::ReleasePool::autorelease(action);
  return action;
}

ADMDeallocAction::~ADMDeallocAction() {
  if (block_) block_();
}

ADMAllocator::~ADMAllocator() {
  for (void* block : cache_) std::free(block);
}

void* ADMAllocator::autoreleased(void* block) {
  if (block) ADMDeallocAction::deallocActionWithBlock([block] { std::free(block); });
  return block;
}

void* ADMAllocator::tracked(void* block) {
  if (block) cache_.insert(block);
  return block;
}

void* ADMAllocator::allocateAutoreleasedWithSize(std::size_t size) { return autoreleased(std::malloc(size)); }

void* ADMAllocator::allocateAutoreleasedWithSize(std::size_t size, std::size_t count) {
  return autoreleased(zeroFilled(size, count));
}

void* ADMAllocator::allocateDetachedWithSize(std::size_t size) { return std::malloc(size); }

void* ADMAllocator::allocateWithSize(std::size_t size) { return tracked(std::malloc(size)); }

void* ADMAllocator::allocateWithSize(std::size_t size, std::size_t count) { return tracked(zeroFilled(size, count)); }

bool ADMAllocator::deallocate(void* block) {
  if (!block) return false;
  auto it = cache_.find(block);
  if (it == cache_.end()) return false;
  cache_.erase(it);
  std::free(block);
  return true;
}

// Per-thread free lists of small blocks, by size class of 16 bytes.
#include "ipp/detail/IPPPool.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QX_IPP_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_IPP_PLAIN_ALLOCATION 1
#endif
#endif

namespace ipp_detail {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;    // blocks up to 256 bytes
constexpr std::size_t kMaxKept = 2048;  // per class and thread; the rest goes back to malloc

struct Block {
  Block* next;
};

struct FreeLists {
  Block* heads[kClasses] = {};
  std::size_t counts[kClasses] = {};
  ~FreeLists() {
    for (auto*& head : heads)
      while (head) {
        Block* next = head->next;
        std::free(head);
        head = next;
      }
  }
};

// Set once the thread's lists are gone (thread exit): later frees on the
// thread, from other thread-local objects, go straight to free(). A plain
// bool, which has no destructor, stays readable until the very end.
thread_local bool listsGone = false;

struct OwnedLists : FreeLists {
  ~OwnedLists() { listsGone = true; }
};

FreeLists* lists() {
  if (listsGone) return nullptr;
  thread_local OwnedLists l;
  return &l;
}

}  // namespace

void* poolAllocate(std::size_t bytes) {
#ifndef QX_IPP_PLAIN_ALLOCATION
  std::size_t c = (bytes + kGranule - 1) / kGranule;
  if (c > 0 && c <= kClasses) {
    if (FreeLists* l = lists())
      if (Block* b = l->heads[c - 1]) {
        l->heads[c - 1] = b->next;
        --l->counts[c - 1];
        return b;
      }
    if (void* p = std::malloc(c * kGranule)) return p;
    throw std::bad_alloc();
  }
#endif
  if (void* p = std::malloc(bytes)) return p;
  throw std::bad_alloc();
}

void poolDeallocate(void* block, std::size_t bytes) noexcept {
#ifndef QX_IPP_PLAIN_ALLOCATION
  std::size_t c = (bytes + kGranule - 1) / kGranule;
  if (c > 0 && c <= kClasses) {
    FreeLists* l = lists();
    if (l && l->counts[c - 1] < kMaxKept) {
      auto* b = static_cast<Block*>(block);
      b->next = l->heads[c - 1];
      l->heads[c - 1] = b;
      ++l->counts[c - 1];
      return;
    }
  }
#else
  (void)bytes;
#endif
  std::free(block);
}

}  // namespace ipp_detail

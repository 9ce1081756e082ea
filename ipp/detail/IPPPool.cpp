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
#ifndef QX_IPP_PLAIN_ALLOCATION
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;    // blocks up to 256 bytes
constexpr std::size_t kMaxKept = 2048;  // per class and thread; the rest goes back to malloc

struct Block {
  Block* next;
};

// Trivial, so that it needs no guard on access and no destructor call: the
// lists of a thread are given back by a separate object made on the first
// block kept. The initial-exec model spares a call per access; the lists
// are small enough for the spare static TLS that loading the library at run
// time (dlopen) draws on.
struct FreeLists {
  Block* heads[kClasses];
  std::size_t counts[kClasses];
  bool cleanupRegistered;
  bool gone;  // the thread is ending: no more keeping
};
__attribute__((tls_model("initial-exec"))) thread_local FreeLists lists;

struct Cleanup {
  ~Cleanup() {
    lists.gone = true;
    for (auto*& head : lists.heads)
      while (head) {
        Block* next = head->next;
        std::free(head);
        head = next;
      }
  }
};

void registerCleanup() {
  thread_local Cleanup cleanup;
  (void)cleanup;
  lists.cleanupRegistered = true;
}

}  // namespace
#endif

void* poolAllocate(std::size_t bytes) {
#ifndef QX_IPP_PLAIN_ALLOCATION
  std::size_t c = (bytes + kGranule - 1) / kGranule;
  if (c > 0 && c <= kClasses) {
    if (Block* b = lists.heads[c - 1]) {
      lists.heads[c - 1] = b->next;
      --lists.counts[c - 1];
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
    if (!lists.gone && lists.counts[c - 1] < kMaxKept) {
      if (!lists.cleanupRegistered) registerCleanup();
      auto* b = static_cast<Block*>(block);
      b->next = lists.heads[c - 1];
      lists.heads[c - 1] = b;
      ++lists.counts[c - 1];
      return;
    }
  }
#else
  (void)bytes;
#endif
  std::free(block);
}

}  // namespace ipp_detail

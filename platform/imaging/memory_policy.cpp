// Page-sized buffers (decoded pages, renders, compressed pages) come and go
// by the dozen in a process that saves or prints. glibc raises its mmap
// threshold past the size of the first such buffer freed and from then on
// serves them from its heaps, which keep freed memory (and must clear what
// calloc asks for, touching every page): a process that saved thirty pages
// would keep their memory. A fixed threshold keeps every large buffer mapped
// on its own and given back when freed.
#include <malloc.h>

namespace {

constexpr int kLargeBufferBytes = 1 << 20;

[[maybe_unused]] const bool kFixedThreshold = [] { return mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes) == 1; }();

}  // namespace

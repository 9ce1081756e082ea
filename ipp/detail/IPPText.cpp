// The table of interned texts: open addressing over a fixed array of
// (hash, entry) slots, read without a lock (a slot is published once and
// never changes), written under one. Probes compare hashes first, so a
// lookup touches one text only. In front of it, each thread keeps the texts
// it met last.
#include "ipp/detail/IPPText.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

namespace ipp_detail {
namespace {

constexpr std::size_t kSlots = 4096;     // a power of two
constexpr std::size_t kMaxTexts = 2048;  // half full at most, so probes stay short
constexpr std::size_t kMaxLength = 64;

struct Slot {
  std::atomic<std::uint64_t> hash{0};
  std::atomic<const std::optional<std::string>*> text{nullptr};
};

Slot slots[kSlots];
std::size_t count = 0;  // under insertMutex
std::mutex insertMutex;

std::uint64_t hashOf(std::string_view text) {
  // The library's string hash works eight bytes at a time.
  return std::hash<std::string_view>()(text) | 1;  // never 0, which marks an empty slot
}

bool holds(const std::optional<std::string>* entry, std::string_view text) {
  const std::string& s = **entry;
  return s.size() == text.size() && std::memcmp(s.data(), text.data(), text.size()) == 0;
}

const std::optional<std::string>* lookUp(std::string_view text) {
  std::uint64_t h = hashOf(text);
  std::size_t i = h & (kSlots - 1);
  while (true) {
    // The text is stored before the hash, so a slot whose hash is seen holds it.
    std::uint64_t slotHash = slots[i].hash.load(std::memory_order_acquire);
    if (slotHash == 0) break;
    if (slotHash == h) {
      auto* entry = slots[i].text.load(std::memory_order_relaxed);
      if (holds(entry, text)) return entry;
    }
    i = (i + 1) & (kSlots - 1);
  }
  std::lock_guard lock(insertMutex);
  i = h & (kSlots - 1);
  while (std::uint64_t slotHash = slots[i].hash.load(std::memory_order_relaxed)) {
    if (slotHash == h && holds(slots[i].text.load(std::memory_order_relaxed), text))
      return slots[i].text.load(std::memory_order_relaxed);  // another thread put it in meanwhile
    i = (i + 1) & (kSlots - 1);
  }
  if (count >= kMaxTexts) return nullptr;
  auto* entry = new std::optional<std::string>(std::string(text));  // kept for the life of the process
  slots[i].text.store(entry, std::memory_order_relaxed);
  slots[i].hash.store(h, std::memory_order_release);
  ++count;
  return entry;
}

// A direct-mapped cache keyed by a cheap mix of length and end bytes: names
// repeat within one answer, and this spares them the full hash and probe.
// Each thread's cache lives on the heap, owned by a thread_local that frees
// it at the thread's end; only a pointer sits in initial-exec TLS, so that the
// library's static TLS stays small enough for it to be loaded at run time
// (dlopen draws on a few hundred bytes of spare static TLS).
struct RecentTexts {
  const std::optional<std::string>* entries[256];
};
__attribute__((tls_model("initial-exec"))) thread_local RecentTexts* recent;
__attribute__((tls_model("initial-exec"))) thread_local bool recentGone;  // the thread is ending

struct RecentOwner {
  RecentTexts* cache = new RecentTexts{};
  ~RecentOwner() {
    recent = nullptr;
    recentGone = true;
    delete cache;
  }
};

// Nothing while the thread ends.
RecentTexts* recentTexts() {
  if (!recent && !recentGone) {
    thread_local RecentOwner owner;
    recent = owner.cache;
  }
  return recent;
}

std::size_t recentIndex(std::string_view text) {
  std::uint64_t head, tail;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&tail, text.data() + text.size() - 8, 8);
  std::uint64_t mix = (head * 0x9E3779B97F4A7C15ULL) ^ (tail + text.size());
  return static_cast<std::size_t>((mix ^ (mix >> 29)) & 255);
}

}  // namespace

const std::optional<std::string>* internedText(std::string_view text) {
  if (text.size() > kMaxLength) return nullptr;
  if (text.size() < 8) return lookUp(text);
  std::size_t r = recentIndex(text);
  RecentTexts* cache = recentTexts();
  if (!cache) return lookUp(text);
  if (auto* entry = cache->entries[r]; entry && holds(entry, text)) return entry;
  auto* entry = lookUp(text);
  if (entry) cache->entries[r] = entry;
  return entry;
}

}  // namespace ipp_detail

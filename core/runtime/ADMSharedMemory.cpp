// Named shared-memory segments of Core's distributed lock.
#include "core/runtime/ADMSharedMemory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/strings.h"

// Wraps one POSIX shared-memory object through which processes that agree on a name exchange a
// single short record. initWithName() derives the system name and opens or creates the segment.
// After that the object keeps just a descriptor, and writeData() and data() each map the segment,
// copy and unmap it again. Public methods that work on the segment lock lock_, which is not
// recursive, so they must not call one another. Destroying the object closes the descriptor but
// leaves the segment in place; invalidate() is what removes its name.
const char* const kDMQXGroupID = "Q7XM3KD2VA.DMF";

namespace {

// Other users' processes share the lock, so the segment is readable and
// writable by all, but never executable.
constexpr mode_t kSegmentMode = 0666;

}  // namespace

std::optional<std::string> ADMSharedMemory::segmentNameForName(const std::string& name) {
  std::string flat;
  for (char c : name) {
    // Dropping the dashes makes "a-b" and "ab" name the same segment.
    if (c != '-') flat += c;
  }
  // Linux takes no "/" inside a segment name and at most NAME_MAX bytes
  // after the leading one.
  if (flat.find('/') != std::string::npos || flat.find('\0') != std::string::npos) return std::nullopt;
  std::string result = std::string("/") + kDMQXGroupID + "." + flat;
  // The leading "/" is not counted. Group ID and dot take 15 bytes, so with a NAME_MAX of 255 a
  // name may have 240 bytes left once its dashes are gone.
  if (result.size() - 1 > NAME_MAX) return std::nullopt;
  return result;
}

std::shared_ptr<ADMSharedMemory> ADMSharedMemory::initWithName(const std::optional<std::string>& name,
                                                               int createRule) {
  if (!name) return nullptr;
  auto segment = segmentNameForName(*name);
  if (!segment) return nullptr;
  std::shared_ptr<ADMSharedMemory> memory(new ADMSharedMemory(*segment));
  bool ok = false;
  switch (createRule) {
    case kCreateNew: ok = memory->create(); break;
    case kOpenExisting: ok = memory->openExisting(); break;
    // Opening comes first because create() refuses a name that already exists.
    case kOpenOrCreate: ok = memory->openExisting() || memory->create(); break;
    default: ok = false;
  }
  return ok ? memory : nullptr;
}

ADMSharedMemory::~ADMSharedMemory() {
  if (sharedFileDescriptor_ >= 0) ::close(sharedFileDescriptor_);
}

bool ADMSharedMemory::create() {
  std::lock_guard<std::mutex> guard(lock_);
  // A second descriptor would overwrite the first, which could then no longer be closed.
  if (sharedFileDescriptor_ >= 0) return false;
  int fd = ::shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kSegmentMode);
  if (fd < 0) return false;
  // A new segment has size 0. Extending it fills it with zero bytes, so until the first write
  // data() finds length 0 and returns none.
  if (::ftruncate(fd, static_cast<off_t>(kSegmentSize)) != 0) {
    // A segment that cannot hold a record would block others until broken.
    ::close(fd);
    ::shm_unlink(name_.c_str());
    return false;
  }
  sharedFileDescriptor_ = fd;
  return true;
}

bool ADMSharedMemory::openExisting() {
  std::lock_guard<std::mutex> guard(lock_);
  if (sharedFileDescriptor_ >= 0) return false;
  // The size is not checked here: a segment its creator has not sized yet opens too, and
  // writeData() and data() refuse it until it is complete.
  int fd = ::shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  sharedFileDescriptor_ = fd;
  return true;
}

bool ADMSharedMemory::setMemmorySize() {
  std::lock_guard<std::mutex> guard(lock_);
  return sharedFileDescriptor_ >= 0 && ::ftruncate(sharedFileDescriptor_, static_cast<off_t>(kSegmentSize)) == 0;
}

void ADMSharedMemory::invalidate() {
  std::lock_guard<std::mutex> guard(lock_);
  if (sharedFileDescriptor_ >= 0) ::close(sharedFileDescriptor_);
  // Keeps the destructor from closing the same number again, when it may belong to another file,
  // and lets create() or openExisting() be used again.
  sharedFileDescriptor_ = -1;
  ::shm_unlink(name_.c_str());
}

// Mapping past the end of a shorter segment would fault on first touch.
bool ADMSharedMemory::segmentIsComplete() {
  // Runs with lock_ already held by the caller; locking it here would deadlock.
  struct stat st {};
  return sharedFileDescriptor_ >= 0 && ::fstat(sharedFileDescriptor_, &st) == 0 &&
         st.st_size >= static_cast<off_t>(kSegmentSize);
}

bool ADMSharedMemory::writeData(const foundation::Data& data) {
  // Must precede the narrowing to 16 bits: 65535 still fits, but 65536 would be stored as 0.
  if (data.size() > kMaxPayload) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (!segmentIsComplete()) return false;
  void* map = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, sharedFileDescriptor_, 0);
  if (map == MAP_FAILED) return false;
  auto* bytes = static_cast<std::uint8_t*>(map);
  std::uint16_t version = 1;
  auto length = static_cast<std::uint16_t>(data.size());
  std::memcpy(bytes, &version, 2);
  std::memcpy(bytes + 2, &length, 2);
  // A payload of 3 bytes stores 3 at offset 2 and fills offsets 4 to 6. Older bytes beyond that
  // stay, hidden by the length.
  if (!data.empty()) std::memcpy(bytes + kHeaderSize, data.data(), data.size());
  ::msync(map, kSegmentSize, MS_SYNC);
  ::munmap(map, kSegmentSize);
  return true;
}

std::optional<foundation::Data> ADMSharedMemory::data() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!segmentIsComplete()) return std::nullopt;
  void* map = ::mmap(nullptr, kSegmentSize, PROT_READ, MAP_SHARED, sharedFileDescriptor_, 0);
  if (map == MAP_FAILED) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(map);
  std::uint16_t length = 0;
  // Read once into a local, so that both ends of the copy below use the same length even if
  // another process changes it meanwhile.
  std::memcpy(&length, bytes + 2, 2);
  // A 16-bit length always fits the complete segment.
  std::optional<foundation::Data> result;
  if (length > 0) result = foundation::Data(bytes + kHeaderSize, bytes + kHeaderSize + length);
  ::munmap(map, kSegmentSize);
  return result;
}

bool ADMSharedMemory::isValid() {
  std::lock_guard<std::mutex> guard(lock_);
  if (sharedFileDescriptor_ < 0) return false;
  // The held descriptor stays usable after the name is unlinked, so only opening the name again
  // shows whether others can still find a segment there.
  int fd = ::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<foundation::Date> ADMSharedMemory::changeDate() {
  std::lock_guard<std::mutex> guard(lock_);
  struct stat st {};
  if (sharedFileDescriptor_ < 0 || ::fstat(sharedFileDescriptor_, &st) != 0) return std::nullopt;
  // 100 s and 250000000 ns give 100.25.
  return foundation::Date::fromUnixTime(static_cast<double>(st.st_ctim.tv_sec) +
                                        static_cast<double>(st.st_ctim.tv_nsec) / 1e9);
}

std::string ADMSharedMemory::description() const {
  return foundation::format("<ADMSharedMemory: %p>{name: %s}", static_cast<const void*>(this), name_);
}

// A named POSIX shared-memory segment of a fixed size holding one small
// record (version, length, payload), as the distributed lock uses it. Other
// processes write the same segment, so its contents are never trusted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/value.h"

// The prefix of every segment name of Core's distributed lock.
extern const char* const kDMQXGroupID;

// Layout: u16 version (written as 1), u16 payload length, then the payload,
// both numbers in the machine's byte order.
class ADMSharedMemory {
 public:
  static constexpr std::size_t kSegmentSize = 65539;
  static constexpr std::size_t kHeaderSize = 4;
  static constexpr std::size_t kMaxPayload = kSegmentSize - kHeaderSize;

  enum CreateRule : int { kCreateNew = 0, kOpenExisting = 1, kOpenOrCreate = 2 };

  // None for a missing name, a name the system cannot take (one holding "/"
  // or too long), an unknown rule or a failure of the rule.
  static std::shared_ptr<ADMSharedMemory> initWithName(const std::optional<std::string>& name, int createRule);

  // The system name of the segment for a caller's name: "/", the group ID,
  // ".", and the name with every "-" removed; none when the name cannot make
  // a valid segment name. Every process maps a name the same way.
  static std::optional<std::string> segmentNameForName(const std::string& name);

  ~ADMSharedMemory();
  ADMSharedMemory(const ADMSharedMemory&) = delete;
  ADMSharedMemory& operator=(const ADMSharedMemory&) = delete;

  bool create();
  bool openExisting();
  // Sizes the segment to kSegmentSize; YES when that succeeded.
  bool setMemmorySize();
  // Closes the descriptor and removes the segment's name, so that the next
  // exclusive create succeeds.
  void invalidate();
  // NO for a payload over kMaxPayload, a segment shorter than kSegmentSize
  // or a failed mapping.
  bool writeData(const foundation::Data& data);
  // A copy of the payload; none when it is empty, the segment is shorter
  // than kSegmentSize (not yet sized by its creator, or cut by someone) or
  // the mapping fails.
  std::optional<foundation::Data> data();
  bool isValid();
  // When the segment was last changed (created, sized or written), from the
  // descriptor; none without one.
  std::optional<foundation::Date> changeDate();

  int sharedFileDescriptor() const { return sharedFileDescriptor_; }
  const std::string& name() const { return name_; }
  std::string description() const;

 private:
  explicit ADMSharedMemory(std::string name) : name_(std::move(name)) {}
  bool segmentIsComplete();

  int sharedFileDescriptor_ = -1;
  std::string name_;
  std::mutex lock_;
};

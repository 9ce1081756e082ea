// QXESRecoveryAttempter: carries out the recovery option a user chose on a
// store error (try again; create, or repair access), and tells every process
// to reload once the store is back. The store errors of errorWithCode carry
// one.
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/error.h"

class QXStoreCoordinator;

class QXESRecoveryAttempter : public foundation::ErrorRecoveryAttempter {
 public:
  // For the coordinator's store; the process's shared one when it is gone or
  // none was given.
  explicit QXESRecoveryAttempter(std::weak_ptr<QXStoreCoordinator> coordinator = {});

  // Option 0 or 1000 is the first option, 1 or 1001 the second.
  bool attemptRecoveryFromError(const foundation::Error& error, std::size_t optionIndex) override;
  bool handleStoreCorruptError(const foundation::Error& error, std::size_t optionIndex);
  bool handlePermissionError(const foundation::Error& error, std::size_t optionIndex);
  bool handleMissingStoreError(const foundation::Error& error, std::size_t optionIndex);
  bool handleDiskFullError(const foundation::Error& error, std::size_t optionIndex);

 private:
  std::shared_ptr<QXStoreCoordinator> coordinator() const;
  std::weak_ptr<QXStoreCoordinator> coordinator_;
};

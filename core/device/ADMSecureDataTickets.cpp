// The TLS channel's tickets.
#include "core/device/ADMSecureDataTickets.h"

std::shared_ptr<ADMSecureWriteTicket> ADMSecureWriteTicket::initWithStartDate(std::optional<foundation::Date> start,
                                                                              double timeout) {
  if (!start) return nullptr;
  return std::shared_ptr<ADMSecureWriteTicket>(new ADMSecureWriteTicket(*start, timeout));
}

double ADMSecureWriteTicket::timeoutLeft() const {
  return timeout_ - foundation::Date::now().timeIntervalSince(startDate_);
}

const std::shared_ptr<ADMSecureReadTicket>& ADMSecureWriteTicket::intermediateReadTicket() {
  if (!intermediateReadTicket_) intermediateReadTicket_ = ADMSecureReadTicket::initWithStartDate(startDate_, timeout_);
  intermediateReadTicket_->setIsAsync(isAsync_);
  return intermediateReadTicket_;
}

void ADMSecureWriteTicket::setData(std::shared_ptr<const foundation::Data> data) {
  data_ = std::move(data);
  bytes_ = data_ ? data_->data() : nullptr;
  length_ = data_ ? data_->size() : 0;
}

void ADMSecureWriteTicket::setData(const void* bytes, std::size_t length) {
  data_.reset();
  bytes_ = static_cast<const std::uint8_t*>(bytes);
  length_ = bytes ? length : 0;
}

std::shared_ptr<ADMSecureReadTicket> ADMSecureReadTicket::initWithStartDate(std::optional<foundation::Date> start,
                                                                            double timeout) {
  if (!start) return nullptr;
  return std::shared_ptr<ADMSecureReadTicket>(new ADMSecureReadTicket(*start, timeout));
}

double ADMSecureReadTicket::timeoutLeft() const {
  return timeout_ - foundation::Date::now().timeIntervalSince(startDate_);
}

const std::shared_ptr<ADMSecureWriteTicket>& ADMSecureReadTicket::intermediateWriteTicket() {
  if (!intermediateWriteTicket_)
    intermediateWriteTicket_ = ADMSecureWriteTicket::initWithStartDate(startDate_, timeout_);
  intermediateWriteTicket_->setIsAsync(isAsync_);
  return intermediateWriteTicket_;
}

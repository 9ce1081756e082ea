// The body of a request with a document: the encoded message, then the
// document stream's bytes. Everything but reading goes to the document
// stream.
#pragma once

#include <memory>

#include "foundation/stream.h"
#include "foundation/value.h"

class com_qx_dmf_IPPMessageStream final : public foundation::InputStream {
 public:
  // Nothing for a missing or empty header; without a document stream, a
  // stream over the header alone.
  static std::shared_ptr<foundation::InputStream> initWithMessageHeader(
      foundation::Data header, std::shared_ptr<foundation::InputStream> dataStream);

  com_qx_dmf_IPPMessageStream(foundation::Data header, std::shared_ptr<foundation::InputStream> dataStream)
      : messageHeader_(std::move(header)), dataStream_(std::move(dataStream)) {}

  const foundation::Data& messageHeader() const { return messageHeader_; }
  const std::shared_ptr<foundation::InputStream>& dataStream() const { return dataStream_; }
  std::uint64_t bytesLeftInMessage() const { return messageHeader_.size() - cursor_; }

  // Header bytes while some are left (a read never mixes header and
  // document), then the document's.
  ssize_t read(std::uint8_t* buffer, std::size_t maxLength) override;
  bool hasBytesAvailable() const override;
  bool getBuffer(const std::uint8_t** buffer, std::size_t* length) override;

  void open() override { dataStream_->open(); }
  void close() override { dataStream_->close(); }
  foundation::StreamStatus streamStatus() const override { return dataStream_->streamStatus(); }
  std::optional<foundation::Error> streamError() const override { return dataStream_->streamError(); }
  std::shared_ptr<foundation::StreamDelegate> delegate() const override { return dataStream_->delegate(); }
  void setDelegate(std::weak_ptr<foundation::StreamDelegate> delegate) override { dataStream_->setDelegate(delegate); }
  foundation::Value propertyForKey(const std::string& key) const override { return dataStream_->propertyForKey(key); }
  bool setPropertyForKey(const foundation::Value& value, const std::string& key) override {
    return dataStream_->setPropertyForKey(value, key);
  }
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    dataStream_->scheduleInRunLoop(runLoop, mode);
  }
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    dataStream_->removeFromRunLoop(runLoop, mode);
  }

 private:
  foundation::Data messageHeader_;
  std::shared_ptr<foundation::InputStream> dataStream_;
  std::size_t cursor_ = 0;
};

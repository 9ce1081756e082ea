// The request body stream: header bytes first, then the document's.
#include "ipp/IPPMessageStream.h"

#include <algorithm>
#include <cstring>

// Serves an encoded message and then a document as one body: a cursor runs through the header
// bytes, and once they are used up reads go to the document stream. The factory returns early for
// an empty header or no document.
std::shared_ptr<foundation::InputStream> com_qx_dmf_IPPMessageStream::initWithMessageHeader(
    foundation::Data header, std::shared_ptr<foundation::InputStream> dataStream) {
  if (header.empty()) return nullptr;
  if (!dataStream) return foundation::InputStream::inputStreamWithData(std::move(header));
  return std::make_shared<com_qx_dmf_IPPMessageStream>(std::move(header), std::move(dataStream));
}

ssize_t com_qx_dmf_IPPMessageStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  if (cursor_ < messageHeader_.size()) {
    // A 10-byte header read 8 bytes at a time gives 8, then 2.
    std::size_t n = std::min(maxLength, messageHeader_.size() - cursor_);
    std::memcpy(buffer, messageHeader_.data() + cursor_, n);
    cursor_ += n;
    return static_cast<ssize_t>(n);
  }
  return dataStream_->read(buffer, maxLength);
}

bool com_qx_dmf_IPPMessageStream::hasBytesAvailable() const {
  return cursor_ < messageHeader_.size() || dataStream_->hasBytesAvailable();
}

bool com_qx_dmf_IPPMessageStream::getBuffer(const std::uint8_t**, std::size_t*) { return false; }

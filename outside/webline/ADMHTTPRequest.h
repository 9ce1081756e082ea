// A Webline HTTP request: method, URL, headers, a body as bytes or as a
// stream, whether it must travel over TLS and whether its result carries
// the whole response body.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/stream.h"
#include "foundation/url.h"
#include "foundation/value.h"

class ADMHTTPRequest {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  static std::shared_ptr<ADMHTTPRequest> requestWithMethod(std::string method, foundation::Url url) {
    return std::make_shared<ADMHTTPRequest>(std::move(method), std::move(url));
  }
  ADMHTTPRequest(std::string method, foundation::Url url) : method_(std::move(method)), url_(std::move(url)) {}

  const std::string& method() const { return method_; }
  const foundation::Url& URL() const { return url_; }
  bool requiresSecureTransport() const { return requiresSecureTransport_; }
  void setRequiresSecureTransport(bool flag) { requiresSecureTransport_ = flag; }
  // Setting one body clears the other.
  const std::shared_ptr<foundation::InputStream>& dataStream() const { return dataStream_; }
  void setDataStream(std::shared_ptr<foundation::InputStream> stream) {
    dataStream_ = std::move(stream);
    data_.clear();
  }
  const foundation::Data& data() const { return data_; }
  void setData(foundation::Data data) {
    data_ = std::move(data);
    dataStream_.reset();
  }
  const Headers& HTTPHeaders() const { return headers_; }
  void setHTTPHeaders(Headers headers) { headers_ = std::move(headers); }
  bool collectsResponseData() const { return collectsResponseData_; }
  void setCollectsResponseData(bool flag) { collectsResponseData_ = flag; }

 private:
  std::string method_;
  foundation::Url url_;
  bool requiresSecureTransport_ = false;
  std::shared_ptr<foundation::InputStream> dataStream_;
  foundation::Data data_;
  Headers headers_;
  bool collectsResponseData_ = false;
};

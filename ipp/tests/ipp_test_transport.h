// A transport for tests, supplied by a request's delegate: it POSTs the
// encoded request to an HTTP URL (a real peer) or answers from a script, and
// delivers the outcome on the request's run loop as a transport does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/run_loop.h"
#include "ipp/IPPConnectionHandler.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "testsupport/ipp_peers.h"

class TestTransport : public com_qx_dmf_IIPPConnectionHandler {
 public:
  // The bytes of the answer for the encoded request; empty for a failed exchange.
  using Exchange = std::function<foundation::Data(const foundation::Data& request)>;

  TestTransport(IPPRequestPtr request, Exchange exchange) : request_(std::move(request)), exchange_(std::move(exchange)) {}

  // POSTs to the peer's HTTP URL.
  static Exchange post(const std::string& httpURL) {
    return [httpURL](const foundation::Data& body) {
      auto result = testsupport::httpPost(httpURL, body);
      return result.status == 200 ? result.body : foundation::Data{};
    };
  }

  void start() override {
    ++starts;
    auto request = request_.lock();
    if (!request) return;
    auto body = request->dataRepresentation();
    foundation::Data answer = body ? exchange_(*body) : foundation::Data{};
    std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> weakDelegate = delegate_;
    auto deliver = [this, answer, weakDelegate, cancelled = cancelled_] {
      auto delegate = weakDelegate.lock();
      if (!delegate || *cancelled) return;
      foundation::Error error;
      auto response = com_qx_dmf_IPPResponse::initWithDataRepresentation(answer, &error);
      if (!response) {
        auto failure = com_qx_dmf_IPPResponse::errorForStatusCode(0x0500);
        delegate->connectionHandlerDidReceiveResponse(this, nullptr, &failure);
        return;
      }
      auto status = response->status();
      delegate->connectionHandlerDidReceiveResponse(this, response, response->successfulOk() ? nullptr : &status);
    };
    auto loop = runLoop_ ? runLoop_ : foundation::RunLoop::current();
    loop->perform(deliver, {mode_.empty() ? foundation::kDefaultRunLoopMode : mode_});
  }
  void stop() override { *cancelled_ = true; }
  void cancel() override { stop(); }
  std::shared_ptr<foundation::RunLoop> runLoop() const override { return runLoop_; }
  void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop) override { runLoop_ = std::move(runLoop); }
  std::string runLoopMode() const override { return mode_; }
  void setRunLoopMode(std::string mode) override { mode_ = std::move(mode); }
  std::shared_ptr<foundation::OperationQueue> delegateQueue() const override { return queue_; }
  void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) override { queue_ = std::move(queue); }
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

  int starts = 0;

 private:
  std::weak_ptr<com_qx_dmf_IPPRequest> request_;
  Exchange exchange_;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::string mode_;
  std::shared_ptr<foundation::OperationQueue> queue_;
  std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate_;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

// A request delegate that supplies TestTransports and records what it hears.
class RecordingDelegate : public IPPRequestConnectionHandlerProvider {
 public:
  explicit RecordingDelegate(TestTransport::Exchange exchange) : exchange_(std::move(exchange)) {}

  std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> connectionHandlerForRequest(const IPPRequestPtr& request,
                                                                                const foundation::Url&) override {
    if (!exchange_) return nullptr;
    lastTransport = std::make_shared<TestTransport>(request, exchange_);
    return lastTransport;
  }
  void requestDidReceiveResponse(const IPPRequestPtr&, const IPPResponsePtr& response,
                                 const foundation::Error* error) override {
    ++outcomes;
    lastResponse = response;
    lastError = error ? std::optional<foundation::Error>(*error) : std::nullopt;
  }

  std::shared_ptr<TestTransport> lastTransport;
  int outcomes = 0;
  IPPResponsePtr lastResponse;
  std::optional<foundation::Error> lastError;

 private:
  TestTransport::Exchange exchange_;
};

// Runs the current run loop until the predicate holds (at most a few seconds).
inline bool runUntil(const std::function<bool()>& done) {
  auto loop = foundation::RunLoop::current();
  for (int i = 0; i < 500 && !done(); ++i)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.01), true);
  return done();
}

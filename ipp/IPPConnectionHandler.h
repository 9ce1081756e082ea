// The transport interface through which a request is sent (an HTTP POST of
// the encoded request, in the library's transports), and the interface of
// the transport's delegate, which the request implements.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/error.h"
#include "foundation/operation_queue.h"
#include "foundation/run_loop.h"
#include "foundation/stream.h"
#include "foundation/url.h"
#include "foundation/url_authentication.h"

class com_qx_dmf_IPPRequest;
class com_qx_dmf_IPPResponse;
class com_qx_dmf_IIPPConnectionHandler;

// Told the outcome of one exchange, on the transport's run loop or queue.
class com_qx_dmf_IIPPConnectionHandlerDelegate {
 public:
  virtual ~com_qx_dmf_IIPPConnectionHandlerDelegate() = default;
  // Once per exchange: a response (with its status error when the status is
  // not successful), or no response and the transport's error.
  virtual void connectionHandlerDidReceiveResponse(com_qx_dmf_IIPPConnectionHandler* handler,
                                                   const std::shared_ptr<com_qx_dmf_IPPResponse>& response,
                                                   const foundation::Error* error) {
    (void)handler, (void)response, (void)error;
  }
  // Where the document data after a response goes; nothing to drop it.
  virtual std::shared_ptr<foundation::OutputStream> connectionHandlerDataStreamForResponse(
      com_qx_dmf_IIPPConnectionHandler* handler, const std::shared_ptr<com_qx_dmf_IPPResponse>& response) {
    (void)handler, (void)response;
    return nullptr;
  }
  virtual void connectionHandlerDidReceiveDataStream(com_qx_dmf_IIPPConnectionHandler* handler,
                                                     const std::shared_ptr<foundation::OutputStream>& stream,
                                                     const std::shared_ptr<com_qx_dmf_IPPResponse>& response) {
    (void)handler, (void)stream, (void)response;
  }
  // A delegate that does not take the challenge has the transport cancel it.
  virtual void connectionHandlerDidReceiveAuthenticationChallenge(com_qx_dmf_IIPPConnectionHandler* handler,
                                                                  const foundation::URLAuthenticationChallenge& challenge) {
    (void)handler;
    if (challenge.sender()) challenge.sender()->cancelAuthenticationChallenge(challenge);
  }
};

// Contract.
// - start() begins the exchange (nothing when one runs); stop() and cancel()
//   end it without telling the delegate anything further.
// - The outcome reaches the delegate on the delegate queue when one is set,
//   else on the run loop in the mode given.
// - The delegate is not retained, except while an exchange runs.
class com_qx_dmf_IIPPConnectionHandler {
 public:
  virtual ~com_qx_dmf_IIPPConnectionHandler() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void cancel() = 0;
  virtual std::shared_ptr<foundation::RunLoop> runLoop() const = 0;
  virtual void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop) = 0;
  virtual std::string runLoopMode() const = 0;
  virtual void setRunLoopMode(std::string mode) = 0;
  virtual std::shared_ptr<foundation::OperationQueue> delegateQueue() const = 0;
  virtual void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) = 0;
  virtual std::shared_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate) = 0;
};

// The transport a request takes when its delegate supplies none: the
// library's URL-loading transport registers itself here. Without one, such a
// request ends with the error 0x0502 (service unavailable).
using IPPConnectionHandlerMaker = std::function<std::shared_ptr<com_qx_dmf_IIPPConnectionHandler>(
    const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target)>;
void com_qx_dmf_setDefaultIPPConnectionHandlerMaker(IPPConnectionHandlerMaker maker);
IPPConnectionHandlerMaker com_qx_dmf_defaultIPPConnectionHandlerMaker();

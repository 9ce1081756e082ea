// Authentication challenges of URL loading: what a server asks credentials
// for, and the sender that takes the answer (a credential, going on without
// one, or cancelling the request).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"

namespace foundation {

struct URLProtectionSpace {
  std::string host;
  int port = 0;
  std::string protocol;              // "http", "https", "ipp", ...
  std::string realm;
  std::string authenticationMethod;  // "Basic", "Digest", "Negotiate", ...
};

struct URLCredential {
  std::string user;
  std::string password;
};

class URLAuthenticationChallenge;

// Takes the answer to a challenge; implemented by the loader that asked.
class URLAuthenticationChallengeSender {
 public:
  virtual ~URLAuthenticationChallengeSender() = default;
  virtual void useCredential(const URLCredential& credential, const URLAuthenticationChallenge& challenge) = 0;
  virtual void continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge& challenge) = 0;
  virtual void cancelAuthenticationChallenge(const URLAuthenticationChallenge& challenge) = 0;
};

class URLAuthenticationChallenge {
 public:
  URLAuthenticationChallenge(URLProtectionSpace space, int previousFailureCount,
                             std::shared_ptr<URLAuthenticationChallengeSender> sender,
                             std::optional<URLCredential> proposedCredential = std::nullopt,
                             std::optional<Error> failureError = std::nullopt)
      : space_(std::move(space)),
        previousFailureCount_(previousFailureCount),
        sender_(std::move(sender)),
        proposed_(std::move(proposedCredential)),
        failure_(std::move(failureError)) {}

  const URLProtectionSpace& protectionSpace() const { return space_; }
  int previousFailureCount() const { return previousFailureCount_; }
  const std::optional<URLCredential>& proposedCredential() const { return proposed_; }
  const std::optional<Error>& failureError() const { return failure_; }
  const std::shared_ptr<URLAuthenticationChallengeSender>& sender() const { return sender_; }

 private:
  URLProtectionSpace space_;
  int previousFailureCount_;
  std::shared_ptr<URLAuthenticationChallengeSender> sender_;
  std::optional<URLCredential> proposed_;
  std::optional<Error> failure_;
};

}  // namespace foundation

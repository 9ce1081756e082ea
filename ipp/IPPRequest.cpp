// Requests: default attributes, cached groups, the operation table, sending
// through a transport and relaying its outcome.
#include "ipp/IPPRequest.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/strings.h"
#include "ipp/IPPMessageStream.h"
#include "ipp/IPPResponse.h"

namespace {

// Builds requests, fills in the attributes they must carry, and sends them through a connection
// handler whose callbacks are passed on to a completion handler or the delegate. Attributes go
// into groups owned by the stored list, while weak references remember the group for each purpose.
// Defaults are inserted on the first call to groups(), so code that runs earlier works on
// storedGroups() directly. Sending picks a handler from the delegate or the process-wide maker,
// configures it, then starts it; the mutex here guards that maker.
std::mutex& makerMutex() {
  static std::mutex m;
  return m;
}
// Hands out a reference to shared state, so callers hold makerMutex() while they use it.
IPPConnectionHandlerMaker& defaultMaker() {
  static IPPConnectionHandlerMaker maker;
  return maker;
}

// "de_DE.UTF-8@euro" -> "de-de"; "C" and "POSIX" name no language.
std::string languageOfLocale(std::string_view locale) {
  // Cutting at the first dot or at-sign comes before the test for "C", so "C.UTF-8" counts as no
  // language too.
  std::string l(locale.substr(0, locale.find_first_of(".@")));
  if (l.empty() || l == "C" || l == "POSIX") return {};
  return foundation::lowercase(foundation::replaceAll(l, "_", "-"));
}

// Tries the main bundle's localizations, then the environment, and settles for "en".
std::string computeCurrentLanguage() {
  if (auto bundle = foundation::Bundle::mainBundle()) {
    std::vector<std::string> localizations;
    // A folder that can't be listed leaves the list empty, and the search moves on to the
    // environment.
    if (auto entries = foundation::FileManager::defaultManager().contentsOfDirectory(bundle->resourcePath()))
      for (auto& e : *entries)
        if (foundation::hasSuffix(e.name, ".lproj") && e.name != "Base.lproj")
          localizations.push_back(e.name.substr(0, e.name.size() - 6));
    if (!localizations.empty()) {
      // The preferred order decides among the localizations found in the folder: with "fr" and
      // "de" present and a preference for "it", then "de", the answer is "de".
      for (auto& preferred : bundle->preferredLocalizations())
        if (std::find(localizations.begin(), localizations.end(), preferred) != localizations.end())
          return languageOfLocale(preferred);
      // Sorting makes the fallback independent of the order in which the directory was listed.
      std::sort(localizations.begin(), localizations.end());
      return languageOfLocale(localizations.front());
    }
  }
  // An empty variable counts as unset and is passed over. With LC_ALL set to "C" and LANG to
  // "de_DE", the loop stops at LC_ALL and the result is "en".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) {
      std::string language = languageOfLocale(value);
      if (!language.empty()) return language;
      break;  // the first one set decides, as for the C library
    }
  return "en";
}

std::string computeCurrentUserName() {
  struct passwd pw;
  struct passwd* result = nullptr;
  char buffer[4096];
  // A user without an entry gives a return of 0 with a null result, so both are tested. The name
  // points into the local buffer; the returned string copies it before the buffer goes away.
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
    return result->pw_name;
  // Without a name the numeric user id stands in, such as "501".
  return std::to_string(geteuid());
}

}  // namespace

void com_qx_dmf_setDefaultIPPConnectionHandlerMaker(IPPConnectionHandlerMaker maker) {
  std::lock_guard lock(makerMutex());
  defaultMaker() = std::move(maker);
}

IPPConnectionHandlerMaker com_qx_dmf_defaultIPPConnectionHandlerMaker() {
  std::lock_guard lock(makerMutex());
  // Returns a copy, so the maker is called after the lock is released and may itself use these
  // functions.
  return defaultMaker();
}

com_qx_dmf_IPPRequest::com_qx_dmf_IPPRequest(std::int32_t operationId)
    : com_qx_dmf_IPPMessage(operationId, 1, {}), shouldSetupCharsetAndLanguage_(true) {}

com_qx_dmf_IPPRequest::com_qx_dmf_IPPRequest() = default;

com_qx_dmf_IPPRequest::~com_qx_dmf_IPPRequest() {
  // The transport must not go on working for a request that no longer exists.
  if (requestHandler_) requestHandler_->cancel();
}

IPPRequestPtr com_qx_dmf_IPPRequest::requestWithId(std::int32_t operationId) {
  return std::make_shared<com_qx_dmf_IPPRequest>(operationId);
}

IPPRequestPtr com_qx_dmf_IPPRequest::requestWithId(std::int32_t operationId, const foundation::Url& printerURI,
                                                   foundation::Error* error) {
  auto request = requestWithId(operationId);
  // The target goes in before any defaults exist, at position 0. Installing charset at 0 and
  // language at 1 later pushes it to 2, which leaves position 3 for the user name.
  if (!request->setPrinterURI(printerURI, error)) return nullptr;
  request->shouldSetupUserName_ = true;
  return request;
}

IPPRequestPtr com_qx_dmf_IPPRequest::requestWithIdJobURI(std::int32_t operationId, const foundation::Url& jobURI,
                                                         foundation::Error* error) {
  auto request = requestWithId(operationId);
  // Works like the printer variant: a refused URI gives up the whole request, with the reason left
  // in error by the value's factory.
  if (!request->setJobURI(jobURI, error)) return nullptr;
  request->shouldSetupUserName_ = true;
  return request;
}

IPPRequestPtr com_qx_dmf_IPPRequest::initWithStream(std::shared_ptr<foundation::InputStream> stream,
                                                    foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPRequest>(com_qx_dmf_IPPUnarchiver::initForReadingWithStream(std::move(stream)), error);
}

IPPRequestPtr com_qx_dmf_IPPRequest::initWithDataRepresentation(const foundation::Data& data, foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPRequest>(
      com_qx_dmf_IPPUnarchiver::initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithData(data.data(), data.size())),
      error);
}

IPPRequestPtr com_qx_dmf_IPPRequest::initWithFileHandle(const foundation::FileHandle* handle, foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPRequest>(com_qx_dmf_IPPUnarchiver::initForReadingWithFileHandle(handle), error);
}

bool com_qx_dmf_IPPRequest::decode(com_qx_dmf_IPPUnarchiver& coder) {
  // The message part must be read first, because the next step looks up the groups it produced.
  if (!com_qx_dmf_IPPMessage::decode(coder)) return false;
  adoptDecodedGroups();
  return true;
}

void com_qx_dmf_IPPRequest::adoptDecodedGroups() {
  // A decoded request is sent as it was read: it gains no defaults.
  timeoutInterval_ = 60.0;
  shouldSetupCharsetAndLanguage_ = shouldSetupUserName_ = false;
  // Pointing the caches at the decoded groups makes later additions extend them. A kind that was
  // not decoded leaves its cache empty, and the first addition creates the group.
  cachedOperationGroup_ = operationGroup();
  cachedSubscriptionGroup_ = subscriptionGroup();
  auto jobs = jobGroups();
  // Of several job groups, the first is the one that addJobAttribute() extends.
  cachedJobGroup_ = jobs.empty() ? nullptr : jobs.front();
}

// ---- operations

const std::map<std::int32_t, std::string>& com_qx_dmf_IPPRequest::operationIdToNameSpec() {
  // The codes have gaps, so this is a map and not an array indexed by code. It is built on first
  // use and shared by all requests.
  static const std::map<std::int32_t, std::string> spec = {
      {0x0002, "Print-Job"},
      {0x0003, "Print-URI"},
      {0x0004, "Validate-Job"},
      {0x0005, "Create-Job"},
      {0x0006, "Send-Document"},
      {0x0007, "Send-URI"},
      {0x0008, "Cancel-Job"},
      {0x0009, "Get-Job-Attributes"},
      {0x000A, "Get-Jobs"},
      {0x000B, "Get-Printer-Attributes"},
      {0x000C, "Hold-Job"},
      {0x000D, "Release-Job"},
      {0x000E, "Restart-Job"},
      {0x0010, "Pause-Printer"},
      {0x0011, "Resume-Printer"},
      {0x0012, "Purge-Jobs"},
      {0x0013, "Set-Printer-Attributes"},
      {0x0014, "Set-Job-Attributes"},
      {0x0015, "Get-Printer-Supported-Values"},
      {0x0016, "Create-Printer-Subscription"},
      {0x0017, "Create-Job-Subscription"},
      {0x0018, "Get-Subscription-Attributes"},
      {0x0019, "Get-Subscriptions"},
      {0x001A, "Renew-Subscription"},
      {0x001B, "Cancel-Subscription"},
      {0x001C, "Get-Notifications"},
      {0x0022, "Enable-Printer"},
      {0x0023, "Disable-Printer"},
      {0x0024, "Pause-Printer-After-Current-Job"},
      {0x0025, "Hold-New-Jobs"},
      {0x0026, "Release-Held-New-Jobs"},
      {0x0027, "Deactivate-Printer"},
      {0x0028, "Activate-Printer"},
      {0x0029, "Restart-Printer"},
      {0x002A, "Shutdown-Printer"},
      {0x002B, "Startup-Printer"},
      {0x002C, "Reprocess-Job"},
      {0x002D, "Cancel-Current-Job"},
      {0x002E, "Suspend-Current-Job"},
      {0x002F, "Resume-Job"},
      {0x0030, "Promote-Job"},
      {0x0031, "Schedule-Job-After"},
      {0x0033, "Cancel-Document"},
      {0x0034, "Get-Document-Attributes"},
      {0x0035, "Get-Documents"},
      {0x0036, "Delete-Document"},
      {0x0037, "Set-Document-Attributes"},
      {0x0038, "Cancel-Jobs"},
      {0x0039, "Cancel-My-Jobs"},
      {0x003B, "Close-Job"},
      {0x003C, "Identify-Printer"},
      {0x003D, "Validate-Document"},
      {0x003E, "Add-Document-Images"},
      {0x004A, "Get-Next-Document-Data"},
      {0x4001, "CUPS-Get-Default"},
      {0x4002, "CUPS-Get-Printers"},
      {0x4003, "CUPS-Add-Modify-Printer"},
      {0x4004, "CUPS-Delete-Printer"},
      {0x4005, "CUPS-Get-Classes"},
      {0x4006, "CUPS-Add-Modify-Class"},
      {0x4007, "CUPS-Delete-Class"},
      {0x4008, "CUPS-Accept-Jobs"},
      {0x4009, "CUPS-Reject-Jobs"},
      {0x400A, "CUPS-Set-Default"},
      {0x400B, "CUPS-Get-Devices"},
      {0x400C, "CUPS-Get-PPDs"},
      {0x400D, "CUPS-Move-Job"},
      {0x400E, "CUPS-Authenticate-Job"},
      {0x400F, "CUPS-Get-PPD"},
  };
  return spec;
}

std::string com_qx_dmf_IPPRequest::operationName(std::int32_t operationId) {
  auto& spec = operationIdToNameSpec();
  auto it = spec.find(operationId);
  return it == spec.end() ? "Unknown-Operation" : it->second;
}

// ---- groups and defaults

const IPPGroupList& com_qx_dmf_IPPRequest::groups() const {
  // Reading the groups is what installs the defaults, also for const readers.
  const_cast<com_qx_dmf_IPPRequest*>(this)->setupMandatoryAttributes();
  // Installing the defaults must itself go through storedGroups(); calling this method from there
  // would lead back here.
  return storedGroups();
}

IPPGroupList com_qx_dmf_IPPRequest::sortedGroupsForIPPCoding() const {
  // Sorts a copy of the list, so encoding leaves the stored order alone. Going through groups()
  // also ensures that the defaults are in before the message is encoded.
  IPPGroupList sorted = groups();
  // Groups with equal tags, such as several job groups, must keep their relative order, hence the
  // stable sort.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const IPPAttributeGroupPtr& a, const IPPAttributeGroupPtr& b) { return a->tag() < b->tag(); });
  return sorted;
}

// Finds or creates the group for one purpose. The stored list owns the group and the field only
// watches it: if the group has been dropped, the lock fails and a fresh one is appended and
// remembered.
IPPAttributeGroupPtr com_qx_dmf_IPPRequest::cachedGroup(std::weak_ptr<com_qx_dmf_IPPAttributeGroup>& field,
                                                        IPPAttributeGroupPtr (*make)()) {
  if (auto group = field.lock()) return group;
  auto group = make();
  storedGroups().push_back(group);
  field = group;
  return group;
}

IPPAttributeGroupPtr com_qx_dmf_IPPRequest::cachedOperationGroup() {
  return cachedGroup(cachedOperationGroup_, &com_qx_dmf_IPPAttributeGroup::operationGroup);
}
IPPAttributeGroupPtr com_qx_dmf_IPPRequest::cachedSubscriptionGroup() {
  return cachedGroup(cachedSubscriptionGroup_, &com_qx_dmf_IPPAttributeGroup::subscriptionGroup);
}
IPPAttributeGroupPtr com_qx_dmf_IPPRequest::cachedJobGroup() {
  return cachedGroup(cachedJobGroup_, &com_qx_dmf_IPPAttributeGroup::jobGroup);
}

// IPP wants the charset first and the natural language second in the operation group. Inserting at
// fixed positions achieves that even when other attributes were added earlier: a group holding
// only printer-uri becomes charset, language, printer-uri.
void com_qx_dmf_IPPRequest::setupDefaultRequestAttributes() {
  auto group = cachedOperationGroup();
  group->insertAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(com_qx_dmf_IPPValue::charset("utf-8"),
                                                                     "attributes-charset"),
                         0);
  IPPValuePtr language = com_qx_dmf_IPPValue::naturalLanguage(currentLanguage());
  // A language the value factory refuses must not leave the request without this attribute.
  if (!language) language = com_qx_dmf_IPPValue::naturalLanguage("en");
  group->insertAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(language, "attributes-natural-language"), 1);
}

void com_qx_dmf_IPPRequest::setupRequestingUserNameAttribute() {
  auto name = com_qx_dmf_IPPValue::nameWithoutLanguage(currentUserName());
  if (!name) return;
  // Position 3 lies beyond a group of fewer than three attributes, which
  // refuses it: without charset, language and a target, no user name.
  cachedOperationGroup()->insertAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(name, "requesting-user-name"), 3);
}

// Runs once per request, at the first reading of its groups. Charset and language come before the
// user name, whose position counts on them.
void com_qx_dmf_IPPRequest::setupMandatoryAttributes() {
  if (mandatoryAttributesInstalled_) return;
  // Set before the work starts, so a nested reading of the groups returns at once and can't insert
  // the defaults twice.
  mandatoryAttributesInstalled_ = true;
  if (shouldSetupCharsetAndLanguage_) setupDefaultRequestAttributes();
  if (shouldSetupUserName_) setupRequestingUserNameAttribute();
}

// Both are worked out once per process: reading the bundle's folders and the
// user database for every request would cost more than the request itself.
const std::string& com_qx_dmf_IPPRequest::currentLanguage() {
  static const std::string language = computeCurrentLanguage();
  // A value the request already holds wins over the process-wide one; otherwise that one is copied
  // into the request, and the returned reference is to the request's own string.
  if (!currentLanguage_) currentLanguage_ = language;
  return *currentLanguage_;
}

const std::string& com_qx_dmf_IPPRequest::currentUserName() {
  static const std::string user = computeCurrentUserName();
  // Follows the same rule as the language: the request's own value comes first.
  if (!currentUserName_) currentUserName_ = user;
  return *currentUserName_;
}

// ---- sending

void com_qx_dmf_IPPRequest::sendTo(const foundation::Url& target, CompletionHandler completionHandler) {
  // Stored before sending, so that it is in place when the outcome arrives.
  completionHandler_ = std::move(completionHandler);
  sendTo(target);
}

void com_qx_dmf_IPPRequest::sendTo(const foundation::Url& target) {
  // While a handler is held, another send does nothing. cancel() lets go of the handler and so
  // makes a new send possible.
  if (requestHandler_) return;
  auto delegate = delegate_.lock();
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> handler;
  // A delegate that provides handlers has the final say: if it returns none, the default maker is
  // not asked and the request ends with the error below. The cast gives null for a missing
  // delegate as well, which leads to the maker.
  if (auto* provider = dynamic_cast<IPPRequestConnectionHandlerProvider*>(delegate.get()))
    handler = provider->connectionHandlerForRequest(self(), target);
  else if (auto maker = com_qx_dmf_defaultIPPConnectionHandlerMaker())
    handler = maker(self(), target);
  if (!handler) {
    // Nothing could carry the request: it ends with an error rather than never.
    deliverWithoutTransport(com_qx_dmf_IPPResponse::errorForStatusCode(0x0502));
    return;
  }
  // Held before start(), so a callback that arrives during the start can already cancel the
  // request.
  requestHandler_ = handler;
  // The request owns its handler, so the way back is a weak reference; a strong one would form a
  // cycle and keep both alive.
  handler->setDelegate(std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate>(self()));
  handler->setDelegateQueue(delegateQueue_);
  handler->setRunLoop(runLoop_);
  handler->setRunLoopMode(runLoopMode_);
  // Comes last, because delegate, queue and run loop must be set before callbacks can occur.
  handler->start();
}

// Reports a failure through the same callback a transport would use, so the choice between
// completion handler and delegate stays in one place. The handler and the response are null here,
// and receivers must expect that.
void com_qx_dmf_IPPRequest::deliverWithoutTransport(foundation::Error error) {
  IPPRequestPtr request = self();
  // The closure holds the request and a copy of the error, since both must last until it runs.
  auto deliver = [request, error] { request->connectionHandlerDidReceiveResponse(nullptr, nullptr, &error); };
  // A delegate queue takes precedence over any run loop.
  if (delegateQueue_) {
    delegateQueue_->addOperation(deliver);
    return;
  }
  // Without a run loop of its own the request uses the calling thread's, and without a mode the
  // default one.
  auto loop = runLoop_ ? runLoop_ : foundation::RunLoop::current();
  loop->perform(deliver, {runLoopMode_.empty() ? foundation::kDefaultRunLoopMode : runLoopMode_});
}

void com_qx_dmf_IPPRequest::cancel() {
  if (!requestHandler_) return;
  // Taking the handler out of the field first means a nested cancel() finds nothing to do, while
  // the local reference keeps the handler alive through its own cancel call.
  auto handler = std::move(requestHandler_);
  requestHandler_.reset();
  handler->cancel();
}

std::shared_ptr<foundation::InputStream> com_qx_dmf_IPPRequest::messageStream() {
  auto delegate = delegate_.lock();
  if (!delegate) return nullptr;
  // The document is asked for before the message is encoded, so a request without one skips the
  // encoding. A null result covers a missing delegate, a missing document and a failed encoding
  // alike.
  auto document = delegate->dataStreamForRequest(self());
  if (!document) return nullptr;
  auto header = dataRepresentation();
  if (!header) return nullptr;
  return com_qx_dmf_IPPMessageStream::initWithMessageHeader(std::move(*header), std::move(document));
}

void com_qx_dmf_IPPRequest::connectionHandlerDidReceiveResponse(com_qx_dmf_IIPPConnectionHandler*,
                                                                const IPPResponsePtr& response,
                                                                const foundation::Error* error) {
  IPPRequestPtr request = self();  // the callee may let go of the request
  // A completion handler excludes the delegate: only one of them hears of the outcome.
  if (completionHandler_) {
    // Moved out before the call, so it runs at most once and may install a new completion handler
    // on the request without having it overwritten afterwards.
    CompletionHandler completion = std::move(completionHandler_);
    // Moving from a function object need not leave it empty, so the field is cleared explicitly.
    completionHandler_ = nullptr;
    completion(request, response, error);
  } else if (auto delegate = delegate_.lock()) {
    delegate->requestDidReceiveResponse(request, response, error);
  }
}

std::shared_ptr<foundation::OutputStream> com_qx_dmf_IPPRequest::connectionHandlerDataStreamForResponse(
    com_qx_dmf_IIPPConnectionHandler*, const IPPResponsePtr& response) {
  // Without a delegate there is no stream to offer for the response's data.
  if (auto delegate = delegate_.lock()) return delegate->dataStreamForResponse(response, self());
  return nullptr;
}

void com_qx_dmf_IPPRequest::connectionHandlerDidReceiveDataStream(com_qx_dmf_IIPPConnectionHandler*,
                                                                  const std::shared_ptr<foundation::OutputStream>& stream,
                                                                  const IPPResponsePtr& response) {
  if (auto delegate = delegate_.lock()) delegate->response(response, stream, self());
}

void com_qx_dmf_IPPRequest::connectionHandlerDidReceiveAuthenticationChallenge(
    com_qx_dmf_IIPPConnectionHandler*, const foundation::URLAuthenticationChallenge& challenge) {
  auto delegate = delegate_.lock();
  // A delegate that doesn't declare that it handles challenges is treated like a missing one: the
  // challenge is cancelled through its sender, if it has one, and not left unanswered.
  if (delegate && delegate->handlesAuthenticationChallenges())
    delegate->requestDidReceiveAuthenticationChallenge(self(), challenge);
  else if (challenge.sender())
    challenge.sender()->cancelAuthenticationChallenge(challenge);
}

// ---- copying, description

IPPMessagePtr com_qx_dmf_IPPRequest::copyWithZone() const {
  // Copies the message and its timeout, but not the delegate, completion handler or transport, so
  // the copy is not in the middle of being sent.
  auto copy = std::make_shared<com_qx_dmf_IPPRequest>();
  copy->setTag(tag());
  copy->setRequestId(requestId());
  // groups() first installs any pending defaults in this request, so the copied list already
  // contains them.
  copy->mutableGroups() = groups();
  copy->timeoutInterval_ = timeoutInterval_;
  // Each cache is looked up again in the copy's own list, and only if this request has a live one.
  // Otherwise it stays empty and the group is made on demand.
  if (!cachedOperationGroup_.expired()) copy->cachedOperationGroup_ = copy->operationGroup();
  if (!cachedSubscriptionGroup_.expired()) copy->cachedSubscriptionGroup_ = copy->subscriptionGroup();
  if (!cachedJobGroup_.expired()) {
    auto jobs = copy->jobGroups();
    if (!jobs.empty()) copy->cachedJobGroup_ = jobs.front();
  }
  return copy;
}

std::string com_qx_dmf_IPPRequest::description() const {
  return operationCodename() + " = " + com_qx_dmf_IPPMessage::description();
}

// ---- IPPAttributesSetup

void com_qx_dmf_IPPRequest::addOperationAttribute(IPPAttributePtr attribute) {
  // Goes through the cached group and not groups(), so adding attributes doesn't trigger the
  // defaults.
  cachedOperationGroup()->addAttribute(std::move(attribute));
}
void com_qx_dmf_IPPRequest::addSubscriptionAttribute(IPPAttributePtr attribute) {
  cachedSubscriptionGroup()->addAttribute(std::move(attribute));
}
void com_qx_dmf_IPPRequest::addJobAttribute(IPPAttributePtr attribute) {
  cachedJobGroup()->addAttribute(std::move(attribute));
}

bool com_qx_dmf_IPPRequest::addOperationValue(IPPValuePtr value, std::string name) {
  // A null value is how a value factory reports refused input, so callers can pass its result
  // straight in and return the outcome.
  if (!value) return false;
  addOperationAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(std::move(value), std::move(name)));
  return true;
}
bool com_qx_dmf_IPPRequest::addSubscriptionValue(IPPValuePtr value, std::string name) {
  if (!value) return false;
  addSubscriptionAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(std::move(value), std::move(name)));
  return true;
}
bool com_qx_dmf_IPPRequest::addJobTemplateValue(IPPValuePtr value, std::string name) {
  if (!value) return false;
  addJobAttribute(com_qx_dmf_IPPAttribute::attributeWithValue(std::move(value), std::move(name)));
  return true;
}

void com_qx_dmf_IPPRequest::addNamedValues(const IPPValueDictionary& namedValues, std::string_view groupName) {
  IPPAttributeGroupPtr target;
  // The loop runs to the end, so the last group of that name receives the values. Searching the
  // stored list leaves the defaults uninstalled.
  for (auto& group : storedGroups())
    if (group->name() == groupName) target = group;
  // A missing group is created for the three names known here; for any other name the values are
  // dropped without a report.
  if (!target) {
    if (groupName == "operation-attributes-tag")
      target = cachedOperationGroup();
    else if (groupName == "subscription-attributes-tag")
      target = cachedSubscriptionGroup();
    else if (groupName == "job-attributes-tag")
      target = cachedJobGroup();
    else
      return;
  }
  target->addNamedValues(namedValues);
}

bool com_qx_dmf_IPPRequest::setRequestedAttributes(const std::vector<std::string>& names, foundation::Error* error) {
  // If the keywords are refused, the factory's null becomes false here and nothing is added.
  return addOperationValue(com_qx_dmf_IPPValue::arrayOfKeywords(names, error), "requested-attributes");
}

bool com_qx_dmf_IPPRequest::setPrinterURI(const foundation::Url& url, foundation::Error* error) {
  // Added by itself, the URI brings no user name with it; only the factories that take a URI ask
  // for that.
  return addOperationValue(com_qx_dmf_IPPValue::URI(url, error), "printer-uri");
}

bool com_qx_dmf_IPPRequest::setJobURI(const foundation::Url& url, foundation::Error* error) {
  return addOperationValue(com_qx_dmf_IPPValue::URI(url, error), "job-uri");
}

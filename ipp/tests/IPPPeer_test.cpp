// Against real peers: requests sent to the IPP printer emulator and read back
// through the accessors, checked with what ipptool prints; ipptool's own
// requests recorded on loopback, decoded and written back to the same bytes.
#include <gtest/gtest.h>

#include <regex>

#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "ipp/IPPURISupport.h"
#include "ipp_test_bytes.h"
#include "ipp_test_transport.h"
#include "testsupport/ipp_peers.h"

using R = com_qx_dmf_IPPRequest;
using V = com_qx_dmf_IPPValue;
using foundation::Url;

namespace {

// The build passes the directory in as a macro, so the tests do not depend on the working
// directory.
const std::string kData = QX_TEST_DATA_DIR;

// Sends the request to the emulator through a delegate's transport and
// waits for the outcome.
IPPResponsePtr sendToEmulator(const IPPRequestPtr& request, const testsupport::IppEvePrinter& printer,
                        std::optional<foundation::Error>* error = nullptr) {
  // Two addresses are in play: the transport posts to the emulator's HTTP URL, while sendTo gets
  // the ipp URI. The delegate has to be set before sending, and the local pointer keeps it alive
  // during the wait.
  auto delegate = std::make_shared<RecordingDelegate>(TestTransport::post(printer.httpURL()));
  request->setDelegate(delegate);
  request->sendTo(*Url::fromString(printer.uri()));
  // Null means that no outcome arrived in time, and the caller's error is then left as it was.
  // Otherwise the error is overwritten by the delegate's last one, which may come together with a
  // response.
  if (!runUntil([&] { return delegate->outcomes > 0; })) return nullptr;
  if (error) *error = delegate->lastError;
  return delegate->lastResponse;
}

// Passes on just the printed output, not the exit status, so callers have to look for markers such
// as [PASS] in the text.
std::string ipptool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ipptool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv).output;
}

// The value ipptool -tv prints for an attribute of the response.
std::string printedValue(const std::string& output, const std::string& name) {
  std::smatch m;
  // Matches one indented line, so "\n    printer-state (enum) = idle" gives "idle". The newline
  // and spaces in front and the bracket behind keep printer-state from matching
  // printer-state-reasons. The name goes into the pattern unescaped, which suits names of letters
  // and hyphens. No match gives an empty string.
  std::regex line("\\n\\s+" + name + " \\([^)]*\\) = ([^\\n]*)");
  return std::regex_search(output, m, line) ? m[1].str() : std::string();
}

}  // namespace

// Googletest makes a new fixture for each test, so each one gets its own emulator with no jobs
// left from another. The tests that count jobs or ask for job 1 depend on this.
class EmulatorTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against an emulator that did not start,
  // and shows what it wrote to its error log.
  void SetUp() override { ASSERT_TRUE(printer.ok()) << testsupport::readFile(printer.logPath() + ".err"); }
  testsupport::IppEvePrinter printer;
};

TEST_F(EmulatorTest, PrinterAttributesMatchWhatIpptoolSees) {
  auto request = R::printerAttributesRequest(*Url::fromString(printer.uri()));
  request->setRequestedAttributes({"printer-name", "printer-state", "printer-device-id", "media-col-ready",
                                   "printer-state-reasons", "printer-is-accepting-jobs"});
  std::optional<foundation::Error> error;
  auto response = sendToEmulator(request, printer, &error);
  ASSERT_TRUE(response);
  EXPECT_FALSE(error);
  EXPECT_TRUE(response->successfulOk());
  EXPECT_EQ(response->statusDescription(), "successful-ok");

  // This is a second, separate query, so the comparison works for values that do not change
  // between the two.
  std::string seen = ipptool({"-tv", printer.uri(), kData + "/get-printer-attributes.test"});
  auto attributes = response->printerAttributes();
  ASSERT_TRUE(attributes);
  EXPECT_EQ(*attributes->find("printer-name")->string(), printedValue(seen, "printer-name"));
  // Pins the name to a known text. Without it, the comparison above would also pass if both sides
  // were empty, because printedValue returns an empty string when it finds nothing.
  EXPECT_EQ(printedValue(seen, "printer-name"), "TestPrinter");
  EXPECT_EQ(*attributes->find("printer-device-id")->string(), printedValue(seen, "printer-device-id"));
  // The library gives the number and ipptool the word for the same state: 3 here is "idle" there.
  EXPECT_EQ(response->printerState(), 3);
  EXPECT_EQ(printedValue(seen, "printer-state"), "idle");
  EXPECT_TRUE(response->isAcceptingJobs());
  EXPECT_TRUE(response->printerStateReasons().has_value());

  // Each collection of media-col-ready as ipptool prints it.
  auto ready = response->attributeForKey("media-col-ready")->value();
  ASSERT_TRUE(ready->arrayValue());
  std::string printed = printedValue(seen, "media-col-ready");
  std::vector<std::string> printedKeys;
  // Relies on ipptool printing the key before the size and x before y. A collection printed as
  // "media-key=K media-size={x-dimension=21000 y-dimension=29700}" becomes "K 21000x29700", the
  // form that is built from the decoded members below.
  std::regex key("media-key=([^ ]+) media-size=\\{x-dimension=(\\d+) y-dimension=(\\d+)\\}");
  for (std::sregex_iterator it(printed.begin(), printed.end(), key), end; it != end; ++it)
    printedKeys.push_back((*it)[1].str() + " " + (*it)[2].str() + "x" + (*it)[3].str());
  std::vector<std::string> decodedKeys;
  for (auto& col : *ready->arrayValue()) {
    auto& members = *col->dictionaryRepresentationValue();
    auto& size = *(*members.find("media-size"))->dictionaryRepresentationValue();
    decodedKeys.push_back(*(*members.find("media-key"))->stringValue() + " " +
                          std::to_string((*size.find("x-dimension"))->intValue()) + "x" +
                          std::to_string((*size.find("y-dimension"))->intValue()));
  }
  // Two empty lists would compare equal, so there must be at least one collection before the
  // comparison says anything. That comparison also covers the order.
  EXPECT_FALSE(decodedKeys.empty());
  EXPECT_EQ(decodedKeys, printedKeys);
}

TEST_F(EmulatorTest, JobsPrintedWithIpptoolReadThroughTheJobAccessors) {
  for (int i = 0; i < 2; ++i) {
    // The emulator takes one job at a time and answers busy meanwhile.
    std::string out;
    // Repeats the whole print command while the answer is busy. A refused attempt makes no job, so
    // the retries do not disturb the count of two. After ten seconds the last output stays in the
    // string and the check for [PASS] decides.
    testsupport::waitUntil(
        [&] {
          out = ipptool({"-t", "-f", kData + "/document.pdf", printer.uri(), "print-job.test"});
          return out.find("server-error-busy") == std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    ASSERT_NE(out.find("[PASS]"), std::string::npos) << out;
  }
  auto jobsRequest = R::printerJobsRequest(*Url::fromString(printer.uri()));
  // Without which-jobs a server lists just the jobs that are not completed, and the two printed
  // here may be finished by now.
  jobsRequest->addOperationValue(V::keyword("all"), "which-jobs");
  jobsRequest->setRequestedAttributes({"job-id", "job-uri", "job-state", "job-originating-user-name"});
  auto jobs = sendToEmulator(jobsRequest, printer);
  ASSERT_TRUE(jobs);
  ASSERT_TRUE(jobs->successfulOk());
  auto uris = jobs->availableJobURIs();
  ASSERT_EQ(uris.size(), 2u);
  auto first = jobs->jobAttributesForJobURI(uris[0]);
  ASSERT_TRUE(first);

  // Uses the URI exactly as the server listed it, which shows that a decoded URI can serve as the
  // target of the next request.
  auto jobRequest = R::jobAttributesRequest(uris[1]);
  auto job = sendToEmulator(jobRequest, printer);
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->successfulOk());
  EXPECT_EQ(job->jobURI(), uris[1]);
  ASSERT_TRUE(job->jobId());
  // Compares the job-id attribute with the number parsed from the URI. The fallback of -1 is no
  // valid job id, so a URI without a number fails here.
  EXPECT_EQ(*job->jobId(), jobId(uris[1]).value_or(-1));
  EXPECT_TRUE(job->jobState());
  EXPECT_TRUE(job->jobOriginatingUserName());
  EXPECT_TRUE(job->jobStateReason());
  EXPECT_TRUE(job->jobTimeCreation());
  // This answer has no printer URI to read, and the accessor gives an empty result instead of
  // deriving one from the job's URI.
  EXPECT_EQ(job->printerURI(), std::nullopt);
}

TEST_F(EmulatorTest, AResourceTheEmulatorDoesNotServeIsNotFound) {
  // The port is that of the running emulator and the path is unknown to it, so the failure comes
  // from IPP and not from the connection.
  auto request = R::printerAttributesRequest(*Url::fromString(
      "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/no-such-printer"));
  std::optional<foundation::Error> error;
  // An error status still delivers the decoded response, and with it an error whose code is that
  // status. A caller must not take a non-null response for success.
  auto response = sendToEmulator(request, printer, &error);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), 0x0406);
  EXPECT_TRUE(response->clientError());
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kIPPErrorDomain, 0x0406));
  EXPECT_EQ(error->localizedDescription(), "client-error-not-found");
}

// Every answer of the emulator decodes and writes back to its own bytes,
// also one that carries back values the library does not read as text: a
// job-name with an empty text and language and octet strings that are not
// UTF-8, as the job was made with them.
TEST_F(EmulatorTest, EveryAnswerWritesBackByteForByte) {
  // Writes the header and the shared start of the operation group, opened by tag 0x01, without
  // using the library's encoder. The group is left open, so each caller adds its own attributes
  // and has to finish with the end tag 0x03.
  auto operation = [&](unsigned id, std::uint32_t requestId) {
    WireBytes w = WireBytes::header(id, requestId);
    w.u8(0x01).attr(0x47, "attributes-charset", "utf-8").attr(0x48, "attributes-natural-language", "en");
    w.attr(0x45, "printer-uri", printer.uri()).attr(0x42, "requesting-user-name", "tester");
    return w;
  };
  WireBytes createJob = operation(0x0005, 1);
  // A name with language holds two strings, each with a 16-bit length in front. Both are empty
  // here, so the value is just the two zero lengths, 4 bytes in all.
  createJob.u8(0x36).str("job-name").u16(4).u16(0).u16(0);
  // Tag 0x02 starts the job group. Neither octet string is UTF-8: 0xFF cannot occur in it at all,
  // and 0xC3 opens a two-byte character that 0x28 does not continue.
  createJob.u8(0x02).attr(0x30, "job-password", "\xFF\xFE\x01").attr(0x30, "x-vendor-octets", "\xC3\x28").u8(0x03);
  WireBytes jobAttributes = operation(0x0009, 2);
  // Job 1 is the one made by createJob, which holds because the emulator is new and that request
  // is sent first.
  jobAttributes.integer(0x21, "job-id", 1).attr(0x44, "requested-attributes", "all").u8(0x03);
  WireBytes jobs = operation(0x000A, 3);
  jobs.attr(0x44, "which-jobs", "all").attr(0x44, "requested-attributes", "all").u8(0x03);
  WireBytes printerAttributes = operation(0x000B, 4);
  printerAttributes.attr(0x44, "requested-attributes", "all").u8(0x03);
  WireBytes missingJob = operation(0x0009, 5);
  missingJob.integer(0x21, "job-id", 999).u8(0x03);

  std::vector<IPPResponsePtr> answers;
  // The order matters twice: the job has to exist before it is queried, and the checks after the
  // loop pick the answers by position, 0 for the creation, 1 for the job and 4 for the missing
  // job.
  for (const WireBytes* request : {&createJob, &jobAttributes, &jobs, &printerAttributes, &missingJob}) {
    SCOPED_TRACE(answers.size());
    auto answer = testsupport::httpPost(printer.httpURL(), request->data());
    // HTTP reports 200 even for the job that does not exist, as the IPP status travels inside the
    // body.
    ASSERT_EQ(answer.status, 200) << answer.error;
    foundation::Error error;
    auto response = com_qx_dmf_IPPResponse::initWithDataRepresentation(answer.body, &error);
    ASSERT_TRUE(response) << error.localizedDescription();
    EXPECT_EQ(response->dataRepresentation(), answer.body);
    answers.push_back(response);
  }
  EXPECT_TRUE(answers[0]->successfulOk());
  EXPECT_EQ(answers[4]->statusCode(), 0x0406);
  auto job = answers[1]->jobGroups().back();
  // The language is reachable just through the with-language class, hence the cast from the
  // general value type.
  auto name = std::static_pointer_cast<const com_qx_dmf_IPPStringValueWithLanguage>(
      job->attributeForName("job-name")->value());
  EXPECT_EQ(name->tag(), 0x36);
  EXPECT_EQ(name->stringValue(), "");
  EXPECT_EQ(name->language(), "");
  // The view by name reduces the value to its text: an empty string, present and without the
  // language.
  EXPECT_EQ(*job->namedValues()->find("job-name"), com_qx_dmf_IPPObjectValue(""));
  auto octets = std::static_pointer_cast<const com_qx_dmf_IPPStringValue>(job->attributeForName("job-password")->value());
  // Bytes that cannot be read as text are kept as they came. Writing the answer back to identical
  // bytes depends on them.
  ASSERT_TRUE(octets->receivedBytes());
  EXPECT_EQ(*octets->receivedBytes(), "\xFF\xFE\x01");
}

TEST(IpptoolRequests, DecodeAndAreWrittenBackToTheSameBytes) {
  testsupport::HttpRecorder recorder;
  ASSERT_TRUE(recorder.ok());
  // The output is ignored, because what matters is the request body that the recorder stores. The
  // order of the two runs fixes the order of the expected operations below.
  ipptool({"-V", "1.1", "-t", recorder.ippURI(), kData + "/get-printer-attributes.test"});
  ipptool({"-V", "1.1", "-t", "-f", kData + "/document.pdf", recorder.ippURI(), "print-job.test"});
  auto bodies = recorder.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  std::string document = testsupport::readFile(kData + "/document.pdf");
  std::int32_t operations[] = {0x000B, 0x0002};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    auto stream = foundation::InputStream::inputStreamWithData(bodies[i]);
    // The stream is opened by the caller before the message is read from it.
    stream->open();
    foundation::Error error;
    auto request = R::initWithStream(stream, &error);
    ASSERT_TRUE(request) << error.localizedDescription();
    EXPECT_EQ(request->operationId(), operations[i]);
    EXPECT_TRUE(request->printerURI());
    auto written = request->dataRepresentation();
    ASSERT_TRUE(written);
    // Has to come before the comparison, which reads as many bytes from the recorded body as the
    // written message has and would otherwise run past its end.
    ASSERT_LE(written->size(), bodies[i].size());
    EXPECT_TRUE(std::equal(written->begin(), written->end(), bodies[i].begin()));
    // What follows the message is the document, untouched in the stream.
    std::string rest(bodies[i].begin() + static_cast<std::ptrdiff_t>(written->size()), bodies[i].end());
    // The length of the written message marks where the document starts in the recorded body. The
    // attribute query has nothing after it, while the print job is followed by the whole PDF.
    EXPECT_EQ(rest, i == 1 ? document : std::string());
  }
}

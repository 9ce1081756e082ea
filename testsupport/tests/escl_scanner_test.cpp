// The eSCL test scanner against the real eSCL client it stands in front of:
// SANE's airscan backend, driven by scanimage in a private SANE configuration.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/escl_scanner.h"
#include "testsupport/testsupport.h"

using namespace testsupport;

namespace {

// The status line of one plain HTTP request to the scanner.
std::string statusLine(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[256];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.assign(buffer, std::size_t(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

class EsclScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!saneAirscanInstalled()) GTEST_SKIP() << "sane-airscan is not installed";
    ASSERT_TRUE(scanner.ok());
  }
  RunResult scanimage(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"scanimage", "-d", "airscan:e0:QX Ossa Office", "--format=tiff"});
    return run(arguments, {.stderrPath = pages / "stderr", .workingDirectory = pages.path()});
  }
  std::vector<int> pageNumbers() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pages.path()))
      // scanimage makes the file of -o before it knows whether a page comes.
      if (entry.path().extension() == ".tiff" && entry.file_size() > 0) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<int> numbers;
    for (const auto& f : files)
      for (int n : EsclScanner::pageNumbersOfFile(f)) numbers.push_back(n);
    return numbers;
  }

  EsclScanner scanner;
  SaneAirscanBackend sane{&scanner};
  TempDir pages{"qx-escl-pages"};
};

TEST_F(EsclScannerTest, AirscanListsItAndScansTheFlatbedAndTheFeederInOrder) {
  auto listed = run({"scanimage", "-L"});
  EXPECT_NE(listed.output.find("airscan:e0:QX Ossa Office"), std::string::npos) << listed.output;

  // 4 × 5 inches at 150 dpi.
  ASSERT_EQ(scanimage({"--resolution", "150", "-o", "flatbed.tiff"}).exitCode, 0) << readFile(pages / "stderr");
  scanner.loadFeeder(3);
  ASSERT_EQ(scanimage({"--source", "ADF", "--resolution", "75", "--batch=feeder-%d.tiff"}).exitCode, 0)
      << readFile(pages / "stderr");
  EXPECT_EQ(pageNumbers(), (std::vector<int>{2, 3, 4, 1})) << readFile(pages / "stderr");
  EXPECT_EQ(scanner.documentsServed(), 4);
  EXPECT_EQ(scanner.feederPages(), 0);
  EXPECT_EQ(scanner.jobSources(), (std::vector<std::string>{"Platen", "Feeder"}));
}

TEST_F(EsclScannerTest, FaultsShowAsARealScannerShowsThem) {
  // An empty feeder: airscan says out of documents at once.
  auto empty = scanimage({"--source", "ADF", "-o", "empty.tiff"});
  EXPECT_NE(empty.exitCode, 0);
  EXPECT_NE(readFile(pages / "stderr").find("out of documents"), std::string::npos) << readFile(pages / "stderr");

  // A page whose connection drops half-way: the page before it is whole.
  scanner.loadFeeder(3);
  scanner.setFault(EsclScanner::Fault::DropMidPage, 2);
  auto dropped = scanimage({"--source", "ADF", "--resolution", "75", "--batch=drop-%d.tiff"});
  EXPECT_NE(readFile(pages / "stderr").find("Error during device I/O"), std::string::npos) << readFile(pages / "stderr");
  EXPECT_EQ(pageNumbers(), (std::vector<int>{1})) << dropped.output;

  // Busy: every job refused with 503 while the status says Processing.
  scanner.setFault(EsclScanner::Fault::Busy);
  EXPECT_EQ(statusLine(scanner.port(), "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"),
            "HTTP/1.1 503 Service Unavailable");
}

}  // namespace

// Benchmark of record lookups in a model-information database: the writer
// makes thousands of records of a few KB in plain and stored form; in one run
// the same random lookups (BEGIN, the select, COMMIT through the SQL layer)
// go through ADMInfoSQLManager on the stored file (compressed file system)
// and through a context on the plain file (SQLite's default file system).
// It prints medians and 95th percentiles in microseconds, the open times and
// the ratio of the medians; the stored file must inflate once per open.
//
//   modelinfo_bench [--records N] [--lookups L] [--smoke]
// (--smoke: 200 records, 500 lookups, no goals.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/modelinfo/ADMInfoSQLManager.h"
#include "core/modelinfo/ADMSQLiteBridgeFile.h"
#include "core/modelinfo/tools/DMModelInfoWriter.h"
#include "testsupport/testsupport.h"

namespace {

constexpr double kRatioGoal = 1.5;
constexpr double kLookupGoalMicroseconds = 50;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A record of about 3 KB: a model's XML with its own name in it.
std::string record(int i) {
  std::string text = "<?xml version=\"1.0\"?>\n<Model><Information><VendorName>QX</VendorName><ModelId>" +
                     std::to_string(i) + "</ModelId></Information><Transport>";
  for (int c = 0; text.size() < 3000; ++c)
    text += "<IOChannel name=\"channel" + std::to_string(c) + "\"><Entry class=\"7\" port=\"" +
            std::to_string(9100 + c) + "\"><IANAService>pdl-datastream</IANAService></Entry></IOChannel>";
  return text + "</Transport></Model>";
}

struct Figures {
  double median = 0;
  double p95 = 0;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

// The lookup of the table store, on the plain file.
std::optional<std::string> plainLookup(ADMSQLObjectContext& context, const std::string& name) {
  std::optional<std::string> found;
  context.lock();
  if (auto command = ADMSQLCommand::initWithQuery("SELECT XML FROM \"modelname\" WHERE name = ?", context.connection())) {
    command->bindText(name);
    if (auto row = command->read())
      if (const std::string* text = row->back().string()) found = *text;
  }
  context.unlock();
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 5000, lookups = 20000;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--smoke")) smoke = true;
    else if (!std::strcmp(argv[i], "--records") && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--lookups") && i + 1 < argc) lookups = std::atoi(argv[++i]);
  }
  if (smoke) count = 200, lookups = 500;
  if (count <= 0 || lookups <= 0) return 2;

  testsupport::TempDir dir{"qx-modelinfo-bench"};
  std::vector<DMModelInfoRecord> records;
  for (int i = 0; i < count; ++i) records.push_back({"modelname", "model " + std::to_string(i), record(i)});
  std::string error;
  std::string plain = dir / "bench.sqlite";
  if (!DMWritePlainDatabase(records, plain, &error) || !DMWriteStoredDatabase(plain, dir / "bench.dmi", &error)) {
    std::fprintf(stderr, "modelinfo_bench: %s\n", error.c_str());
    return 1;
  }

  // Opening: the stored file inflates once, when its database opens.
  std::uint64_t inflatesBefore = ADMGZipBridgeFile::inflateCount();
  auto start = Clock::now();
  auto stored = ADMInfoSQLManager::initWithPath(dir / "bench");
  if (!stored || !stored->database()) return 1;
  double storedOpen = microsecondsSince(start);
  start = Clock::now();
  auto connection = std::make_unique<ADMSQLConnection>();
  if (!connection->connect(plain)) return 1;
  auto context = ADMSQLObjectContext::initWithSQLConnection(std::move(connection));
  plainLookup(*context, "model 0");
  double plainOpen = microsecondsSince(start);

  std::mt19937 random(19);
  std::vector<std::string> names;
  for (int i = 0; i < lookups; ++i) names.push_back("model " + std::to_string(random() % count));
  std::vector<double> storedTimes, plainTimes;
  storedTimes.reserve(names.size());
  plainTimes.reserve(names.size());
  // Interleaved, so both meet the same machine.
  for (const std::string& name : names) {
    start = Clock::now();
    std::optional<foundation::Data> a = stored->loadDataForModel("ModelName/" + name);
    storedTimes.push_back(microsecondsSince(start));
    start = Clock::now();
    std::optional<std::string> b = plainLookup(*context, name);
    plainTimes.push_back(microsecondsSince(start));
    if (!a || !b || std::string(a->begin(), a->end()) != *b) {
      std::fprintf(stderr, "modelinfo_bench: the two lookups of '%s' differ\n", name.c_str());
      return 1;
    }
  }
  std::uint64_t inflates = ADMGZipBridgeFile::inflateCount() - inflatesBefore;

  Figures s = figures(storedTimes), p = figures(plainTimes);
  // A figure with a goal ends in "(goal <= G)"; a smoke run holds none.
  auto goal = [smoke](double g) {
    char text[32];
    std::snprintf(text, sizeof text, " (goal <= %g)", g);
    return smoke ? std::string() : std::string(text);
  };
  std::printf("modelinfo open (%d records of %zu bytes): stored %.0f us, plain %.0f us\n", count, records[0].text.size(),
              storedOpen, plainOpen);
  std::printf("modelinfo lookup median: %.1f us vs plain file %.1f us = %.2fx%s\n", s.median, p.median,
              s.median / p.median, goal(kRatioGoal).c_str());
  std::printf("modelinfo lookup p95: %.1f us vs plain file %.1f us = %.2fx\n", s.p95, p.p95, s.p95 / p.p95);
  std::printf("modelinfo lookup median against its bound: %.1f us vs %.0f us = %.2fx%s\n", s.median,
              kLookupGoalMicroseconds, s.median / kLookupGoalMicroseconds, goal(1).c_str());
  std::printf("modelinfo inflates per open: %llu vs 1 = %llux%s\n", static_cast<unsigned long long>(inflates),
              static_cast<unsigned long long>(inflates), goal(1).c_str());
  return 0;
}

// The parameter record fitted to fake scanners: unit type, format, resolution
// limits, colour modes, document types, name, plex mode, and the unit-type
// choice for a requested source.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/run_loop.h"
#include "imagecapture/fake_scanner.h"
#include "scanhandler/SHSettings.h"
#include "testsupport/testsupport.h"

using imagecapture::FakeScanners;
using imagecapture::FakeScannerSpec;
using imagecapture::FunctionalUnitType;
using imagecapture::ScannerDevice;

namespace {

bool spinUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SettingsForDevice : public ::testing::Test {
 protected:
  void TearDown() override { FakeScanners::removeAll(); }

  // A scanner with an open session and the unit of that type selected.
  std::shared_ptr<ScannerDevice> open(FakeScannerSpec spec, FunctionalUnitType unit) {
    auto device = FakeScanners::add(spec);
    device->requestOpenSession();
    EXPECT_TRUE(spinUntil([&] { return device->selectedFunctionalUnit() != nullptr; }));
    if (device->selectedFunctionalUnit()->type() != unit) {
      device->requestSelectFunctionalUnit(unit);
      EXPECT_TRUE(spinUntil([&] { return device->selectedFunctionalUnit()->type() == unit; }));
    }
    return device;
  }
  std::shared_ptr<ScannerDevice> flatbed(std::vector<int> bitDepths = {1, 8}) {
    FakeScannerSpec spec;
    spec.bitDepths = std::move(bitDepths);
    return open(spec, FunctionalUnitType::Flatbed);
  }
  // A legal-size feeder, with or without a flatbed beside it.
  std::shared_ptr<ScannerDevice> feeder(bool duplex, bool withFlatbed = true) {
    FakeScannerSpec spec;
    spec.flatbed = withFlatbed;
    spec.feeder = true;
    spec.duplex = duplex;
    spec.heightMM = 355.6;
    return open(spec, FunctionalUnitType::DocumentFeeder);
  }
  static SHSettings with(const foundation::Dictionary& parameters) {
    SHSettings s;
    s.applySettingsFromDictinary(parameters);
    return s;
  }

  testsupport::ScopedEnv noSane{"QX_IMAGECAPTURE_SANE", "0"};
};

TEST_F(SettingsForDevice, FitsTheRecordToTheSelectedUnit) {
  auto plain = flatbed();
  auto oneBit = flatbed({1});
  auto eightBit = flatbed({8});
  auto duplexFeeder = feeder(true);
  auto simplexFeeder = feeder(false);
  auto feederOnly = feeder(false, false);

  struct Case {
    const char* name;
    std::shared_ptr<ScannerDevice> device;
    foundation::Dictionary parameters;
    std::int64_t source;
    std::string uti;
    std::uint64_t resolution;
    std::uint64_t colorMode;
    std::uint64_t documentType;
    std::uint64_t plexMode;
  };
  // The fake units offer 75, 100, 150, 200, 300 and 600 dpi around a
  // default of 150: the limits are 100 and 150.
  const Case cases[] = {
      {"defaults on a flatbed", plain, {}, 0, "public.tiff", 150, 0, 0, 0},
      {"auto format on a flatbed", plain, {{"format", "auto"}}, 0, kUTTypeJPEG, 150, 0, 0, 0},
      {"auto format on a feeder", simplexFeeder, {{"format", "auto"}}, 3, kUTTypePDF, 150, 0, 0, 0},
      {"own format wins", simplexFeeder, {{"format", "tiff"}}, 3, kUTTypeTIFF, 150, 0, 0, 0},
      {"resolution above the default", plain, {{"resolution", "600"}}, 0, "public.tiff", 150, 0, 0, 0},
      {"resolution nearer the lower limit", plain, {{"resolution", "110"}}, 0, "public.tiff", 100, 0, 0, 0},
      {"resolution below both", plain, {{"resolution", "50"}}, 0, "public.tiff", 100, 0, 0, 0},
      {"black-and-white with 1 bit", plain, {{"mode", "black-and-white"}}, 0, "public.tiff", 150, 4, 0, 0},
      {"black-and-white without 1 bit", eightBit, {{"mode", "black-and-white"}}, 0, "public.tiff", 150, 3, 0, 0},
      {"colour on a 1-bit unit", oneBit, {{"mode", "color"}}, 0, "public.tiff", 150, 4, 0, 0},
      {"grayscale stays", plain, {{"mode", "grayscale"}}, 0, "public.tiff", 150, 3, 0, 0},
      {"A4 fits the flatbed", plain, {{"document-type", "1"}}, 0, "public.tiff", 150, 0, 1, 0},
      {"A3 does not", plain, {{"document-type", "11"}}, 0, "public.tiff", 150, 0, 0, 0},
      {"feeder beside a flatbed: no type", simplexFeeder, {{"document-type", "11"}}, 3, "public.tiff", 150, 0, 0, 0},
      {"feeder alone: its largest type", feederOnly, {}, 3, "public.tiff", 150, 0, 4, 0},
      {"feeder keeps a type it has", feederOnly, {{"document-type", "3"}}, 3, "public.tiff", 150, 0, 3, 0},
      {"duplex on a duplex feeder", duplexFeeder, {{"plex", "duplex"}}, 3, "public.tiff", 150, 0, 0, 1},
      {"duplex on a simplex feeder", simplexFeeder, {{"plex", "duplex"}}, 3, "public.tiff", 150, 0, 0, 0},
      {"manual duplex on a simplex feeder", simplexFeeder, {{"plex", "manualduplex"}}, 3, "public.tiff", 150, 0, 0, 2},
      {"duplex on a flatbed", plain, {{"plex", "manualduplex"}, {"source", "adf"}}, 0, "public.tiff", 150, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SHSettings requested = with(c.parameters);
    const SHSettings adjusted = requested.adjustedSettingsForDevice(*c.device);
    EXPECT_EQ(adjusted.source(), c.source);
    EXPECT_EQ(adjusted.documentUTI().value_or(""), c.uti);
    EXPECT_EQ(adjusted.resolution(), c.resolution);
    EXPECT_EQ(adjusted.colorMode(), c.colorMode);
    EXPECT_EQ(adjusted.documentType(), c.documentType);
    EXPECT_EQ(adjusted.plexMode(), c.plexMode);
    EXPECT_EQ(adjusted.name().value_or(""), "Scan");
    EXPECT_EQ(requested, with(c.parameters));  // the record itself is left alone
  }

  plain->setDocumentName("Invoice");
  EXPECT_EQ(with({}).adjustedSettingsForDevice(*plain).name().value_or(""), "Invoice");
  EXPECT_EQ(with({{"name", "Mine"}}).adjustedSettingsForDevice(*plain).name().value_or(""), "Mine");
}

TEST_F(SettingsForDevice, PicksTheUnitTypeForTheSource) {
  FakeScannerSpec feederSpec;
  feederSpec.feeder = true;
  auto both = open(feederSpec, FunctionalUnitType::Flatbed);
  auto bothOnFeeder = open(feederSpec, FunctionalUnitType::DocumentFeeder);
  FakeScannerSpec emptySpec = feederSpec;
  emptySpec.documentLoaded = false;
  auto emptyFeeder = open(emptySpec, FunctionalUnitType::DocumentFeeder);
  auto flatbedOnly = flatbed();
  FakeScannerSpec feederOnlySpec = feederSpec;
  feederOnlySpec.flatbed = false;
  auto feederOnly = open(feederOnlySpec, FunctionalUnitType::DocumentFeeder);

  struct Case {
    const char* name;
    std::shared_ptr<ScannerDevice> device;
    std::int64_t source;
    std::int64_t result;
    std::int64_t storedSource;
  };
  const Case cases[] = {
      {"feeder asked, offered", both, 3, 3, 3},
      {"feeder asked, flatbed only", flatbedOnly, 3, 0, 0},
      {"flatbed asked, offered", bothOnFeeder, 0, 0, 0},
      {"flatbed asked, feeder only", feederOnly, 0, 3, 3},
      {"auto on a loaded feeder", bothOnFeeder, -1, 3, 3},
      {"auto on an empty feeder", emptyFeeder, -1, 0, 0},
      {"auto on the flatbed of a device with a feeder", both, -1, 3, -1},
      {"auto on a flatbed only", flatbedOnly, -1, 0, 0},
      {"default source", bothOnFeeder, -2, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SHSettings s;
    s.setSource(c.source);
    EXPECT_EQ(s.preferredFunctionalUnitTypeForDevice(*c.device), c.result);
    EXPECT_EQ(s.source(), c.storedSource);
  }
}

}  // namespace

// The destination choices of the task editor against real folders, real
// application bundles and real desktop entries in a temporary XDG tree: what
// each destination shows, which output types it takes, and how the list of
// choices keeps one custom entry and falls back to the default folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/application_registry.h"
#include "lumiro/app/SCDestinationManager.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/app/SHPDestinationPresetDisplay.h"
#include "lumiro/app/URLVerificationExtension.h"
#include "../tasks/task_test_support.h"

namespace {

class DestinationChoicesTest : public taskstest::TaskEnvironment {
 protected:
  void SetUp() override {
    TaskEnvironment::SetUp();
    dataDirs_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_DIRS", home_.root() + "/system-data");
    testsupport::makeDirectories(applications());
  }
  std::string applications() const { return home_.dataHome() + "/applications"; }
  // A desktop entry of an application that is no bundle.
  std::string writeEntry(const std::string& id, const std::string& name, const std::string& mimeTypes) {
    std::string path = applications() + "/" + id + ".desktop";
    testsupport::writeFile(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %F\nMimeType=" +
                                     mimeTypes + "\n");
    return path;
  }
  // An application bundle, registered, that opens the extensions.
  std::string registeredBundle(const std::string& name, const std::string& identifier,
                               const std::vector<std::string>& extensions) {
    std::string bundle = makeApp(name, identifier);
    foundation::Array values;
    for (const auto& e : extensions) values.push_back(foundation::Value(e));
    foundation::Dictionary updated = *foundation::readPropertyListFile(bundle + "/Contents/Info.plist")->dictionary();
    updated.set("CFBundleDocumentTypes",
                foundation::Array{foundation::Value(foundation::Dictionary{{"CFBundleTypeExtensions", values}})});
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(updated));
    EXPECT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
    return bundle;
  }
  std::unique_ptr<testsupport::ScopedEnv> dataDirs_;
};

TEST_F(DestinationChoicesTest, WhatEachDestinationShows) {
  std::string scans = folder("My Scans");
  std::string viewer = registeredBundle("Viewer", "com.example.viewer", {"png", "jpg"});
  std::string entry = writeEntry("org.example.Paint", "Paint Program", "image/png;image/jpeg;");

  struct Case {
    std::shared_ptr<SHPDestinationPreset> preset;
    std::string path, name;
    bool valid;
  };
  const std::vector<Case> cases{
      {SHPDestinationPreset::saveToDefaultDirectoryPreset(), pictures(), "Pictures", true},
      {SHPDestinationPreset::presetWithURL(dirURL(scans)), scans, "My Scans", true},
      {SHPDestinationPreset::presetWithURL(dirURL(viewer)), viewer, "Viewer", true},
      {SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(entry)), entry, "Paint Program", true},
      // Not registered: nowhere to be found, nothing to show.
      {std::make_shared<SHPDestinationPreset>(std::nullopt, SHPDestinationTypeOpenInApplication,
                                              std::string("com.example.gone")),
       "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<foundation::Url> url = sc_destinationURL(*c.preset);
    EXPECT_EQ(url ? url->path() : "", c.path);
    EXPECT_EQ(humanReadableName(*c.preset), c.name);
    EXPECT_EQ(isValid(*c.preset), c.valid);
    auto image = icon(*c.preset);
    EXPECT_EQ(image != nullptr, c.valid);
    if (image) {
      EXPECT_EQ(image->size().width, 16);
    }
  }
  // Gone from disk: no longer valid, still named.
  std::filesystem::remove(scans);
  EXPECT_FALSE(isValid(*cases[1].preset));
  EXPECT_EQ(humanReadableName(*cases[1].preset), "My Scans");
}

TEST_F(DestinationChoicesTest, ApplicabilityByOutputType) {
  std::string scans = folder("Scans");
  std::string viewer = registeredBundle("Viewer", "com.example.viewer", {"png", "jpg"});
  std::string reader = writeEntry("reader", "Reader", "application/pdf;");
  std::string images = writeEntry("images", "Images", "image/*;");
  auto folderPreset = SHPDestinationPreset::presetWithURL(dirURL(scans));
  auto viewerPreset = SHPDestinationPreset::presetWithURL(dirURL(viewer));
  auto readerPreset = SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(reader));
  auto imagesPreset = SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(images));
  struct Case {
    std::shared_ptr<SHPDestinationPreset> preset;
    std::string type;
    bool applicable;
  };
  const std::vector<Case> cases{
      {folderPreset, "pdf", true},  {folderPreset, "txt", true},   {viewerPreset, "png", true},
      {viewerPreset, "pdf", false}, {readerPreset, "pdf", true},   {readerPreset, "png", false},
      {imagesPreset, "jp2", true},  {imagesPreset, "tiff", true},  {imagesPreset, "rtf", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isApplicableForFileType(*c.preset, c.type), c.applicable)
        << humanReadableName(*c.preset) << " " << c.type;
  std::filesystem::remove(scans);
  EXPECT_FALSE(isApplicableForFileType(*folderPreset, "pdf"));
}

TEST_F(DestinationChoicesTest, DesktopEntriesStandForTheirApplications) {
  std::string entry = writeEntry("org.example.Paint", "Paint Program", "image/png;");
  auto preset = SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(entry));
  EXPECT_EQ(preset->type(), SHPDestinationTypeOpenInApplication);
  EXPECT_EQ(preset->appBundleIdentifier(), std::optional<std::string>("org.example.Paint"));
  // The task file keeps the identifier; read back, it finds the entry again.
  auto restored = SHPDestinationPreset::initWithDictionaryRepresentation(preset->dictionaryRepresentation());
  EXPECT_EQ(sc_destinationURL(*restored)->path(), entry);

  // A subfolder's entry has its folder in its ID.
  testsupport::makeDirectories(applications() + "/vendor");
  testsupport::writeFile(applications() + "/vendor/tool.desktop",
                         "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\nMimeType=image/png;\n");
  EXPECT_EQ(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(applications() + "/vendor/tool.desktop"))
                ->appBundleIdentifier(),
            std::optional<std::string>("vendor-tool"));

  // The mail program chosen by its entry is the e-mail destination.
  writeEntry("mailer", "Mailer", "x-scheme-handler/mailto;");
  EXPECT_EQ(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(applications() + "/mailer.desktop"))->type(),
            SHPDestinationTypeSendByEmail);

  // An entry outside the application folders is no application: nothing
  // takes files through it.
  std::string stray = home_.root() + "/stray.desktop";
  std::filesystem::copy_file(entry, stray);
  EXPECT_FALSE(sc_isApplicableDestinationForFileType(foundation::Url::fileURL(stray), "png"));
  EXPECT_EQ(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(stray))->type(),
            SHPDestinationTypeSaveToFolder);
}

// Records what the manager tells its delegate.
struct DestinationRecorder : SCDestinationManagerDelegate {
  int available = 0, current = 0;
  void destinationManagerDidUpdateAvailableDestinations(SCDestinationManager&) override { ++available; }
  void destinationManagerDidChangeCurrentDestination(SCDestinationManager&) override { ++current; }
};

TEST_F(DestinationChoicesTest, OneCustomEntryAndTheDefaultFolderForInvalidOnes) {
  auto manager = std::make_shared<SCDestinationManager>();
  auto recorder = std::make_shared<DestinationRecorder>();
  manager->setDelegate(recorder);
  ASSERT_EQ(manager->defaultRevealPresets().size(), 1u);
  ASSERT_EQ(manager->defaultOpenPresets().size(), 2u);
  EXPECT_EQ(manager->defaultOpenPresets()[0]->type(), SHPDestinationTypeSendByEmail);
  EXPECT_EQ(manager->defaultOpenPresets()[1]->appBundleIdentifier(),
            std::optional<std::string>(kSHPLumiroApplicationIdentifier));
  EXPECT_EQ(manager->currentPreset(), manager->defaultPreset());
  EXPECT_TRUE(manager->customPresets().empty());

  auto first = SHPDestinationPreset::presetWithURL(dirURL(folder("First")));
  manager->setCurrentPreset(first);
  EXPECT_EQ(manager->customPreset(), first);
  EXPECT_EQ(manager->currentPreset(), first);
  EXPECT_EQ(recorder->available, 1);
  EXPECT_EQ(recorder->current, 1);

  // The same place again, as another object: no news.
  manager->setCurrentPreset(SHPDestinationPreset::presetWithURL(dirURL(folder("First"))));
  EXPECT_EQ(recorder->available, 1);
  EXPECT_EQ(recorder->current, 1);

  // A second folder replaces the first as the one custom entry.
  auto second = SHPDestinationPreset::presetWithURL(dirURL(folder("Second")));
  manager->setCurrentPreset(second);
  ASSERT_EQ(manager->customPresets().size(), 1u);
  EXPECT_EQ(manager->customPreset(), second);
  EXPECT_EQ(recorder->available, 2);

  // The default folder is listed already: current, custom entry kept.
  manager->setCurrentPreset(SHPDestinationPreset::saveToDefaultDirectoryPreset());
  EXPECT_EQ(manager->customPreset(), second);
  EXPECT_EQ(recorder->available, 2);
  EXPECT_EQ(recorder->current, 3);

  // A folder that is gone, and none at all: the default folder, told every time.
  std::filesystem::remove(home_.root() + "/Second");
  manager->setCurrentPreset(second);
  EXPECT_EQ(manager->currentPreset(), manager->defaultPreset());
  manager->setCurrentPreset(nullptr);
  EXPECT_EQ(manager->currentPreset(), manager->defaultPreset());
  EXPECT_EQ(recorder->current, 5);
  EXPECT_EQ(recorder->available, 2);
}

}  // namespace

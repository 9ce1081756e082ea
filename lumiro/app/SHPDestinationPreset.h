// Where the output files of a Scan to Computer task go: a folder, a new
// e-mail message or an application, with the dictionary form that task files
// store under "DestinationPreset". Lumiro and Tolvane share this code; in a
// sandbox each keeps its own security-scoped bookmark of the folder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"

// `type`
enum SHPDestinationType : unsigned {
  SHPDestinationTypeSaveToFolder = 1,
  SHPDestinationTypeSendByEmail = 2,
  SHPDestinationTypeOpenInApplication = 3,
};

// `destinationDirectoryType`
enum SHPDestinationDirectoryType : unsigned {
  SHPDestinationDirectoryChosen = 0,          // a folder the user chose
  SHPDestinationDirectoryDefault = 1,         // the type's default folder
  SHPDestinationDirectoryDefaultStandIn = 2,  // the default folder standing in for a missing one
};

// Keys of the dictionary form.
inline constexpr const char* kSHPDestinationPathKey = "path";
inline constexpr const char* kSHPDestinationBookmarksKey = "bookmarks";
inline constexpr const char* kSHPDestinationTypeKey = "type";
inline constexpr const char* kSHPDestinationAppIDKey = "app-id";

// The user default that names the mail application when no program is
// registered for "mailto" URLs.
inline constexpr const char* kSHPDefaultMailApplicationKey = "DefaultMailApplicationIdentifier";
inline constexpr const char* kSHPFallbackMailApplicationIdentifier = "com.apple.mail";
// The application that "open in Lumiro" hands the output files to.
inline constexpr const char* kSHPLumiroApplicationIdentifier = "com.qx.LumiroMac";

// A value: copies are separate presets (a copy of a preset that started
// security-scoped access starts its own, and each ends its own once).
class SHPDestinationPreset : public foundation::Object {
 public:
  // The designated initialiser: folder F (none: the type's default), type T,
  // application A, bookmarks B (by bundle identifier) and whether access was
  // started S. B and S count only in a sandbox.
  SHPDestinationPreset(std::optional<foundation::Url> directory, unsigned type,
                       std::optional<std::string> appBundleIdentifier, foundation::Dictionary bookmarks,
                       bool secureAccessStarted);
  SHPDestinationPreset(std::optional<foundation::Url> directory, unsigned type,
                       std::optional<std::string> appBundleIdentifier);
  // No folder, type 1, no application.
  SHPDestinationPreset();
  // copyWithZone: a new preset from the receiver's folder, type,
  // application, bookmarks and access flag.
  SHPDestinationPreset(const SHPDestinationPreset& other);
  SHPDestinationPreset& operator=(const SHPDestinationPreset&) = delete;
  ~SHPDestinationPreset() override;

  static std::shared_ptr<SHPDestinationPreset> initWithDictionaryRepresentation(const foundation::Dictionary& dict);
  std::shared_ptr<SHPDestinationPreset> copy() const;

  static std::shared_ptr<SHPDestinationPreset> saveToDefaultDirectoryPreset();
  static std::shared_ptr<SHPDestinationPreset> sendByEmailPreset();
  static std::shared_ptr<SHPDestinationPreset> openInQXScanPreset();
  // A preset for an item the user chose: a folder, the mail application or
  // another application (a bundle, or the desktop entry of an application
  // that is none, which the registry's identifier of the entry then names).
  static std::shared_ptr<SHPDestinationPreset> presetWithURL(const std::optional<foundation::Url>& url);
  static unsigned destinationTypeForURL(const std::optional<foundation::Url>& url);

  // The bundle identifier of the program registered for "mailto" URLs, else
  // the user default kSHPDefaultMailApplicationKey, else "com.apple.mail".
  static std::string defaultMailAppIdentifier();
  // The bundle identifier of the application that opens the URL; nothing
  // when none is registered.
  static std::optional<std::string> defaultAppBundleIdentifierForOpeningURL(const foundation::Url& url);
  // Type 1: the user's Pictures folder; other types: defaultDirectoryURL().
  static foundation::Url defaultDirectoryURLForType(unsigned type);
  // The folder "Scans" in the user's private temporary folder (mode 0700,
  // owned by the user; never the shared /tmp itself), created when missing,
  // with symbolic links resolved.
  static foundation::Url defaultDirectoryURL();
  // Removes that folder when it is empty (made by asking for it, never
  // used): a program does so as it quits.
  static void removeDefaultDirectoryIfEmpty();

  foundation::Dictionary dictionaryRepresentation() const;

  unsigned type() const { return type_; }
  const foundation::Url& directory() const { return directory_; }
  // Ends access to the held folder when this preset started it; none picks
  // the type's default folder with directory type 2.
  void setDirectory(const std::optional<foundation::Url>& url);
  const std::optional<std::string>& appBundleIdentifier() const { return appBundleIdentifier_; }
  const foundation::Dictionary& bookmarks() const { return bookmarks_; }
  bool isSecureAccessStarted() const { return secureAccessStarted_; }
  void setSecureAccessStarted(bool started) { secureAccessStarted_ = started; }
  unsigned destinationDirectoryType() const { return destinationDirectoryType_; }
  void setDestinationDirectoryType(unsigned type) { destinationDirectoryType_ = type; }

  // The URL, with symbolic links resolved and standardized, is the default
  // folder of this preset's type.
  bool directoryRefersDefaultDirectory(const foundation::Url& url) const;
  // The program's own key into `bookmarks`: the main bundle's identifier.
  static std::string applicationIdentifier();

  // Same type, application and folder; bookmarks and flags take no part.
  bool isEqual(const SHPDestinationPreset& other) const;
  bool operator==(const SHPDestinationPreset& other) const { return isEqual(other); }
  std::string description() const override;

 private:
  unsigned type_ = SHPDestinationTypeSaveToFolder;
  foundation::Url directory_;
  std::optional<std::string> appBundleIdentifier_;
  foundation::Dictionary bookmarks_;
  bool secureAccessStarted_ = false;
  unsigned destinationDirectoryType_ = SHPDestinationDirectoryDefault;
};

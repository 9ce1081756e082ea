// SHDestination and its kinds: what happens to a task's saved files once the
// output framework has written them (nothing, shown in the file manager,
// opened with their own or a named application, or handed to the mail
// application), carried out through the desktop layer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/url.h"

class SHPDestinationPreset;

// The destination names, as the request parameter "destination" spells them.
inline constexpr const char* kSHDestinationNone = "none";
inline constexpr const char* kSHDestinationReveal = "reveal";
inline constexpr const char* kSHDestinationOpen = "open";
inline constexpr const char* kSHDestinationEmail = "email";

// Contract: main thread. Destinations hold no state; each serves one
// delivery. Programs are started with argument vectors (never a shell), and
// nothing waits for them.
class SHDestination {
 public:
  virtual ~SHDestination();

  // The destination of a preset's type and application (none for a null
  // preset).
  static std::shared_ptr<SHDestination> destinationWithPreset(const SHPDestinationPreset* preset);
  static std::shared_ptr<SHDestination> destinationWithPresetType(unsigned type,
                                                                  const std::optional<std::string>& appBundleIdentifier);
  // "open" with an application: that application; "open" without: each
  // file's own; "none", "reveal", "email" by the table; anything else none.
  // The application counts only with "open".
  static std::shared_ptr<SHDestination> destinationForName(const std::optional<std::string>& name,
                                                           const std::optional<std::string>& applicationID);
  // 1 "reveal", 2 "email", 3 "open"; nothing for other types.
  static std::optional<std::string> destinationNameForPresetType(unsigned type);

  static std::shared_ptr<SHDestination> noneDestination();
  static std::shared_ptr<SHDestination> revealDestination();
  static std::shared_ptr<SHDestination> emailDestination();
  static std::shared_ptr<SHDestination> openDestination();
  static std::shared_ptr<SHDestination> openDestinationWithAppBundleID(const std::string& bundleIdentifier);

  // The base delivers nothing.
  virtual void deliverURLs(const std::vector<foundation::Url>& urls);
  // "none", "reveal", "open", "email" or "application".
  virtual std::string kind() const { return kSHDestinationNone; }
};

// Shows the files off the main thread (see SHDeliveryQueue).
class SHRevealDestination : public SHDestination {
 public:
  void deliverURLs(const std::vector<foundation::Url>& urls) override;
  std::string kind() const override { return kSHDestinationReveal; }
};

class SHOpenDestination : public SHDestination {
 public:
  void deliverURLs(const std::vector<foundation::Url>& urls) override;
  // With no identifier, each file opens with its type's default application.
  // True when the desktop started the application(s).
  bool deliverURLs(const std::vector<foundation::Url>& urls, const std::optional<std::string>& bundleIdentifier);
  std::string kind() const override { return kSHDestinationOpen; }
};

class SHEmailDestination : public SHOpenDestination {
 public:
  // A new message of the user's mail program with the files attached
  // (xdg-email); without xdg-email the files open with the mail application.
  void deliverURLs(const std::vector<foundation::Url>& urls) override;
  // The bundle identifier of the application that opens the URL by default.
  static std::optional<std::string> defaultAppBundleIdentifierForOpeningURL(const foundation::Url& url);
  // That of "mailto://", else the setting kSHPDefaultMailApplicationKey, else
  // its built-in value (SHPDestinationPreset::defaultMailAppIdentifier).
  static std::string mailAppBundleIdentifier();
  std::string kind() const override { return kSHDestinationEmail; }
};

class SHApplicationDestination : public SHOpenDestination {
 public:
  explicit SHApplicationDestination(std::string appBundleIdentifier)
      : appBundleIdentifier_(std::move(appBundleIdentifier)) {}
  const std::string& appBundleIdentifier() const { return appBundleIdentifier_; }
  // Opens the files with the application; reveals them when it cannot.
  void deliverURLs(const std::vector<foundation::Url>& urls) override;
  std::string kind() const override { return "application"; }

 private:
  std::string appBundleIdentifier_;
};

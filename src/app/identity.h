// The program's identity values: names, version text and window title.
#pragma once

#include <string>

class UndeleteDRConfig {
 public:
  // The process-wide instance, made on first use.
  static const UndeleteDRConfig& Get();

  std::string ProductName() const { return "Brontalix Undelete"; }
  std::string ShortProductName() const { return "Brontalix"; }
  // The first three parts of the program's version: "0.1.0".
  std::string VersionText() const;
  // "Brontalix Undelete | 0.1.0".
  std::string WindowTitle() const { return ProductName() + " | " + VersionText(); }
  // Who crash reports go to. The address is a setting ("sSupportAddress"
  // in the program's settings file), this default when it is not set.
  std::string SupportName() const { return "Brontalix support"; }
  std::string SupportAddress() const;
  static constexpr const char* kDefaultSupportAddress = "support@brontalix.com";
  // Per-user settings are kept under these names.
  static constexpr const char* kSettingsOrganisation = "Brontalix";
  static constexpr const char* kSettingsApplication = "BrontalixUndelete";
};

// The desktop program's own identity values: who crash reports go to and the
// names its settings are kept under. The product's name and version are
// common/identity.h's, shared with the command line.
#pragma once

#include <string>

class UndeleteDRConfig {
 public:
  // The process-wide instance, made on first use.
  static const UndeleteDRConfig& Get();

  // Who crash reports go to. The address is a setting ("sSupportAddress"
  // in the program's settings file), this default when it is not set.
  std::string SupportName() const { return "Brontalix support"; }
  std::string SupportAddress() const;
  static constexpr const char* kDefaultSupportAddress = "support@brontalix.com";
  // Per-user settings are kept under these names.
  static constexpr const char* kSettingsOrganisation = "Brontalix";
  static constexpr const char* kSettingsApplication = "BrontalixUndelete";
};

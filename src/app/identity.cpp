#include "app/identity.h"

#include <QSettings>

#include <cstdio>

const UndeleteDRConfig& UndeleteDRConfig::Get() {
  static const UndeleteDRConfig config;
  return config;
}

std::string UndeleteDRConfig::VersionText() const {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", BRONTALIX_VERSION_MAJOR, BRONTALIX_VERSION_MINOR,
                BRONTALIX_VERSION_PATCH);
  return text;
}

std::string UndeleteDRConfig::SupportAddress() const {
  const QSettings settings(kSettingsOrganisation, kSettingsApplication);
  return settings.value("sSupportAddress", kDefaultSupportAddress).toString().toStdString();
}

/*
 * Keeps one lazily made config and reads the support address from per-user QSettings, else the
 * built-in default.
 */
#include "app/identity.h"

#include <QSettings>

const UndeleteDRConfig& UndeleteDRConfig::Get() {
  static const UndeleteDRConfig config;
  return config;
}

std::string UndeleteDRConfig::SupportAddress() const {
  const QSettings settings(kSettingsOrganisation, kSettingsApplication);
  return settings.value("sSupportAddress", kDefaultSupportAddress).toString().toStdString();
}

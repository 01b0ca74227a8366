// The numbered texts as Qt strings.
#pragma once

#include <QString>

#include "common/texts.h"

namespace ui {

inline QString Text(int id) { return QString::fromStdString(LoadText(id)); }

}  // namespace ui

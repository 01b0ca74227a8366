// The deep scan from the file browser (command 7007 and the message strip's
// link).
#pragma once

#include <QWidget>

#include <memory>

#include "core/volumes.h"
#include "ui/page_interfaces.h"

namespace ui {

// Runs the core's deep scan of `volume` behind the "Full Scan" dialog (the
// pass; cancelling it still uses what was found so far), then builds the
// tree behind the "Building directory tree" dialog and hands it to `home`,
// whose new browser page replaces the current one. A cancelled build, a
// failure (shown as a message) or an empty result (text 106) leaves the
// current page as it was. The main window is disabled while it runs.
void RunDeepScan(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume, IGotoFileBrowserPage& home);

}  // namespace ui

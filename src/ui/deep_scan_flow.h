// The deep scan from the file browser (command 7007 and the message strip's
// link).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "core/volumes.h"
#include "ui/page_interfaces.h"

namespace ui {

class CBuildDirectoryDlg;
class CFullScanDlg;

// Called with each progress dialog once it is up, before the work starts:
// tests answer its questions or press its Cancel from here.
struct DeepScanDialogHooks {
  std::function<void(CFullScanDlg&)> scanDialogShown;
  std::function<void(CBuildDirectoryDlg&)> buildDialogShown;
};

// Runs the core's deep scan of `volume` behind the "Full Scan" dialog (the
// pass; cancelling it still uses what was found so far), then builds the
// tree behind the "Building directory tree" dialog and hands it to `home`,
// whose new browser page replaces the current one. A cancelled build, a
// failure (shown as a message) or an empty result (text 106) leaves the
// current page as it was. The main window's pages are disabled while it
// runs.
// The file types are those of the recovery mode: the selection of the
// controller whose stack holds `page`.
void RunDeepScan(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume, IGotoFileBrowserPage& home,
                 const DeepScanDialogHooks& hooks = {});

}  // namespace ui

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
// tree of the candidate that stands for the volume behind the "Building
// directory tree" dialog, and the trees of the best-ranked other candidates
// to count their files, and hands the tree with the pass to `home`
// (GoToDeepScanTree), whose new browser page replaces the current one and
// lists every candidate. A cancelled build, a failure (shown as a message)
// or an empty result (text 106) leaves the current page as it was. The main
// window's pages are disabled while it runs.
// The file types are those of the recovery mode: the selection of the
// controller whose stack holds `page`.
void RunDeepScan(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume, IGotoFileBrowserPage& home,
                 const DeepScanDialogHooks& hooks = {});

// Builds the tree of candidate `number` of a deep scan that already ran,
// behind the "Building directory tree" dialog, notes its files in
// `findings` and hands it to `home` to show on top of `page`. A cancelled
// build leaves everything as it was; an empty tree says so (text 106).
void OpenDeepScanCandidate(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume,
                           const std::shared_ptr<DeepScanFindings>& findings, int number, IGotoFileBrowserPage& home,
                           const DeepScanDialogHooks& hooks = {});

}  // namespace ui

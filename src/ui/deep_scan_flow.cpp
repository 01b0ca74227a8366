#include "ui/deep_scan_flow.h"

#include <string>
#include <utility>

#include "core/deep_scan.h"
#include "diag/log.h"
#include "ui/base_page.h"
#include "ui/message_box.h"
#include "ui/progress_dialogs.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

constexpr int kTextNoFilesFound = 106;

}  // namespace

void RunDeepScan(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume, IGotoFileBrowserPage& home,
                 const DeepScanDialogHooks& hooks) {
  if (!volume) return;
  core::DeepScanOptions options;
  // The recovery mode decides what the signature scanner looks for; a page
  // on no controller's stack leaves it to the core's default selection.
  if (auto* stacked = qobject_cast<CBasePage*>(page); stacked != nullptr && stacked->Controller() != nullptr)
    options.types = stacked->Controller()->SelectedTypes();

  std::string error;
  std::unique_ptr<core::DeepScanPass> pass;
  {
    CFullScanDlg scanning(page);
    scanning.Begin();
    if (hooks.scanDialogShown) hooks.scanDialogShown(scanning);
    // A pass the user cancels keeps what it found; the tree is built from that.
    pass = core::DeepScanPass::Run(*volume, options, &scanning, scanning.Pump(), error);
    scanning.End();
  }
  if (!pass) {
    LogTextA(LOG_INFO, "deep scan not started: %s", error.c_str());
    ShowInformation(page, ProductTitle(),
                    UiFormat("The deep scan could not start: %s", {QString::fromStdString(error)}));
    return;
  }

  FileTreePtr<> tree;
  core::DeepScanPass::BuildResult built;
  {
    CBuildDirectoryDlg building(page);
    building.Begin();
    if (hooks.buildDialogShown) hooks.buildDialogShown(building);
    built = pass->BuildTree(0, &building, building.Pump(), tree, error);
    building.End();
  }
  // The tree stands on its own; the scanners and the signature hits go now,
  // before the browser page is built.
  pass.reset();

  switch (built) {
    case core::DeepScanPass::BuildResult::Built:
      home.GoToFileBrowser(std::move(tree), std::move(volume));
      break;
    case core::DeepScanPass::BuildResult::NothingFound:
      ShowInformation(page, ProductTitle(), Text(kTextNoFilesFound));
      break;
    case core::DeepScanPass::BuildResult::Cancelled:
      // The user stopped the build: the page stays as it was.
      break;
    case core::DeepScanPass::BuildResult::Failed:
      // The core has logged the cause ("BuildRootFileNode() == null").
      ShowInformation(page, ProductTitle(), UiFormat("The deep scan failed: %s", {QString::fromStdString(error)}));
      break;
  }
}

}  // namespace ui

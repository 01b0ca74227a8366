#include "ui/deep_scan_flow.h"

#include <string>
#include <utility>

#include "core/deep_scan.h"
#include "diag/log.h"
#include "model/results_root.h"
#include "ui/base_page.h"
#include "ui/candidate_list_model.h"
#include "ui/message_box.h"
#include "ui/progress_dialogs.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

constexpr int kTextNoFilesFound = 106;
// After the pass the trees of this many of the best-ranked candidates are
// built once to count their files, so that the page can say when another
// candidate holds more than the one on show; a long tail of stray boot
// sectors is left to the user to open.
constexpr int kCountedCandidates = 8;

int64_t FilesIn(const FileTreePtr<>& tree) {
  SelectionStats stats;
  if (tree) tree->GetStats(&stats);
  return stats.files;
}

void ShowBuildFailure(QWidget* page, core::DeepScanPass::BuildResult built, const std::string& error) {
  if (built == core::DeepScanPass::BuildResult::NothingFound) {
    ShowInformation(page, ProductTitle(), Text(kTextNoFilesFound));
  } else if (built == core::DeepScanPass::BuildResult::Failed) {
    // The core has logged the cause ("BuildRootFileNode() == null").
    ShowInformation(page, ProductTitle(), UiFormat("The deep scan failed: %s", {QString::fromStdString(error)}));
  }
  // Cancelled: the user stopped the build; the page stays as it was.
}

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

  auto findings = std::make_shared<DeepScanFindings>();
  findings->pass = std::move(pass);
  const int chosen = findings->pass->ChosenNumber();
  FileTreePtr<> tree;
  core::DeepScanPass::BuildResult built;
  {
    CBuildDirectoryDlg building(page);
    building.Begin();
    if (hooks.buildDialogShown) hooks.buildDialogShown(building);
    built = findings->pass->BuildTree(0, &building, building.Pump(), tree, error);
    const bool anyTree =
        built == core::DeepScanPass::BuildResult::Built || built == core::DeepScanPass::BuildResult::NothingFound;
    if (anyTree) findings->SetFilesOf(chosen, FilesIn(tree));
    // The other candidates' files, counted while the dialog is up; a cancel
    // here stops the counting, not the result.
    for (const core::DeepScanCandidate& c : findings->pass->Candidates()) {
      if (!anyTree || c.number > kCountedCandidates) break;
      if (c.number == chosen) continue;
      FileTreePtr<> counted;
      std::string ignored;
      const auto result = findings->pass->BuildTree(c.number, &building, building.Pump(), counted, ignored);
      if (result == core::DeepScanPass::BuildResult::Cancelled) break;
      findings->SetFilesOf(c.number, result == core::DeepScanPass::BuildResult::Built ? FilesIn(counted) : 0);
    }
    building.End();
  }
  // Nothing on show but candidates found: the page with their list (and no
  // tree) is the way to them.
  if (built == core::DeepScanPass::BuildResult::NothingFound && !findings->Candidates().empty()) {
    tree.reset(BuildRootFileNode());
    if (tree) built = core::DeepScanPass::BuildResult::Built;
  }
  if (built != core::DeepScanPass::BuildResult::Built) {
    ShowBuildFailure(page, built, error);
    return;
  }
  home.GoToDeepScanTree(std::move(tree), std::move(volume), std::move(findings), chosen, false);
}

void OpenDeepScanCandidate(QWidget* page, std::shared_ptr<const core::ChosenVolume> volume,
                           const std::shared_ptr<DeepScanFindings>& findings, int number, IGotoFileBrowserPage& home,
                           const DeepScanDialogHooks& hooks) {
  if (!findings || !findings->pass || number < 1) return;
  FileTreePtr<> tree;
  std::string error;
  core::DeepScanPass::BuildResult built;
  {
    CBuildDirectoryDlg building(page);
    building.Begin();
    if (hooks.buildDialogShown) hooks.buildDialogShown(building);
    built = findings->pass->BuildTree(number, &building, building.Pump(), tree, error);
    building.End();
  }
  if (built == core::DeepScanPass::BuildResult::Built || built == core::DeepScanPass::BuildResult::NothingFound)
    findings->SetFilesOf(number, FilesIn(tree));
  if (built != core::DeepScanPass::BuildResult::Built) {
    ShowBuildFailure(page, built, error);
    return;
  }
  home.GoToDeepScanTree(std::move(tree), std::move(volume), findings, number, true);
}

}  // namespace ui

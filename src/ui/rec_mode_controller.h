// The recovery-mode controller: the main window's page stack and the
// current recovery mode, which also decides what the signature scan looks
// for.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace ui {

class CBasePage;

class CDRRecModeController {
 public:
  // Pages fill `host`'s client area.
  explicit CDRRecModeController(QWidget* host) : host_(host) {}
  // Destroys every page on the stack, top first.
  virtual ~CDRRecModeController();
  CDRRecModeController(const CDRRecModeController&) = delete;
  CDRRecModeController& operator=(const CDRRecModeController&) = delete;

  // The picture of the current mode.
  virtual QString GetModeImage() const = 0;
  // The caption of a mode.
  virtual QString GetModeName(int mode) const = 0;
  // Remembers the mode and sets the file types the signature scan looks for.
  virtual void SetMode(int mode) = 0;
  int Mode() const { return mode_; }
  // The file-type codes the current mode's deep scan looks for.
  const std::vector<int>& SelectedTypes() const { return selectedTypes_; }

  // Hides the page on top (if any), sizes the new page to the host's client
  // area, shows it and puts it on top. The stack owns the page.
  void PushPage(CBasePage* page);
  // Removes the top page; the one below (if any) is sized to the client area
  // and shown. The removed page is destroyed once control is back in the
  // event loop, so a page may pop itself from its own button.
  void PopPage();
  // Shows the bottom page and destroys every page above it, top first.
  void GoHome();
  // Replaces the bottom page (a new home page after a language change);
  // pages above it are destroyed.
  void ReplaceHomePage(CBasePage* page);

  CBasePage* TopPage() const { return pages_.empty() ? nullptr : pages_.back(); }
  const std::vector<CBasePage*>& Pages() const { return pages_; }
  // Sizes the top page to the host's client area (the host was resized).
  void FitTopPage();

 protected:
  int mode_ = 0;
  std::vector<int> selectedTypes_;

 private:
  void Show(CBasePage* page);
  static void Destroy(CBasePage* page);

  QWidget* host_;
  std::vector<CBasePage*> pages_;  // bottom first
};

// The controller of this program: one mode, deleted files of a volume.
class UndeleteRecModeController : public CDRRecModeController {
 public:
  using CDRRecModeController::CDRRecModeController;
  QString GetModeImage() const override;
  QString GetModeName(int mode) const override;
  // Sets the selected types to the Graphics types and then the
  // Multimedia types of the catalogue, each in the catalogue's order.
  void SetMode(int mode) override;
};

}  // namespace ui

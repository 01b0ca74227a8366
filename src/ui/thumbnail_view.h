// The thumbnail view of the file browser: the files of a list as small
// pictures (or their type icons), each with its name, a check box and a
// mark for its state. The pictures come from ThumbThreadCache, for the
// items on screen only.
#pragma once

#include <QIcon>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/thumbnail_loader.h"

class CFileNode;
class IStorageDev;

namespace ui {

class FileListModel;
class ListModelAdapter;

// Caption colour of a file that is neither compressed nor encrypted
// (0x00BBGGRR); those two keep their list colours.
inline constexpr uint32_t kThumbnailCaptionColor = 0x505050;

// The mark drawn over an item for a record's state flags: 0 for a made-up
// folder, 1 for a deleted entry, 2 for the other found entries and the
// folders of one file type, -1 for none.
inline constexpr int kNoOverlay = -1;
int StateOverlayOf(uint16_t state);

// The thumbnail view's questions, answered from the page's file list.
// Rows are the list model's rows (not the view's sorted order).
class FileThumbnailModel {
 public:
  explicit FileThumbnailModel(FileListModel* list) : list_(list) {}

  int GetRowCount() const;
  QString GetCaption(int row) const;
  // kUnchecked, kChecked or kPartlyChecked, as the list shows it.
  int GetCheckState(int row) const;
  uint64_t GetSize(int row) const;
  QIcon GetIcon(int row) const;
  int GetStateOverlay(int row) const;
  void ToggleCheck(int row);
  uint32_t GetCaptionColor(int row) const;
  CFileNode* GetNode(int row) const;
  // A file whose picture is worth reading: a picture's name, something to
  // read, and a file the preview would open.
  bool WantsThumbnail(int row) const;

 private:
  FileListModel* list_;
};

class DRThumbnailCtrl;

// Draws one item: selection, picture or icon, check box, state mark and
// caption; a click on the check box toggles it through the model.
class ThumbnailItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ThumbnailItemDelegate(DRThumbnailCtrl* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  DRThumbnailCtrl* view_;
};

// The view. The page gives it the same ListModelAdapter as its detail list.
class DRThumbnailCtrl : public QListView {
  Q_OBJECT

 public:
  // One item's cell and where its parts lie inside it.
  static QSize CellSize();
  static QRect PictureRect(const QRect& cell);
  static QRect CheckBoxRect(const QRect& cell);
  static QRect OverlayRect(const QRect& cell);
  static QRect CaptionRect(const QRect& cell);

  explicit DRThumbnailCtrl(QWidget* parent = nullptr);
  ~DRThumbnailCtrl() override;

  // The device the listed files lie on (null: icons only).
  void SetDevice(std::shared_ptr<IStorageDev> device);
  void setModel(QAbstractItemModel* model) override;

  ThumbThreadCache* Loader() const { return loader_.get(); }
  ListModelAdapter* Adapter() const { return adapter_; }
  // Null while the view shows no file list.
  const FileThumbnailModel* ThumbnailModel() const { return thumbs_.get(); }
  // The list model's row of a view row, or -1.
  int ItemOf(int viewRow) const;

  // The view rows on screen now, in order.
  std::vector<int> VisibleRows() const;
  // True when every item on screen that wants a picture has its cache entry
  // (a picture, or the empty entry of one that could not be made).
  bool VisibleThumbnailsDone() const;
  // Asks the loader for the items on screen now (done by itself, a moment
  // after every scroll, resize or new list).
  void UpdateRequests();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OnThumbnailReady(int item, quint64 generation);
  void OnListChanged();
  void ScheduleRequests();

  std::unique_ptr<ThumbThreadCache> loader_;
  std::unique_ptr<FileThumbnailModel> thumbs_;
  ListModelAdapter* adapter_ = nullptr;
  QTimer requestTimer_;
  std::vector<QMetaObject::Connection> modelConnections_;
};

}  // namespace ui

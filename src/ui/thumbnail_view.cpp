/*
 * Shows the files of a list as a wrapping grid of cells, each with a picture or type icon, a state
 * badge, a check box and a two-line name. DRThumbnailCtrl is a QListView whose view rows map
 * through a ListModelAdapter to rows of a FileListModel. FileThumbnailModel answers per-row
 * questions from that list, and ThumbnailItemDelegate paints each cell with the same static
 * rectangle helpers that the click handling uses. Pictures come from the ThumbThreadCache, keyed
 * by list row. Only rows on screen are requested, batched through a zero-delay timer. A list
 * change resets the cache, and ready signals carrying an older generation are dropped.
 */
#include "ui/thumbnail_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "model/file_node.h"
#include "model/file_properties.h"
#include "ui/file_list_model.h"
#include "ui/list_model.h"
#include "ui/preview_dialog.h"

namespace ui {
namespace {

// One cell's size, used both as the grid size and as every item's size hint, so each item sits in
// an identical slot.
constexpr int kCellWidth = 124;
constexpr int kCellHeight = 146;
constexpr int kPadding = 6;
constexpr int kCheckSide = 16;
constexpr int kOverlaySide = 16;
constexpr int kIconSide = 48;
constexpr int kCaptionLines = 2;

const QColor kSelectedFill(0xCC, 0xE4, 0xF7);
const QColor kSelectedBorder(0x99, 0xC9, 0xEF);
const QColor kHoverFill(0xE5, 0xF3, 0xFB);
const QColor kPictureBorder(0xD8, 0xD8, 0xD8);

// The item's name in at most two lines: the first as much as fits, the
// second the rest shortened in the middle so that the extension stays.
QStringList CaptionLines(const QString& text, const QFontMetrics& metrics, int width) {
  // A name that fits whole stays on one line; only wider names go through the search below.
  if (metrics.horizontalAdvance(text) <= width) return {text};
  // The longest start that fits, found by halving: measuring text is what
  // costs here, and a screenful of items is drawn at every scroll step.
  qsizetype fits = 1, tooLong = text.size();
  // text.left(fits) is held to fit and text.left(tooLong) to be too wide, and the gap halves until
  // they are adjacent. Example: 20 characters of which 12 fit; mid goes 10 (fits), 15 (too long),
  // 12 (fits), 13 (too long), ending with fits = 12.
  while (tooLong - fits > 1) {
    const qsizetype mid = fits + (tooLong - fits) / 2;
    if (metrics.horizontalAdvance(text.left(mid)) <= width) {
      fits = mid;
    } else {
      tooLong = mid;
    }
  }
  // Break after a space or a separator when there is one in the second half.
  for (qsizetype i = fits; i > fits / 2; --i) {
    // If the first line ends at i, its last character is text[i - 1]. Looking back only to fits/2
    // keeps the first line at least half its widest. Example: fits 12 with '_' at index 8 gives
    // fits 9, so the underscore ends line one.
    const QChar c = text[i - 1];
    if (c == ' ' || c == '_' || c == '-') {
      fits = i;
      break;
    }
  }
  // The rest is elided in its middle to the caption width, so the result never has more than two
  // lines and a long name keeps its end.
  return {text.left(fits), metrics.elidedText(text.mid(fits), Qt::ElideMiddle, width)};
}

// The state marks: a small round badge in the picture's lower left corner.
void DrawOverlay(QPainter* p, const QRect& at, int overlay) {
  // Any other value draws a filled circle with a glyph chosen below.
  if (overlay == kNoOverlay) return;
  static const QColor fills[] = {QColor(0x8A, 0x8A, 0x8A), QColor(0xD9, 0x3B, 0x3B), QColor(0x2F, 0x7B, 0xD6)};
  // Saved and restored so the pens, font and antialiasing set here do not reach the check box and
  // caption drawn after the badge.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(Qt::white, 1.5));
  // The clamp keeps any value inside the three-entry table; a value outside 0..2 also falls to the
  // switch's default glyph.
  p->setBrush(fills[std::clamp(overlay, 0, 2)]);
  // Inset by half the 1.5-pixel pen so the white outline stays inside the overlay rectangle.
  const QRectF badge = QRectF(at).adjusted(0.75, 0.75, -0.75, -0.75);
  p->drawEllipse(badge);
  const QPointF c = badge.center();
  // A 16-pixel overlay gives a 14.5-pixel badge and r of about 3.2, so the cross arms and the dot
  // stay well inside the circle.
  const qreal r = badge.width() / 4.5;
  p->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
  switch (overlay) {
    case 0: {  // a made-up folder: a question mark
      QFont f = p->font();
      f.setPixelSize(11);
      f.setBold(true);
      p->setFont(f);
      p->drawText(badge, Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case 1:  // deleted: a cross
      p->drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
      p->drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
      break;
    default:  // found some other way: a dot
      p->setBrush(Qt::white);
      p->setPen(Qt::NoPen);
      p->drawEllipse(c, r * 0.9, r * 0.9);
      break;
  }
  p->restore();
}

}  // namespace

// The bits are tested in this order, so an entry that is both a placeholder and deleted gets only
// mark 0; an entry with none of them gets kNoOverlay.
int StateOverlayOf(uint16_t state) {
  if ((state & ENTRY_PLACEHOLDER) != 0) return 0;
  if ((state & ENTRY_DELETED) != 0) return 1;
  if ((state & (0x2 | ENTRY_TYPE_FOLDER)) != 0) return 2;
  return kNoOverlay;
}

// --- FileThumbnailModel ---

int FileThumbnailModel::GetRowCount() const { return list_ != nullptr ? list_->GetRowCount() : 0; }

// Like the accessors around it, this answers from list_ by list row and returns an empty value
// when no list is attached.
QString FileThumbnailModel::GetCaption(int row) const {
  return list_ != nullptr ? list_->GetText(row, FileListModel::kColName) : QString();
}

int FileThumbnailModel::GetCheckState(int row) const {
  return list_ != nullptr ? list_->GetCheckState(row) : kNoCheckBox;
}

// A negative size from the list becomes 0 before the unsigned cast instead of wrapping to a huge
// number.
uint64_t FileThumbnailModel::GetSize(int row) const {
  return list_ != nullptr ? static_cast<uint64_t>(std::max<int64_t>(list_->GetInt64(row, FileListModel::kColSize), 0))
                          : 0;
}

QIcon FileThumbnailModel::GetIcon(int row) const { return list_ != nullptr ? list_->GetIcon(row) : QIcon(); }

// The mark comes from the node's properties rather than a list column; a row without a node or
// properties gets no mark.
int FileThumbnailModel::GetStateOverlay(int row) const {
  const CFileNode* node = GetNode(row);
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  return p != nullptr ? StateOverlayOf(p->GetState()) : kNoOverlay;
}

void FileThumbnailModel::ToggleCheck(int row) {
  if (list_ != nullptr) list_->ToggleCheck(row);
}

// The list's own colour is asked only when properties exist and one of the two attribute bits is
// set.
uint32_t FileThumbnailModel::GetCaptionColor(int row) const {
  const CFileNode* node = GetNode(row);
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  if (p != nullptr && (p->GetAttributes() & (ATTR_COMPRESSED | ATTR_ENCRYPTED)) != 0) return list_->GetTextColor(row);
  return kThumbnailCaptionColor;
}

CFileNode* FileThumbnailModel::GetNode(int row) const { return list_ != nullptr ? list_->Node(row) : nullptr; }

// The cheap tests come first: folders, empty files and files over kMaxThumbnailFileBytes are
// refused before PreviewRefusal and the name test run. A non-empty refusal text counts as a
// refusal.
bool FileThumbnailModel::WantsThumbnail(int row) const {
  const CFileNode* node = GetNode(row);
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  if (p == nullptr || IsFolder(*p) || p->GetSize() == 0 || p->GetSize() > kMaxThumbnailFileBytes) return false;
  return PreviewRefusal(*p).isEmpty() && IsPictureName(GetCaption(row));
}

// --- ThumbnailItemDelegate ---

ThumbnailItemDelegate::ThumbnailItemDelegate(DRThumbnailCtrl* view) : QStyledItemDelegate(view), view_(view) {}

// The fixed cell size matches setGridSize and setUniformItemSizes in the constructor.
QSize ThumbnailItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return DRThumbnailCtrl::CellSize();
}

void ThumbnailItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const FileThumbnailModel* model = view_->ThumbnailModel();
  // The index is a view row, and ItemOf turns it into the list row that the thumbnail model and
  // the loader use. With no model or no mapping, nothing is painted.
  const int item = view_->ItemOf(index.row());
  if (model == nullptr || item < 0) return;
  const QRect cell = option.rect;
  // The whole paint is bracketed by save and restore so pens, brushes, fonts and hints do not
  // reach the next cell.
  p->save();

  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const bool hover = (option.state & QStyle::State_MouseOver) != 0;
  // Selection wins over hover: a selected cell gets a border and the selected fill, while a
  // hovered one gets only the lighter fill.
  if (selected || hover) {
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(selected ? kSelectedBorder : Qt::NoPen);
    p->setBrush(selected ? kSelectedFill : kHoverFill);
    // Inset by 1.5 so the rounded rectangle and its pen stay inside the cell and neighbouring
    // highlights never touch.
    p->drawRoundedRect(QRectF(cell).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    // Antialiasing is switched off again so the picture frame and the dotted focus rectangle are
    // drawn without it.
    p->setRenderHint(QPainter::Antialiasing, false);
  }

  // The picture, or the type icon until there is one (or for good).
  const QRect box = DRThumbnailCtrl::PictureRect(cell);
  QImage thumbnail;
  // A cache miss or an empty image falls back to the type icon; a later thumbnailReady repaints
  // the cell.
  if (view_->Loader() != nullptr && view_->Loader()->Get(item, &thumbnail) && !thumbnail.isNull()) {
    QSize drawn = thumbnail.size();
    // Only pictures larger than the box are scaled down, keeping their aspect ratio; smaller ones
    // keep their size. Example: 200x100 in a box of side S becomes S by S/2.
    if (drawn.width() > box.width() || drawn.height() > box.height()) drawn.scale(box.size(), Qt::KeepAspectRatio);
    const QRect at(box.x() + (box.width() - drawn.width()) / 2, box.y() + (box.height() - drawn.height()) / 2,
                   drawn.width(), drawn.height());
    // The fill is one pixel larger on each side than the picture drawn over it, which leaves a
    // one-pixel frame.
    p->fillRect(at.adjusted(-1, -1, 1, 1), kPictureBorder);
    p->drawImage(at, thumbnail);
  } else {
    const QIcon icon = model->GetIcon(item);
    // For an even-sized box, QRect::center() lies half a pixel up and left of the true middle, so
    // subtracting kIconSide/2 - 1 centres the 48-pixel icon exactly.
    if (!icon.isNull())
      icon.paint(p, QRect(box.center() - QPoint(kIconSide / 2 - 1, kIconSide / 2 - 1), QSize(kIconSide, kIconSide)));
  }

  // Drawn after the picture so the badge stays on top of it.
  DrawOverlay(p, DRThumbnailCtrl::OverlayRect(cell), model->GetStateOverlay(item));

  const int check = model->GetCheckState(item);
  if (check != kNoCheckBox) {
    QStyleOptionViewItem checkBox = option;
    checkBox.rect = DRThumbnailCtrl::CheckBoxRect(cell);
    // The check and focus bits copied from the view's option are cleared before the item's own
    // state is set, so the style draws exactly that state.
    checkBox.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_HasFocus);
    checkBox.state |=
        check == kChecked ? QStyle::State_On : (check == kPartlyChecked ? QStyle::State_NoChange : QStyle::State_Off);
    checkBox.state |= QStyle::State_Enabled;
    // A white ground so that the box reads over a dark picture too.
    p->fillRect(checkBox.rect, Qt::white);
    const QWidget* widget = option.widget;
    // The widget's style is used when there is one so the box matches the rest of the view.
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &checkBox, p, widget);
  }

  const QRect captionRect = DRThumbnailCtrl::CaptionRect(cell);
  p->setFont(option.font);
  p->setPen(ColorFromColorRef(model->GetCaptionColor(item)));
  // CaptionLines gives at most two lines; the loop also stops at kCaptionLines.
  const QStringList lines = CaptionLines(model->GetCaption(item), option.fontMetrics, captionRect.width());
  const int lineHeight = option.fontMetrics.height();
  // The lines stack one font height apart from the top of the caption area, each centred across
  // its width.
  for (qsizetype i = 0; i < lines.size() && i < kCaptionLines; ++i)
    p->drawText(
        QRect(captionRect.x(), captionRect.y() + static_cast<int>(i) * lineHeight, captionRect.width(), lineHeight),
        Qt::AlignHCenter | Qt::AlignVCenter, lines[i]);

  // The dotted focus rectangle appears only on the current item when it is also selected.
  if ((option.state & QStyle::State_HasFocus) != 0 && selected) {
    QPen focus(kSelectedBorder.darker(130));
    focus.setStyle(Qt::DotLine);
    p->setPen(focus);
    p->setBrush(Qt::NoBrush);
    // A stroked QRect covers one pixel more than its size, so the right and bottom are inset by
    // one more than the left and top.
    p->drawRect(cell.adjusted(3, 3, -4, -4));
  }
  p->restore();
}

bool ThumbnailItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const FileThumbnailModel* thumbs = view_->ThumbnailModel();
  const int item = view_->ItemOf(index.row());
  // Clicks on rows without a check box fall through to the default handling, so selecting and
  // opening work as usual.
  if (thumbs == nullptr || item < 0 || thumbs->GetCheckState(item) == kNoCheckBox) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The hit test uses the same CheckBoxRect as paint, so what is drawn and what reacts cannot
      // drift apart.
      if (mouse->button() != Qt::LeftButton ||
          !DRThumbnailCtrl::CheckBoxRect(option.rect).contains(mouse->position().toPoint()))
        return false;
      // The box toggles on the release; the press and a double click's
      // second press are taken so that they neither open nor drag the item
      // (a double click thus toggles twice, as two clicks do).
      if (event->type() == QEvent::MouseButtonRelease) model->setData(index, QVariant(), Qt::CheckStateRole);
      return true;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      // Space or Select toggles the current item's box; the empty value leaves the new state to
      // the model's setData.
      model->setData(index, QVariant(), Qt::CheckStateRole);
      return true;
    }
    default:
      return false;
  }
}

// --- DRThumbnailCtrl ---

QSize DRThumbnailCtrl::CellSize() { return QSize(kCellWidth, kCellHeight); }

QRect DRThumbnailCtrl::PictureRect(const QRect& cell) {
  // Centred across the cell, kPadding below its top; the overlay and caption rectangles are placed
  // relative to this one.
  return QRect(cell.x() + (cell.width() - kThumbnailSide) / 2, cell.y() + kPadding, kThumbnailSide, kThumbnailSide);
}

QRect DRThumbnailCtrl::CheckBoxRect(const QRect& cell) {
  return QRect(cell.x() + 4, cell.y() + 4, kCheckSide, kCheckSide);
}

QRect DRThumbnailCtrl::OverlayRect(const QRect& cell) {
  const QRect picture = PictureRect(cell);
  // picture.bottom() is the last row inside, so the 16-pixel badge ends one row above the
  // picture's lower edge and starts one pixel in from its left.
  return QRect(picture.left() + 1, picture.bottom() - kOverlaySide, kOverlaySide, kOverlaySide);
}

QRect DRThumbnailCtrl::CaptionRect(const QRect& cell) {
  const QRect picture = PictureRect(cell);
  const int top = picture.bottom() + 5;
  // With a cell at y 0 and picture side S, top is 6 + S - 1 + 5 = S + 10, and the height runs to 2
  // pixels above row 145: 133 - S.
  return QRect(cell.x() + 4, top, cell.width() - 8, cell.bottom() - top - 2);
}

DRThumbnailCtrl::DRThumbnailCtrl(QWidget* parent)
    : QListView(parent), loader_(std::make_unique<ThumbThreadCache>(nullptr)) {
  // Static icon mode, flowing left to right with wrapping and Adjust, reflows the grid when the
  // width changes and keeps items from being dragged around.
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setUniformItemSizes(true);
  setGridSize(CellSize());
  setSpacing(0);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Per-pixel scrolling with a quarter-cell step.
  verticalScrollBar()->setSingleStep(kCellHeight / 4);
  setItemDelegate(new ThumbnailItemDelegate(this));
  // A zero-delay single-shot timer folds the many scroll, resize and model signals of one
  // event-loop pass into a single UpdateRequests call.
  requestTimer_.setSingleShot(true);
  requestTimer_.setInterval(0);
  connect(&requestTimer_, &QTimer::timeout, this, &DRThumbnailCtrl::UpdateRequests);
  // Queued: the loader emits from its own thread.
  connect(loader_.get(), &ThumbThreadCache::thumbnailReady, this, &DRThumbnailCtrl::OnThumbnailReady,
          Qt::QueuedConnection);
}

DRThumbnailCtrl::~DRThumbnailCtrl() {
  // The worker may be reading a node of the list: it ends before the list
  // and the tree it belongs to go.
  loader_->Stop();
}

void DRThumbnailCtrl::SetDevice(std::shared_ptr<IStorageDev> device) {
  // Requests are rebuilt for the rows on screen once the loader has the new device.
  loader_->SetDevice(std::move(device));
  ScheduleRequests();
}

void DRThumbnailCtrl::setModel(QAbstractItemModel* model) {
  // The previous model's connections are dropped first, so its signals no longer reset this view's
  // cache.
  for (const QMetaObject::Connection& c : modelConnections_) disconnect(c);
  modelConnections_.clear();
  adapter_ = qobject_cast<ListModelAdapter*>(model);
  auto* list = adapter_ != nullptr ? dynamic_cast<FileListModel*>(&adapter_->Model()) : nullptr;
  // Thumbnails work only for a ListModelAdapter over a FileListModel; with any other model thumbs_
  // is null, paint draws nothing and UpdateRequests asks for nothing.
  thumbs_ = list != nullptr ? std::make_unique<FileThumbnailModel>(list) : nullptr;
  // The cache is emptied before the view takes the new model, so no picture keyed by an old list
  // row is shown for a new one.
  loader_->Reset();
  QListView::setModel(model);
  if (model != nullptr) {
    // Model rows stay what they are through a new sort order, so the cache
    // stays good then; anything else is another list.
    modelConnections_.push_back(connect(model, &QAbstractItemModel::modelReset, this, &DRThumbnailCtrl::OnListChanged));
    modelConnections_.push_back(
        connect(model, &QAbstractItemModel::rowsInserted, this, &DRThumbnailCtrl::OnListChanged));
    modelConnections_.push_back(
        connect(model, &QAbstractItemModel::rowsRemoved, this, &DRThumbnailCtrl::OnListChanged));
    modelConnections_.push_back(
        connect(model, &QAbstractItemModel::layoutChanged, this, &DRThumbnailCtrl::ScheduleRequests));
  }
  ScheduleRequests();
}

void DRThumbnailCtrl::OnListChanged() {
  // Inserted or removed rows shift list row numbers, and the cache is keyed by them, so it is
  // dropped.
  loader_->Reset();
  ScheduleRequests();
}

int DRThumbnailCtrl::ItemOf(int viewRow) const { return adapter_ != nullptr ? adapter_->ModelRow(viewRow) : -1; }

std::vector<int> DRThumbnailCtrl::VisibleRows() const {
  std::vector<int> rows;
  QAbstractItemModel* m = model();
  if (m == nullptr) return rows;
  // Until the view has laid its items out their rectangles are empty: a
  // pending layout is done first.
  const_cast<DRThumbnailCtrl*>(this)->executeDelayedItemsLayout();
  const int count = m->rowCount();
  const QRect port = viewport()->rect();
  // Rows are laid out left to right, top to bottom: the first one on
  // screen is found by halving, the rest follow until one lies below.
  int lo = 0, hi = count;
  // This finds the first row whose bottom is at or below the viewport's top. It relies on row
  // bottoms never decreasing with the row number, which the left-to-right wrapping grid gives.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (visualRect(m->index(mid, 0)).bottom() < port.top()) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (int row = lo; row < count; ++row) {
    const QRect r = visualRect(m->index(row, 0));
    // The scan stops at the first row starting below the viewport; partly visible rows before it
    // are kept.
    if (r.top() > port.bottom()) break;
    if (r.intersects(port)) rows.push_back(row);
  }
  return rows;
}

void DRThumbnailCtrl::UpdateRequests() {
  // Nothing is asked while hidden or without a file list; showEvent schedules again.
  if (!thumbs_ || !isVisible()) return;
  std::vector<std::pair<int, CFileNode*>> wanted;
  for (const int row : VisibleRows()) {
    const int item = ItemOf(row);
    if (item >= 0 && thumbs_->WantsThumbnail(item)) wanted.emplace_back(item, thumbs_->GetNode(item));
  }
  // The whole on-screen set is passed at once, rebuilt each time rather than added to.
  loader_->RequestOnly(wanted);
}

bool DRThumbnailCtrl::VisibleThumbnailsDone() const {
  if (!thumbs_) return true;
  for (const int row : VisibleRows()) {
    const int item = ItemOf(row);
    // Get with a null image only asks whether the entry exists; one missing entry is enough to
    // return false.
    if (item >= 0 && thumbs_->WantsThumbnail(item) && !loader_->Get(item, nullptr)) return false;
  }
  return true;
}

void DRThumbnailCtrl::ScheduleRequests() {
  // Starting only when idle means any number of calls before the next event-loop pass lead to one
  // UpdateRequests.
  if (!requestTimer_.isActive()) requestTimer_.start();
}

void DRThumbnailCtrl::OnThumbnailReady(int item, quint64 generation) {
  // A picture made before the last Reset carries an older generation and is ignored, since its row
  // number may now name another file.
  if (generation != loader_->Generation() || adapter_ == nullptr) return;
  const int row = adapter_->ViewRow(item);
  // Only the one cell is repainted; a list row the view does not show maps below 0 and is skipped.
  if (row >= 0) update(adapter_->index(row, 0));
}

void DRThumbnailCtrl::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // The loader resumes before requests are rebuilt, since hideEvent paused it.
  loader_->Resume();
  ScheduleRequests();
}

void DRThumbnailCtrl::hideEvent(QHideEvent* event) {
  // Hidden (the detail list shown instead, another tab): nothing is read
  // until it shows again.
  loader_->Pause();
  QListView::hideEvent(event);
}

void DRThumbnailCtrl::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A resize or a scroll changes which rows are on screen.
  ScheduleRequests();
}

void DRThumbnailCtrl::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  ScheduleRequests();
}

void DRThumbnailCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on a check box is two clicks on it, not an "open".
  const QModelIndex index = indexAt(event->position().toPoint());
  // The same CheckBoxRect as paint and editorEvent decides whether the double click hit the box.
  if (index.isValid() && event->button() == Qt::LeftButton &&
      CheckBoxRect(visualRect(index)).contains(event->position().toPoint())) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The delegate gets the event directly with an option built for this cell, and the base
    // handler never sees it, so no activation follows; the delegate consumes it without toggling.
    itemDelegate()->editorEvent(event, model(), option, index);
    return;
  }
  QListView::mouseDoubleClickEvent(event);
}

}  // namespace ui

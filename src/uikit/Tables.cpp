/*
 * Supplies building blocks for tables and outlines: a header view that paints sections through
 * CustomHeaderCell, a row table that posts a notification on Space and lays an empty-state picture
 * over its rows, and an outline view whose one-column model only counts the entries of a list. An
 * item delegate draws an 18×18 image at the left of a cell with the text beside it. A thin scroll
 * bar mirrors a scroll area's hidden vertical bar and fades after inactivity. Also here are a drop
 * target that hands local file paths to a delegate, an error label whose height follows its text,
 * and a label whose mouse events a mover may take.
 */
#include "uikit/Tables.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QUrl>
#include <QWindow>
#include <cmath>

#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/Color.h"
#include "services/KVLog.h"
#include "services/Localization.h"
#include "uikit/Geometry.h"

using namespace uikit;

// ------------------------------------------------------------ header cells

CustomHeaderCell CustomHeaderCell::initWithCell(const QString& title) {
  CustomHeaderCell c;
  c.title = title;
  // A new cell is ascending with priority 1, so it draws no sort triangle; priority 0 marks the
  // sorted column.
  c._ascending = true;
  c._priority = 1;
  return c;
}

QFont CustomHeaderCell::titleFont() { return systemFont(12); }
QColor CustomHeaderCell::titleColor() { return getColor(71, 71, 71, 1); }

void CustomHeaderCell::drawWithFrame(QPainter& p, const QRectF& f) const {
  p.fillRect(f, Qt::white);
  const QFont font = titleFont();
  const double lineH = QFontMetricsF(font).height();
  // 8 below the header's top, kept inside a low header.
  const double top = std::min(f.y() + 8, f.y() + f.height() - lineH);
  // An unsorted title is indented 3. The sorted column's title starts flush and is shortened by 8
  // towards its triangle.
  const QRectF r = _priority != 0 ? QRectF(f.x() + 3, top, f.width(), lineH)
                                  : QRectF(f.x(), top, f.width() - 8, lineH);
  p.setFont(font);
  p.setPen(titleColor());
  p.drawText(r, Qt::AlignLeft | Qt::AlignTop, title);
  drawSortIndicatorWithFrame(p, f);
}

void CustomHeaderCell::drawSortIndicatorWithFrame(QPainter& p, const QRectF& f) const {
  if (_priority != 0) return;  // drawn in the clear colour: invisible
  const double x0 = f.x() + f.width() - 12, y = f.y(), h = f.height();
  QPolygonF tri;
  // Ascending points up near the bottom edge and descending points down near the top. For a height
  // of 20, the ascending base is at y 10 with its apex at y 3.
  if (_ascending) tri << QPointF(x0, y + h - 10) << QPointF(x0 + 4, y + h - 17) << QPointF(x0 + 8, y + h - 10);
  else tri << QPointF(x0, y + 10) << QPointF(x0 + 4, y + 17) << QPointF(x0 + 8, y + 10);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(tri);
}

CustomHeaderView::CustomHeaderView(Qt::Orientation o, QWidget* parent) : QHeaderView(o, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

CustomHeaderView* CustomHeaderView::install(QAbstractItemView* view, int height) {
  auto* h = new CustomHeaderView(Qt::Horizontal, view);
  h->setFixedHeight(height);
  h->setStretchLastSection(true);
  // For a view that is neither a table nor a tree, the header is only parented to it.
  if (auto* t = qobject_cast<QTableView*>(view)) t->setHorizontalHeader(h);
  else if (auto* tr = qobject_cast<QTreeView*>(view)) tr->setHeader(h);
  return h;
}

CustomHeaderCell& CustomHeaderView::cell(int section) {
  auto it = cells_.find(section);
  if (it == cells_.end()) {
    const QString title = model() ? model()->headerData(section, orientation()).toString() : QString();
    // On first access a cell is made and stored with the model's title, so later changes to it
    // persist.
    it = cells_.insert(section, CustomHeaderCell::initWithCell(title));
  }
  return *it;
}

void CustomHeaderView::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
  // Painting is const and stores nothing: an unknown section gets a temporary cell, and a stored
  // cell with no title borrows the model's title for this paint only.
  CustomHeaderCell c = cells_.value(logicalIndex);
  if (!cells_.contains(logicalIndex)) {
    c = CustomHeaderCell::initWithCell(model() ? model()->headerData(logicalIndex, orientation()).toString()
                                               : QString());
  } else if (c.title.isEmpty() && model()) {
    c.title = model()->headerData(logicalIndex, orientation()).toString();
  }
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  c.drawWithFrame(*p, QRectF(rect));
  p->restore();
}

// ------------------------------------------------------------ KVNSTableView

KVNSTableView::KVNSTableView(QWidget* parent) : LeftClickRows<QTableView>(parent) {
  CustomHeaderView::install(this, 20);
  verticalHeader()->hide();
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setSelectionBehavior(QAbstractItemView::SelectRows);
}

float KVNSTableView::getLableHight() {
  // The first entry of the AppleLanguages preference decides the height; an empty list gives an
  // empty string and so 25.
  return getLableHightForLanguage(
      platform::UserDefaults::standard().objectForKey("AppleLanguages").toStringList().value(0));
}

float KVNSTableView::getLableHightForLanguage(const QString& first) {
  // Languages whose texts run long get two lines.
  static const QStringList longer = {"de", "fr", "es", "it", "pt-BR"};
  // The match is exact: "pt" or "de-DE" gets 25.
  return longer.contains(first) ? 40.0f : 25.0f;
}

void KVNSTableView::keyPressEvent(QKeyEvent* e) {
  // Space is consumed here and never reaches the base class.
  if (e->key() == Qt::Key_Space) {
    platform::NotificationCenter::defaultCenter().postNotificationName(kSpacePreviewNotification);
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

void KVNSTableView::changeNoValue(bool hasContent) {
  if (hasContent) {
    delete noValueView_;
    return;
  }
  // An overlay that already exists is kept, not rebuilt.
  if (noValueView_) return;
  auto* overlay = new QWidget(this);
  // The viewport's geometry is in the table's coordinates, so the overlay covers the rows and not
  // the header.
  overlay->setGeometry(viewport()->geometry());
  auto* bg = new QLabel(overlay);
  bg->setGeometry(overlay->rect());
  const Image bgImage = Image::named("bg_150");
  bg->setObjectName("bg_150");
  // Clicks pass through the overlay to the rows beneath it.
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The picture scaled to fill both axes; painted by the label's pixmap.
  QPixmap pm(overlay->size().isEmpty() ? QSize(1, 1) : overlay->size());
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    bgImage.draw(p, QRectF(pm.rect()));
  }
  bg->setPixmap(pm);
  bg->setScaledContents(true);
  auto* node = new QWidget(overlay);
  auto* arrow = new QLabel(node);
  arrow->setObjectName("arrow");
  QPixmap am(82, 39);
  am.fill(Qt::transparent);
  {
    QPainter p(&am);
    p.setRenderHint(QPainter::Antialiasing);
    Image::named("arrow").draw(p, QRectF(am.rect()));
  }
  arrow->setPixmap(am);
  arrow->setScaledContents(true);
  const float lh = getLableHight();
  // The node view is a plain (y-up) view: both children sit on its bottom edge.
  arrow->setGeometry(toQt(NSMakeRect(0, 0, 82, 39), 50));
  auto* text = new QLabel(node);
  text->setObjectName("noValueLabel");
  // The text sits right of the 82-wide arrow, and its height of 25 or 40 follows the language.
  text->setGeometry(toQt(NSMakeRect(82, 0, 420, lh), 50));
  text->setFont(systemFont(14));
  text->setWordWrap(true);
  setTextColor(text, systemGray());
  text->setText(getLocalizedString("UIKIT_TABLE_EMPTY"));
  noValueView_ = overlay;
  nodeView_ = node;
  // The node is placed before the overlay is shown and raised above the viewport.
  changeFrame();
  overlay->show();
  overlay->raise();
}

void KVNSTableView::changeFrame() {
  // The rows' area under the header is the table proper, a flipped view: y
  // counts from its top.
  const QSize rows = viewport()->size();
  // The node is 400×50, centred across, with its top at the vertical middle. A 600×300 viewport
  // gives (100, 150, 400, 50).
  if (nodeView_) nodeView_->setGeometry(int(rows.width() / 2.0 - 200), int(rows.height() / 2.0), 400, 50);
}

void KVNSTableView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  if (noValueView_) {
    // The overlay covers the rows, never the header above them.
    noValueView_->setGeometry(viewport()->geometry());
    // Only the background label is a direct child; the arrow and the text belong to the node and
    // move with it.
    for (auto* l : noValueView_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      l->setGeometry(noValueView_->rect());
    changeFrame();
  }
}

// ---------------------------------------------------------- CommOutlineView

class CommOutlineView::Model : public QAbstractItemModel {
 public:
  explicit Model(CommOutlineView* owner) : QAbstractItemModel(owner), owner_(owner) {}
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    // The list is flat: top-level rows only, one per entry of dataArr_.
    if (parent.isValid() || row < 0 || row >= owner_->dataArr_.size()) return {};
    return createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(owner_->dataArr_.size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex&, int) const override { return {}; }  // cells come from views
  // Only the root has children, so views never ask for rows under an item.
  bool hasChildren(const QModelIndex& parent) const override { return !parent.isValid(); }
  void reload() {
    // A reset with nothing between its begin and end makes views ask rowCount again after the
    // owner has swapped dataArr_.
    beginResetModel();
    endResetModel();
  }

 private:
  CommOutlineView* owner_;
};

CommOutlineView::CommOutlineView(QWidget* parent) : LeftClickRows<QTreeView>(parent) {
  model_ = new Model(this);
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setHeaderHidden(true);
}

void CommOutlineView::loadDataFormDetail(const QVariantList& list, qint64 type) {
  // The list is replaced before the reset so that the model reports the new size.
  dataArr_ = list;
  dataType_ = type;
  model_->reload();
}

bool CommOutlineView::shouldSelectItem(const QEvent* event) {
  // From the keyboard only Up and Down may select; a press or double-click must be a left click; a
  // null event or any other event passes.
  if (event && event->type() == QEvent::KeyPress) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  }
  if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      !isLeftClick(static_cast<const QMouseEvent*>(event)))
    return false;
  // An accepted selection stops the refresh timer, schedules its deletion and zeroes the load
  // counter. deleteLater lets a timer that is firing finish first.
  if (refreshTimer_) {
    refreshTimer_->stop();
    refreshTimer_->deleteLater();
    refreshTimer_ = nullptr;
  }
  viewLoadCnt_ = 0;
  return true;
}

bool CommOutlineView::shouldEditTableColumn(const QEvent* event) {
  // A key press never starts editing; other triggers, including a null event, defer to the base
  // class.
  return !(event && event->type() == QEvent::KeyPress);
}

void CommOutlineView::setRefreshTimer(QTimer* timer) {
  // Passing the current timer again returns early, so it is not scheduled for deletion. A new
  // timer is parented to the view, which takes ownership.
  if (timer == refreshTimer_) return;
  if (refreshTimer_) refreshTimer_->deleteLater();
  refreshTimer_ = timer;
  if (timer) timer->setParent(this);
}

void CommOutlineView::keyPressEvent(QKeyEvent* e) {
  // A refused key is ignored, so it goes on to the parent widget.
  if (!shouldSelectItem(e)) return e->ignore();
  QTreeView::keyPressEvent(e);
}

bool CommOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  return shouldEditTableColumn(event) && QTreeView::edit(index, trigger, event);
}

void CommOutlineView::selectionChanged(const QItemSelection& s, const QItemSelection& d) {
  QTreeView::selectionChanged(s, d);
  // Every selection change clears the stored row back to -1.
  selectedRow_ = -1;
}

// --------------------------------------------------------- ImageAndTextCell

QRectF ImageAndTextCell::imageFrameForCellFrame(const QRectF& f, const QSizeF& image) {
  if (image.isEmpty()) return {};
  // The image sits 3 in from the left and is centred down the cell, rounding up: a 24-high cell
  // with an 18-high image gives y + 3.
  return {f.x() + 3, f.y() + std::ceil((f.height() - image.height()) / 2), image.width(), image.height()};
}

QRectF ImageAndTextCell::drawnImageFrameForCellFrame(const QRectF& f) {
  // Views are top-down here, as a flipped view.
  return {f.x() + 3, f.y() - 17 + std::ceil((f.height() + 18) / 2), 18, 18};
}

QRectF ImageAndTextCell::editingFrameForCellFrame(const QRectF& f, const QSizeF& image) {
  if (image.isEmpty()) return f;
  // The editor starts after the image's width plus 3; with no image it takes the whole frame.
  return f.adjusted(image.width() + 3, 0, 0, 0);
}

QPixmap ImageAndTextCell::imageOf(const QModelIndex& index) {
  const QVariant deco = index.data(Qt::DecorationRole);
  QPixmap pm;
  // The icon is tried first at 18×18, and a pixmap is used only if the icon gave none.
  if (deco.canConvert<QIcon>()) pm = deco.value<QIcon>().pixmap(18, 18);
  if (deco.canConvert<QPixmap>() && pm.isNull()) pm = deco.value<QPixmap>();
  return pm;
}

QStyleOptionViewItem ImageAndTextCell::textOption(const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const {
  QStyleOptionViewItem text = option;
  initStyleOption(&text, index);
  // Without the decoration, the style neither draws the image a second time nor keeps space for
  // it.
  text.features &= ~QStyleOptionViewItem::HasDecoration;
  text.icon = QIcon();
  text.decorationSize = QSize();
  return text;
}

void ImageAndTextCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QPixmap pm = imageOf(index);
  if (pm.isNull()) {
    QStyledItemDelegate::paint(p, option, index);
    return;
  }
  const QRectF f = option.rect;
  const QRectF slice(f.x(), f.y(), 21, f.height());
  // The style fills the background only inside the shifted rect, so the 21-pixel slice under the
  // image gets it here.
  if (option.backgroundBrush.style() != Qt::NoBrush) p->fillRect(slice, option.backgroundBrush);
  p->drawPixmap(drawnImageFrameForCellFrame(f), pm, QRectF(pm.rect()));
  // The text in the rest of the frame, without the item's own decoration
  // (the base paint would read it from the index and draw it a second time).
  QStyleOptionViewItem rest = textOption(option, index);
  // 21 is the 3-pixel inset plus the 18-pixel image.
  rest.rect = option.rect.adjusted(21, 0, 0, 0);
  const QWidget* w = option.widget;
  (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &rest, p, w);
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  const QPixmap pm = imageOf(index);
  if (pm.isNull()) {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    return;
  }
  // The device-independent size keeps a high-DPI pixmap from pushing the editor twice as far
  // right.
  editor->setGeometry(editingFrameForCellFrame(option.rect, pm.deviceIndependentSize()).toRect());
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The text's own size, widened by the image's width and 3.
  const QStyleOptionViewItem text = textOption(option, index);
  const QWidget* w = option.widget;
  QSize s = (w ? w->style() : QApplication::style())->sizeFromContents(QStyle::CT_ItemViewItem, &text, QSize(), w);
  const QPixmap pm = imageOf(index);
  // A 100-wide text with an 18-wide image gives 121; with no image only 3 is added.
  s.rwidth() += (pm.isNull() ? 0 : qRound(pm.deviceIndependentSize().width())) + 3;
  return s;
}

// ------------------------------------------------------------ overlay scroller

OverlayScroller::OverlayScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // Painting is not opaque, so the content beneath shows around the knob.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
  pendingFadeOut_.setSingleShot(true);
  pendingFadeOut_.setInterval(1500);
  connect(&pendingFadeOut_, &QTimer::timeout, this, &OverlayScroller::fadeOut);
  connect(this, &QScrollBar::valueChanged, this, [this] {
    // Any value change brings the bar fully in within 250 ms and restarts the 1.5-second countdown
    // to the fade.
    animateAlpha(1.0, 250);
    pendingFadeOut_.start();  // a pending fade-out starts over
  });
}

void OverlayScroller::setAlphaValue(double a) {
  alpha_ = a;
  update();
}

void OverlayScroller::animateAlpha(double to, int ms) {
  // Stopping the previous animation keeps two from driving the alpha value at once.
  if (alphaAnimation_) alphaAnimation_->stop();
  auto* a = new QPropertyAnimation(this, "alphaValue", this);
  a->setDuration(ms);
  a->setEndValue(to);
  alphaAnimation_ = a;
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayScroller::fadeOut() {
  // Over 500 ms the bar fades to its resting alpha, not to zero.
  animateAlpha(kFadedAlpha, 500);
}

void OverlayScroller::enterEvent(QEnterEvent* e) {
  QScrollBar::enterEvent(e);
  // Hovering cancels any pending fade and brings the bar fully in.
  pendingFadeOut_.stop();
  animateAlpha(1.0, 500);
}

void OverlayScroller::mousePressEvent(QMouseEvent* e) {
  // A press that is not a left click, or that comes when there is nothing to scroll, is ignored,
  // so it goes to the parent.
  if (e->button() != Qt::LeftButton || maximum() <= minimum()) {
    e->ignore();
    return;
  }
  e->accept();
  const QRect k = knobRect();
  const int y = int(e->position().y());
  if (y >= k.top() && y <= k.bottom()) {
    dragStartY_ = y;
    dragStartValue_ = value();
    setSliderDown(true);
  } else {
    // Outside the knob a press pages towards the pointer.
    setValue(value() + (y < k.top() ? -pageStep() : pageStep()));
  }
}

void OverlayScroller::mouseMoveEvent(QMouseEvent* e) {
  if (alphaAnimation_) alphaAnimation_->stop();
  // Any movement shows the bar at once, cutting off a running fade.
  setAlphaValue(1.0);
  e->accept();
  // A negative start marks that no drag is in progress.
  if (dragStartY_ < 0) return;
  const int track = height() - knobLength();
  if (track <= 0) return;
  // Range 0–1000, height 300 and knob 60 give a track of 240, about 4.17 per pixel, so a 24-pixel
  // drag moves the value by 100.
  const double perPixel = double(maximum() - minimum()) / track;
  setValue(dragStartValue_ + int(std::lround((e->position().y() - dragStartY_) * perPixel)));
}

void OverlayScroller::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (dragStartY_ < 0) return;
  dragStartY_ = -1;
  setSliderDown(false);
}

void OverlayScroller::leaveEvent(QEvent* e) {
  QScrollBar::leaveEvent(e);
  fadeOut();
}

void OverlayScroller::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

int OverlayScroller::knobLength() const {
  const int total = maximum() - minimum() + pageStep();
  // The length is the page's share of range plus page, at least 20. Height 300, page 100 and range
  // 0–500 give 300 × 100 / 600 = 50.
  return std::max(20, int(double(height()) * pageStep() / total));
}

QRect OverlayScroller::knobRect() const {
  if (maximum() <= minimum()) return {};
  const int h = height();
  const int len = knobLength();
  // The knob moves linearly from the top to h - len. With h 300, len 50 and value 250 of 0–500 it
  // sits at 125.
  const int pos = int(std::lround(double(h - len) * (value() - minimum()) / (maximum() - minimum())));
  return QRect(4, pos, 8, len);
}

void OverlayScroller::paintEvent(QPaintEvent*) {
  const QRect k = knobRect();
  // With no range the knob rect is empty, and nothing is painted.
  if (k.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(alpha_);
  p.setPen(Qt::NoPen);
  p.setBrush(getColor(221, 221, 223, 1));
  p.drawRoundedRect(QRectF(k), 4, 4);
}

OverlayScrollView::OverlayScrollView(QWidget* parent) : QWidget(parent) {
  scroller_ = new OverlayScroller(this);
}

void OverlayScrollView::setDocumentView(QAbstractScrollArea* area) {
  area_ = area;
  area->setParent(this);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->installEventFilter(this);
  QScrollBar* inner = area->verticalScrollBar();
  // The bars follow each other both ways. setValue emits only on a change, so the echo stops after
  // one round.
  connect(inner, &QScrollBar::rangeChanged, scroller_, [this](int min, int max) {
    scroller_->setRange(min, max);
    scroller_->update();
  });
  connect(inner, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
  connect(scroller_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  // The initial copy matches the scroller to the area before any signal arrives.
  scroller_->setRange(inner->minimum(), inner->maximum());
  scroller_->setPageStep(inner->pageStep());
  scroller_->setValue(inner->value());
  area->show();
  tile();
}

void OverlayScrollView::tile() {
  if (!area_) return;
  _headerOffset = 0;
  // A visible header pushes the scroller down, so it runs beside the rows only.
  if (auto* t = qobject_cast<QTableView*>(area_.data()); t && t->horizontalHeader()->isVisible())
    _headerOffset = t->horizontalHeader()->height();
  else if (auto* tr = qobject_cast<QTreeView*>(area_.data()); tr && !tr->isHeaderHidden())
    _headerOffset = tr->header()->height();
  // The scroller is not given room: it lies over the right edge of the content.
  area_->setGeometry(rect());  // the content takes the full width
  const int w = OverlayScroller::kWidth;
  scroller_->setGeometry(width() - w, int(_headerOffset), w, height() - int(_headerOffset));
  scroller_->setPageStep(area_->verticalScrollBar()->pageStep());
  scroller_->raise();
}

void OverlayScrollView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  tile();
}

bool OverlayScrollView::eventFilter(QObject* o, QEvent* e) {
  // A layout request or show may change the header's visibility or height, so the tiling is
  // redone.
  if (o == area_ && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show)) tile();
  return QWidget::eventFilter(o, e);
}

// ------------------------------------------------------------------ DragView

DragView::DragView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

void DragView::dragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* m = e->mimeData();
  // URLs or TIFF data are accepted, but only when a copy is among the offered actions.
  if ((m->hasUrls() || m->hasFormat("image/tiff")) && (e->possibleActions() & Qt::CopyAction)) {
    setCursor(Qt::DragCopyCursor);
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void DragView::dragLeaveEvent(QDragLeaveEvent* e) {
  unsetCursor();
  QWidget::dragLeaveEvent(e);
}

bool DragView::performDragOperation(const QMimeData* m) {
  if (!m) return false;
  const QStringList formats = m->formats();
  // The TIFF path applies only when TIFF is the first format; the data is checked for being
  // non-empty, not kept.
  if (!formats.isEmpty() && formats.first() == "image/tiff") {
    if (m->data("image/tiff").isEmpty()) {
      KVLog("Error: MyNSView performDragOperation zPasteboardData == nil");
      return false;
    }
    update();
    return true;
  }
  if (m->hasUrls()) {
    QStringList paths;
    for (const QUrl& u : m->urls()) {
      // Only local files are passed on, as converted paths. A drop of remote URLs alone ends in
      // the error return.
      if (u.isLocalFile()) paths << platform::macPathFromHost(u.toLocalFile());
    }
    if (!paths.isEmpty()) {
      // The drop counts as handled even when there is no delegate.
      if (auto* d = delegate_.get()) d->viewDragAction(paths);
      update();
      return true;
    }
  }
  KVLog("Error MyNSView performDragOperation");
  return false;
}

void DragView::dropEvent(QDropEvent* e) {
  unsetCursor();
  if (performDragOperation(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

// -------------------------------------------------------- ErrorViewController

ErrorViewController::ErrorViewController(QWidget* parent) : QWidget(parent) {
  errorLabel_ = new QLabel(this);
  errorLabel_->setWordWrap(true);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setFont(systemFont(13));
  setTextColor(errorLabel_, getColor(235, 64, 52, 1));
  resize(kWidth, 36);
  errorLabel_->setGeometry(10, 0, kWidth - 20, 36);
}

void ErrorViewController::setErrorStr(const QString& text) {
  errorLabel_->setText(text);
  const int textH = errorLabel_->heightForWidth(kWidth - 20);
  // The height fits the wrapped text plus 16 and is at least 36: a 40-high text gives 56.
  const int h = std::max(36, textH + 16);
  resize(kWidth, h);
  errorLabel_->setGeometry(10, 0, kWidth - 20, h);
  errorLabel_->update();
}

// -------------------------------------------------------------- TopImageView

void TopImageView::mousePressEvent(QMouseEvent* e) {
  // The mover sees each event first, and the label gets only the events it does not take.
  if (!mover_.handle(window(), e)) QLabel::mousePressEvent(e);
}

void TopImageView::mouseMoveEvent(QMouseEvent* e) {
  if (!mover_.handle(window(), e)) QLabel::mouseMoveEvent(e);
}

void TopImageView::mouseReleaseEvent(QMouseEvent* e) {
  if (!mover_.handle(window(), e)) QLabel::mouseReleaseEvent(e);
}

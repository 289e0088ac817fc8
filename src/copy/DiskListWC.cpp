/*
 * Shows a tree of file nodes with tick boxes in a modal window, lets the user choose what to take,
 * then totals the chosen size on a worker and hands the roots and size to the window's delegate.
 * FileTreeModel reads a shared root list through a snapshot and lists a folder's children on first
 * expansion through its lister callback. NewOutlineView draws the rows and turns clicks on the
 * check-box and reveal cells into cellClicked. ListFileViewController owns the model, the buttons
 * and a one-second timer that reloads the tree while a scan runs, until the node controller
 * reports it finished. DiskListWC hosts that controller in its window and closes the window once a
 * selection is handed on.
 */
#include "copy/DiskListWC.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollBar>

#include "copy/BusyIndicator.h"
#include "copy/SelectValueView.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Queue.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Selection.h"
#include "uikit/ImageButtons.h"
#include "uikit/Layout.h"
#include "uikit/ModalSession.h"
#include "uikit/Style.h"
#include "uikit/TCImageWindow.h"
#include "uikit/TCWindowButton.h"
#include "uikit/Tables.h"
#include "uikit/WindowSetup.h"

using namespace uikit;

namespace {
// Carries an image name for ImageCell; data answers it only in the check-box and open-in-folder
// columns.
constexpr int kImageRole = Qt::UserRole + 1;
// Width of the painted row background; the column widths set in buildOutline add up to it
// (46+262+90+254+40 = 692).
constexpr double kOutlineWidth = 692;
// Also places the select-all box: 30 - 8 - 16 puts its 16 px image 6 px below the header's top.
constexpr int kHeaderHeight = 30;
}  // namespace

// ------------------------------------------------------------------ browser::

namespace browser {

// The names are indexed by column constant, so their order must follow the browser column enum;
// any index outside 0..ColumnCount-1 gives an empty string.
QString columnIdentifier(int column) {
  static const char* const ids[] = {"CheckBox", "Name", "Size", "Path", "OpenFinder", "Pareview"};
  return column >= 0 && column < ColumnCount ? QString::fromLatin1(ids[column]) : QString();
}

// Folders named like "Tools.app" or "X.framework" are listed as leaves: rowCount and hasChildren
// give them no rows and canFetchMore never lists them.
bool isExpandable(const FileNode& node) {
  if (!node.isDirectory()) return false;
  const QString name = node.name();
  return !name.endsWith(QLatin1String(".app")) && !name.endsWith(QLatin1String(".framework"));
}

// Returns 0 when no tickable root is ticked (also for an empty list or one with none tickable), 1
// when every tickable root is ticked, and 2 for a mix or any partly ticked root. Example: tickable
// roots Selected, Selected, NotSelected: the first sets tickedSeen, the second is skipped, the
// third sets untickedSeen and the result is 2.
int headerState(const FileNodeList& roots) {
  // Over the rows the user can tick. Whether a row can be ticked is asked only
  // while the answer is still open, so a header over a long list of rows in one
  // state asks it of one row, not of every row on every update.
  bool tickedSeen = false;    // a tickable root in state 1
  bool untickedSeen = false;  // a tickable root in state 0
  for (const FileNodePtr& r : roots) {
    if (!r) continue;
    const int state = r->state();
    // A partly selected root never takes this shortcut, so it always reaches the tickability check
    // and can end the loop.
    if (state == FileNode::Selected ? tickedSeen : state == FileNode::NotSelected && untickedSeen) continue;
    if (!isTickable(*r)) continue;
    if (state == FileNode::PartlySelected) return 2;
    (state == FileNode::Selected ? tickedSeen : untickedSeen) = true;
    if (tickedSeen && untickedSeen) return 2;
  }
  return tickedSeen ? 1 : 0;
}

// An empty name for a row that cannot be ticked makes ImageCell draw nothing there; any state
// other than the two named ones shows the empty box.
QString checkBoxImage(const FileNode& node) {
  if (!isTickable(node)) return QString();
  switch (node.state()) {
    case FileNode::Selected:
      return QStringLiteral("checkbox_sel");
    case FileNode::PartlySelected:
      return QStringLiteral("checkbox_halfsel");
    default:
      return QStringLiteral("checkbox_unsel");
  }
}

namespace {
// Builds new nodes all the way down, each child pointing at its new father, so ticking or
// expanding the copy leaves the source tree untouched; state, size, expansion and marks are
// carried over. Recursion goes as deep as the tree.
FileNodePtr copyNode(const FileNode& from, FileNode* father) {
  FileNodePtr n = FileNode::initWithPath(from.path(), from.name(), from.isDirectory(), father);
  n->setState(from.state());
  n->setSize(from.size());
  n->setIsExpand(from.isExpand());
  n->copyMarksFrom(from);
  FileNodeList& kids = n->children();
  kids.reserve(from.children().size());
  for (const FileNodePtr& c : from.children()) kids.append(copyNode(*c, n.data()));
  return n;
}
}  // namespace

// Copied roots get no father, which the model reads as top-level rows in its snapshot.
FileNodeList copyTree(const FileNodeList& roots) {
  FileNodeList out;
  out.reserve(roots.size());
  for (const FileNodePtr& r : roots) out.append(copyNode(*r, nullptr));
  return out;
}

}  // namespace browser

// --------------------------------------------------------------- FileTreeModel

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// roots_ is the list the node controller fills; snapshot_ is what every row lookup reads. A null
// list shows as empty. Both caches name nodes of the old tree, so they are emptied inside the
// reset.
void FileTreeModel::setRoots(const FileNodeListRef& roots) {
  beginResetModel();
  roots_ = roots;
  snapshot_ = roots ? *roots : FileNodeList();
  rowCache_.clear();
  fetched_.clear();
  endResetModel();
}

// Returns true only when the model was reset; reloadTreeList then reopens expanded rows and puts
// the scroll position back. Copying the QList shares its buffer, which is what the pointer test
// below relies on.
bool FileTreeModel::reload() {
  const FileNodeList live = roots_ ? *roots_ : FileNodeList();
  // The list is shared with the last snapshot until someone changes it.
  // Unchanged, only states may have moved: the view redraws what it shows. A
  // dataChanged over every row would have the tree view look at each of them.
  if (live.constData() == snapshot_.constData() && live.size() == snapshot_.size()) return false;
  beginResetModel();
  snapshot_ = live;
  rowCache_.clear();
  fetched_.clear();
  endResetModel();
  return true;
}

// An index's internal pointer is the node's father, not the node itself; a null father means a
// top-level row in the snapshot. A row past the end of the list gives null.
FileNode* FileTreeModel::nodeAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  auto* father = static_cast<FileNode*>(index.internalPointer());
  const FileNodeList& list = father ? father->children() : snapshot_;
  return index.row() < list.size() ? list.at(index.row()).data() : nullptr;
}

// Misses scan the father's children linearly and cache the answer, -1 included; the cache holds
// only until the next reset clears it.
int FileTreeModel::rowOf(FileNode* node) const {
  auto it = rowCache_.constFind(node);
  if (it != rowCache_.constEnd()) return *it;
  const FileNodeList& list = node->father() ? node->father()->children() : snapshot_;
  int row = -1;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list.at(i).data() == node) {
      row = int(i);
      break;
    }
  }
  rowCache_.insert(node, row);
  return row;
}

// Builds the index from the node's row under its father; a node not found in that list gives an
// invalid index.
QModelIndex FileTreeModel::indexOf(FileNode* node, int column) const {
  if (!node) return {};
  const int row = rowOf(node);
  return row < 0 ? QModelIndex() : createIndex(row, column, node->father());
}

// Children store their father as internal pointer, so nodeAt resolves them through
// father->children(); column and row limits are checked before any lookup.
QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= browser::ColumnCount) return {};
  if (!parent.isValid()) return row < snapshot_.size() ? createIndex(row, column, nullptr) : QModelIndex();
  FileNode* father = nodeAt(parent);
  if (!father || row >= father->children().size()) return {};
  return createIndex(row, column, father);
}

// The parent index is the father's own row in column 0, found through rowOf on the father's
// father's list.
QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
  auto* father = static_cast<FileNode*>(child.internalPointer());
  return father ? indexOf(father, 0) : QModelIndex();
}

// Only column 0 carries children, matching hasChildren; bundle folders report none even when the
// node has children.
int FileTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(snapshot_.size());
  if (parent.column() != 0) return 0;
  FileNode* node = nodeAt(parent);
  return node && browser::isExpandable(*node) ? int(node->children().size()) : 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const { return browser::ColumnCount; }

// True for any expandable folder even before its children are listed, so the view offers the
// expand arrow that leads to fetchMore.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !snapshot_.isEmpty();
  FileNode* node = nodeAt(parent);
  return node && parent.column() == 0 && browser::isExpandable(*node);
}

// A folder is listed once: only while it has no children and has not been fetched; a listing that
// found nothing is not retried.
bool FileTreeModel::canFetchMore(const QModelIndex& parent) const {
  FileNode* node = nodeAt(parent);
  return node && browser::isExpandable(*node) && node->children().isEmpty() && !fetched_.contains(node);
}

// The node is marked fetched before listing, so an empty or failed listing is not asked for again.
// The rows are announced under column 0 of the parent row because only that column has children;
// with no children nothing is announced.
void FileTreeModel::fetchMore(const QModelIndex& parent) {
  FileNode* node = nodeAt(parent);
  if (!node || !lister) return;
  fetched_.insert(node);
  // The children are listed synchronously and nothing reads the model until
  // their rows are announced.
  lister(node);
  const int n = int(node->children().size());
  if (n > 0) {
    beginInsertRows(parent.sibling(parent.row(), 0), 0, n - 1);
    endInsertRows();
  }
}

// Folders show "-" for size; names are dark and other text grey; name and path cells carry the
// full path as tooltip.
QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
  FileNode* node = nodeAt(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case browser::Name:
          return node->displayName();
        case browser::Size:
          return node->isDirectory() ? QStringLiteral("-") : KVPublicUtilities::convertVolSpace(node->size());
        case browser::Path:
          return node->path();
        default:
          return {};
      }
    case Qt::ToolTipRole:
      return index.column() == browser::Path || index.column() == browser::Name ? node->path() : QVariant();
    case Qt::ForegroundRole:
      return index.column() == browser::Name ? getColor(58, 58, 58, 1) : getColor(129, 129, 129, 1);
    case Qt::DecorationRole:
      return index.column() == browser::Name ? QVariant(node->icon()) : QVariant();
    case kImageRole:
      if (index.column() == browser::CheckBox) return browser::checkBoxImage(*node);
      if (index.column() == browser::OpenFinder) return QStringLiteral("ic_reveal");
      return {};
    default:
      return {};
  }
}

// A section beyond the stored titles gives an empty string.
QVariant FileTreeModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return titles_.value(section);
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
  // Selectable, never editable in place.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Signals every column so the header repaints after a language change.
void FileTreeModel::setHeaderTitles(const QStringList& titles) {
  titles_ = titles;
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, browser::ColumnCount - 1);
}

// ----------------------------------------------------------- cells and outline

namespace {
// A named image centred in the cell (the check box and open-in-folder columns).
class ImageCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Example: a cell centred at (23, 12) gets the 16 px image at (15.5, 4.5).
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString name = index.data(kImageRole).toString();
    if (name.isEmpty()) return;
    const QRectF r(option.rect.center().x() - 7.5, option.rect.center().y() - 7.5, 16, 16);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    Image::named(name).draw(*p, r);
    p->restore();
  }
};
}  // namespace

// A 20 px icon sits vertically centred at the left; the text starts 23 px in and is shortened in
// the middle to fit 4 px inside the rest. A 24 px row puts the icon 2 px below the cell's top.
void LagImageATextCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect cell = option.rect;
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  if (!icon.isNull()) {
    const int y = cell.y() + (cell.height() - 20) / 2;
    icon.paint(p, QRect(cell.x(), y, 20, 20));
  }
  const QRect textRect = cell.adjusted(23, 0, 0, 0);
  p->setFont(option.font);
  p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
  const QString text =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRect.width() - 4);
  p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
  p->restore();
}

// Adds the 23 px icon gap to the base width and keeps rows at least 24 px tall.
QSize LagImageATextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  s.rwidth() += 23;
  s.setHeight(qMax(s.height(), 24));
  return s;
}

// Rows cannot be edited, focused or expanded by double click; expansion comes only from the branch
// arrow or code.
NewOutlineView::NewOutlineView(QWidget* parent) : LeftClickRows<QTreeView>(parent) {
  setObjectName(QStringLiteral("listOutline"));
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setIndentation(16);
  setExpandsOnDoubleClick(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setItemsExpandable(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
}

// Paints its own rounded 692 px background, highlighted only while rowNum is not -1 and the row is
// selected; the selected and focus flags are then cleared so the base class draws no highlight of
// its own.
void NewOutlineView::drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool highlighted = rowNum >= 0 && selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(option.rect.x(), option.rect.y(), kOutlineWidth, option.rect.height()), 4, 4);
  p->fillPath(path, highlighted ? getColor(236, 238, 242, 1) : getColor(255, 255, 255, 1));
  p->restore();
  QStyleOptionViewItem o = option;
  o.state &= ~QStyle::State_Selected;  // no system highlight
  o.state &= ~QStyle::State_HasFocus;
  QTreeView::drawRow(p, o, index);
}

// Left presses on the check-box or open-in-folder cell are consumed here and emitted as
// cellClicked, so they do not move the current row.
void NewOutlineView::mousePressEvent(QMouseEvent* e) {
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (isLeftClick(e) && idx.isValid() &&
      (idx.column() == browser::CheckBox || idx.column() == browser::OpenFinder)) {
    Q_EMIT cellClicked(idx);
    return;
  }
  LeftClickRows::mousePressEvent(e);
}

// Right-button releases go to aDelegate_, when there is one, before the base handling.
void NewOutlineView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    if (auto* d = aDelegate_.get()) d->listRightMouseDown(e);
  }
  LeftClickRows::mouseReleaseEvent(e);
}

// ---------------------------------------------------- ListFileViewController

ListFileViewController::ListFileViewController(QWidget* parent) : QWidget(parent) {
  // buildLayout must run before changeLanageue, which writes text into widgets it creates.
  setObjectName(QStringLiteral("ListFileViewController"));
  // SizeRelay keeps a copy of this guard, so a size report that arrives after this browser is
  // destroyed finds a null pointer.
  guard_ = std::make_shared<QPointer<ListFileViewController>>(this);
  buildLayout();
  controller_.setADelegate(this);
  sortTimer_.setInterval(1000);
  connect(&sortTimer_, &QTimer::timeout, this, [this] { reloadTreeList(); });
  platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("UPDATE_LANGUAGE"),
                                                            [this](const QVariant&) { changeLanageue(); });
  changeLanageue();
}

// Removes the language observer whose callback captures this, and detaches from the node
// controller.
ListFileViewController::~ListFileViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  controller_.setADelegate(nullptr);
}

// Order matters: buildOutline creates header_ used by buildHeaderBox, connectOutline needs the
// selection model that setModel creates, and buildWaitView copies the scroller's geometry.
void ListFileViewController::buildLayout() {
  resize(DiskListWC::kWidth, DiskListWC::kHeight - int(kSmallTitleBarHeight));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  buildOutline();
  buildHeaderBox();
  connectOutline();
  buildButtons();
  buildWaitView();
}

// The tree, its columns and the scroller it floats in.
void ListFileViewController::buildOutline() {
  outlineView_ = new NewOutlineView(this);
  model_ = new FileTreeModel(this);
  // fetching_ is set only for the duration of the listing; reloadTreeList does nothing while it is
  // set, so a reload cannot reset the model in the middle of a fetch.
  model_->lister = [this](FileNode* node) {
    fetching_ = true;
    controller_.getNodeListWithFaterNode(node);
    fetching_ = false;
  };
  outlineView_->setModel(model_);
  header_ = CustomHeaderView::install(outlineView_, kHeaderHeight);
  header_->setStretchLastSection(false);
  header_->setSectionResizeMode(QHeaderView::Fixed);
  outlineView_->setTreePosition(browser::Name);
  outlineView_->setItemDelegateForColumn(browser::Name, new LagImageATextCell(outlineView_));
  outlineView_->setItemDelegateForColumn(browser::CheckBox, new ImageCell(outlineView_));
  outlineView_->setItemDelegateForColumn(browser::OpenFinder, new ImageCell(outlineView_));
  // One width per column; the hidden last column gets 0.
  const int widths[] = {46, 262, 90, 254, 40, 0};
  for (int c = 0; c < browser::ColumnCount; ++c) outlineView_->setColumnWidth(c, widths[c]);
  outlineView_->setColumnHidden(browser::Pareview, true);
  // The scroller floats over a margin right of the columns, as thin as its knob.
  auto* scroll = new OverlayScrollView(this);
  // The scroller sits at (34, 66), 704 px wide (12 more than the columns) and 80 px shorter than
  // the view.
  setFrame(scroll, NSMakeRect(34, 66, kOutlineWidth + 12, height() - 66 - 14));
  scroll->setDocumentView(outlineView_);
  scroll_ = scroll;
}

// The select-all check box in the header.
void ListFileViewController::buildHeaderBox() {
  auto* selectAll = new ImageNameButton(header_);
  selectAll->setObjectName(QStringLiteral("listSelectAll"));
  selectAll->setGeometry(20, kHeaderHeight - 8 - 16, 16, 16);
  // The click handler reads selectAllButSt_ to decide between ticking all and clearing all.
  connect(selectAll, &QAbstractButton::clicked, this, [this] { setAllSelectOrNoSelect(); });
  selectAllButton_ = selectAll;
  applyHeaderState(0);
}

// Clicks on the check-box and open-in-folder cells, expansion, the highlighted row.
void ListFileViewController::connectOutline() {
  connect(outlineView_, &NewOutlineView::cellClicked, this, [this](const QModelIndex& idx) {
    FileNode* node = model_->nodeAt(idx);
    if (!node) return;
    if (idx.column() == browser::CheckBox) tickNode(node);
    if (idx.column() == browser::OpenFinder) openFileWithFileNode(node);
  });
  connect(outlineView_, &QTreeView::expanded, this, [this](const QModelIndex& i) { nodeExpanded(i); });
  connect(outlineView_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { nodeCollapsed(i); });
  // Keeps the current row (within its parent) and hands it to the view's row highlight.
  connect(outlineView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            selectedRow_ = current.isValid() ? current.row() : -1;
            outlineView_->rowNum = selectedRow_;
            outlineView_->viewport()->update();
          });
}

// Refresh starts at x 34 and Done ends at 726 (606 + 120), lining the buttons up with the columns'
// edges.
void ListFileViewController::buildButtons() {
  // Secondary buttons on the "btn_pop" family, Done on "btn_pop_pri"; all usable.
  auto button = [this](const char* name, const QString& family, double x, void (ListFileViewController::*action)()) {
    auto* b = new TextImageButton(this);
    b->setObjectName(QString::fromLatin1(name));
    // Only the primary family has its own pressed and hover images; the others share the plain
    // "btn_pop" ones.
    const QString pressed = family == QLatin1String("btn_pop_pri") ? family + "_press" : QStringLiteral("btn_pop_press");
    const QString hover = family == QLatin1String("btn_pop_pri") ? family + "_hover" : QStringLiteral("btn_pop_hover");
    b->setImageFromFileNormalName(family, pressed, hover, QStringLiteral("btn_pop_disable"));
    setFrame(b, NSMakeRect(x, 18, 120, 36));
    connect(b, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    b->setButtonEnabled(true);
    return b;
  };
  refeshButton_ = button("listRefresh", QStringLiteral("btn_pop_sec"), 34, &ListFileViewController::refreshButtonAction);
  cancelButton_ = button("listCancel", QStringLiteral("btn_pop_sec"), 476, &ListFileViewController::cancelButtonAction);
  doneButton_ = button("listDone", QStringLiteral("btn_pop_pri"), 606, &ListFileViewController::doneButtonAction);
}

// The busy overlay over the tree, shown while Done totals.
void ListFileViewController::buildWaitView() {
  // A mostly opaque white layer (alpha 220) the size of the scroller, with the indicator centred
  // above the label.
  waitView_ = new QWidget(this);
  waitView_->setObjectName(QStringLiteral("listWait"));
  waitView_->setAutoFillBackground(true);
  QPalette wp = waitView_->palette();
  wp.setColor(QPalette::Window, QColor(255, 255, 255, 220));
  waitView_->setPalette(wp);
  waitView_->setGeometry(scroll_->geometry());
  loadProView_ = new BusyIndicator(waitView_);
  loadProView_->setGeometry(waitView_->width() / 2 - 16, waitView_->height() / 2 - 40, 32, 32);
  waitLabel_ = new QLabel(waitView_);
  waitLabel_->setAlignment(Qt::AlignCenter);
  waitLabel_->setFont(regularFont(13));
  setTextColor(waitLabel_, getColor(129, 129, 129, 1));
  waitLabel_->setGeometry(0, waitView_->height() / 2, waitView_->width(), 24);
  waitView_->hide();
}

void ListFileViewController::changeLanageue() {
  waitLabel_->setText(getLocalizedString(QStringLiteral("LIST_WAIT")));
  doneButton_->setTextWithName(getLocalizedString(QStringLiteral("COMM_Done")));
  refeshButton_->setTextWithName(getLocalizedString(QStringLiteral("COMM_Refresh")));
  cancelButton_->setTextWithName(getLocalizedString(QStringLiteral("COMM_CANCEL")));
  // One title per column, in column order; the check-box, open-in-folder and hidden columns have
  // none.
  model_->setHeaderTitles({QString(), getLocalizedString(QStringLiteral("LIST_NAME")),
                           getLocalizedString(QStringLiteral("LIST_SIZE")),
                           getLocalizedString(QStringLiteral("LIST_PATH")), QString(), QString()});
}

QString ListFileViewController::selectAllImage() const {
  return static_cast<ImageNameButton*>(selectAllButton_)->imageName();
}

// state must be 0, 1 or 2, as headerState returns; it indexes the image table and is kept for
// setAllSelectOrNoSelect.
void ListFileViewController::applyHeaderState(int state) {
  selectAllButSt_ = state;
  static const char* const images[] = {"checkbox_unsel", "checkbox_sel", "checkbox_halfsel"};
  static_cast<ImageNameButton*>(selectAllButton_)->setImageNamed(QString::fromLatin1(images[state]));
}

// Refresh and Done stay off until scanEnded; the timer polls the shared list the controller fills,
// and the header starts out ticked.
void ListFileViewController::getRootNodeListWithPath(const QString& path) {
  refeshButton_->setButtonEnabled(false);
  doneButton_->setButtonEnabled(false);
  searchPath_ = path;
  droppedItems_ = false;
  isScan_ = true;
  sortTimer_.start();
  // A fresh list: an earlier one (and the screen's selection) stays as it was.
  rootNodeArr_ = std::make_shared<FileNodeList>();
  model_->setRoots(rootNodeArr_);
  applyHeaderState(1);
  controller_.eumeAllRootFileNodeWithRootArr(rootNodeArr_, path, false, false);
}

// The caller's nodes are deep-copied, so ticks made here do not reach them until Done hands the
// roots back; no scan runs, so the timer stops.
void ListFileViewController::setArrForListWithArr(const FileNodeList& arr, const QString& path,
                                                  bool droppedItems) {
  searchPath_ = path;
  droppedItems_ = droppedItems;
  isScan_ = false;
  sortTimer_.stop();
  showRoots(browser::copyTree(arr));
}

// The expansion flags carried in the nodes are replayed once the model is reset, then the header
// box is worked out from the new roots.
void ListFileViewController::showRoots(const FileNodeList& roots) {
  rootNodeArr_ = std::make_shared<FileNodeList>(roots);
  if (droppedItems_) markDropped(*rootNodeArr_);
  controller_.setARootArr(rootNodeArr_);
  model_->setRoots(rootNodeArr_);
  restoreExpansion();
  refeshButton_->setButtonEnabled(true);
  doneButton_->setButtonEnabled(true);
  changeSelectAllButtonState();
}

// restoring_ keeps nodeExpanded from treating these openings as the user's, which would list
// folders or push ticks down. Only nodes marked expanded that already have children are reopened,
// and only their children are visited further.
void ListFileViewController::restoreExpansion() {
  restoring_ = true;
  std::function<void(const FileNodeList&)> walk = [&](const FileNodeList& list) {
    for (const FileNodePtr& n : list) {
      if (!n->isExpand() || n->children().isEmpty()) continue;
      outlineView_->setExpanded(model_->indexOf(n.data()), true);
      walk(n->children());
    }
  };
  walk(model_->snapshot());
  restoring_ = false;
}

// A timer tick during a fetch is skipped. After a reset the scroll position is put back; otherwise
// only the viewport repaints, which shows changed tick states.
void ListFileViewController::reloadTreeList() {
  if (fetching_) return;
  const int scroll = outlineView_->verticalScrollBar()->value();
  if (model_->reload()) {
    restoreExpansion();
    outlineView_->verticalScrollBar()->setValue(scroll);
  } else {
    outlineView_->viewport()->update();
  }
  if (isScan_ && controller_.isScanFinished()) scanEnded();
}

void ListFileViewController::scanEnded() {
  isScan_ = false;
  sortTimer_.stop();
  refeshButton_->setButtonEnabled(true);
  doneButton_->setButtonEnabled(true);
  changeSelectAllButtonState();
}

void ListFileViewController::changeSelectAllButtonState() {
  applyHeaderState(browser::headerState(rootNodeArr_ ? *rootNodeArr_ : FileNodeList()));
}

// Refused during a scan or a size total, and for rows that cannot be ticked. A partly ticked row
// becomes ticked. The new state goes down to the children only while the row is expanded, and
// always up through its fathers.
void ListFileViewController::tickNode(FileNode* node) {
  if (!node || isScan_ || totalling_ || !isTickable(*node)) return;
  const int state = node->state() == FileNode::Selected ? FileNode::NotSelected : FileNode::Selected;
  node->setState(state);
  if (node->isExpand()) controller_.changeSelectWithNode(node, state);
  controller_.changeFatherNodeSelectStateWithFileNode(node, state);
}

// From header state 1 everything is cleared; from 0 or 2 everything is ticked.
void ListFileViewController::setAllSelectOrNoSelect() {
  if (isScan_ || totalling_ || !rootNodeArr_) return;
  const int state = selectAllButSt_ == 1 ? FileNode::NotSelected : FileNode::Selected;
  controller_.selectAllFileNode(state);
  // The header says what was asked, also over an empty list.
  applyHeaderState(state == FileNode::Selected ? 1 : 0);
}

void ListFileViewController::openFileWithFileNode(FileNode* node) { controller_.openFileWithFileNode(node); }

// Ignored while restoring. Clears the row highlight. The first expansion lists the folder; a later
// one gives the children the row's own full tick state, since tickNode does not pass ticks to
// collapsed rows.
void ListFileViewController::nodeExpanded(const QModelIndex& index) {
  if (restoring_) return;
  outlineView_->rowNum = -1;
  selectedRow_ = -1;
  FileNode* node = model_->nodeAt(index);
  if (!node) return;
  node->setIsExpand(true);
  if (model_->canFetchMore(index)) {
    model_->fetchMore(index);
  } else if (!node->children().isEmpty() && node->state() != FileNode::PartlySelected && isTickable(*node)) {
    // A row that cannot be ticked passes nothing down: below it only the
    // user's own ticks count.
    controller_.changeSelectWithNode(node, node->state());
  }
}

// The cleared flag keeps restoreExpansion from reopening the row and tickNode from passing ticks
// to its children.
void ListFileViewController::nodeCollapsed(const QModelIndex& index) {
  outlineView_->rowNum = -1;
  if (FileNode* node = model_->nodeAt(index)) node->setIsExpand(false);
}

// raise keeps the overlay above the scroller; Refresh and Done are off while it shows.
void ListFileViewController::setBusy(bool busy) {
  waitView_->setVisible(busy);
  waitView_->raise();
  if (busy)
    loadProView_->startAnimation();
  else
    loadProView_->stopAnimation();
  refeshButton_->setButtonEnabled(!busy);
  doneButton_->setButtonEnabled(!busy);
}

namespace {
// Takes the totaller's one report on its worker and hands it to the main
// thread. It lives until that report (the browser may be gone by then), so the
// worker never reads a browser that is being destroyed.
class SizeRelay : public GetFilesSizeDelegate {
 public:
  // Owns nothing but its guard copy; nobody else holds the relay.
  explicit SizeRelay(std::shared_ptr<QPointer<ListFileViewController>> guard) : guard_(std::move(guard)) {}
  void allCopyFilesSize(qint64 size) override {
    platform::dispatchMain([guard = guard_, size] {
      if (ListFileViewController* browser = guard->data()) browser->allCopyFilesSize(size);
    });
    // The queued callback captured its own guard copy, so it reads nothing of the relay after this
    // delete.
    delete this;
  }

 private:
  std::shared_ptr<QPointer<ListFileViewController>> guard_;
};
}  // namespace

// totalling_ doubles as the in-progress flag: while set, ticking, select-all, Refresh, Cancel and
// a second Done are refused.
void ListFileViewController::doneButtonAction() {
  if (isScan_ || totalling_ || !rootNodeArr_) return;
  setBusy(true);
  if (auto* d = detagate_.get()) d->getSelectFilesSize(true);
  totalling_ = GetFilesSize::create();
  totalling_->setDelegate(new SizeRelay(guard_));
  totalling_->getAllFilesSizeWithArr(chosenBrowserRoots(*rootNodeArr_));  // what the copy or image takes
}

// A report with no total in progress is dropped; totalling_ is cleared first so the controls work
// again.
void ListFileViewController::allCopyFilesSize(qint64 size) {
  // Main thread (through the relay): the total is in.
  if (!totalling_) return;
  totalling_.reset();
  setBusy(false);
  // A copy on this frame: the screen may drop the browser while it takes the roots.
  const FileNodeList roots = *rootNodeArr_;
  if (auto* d = detagate_.get()) d->closeWindowWithSelect(roots, quint64(size));
}

// Cancel waits while the size is being totalled.
void ListFileViewController::cancelButtonAction() {
  if (totalling_) return;
  if (auto* d = detagate_.get()) d->cancelListWindow();
}

// A scanned list is scanned again from searchPath_. For dropped items, a path is kept when it
// still exists or is a symbolic link, even one whose target is gone.
void ListFileViewController::refreshButtonAction() {
  if (isScan_ || totalling_) return;
  if (!droppedItems_) {
    getRootNodeListWithPath(searchPath_);
    return;
  }
  // Dropped items are listed again as a drop makes them (fresh, ticked); one
  // that has gone since is no longer listed.
  QStringList paths;
  for (const FileNodePtr& r : *rootNodeArr_) {
    const QFileInfo info(platform::hostPath(r->path()));
    if (info.exists() || info.isSymLink()) paths << r->path();
  }
  showRoots(eumeArr(paths));
}

// ------------------------------------------------------------------ DiskListWC

DiskListWC::DiskListWC(QObject* parent) : QObject(parent) {
  // The window has no Qt parent; this object deletes it in its destructor.
  aWindow_ = new TCImageWindow;
  aWindow_->setObjectName(QStringLiteral("DiskListWC"));
  aWindow_->setWindowTitle(QStringLiteral("Quorvan Disk Clone"));
  aWindow_->setFixedSize(kWidth, kHeight);
  aWindow_->setContentView(new QWidget);
  windowDidLoad();
}

// Ends any modal run on the window before deleting it.
DiskListWC::~DiskListWC() {
  uikit::stopModalForWindow(aWindow_);
  delete aWindow_;
}

// The window's close control routes to closeWindow. An earlier browser is deleted before a new one
// is built; the title label lets clicks through to the bar beneath it and is inset 120 px on each
// side.
void DiskListWC::windowDidLoad() {
  uikit::setUpWindow(aWindow_, {kSmallTitleBarHeight, kSmallButtonsLeftMargin, kSmallButtonsMoveUp}, this,
                     [this] { closeWindow(); });
  if (QWidget* bar = aWindow_->titleBarView()) {
    titleLabel_ = new QLabel(bar);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(mBoldFont(14));
    setTextColor(titleLabel_, getColor(51, 51, 51, 1));
    titleLabel_->setGeometry(120, 0, kWidth - 240, int(kSmallTitleBarHeight));
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  isGetSelectSize_ = false;
  delete listFileVC_.data();
  listFileVC_ = new ListFileViewController(aWindow_->contentView());
  listFileVC_->setDetagate(this);
  listFileVC_->move(0, 0);
  auto retitle = [this] {
    if (titleLabel_) titleLabel_->setText(getLocalizedString(QStringLiteral("LIST_TITLE")));
  };
  platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("UPDATE_LANGUAGE"),
                                                            [retitle](const QVariant&) { retitle(); });
  retitle();
}

// Starts a scan of path in the browser, if it still exists.
void DiskListWC::showDetailWithPath(const QString& path) {
  if (listFileVC_) listFileVC_->getRootNodeListWithPath(path);
}

// Centres the window over the active window, if any, before running it modally.
int DiskListWC::runModal() {
  if (QWidget* main = QApplication::activeWindow()) {
    const QRect g = main->frameGeometry();
    aWindow_->move(g.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  return uikit::runModalForWindow(aWindow_);
}

// Refused while isGetSelectSize_ is set; closeWindowWithSelect clears it before closing.
void DiskListWC::closeWindow() {
  if (isGetSelectSize_) return;
  aWindow_->close();
  uikit::stopModalForWindow(aWindow_);
}

// The close is queued and skipped if this object is gone by then, so delegate_ receives the roots
// and size before the window closes.
void DiskListWC::closeWindowWithSelect(const FileNodeList& roots, quint64 size) {
  isGetSelectSize_ = false;
  QPointer<DiskListWC> self(this);
  platform::dispatchMain([self] {
    if (self) self->closeWindow();
  });
  if (auto* d = delegate_.get()) d->closeWindowWithSelect(roots, size);
}

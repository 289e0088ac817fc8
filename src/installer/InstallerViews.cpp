/*
 * Builds the installer screen's widgets from y-up, AppKit-style frames: rounded backgrounds, the
 * version picker and the picker's nine-row drop-down. A click on the picker's body reaches
 * InstallerComboBox through its own subview delegate, doSelect, which opens the menu only after
 * setStrLabelValue has set isCanOpen. The open button calls openMenu directly. Opening and
 * searching are handed up to the InstallerComboBoxDelegate. The drop-down makes one row view per
 * picker label, recolours the labels on hover through mouseInView, and reports the picked row and
 * the pointer entering or leaving to its SelectOSFileVCDelegate.
 */
#include "installer/InstallerViews.h"

#include <QMouseEvent>
#include <QPainter>

#include "services/KVPublicUtilities.h"
#include "uikit/Backgrounds.h"
#include "uikit/MouseDown.h"
#include "uikit/Style.h"

using namespace uikit;

namespace {
// Fills a y-up rectangle of the widget being painted.
void fillRounded(QWidget* w, const NSRect& r, double radius, const QColor& c) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  // toQtF turns the y-up rectangle into Qt's y-down coordinates using the widget's height, so the
  // same frame lands in the same place at any view height.
  uikit::fillRounded(p, toQtF(r, w->height()), radius, c);
}

// Shared by the label table, the range check in changeSelectType and the drop-down's row count, so
// all three stay the same size.
constexpr int kRows = 9;
constexpr double kRowHeight = 26;
constexpr double kListWidth = 300;
}  // namespace

// The font size is in points, and bold picks sBoldFont instead of regularFont. The label is
// parented, so its parent owns and deletes it.
QLabel* installerLabel(QWidget* parent, const char* name, const NSRect& frame, double size, bool bold,
                       const QColor& color) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setFont(bold ? sBoldFont(size) : regularFont(size));
  setTextColor(l, color);
  setFrame(l, frame);
  return l;
}

QWidget* installerBox(QWidget* parent, const char* name, const NSRect& frame) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  setFrame(w, frame);
  return w;
}

void InstallBgView::paintEvent(QPaintEvent*) {
  // The whole view, so that a partial repaint keeps the corners where they are.
  fillRounded(this, NSMakeRect(0, 0, width(), height()), 8, deviceColor(255, 255, 255));
}

void MainBgView::paintEvent(QPaintEvent*) {
  // Only this fixed panel rectangle is filled; the rest of the view stays unpainted.
  fillRounded(this, NSMakeRect(56, 80, 810, 473), 8, deviceColor(250, 250, 251));
}

void SelectListBgView::SetListSelect(bool selected) {
  isSelect = selected;
  update();
}

void SelectListBgView::paintEvent(QPaintEvent*) {
  // An unselected row draws nothing, so its parent shows through.
  if (!isSelect) return;
  // One of two greys is picked from the reported system version.
  const QColor fill = KVPublicUtilities::getSystemVersion() <= 1300 ? deviceColor(236, 238, 242)
                                                                   : deviceColor(245, 247, 249);
  fillRounded(this, NSMakeRect(0, 0, 348, 55), 8, fill);
}

// ---- picker -----------------------------------------------------------------

void InstallerComboBoxSubView::mousePressEvent(QMouseEvent* e) {
  // Buttons other than the left are ignored. When get() gives no delegate, the click does nothing.
  if (!isLeftClick(e)) return;
  if (InstallerComboBoxSubViewDelegate* d = delegate_.get()) d->doSelect();
}

void InstallerComboBoxSubView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(deviceColor(214, 218, 226), 1));
  p.setBrush(deviceColor(255, 255, 255));
  // The half-pixel inset centres the 1-pixel border on whole pixels, so its outer half is not
  // clipped at the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

InstallerComboBox::InstallerComboBox(QWidget* parent) : InstallerComboBoxSubView(parent) {
  setObjectName("lComboBox");
  // The box is its own subview delegate, so a click on its body arrives at doSelect below.
  setDelegate(this);
  setFixedSize(300, 36);
  iconImageView = new QLabel(this);
  setFrame(iconImageView, NSMakeRect(10, 9, 18, 18));
  strLabel = new QLabel(this);
  strLabel->setObjectName("lComboBoxLabel");
  strLabel->setFont(regularFont(13));
  setTextColor(strLabel, deviceColor(58, 58, 58));
  setFrame(strLabel, NSMakeRect(36, 8, 220, 20));
  openButton = new TCImageButton(this);
  openButton->setObjectName("lComboBoxOpen");
  setFrame(openButton, NSMakeRect(272, 10, 16, 16));
  connect(openButton, &QAbstractButton::clicked, this, [this] { openMenu(); });
  auto* search = new TCImageButton(this);
  search->setObjectName("lComboBoxSearch");
  search->setImageFromFileNormalName("ic_search", "ic_search", "ic_search", "ic_search");
  search->setButtonEnabled(true);
  setFrame(search, NSMakeRect(246, 8, 20, 20));
  connect(search, &QAbstractButton::clicked, this, [this] { searchButtonAction(); });
  // The search button is never shown here, and setStrLabelValue hides it again.
  search->hide();
  searchButton = search;
}

QString InstallerComboBox::labelForIndex(int index) {
  static const char* const kLabels[kRows] = {"Select macOS installer", "macOS Sequoia", "macOS Sonoma",
                                             "macOS Ventura",          "macOS Monterey", "macOS Big Sur",
                                             "macOS Catalina",         "macOS Mojave",  "macOS High Sierra"};
  // Out-of-range indices give an empty string. For example, 9 or -1 gives "", while 1 gives the
  // second entry.
  return index >= 0 && index < kRows ? QString::fromLatin1(kLabels[index]) : QString();
}

void InstallerComboBox::setStrLabelValue(const QString& text) {
  iconImageView->setPixmap(Image::named("ic_filter").pixmap(18));
  strLabel->setText(text);
  searchButton->hide();
  // Until this runs, isCanOpen is false, so clicks on the body do not open the menu.
  isCanOpen = true;
  openButton->setImageFromFileNormalName("ic_open", "ic_open_press", "ic_open_hover", "ic_open_disable");
  openButton->setButtonEnabled(true);
}

void InstallerComboBox::setlComboBoxEnde(bool enabled) {
  isCanOpen = enabled;
  openButton->setButtonEnabled(enabled);
}

void InstallerComboBox::changeSelectType(int index) {
  // A tag outside 0–8 leaves the current text unchanged instead of blanking it.
  if (index < 0 || index >= kRows) return;
  strLabel->setText(labelForIndex(index));
}

void InstallerComboBox::searchButtonAction() {
  if (InstallerComboBoxDelegate* d = lconboBoxDelegate.get()) d->doShowSearchView();
}

void InstallerComboBox::doSelect() {
  if (isCanOpen) openMenu();
}

void InstallerComboBox::openMenu() {
  if (InstallerComboBoxDelegate* d = lconboBoxDelegate.get()) d->showSelectAllVC();
}

// ---- drop-down --------------------------------------------------------------

SelectOSFilePopVC::SelectOSFilePopVC(QWidget* parent) : QWidget(parent) {
  setObjectName("selectOSFileVC");
  // 9 rows × 26 + 8 gives 242 points, which leaves a 4-point margin above and below the rows.
  const double height = kRows * kRowHeight + 8;
  resize(int(kListWidth), int(height));
  setMouseTracking(true);
  for (int row = 0; row < kRows; ++row) {
    auto* view = new SortSelectBgView(this);
    view->setObjectName(QStringLiteral("osRow_%1").arg(row));
    view->setTag(row);
    view->setDelegate(this);
    // Rows are placed from the top in y-up coordinates. Row 0 sits at y = 242 − 4 − 26 = 212, and
    // row 8 sits at y = 242 − 4 − 234 = 4.
    setFrame(view, NSMakeRect(4, height - 4 - (row + 1) * kRowHeight, kListWidth - 8, kRowHeight));
    auto* label = new QLabel(InstallerComboBox::labelForIndex(row), view);
    label->setFont(regularFont(13));
    // The label lets the mouse through, so hovering and clicking reach the row view beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(label, deviceColor(58, 58, 58));
    setFrame(label, NSMakeRect(12, 3, kListWidth - 32, 20));
    views.append(view);
    labels.append(label);
  }
}

void SelectOSFilePopVC::enterEvent(QEnterEvent*) {
  if (SelectOSFileVCDelegate* d = delegate.get()) d->mouseEixtView(false);
}

void SelectOSFilePopVC::leaveEvent(QEvent*) {
  if (SelectOSFileVCDelegate* d = delegate.get()) d->mouseEixtView(true);
}

void SelectOSFilePopVC::mouseInView(bool inside, int tag) {
  // Only the hovered row's label turns white and every other label goes back to grey. When inside
  // is false, all labels go back to grey.
  for (int row = 0; row < labels.size(); ++row)
    setTextColor(labels[row], inside && row == tag ? deviceColor(255, 255, 255) : deviceColor(58, 58, 58));
}

void SelectOSFilePopVC::selectSortType(SortSelectBgView* row) {
  // The index sent on is read from the row's identifier. A null row or a missing delegate sends
  // nothing.
  if (SelectOSFileVCDelegate* d = delegate.get(); row && d) d->selectFormatbyType(row->identifier().toInt());
}

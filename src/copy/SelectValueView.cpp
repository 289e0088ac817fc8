/*
 * Builds the source/destination selection box, the small painted widgets it is made of, and the
 * conversion of dropped Mac paths into file nodes. SelectValueView stacks an image view, a drop
 * area, a bar, a select button, three labels, an error icon and a close button on a SelectBgView
 * background. The background and the drop area report hover, presses and drops to the box, which
 * passes them to its own delegate tagged with its diskFrom number. isCanSelect_ blocks every
 * report except selectFileButtonAction, and isHaveD picks between idle and selected background
 * images.
 */
#include "copy/SelectValueView.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/Paths.h"
#include "services/FileSizeReader.h"
#include "uikit/ImageButtons.h"
#include "uikit/MouseDown.h"
#include "uikit/Style.h"
#include "uikit/Widgets.h"

using namespace uikit;

// ------------------------------------------------------------------ eumeArr

QString volumeIconName(const VolumeObj& volume) {
  // Order matters: an ejectable volume gets the USB icon even when mounted at "/", so the root
  // check only decides between fixed volumes.
  if (volume.bCanEject) return QStringLiteral("ic_usb_main");
  if (volume.volumeMountPoint == QLatin1String("/")) return QStringLiteral("ic_os_main_b");
  return QStringLiteral("ic_disk_main");
}

// The name is the text after the last '/', or the whole path when there is none;
// "/Users/a/.DS_Store" yields ".DS_Store" and is dropped. Folders get no size set here.
FileNodeList eumeArr(const QStringList& macPaths) {
  static const QStringList kSkipped = {".DS_Store", ".Trashes",        ".Trash",   ".vol",
                                       ".fseventsd", ".Spotlight-V100", ".Volumes", ".Volume"};
  FileNodeList nodes;
  // One reader serves every path in the list.
  FileSizeReader reader;
  for (const QString& path : macPaths) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    if (kSkipped.contains(name)) continue;
    // A link is one item, as the copy takes it, never a folder.
    const QFileInfo info(platform::hostPath(platform::realMacPath(path)));
    // QFileInfo::isDir follows links, so without the isSymLink test a link to a folder would
    // become a folder node.
    const bool folder = info.isDir() && !info.isSymLink();
    FileNodePtr node = FileNode::initWithPath(path, name, folder, nullptr);
    // Only non-folders are measured, through the Mac path rather than the host path used for the
    // type check.
    if (!folder) node->setSize(reader.getOneFileSizeWithPath(path));
    nodes.append(node);
  }
  return nodes;
}

// -------------------------------------------------------------- SelectBgView

SelectBgView::SelectBgView(QWidget* parent) : QWidget(parent) {}

// Entering and leaving let the box swap its hover background; with no delegate set nothing
// happens.
void SelectBgView::enterEvent(QEnterEvent*) {
  if (auto* d = delegate_.get()) d->mouseInSelectBgView(true);
}

void SelectBgView::leaveEvent(QEvent*) {
  if (auto* d = delegate_.get()) d->mouseInSelectBgView(false);
}

// Only left presses become box clicks.
void SelectBgView::mousePressEvent(QMouseEvent* e) {
  if (!isLeftClick(e)) return;
  if (auto* d = delegate_.get()) d->mouseDownAction();
}

// ------------------------------------------------------ SizeView and WbgView

void SizeView::setSizeFloat(float percent) {
  // Converts a percent into pixels of the current width: 50 on a 200-wide bar gives 100. A later
  // resize does not rescale the fill until this is called again.
  pointSize_ = percent * float(width()) / 100.0f;
  update();
}

void SizeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double h = height();
  QPainterPath track;
  // The half-pixel inset puts the anti-aliased edge on pixel centres. The track uses the widget
  // height, while the fill is always 6 high.
  track.addRoundedRect(toQtF(NSInsetRect(NSMakeRect(0, 0, width(), h), 0.5, 0.5), h), 3, 3);
  p.fillPath(track, deviceColor(215, 220, 231, 1));
  // Zero or below draws the track alone.
  if (pointSize_ > 0) {
    QPainterPath bar;
    bar.addRoundedRect(toQtF(NSInsetRect(NSMakeRect(0, 0, pointSize_, 6), 0.5, 0.5), h), 3, 3);
    p.fillPath(bar, deviceColor(107, 146, 242, 1));
  }
}

void WbgView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Same half-pixel inset as the bar, with corner radius 16.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  p.fillPath(path, deviceColor(255, 255, 255, 1));
}

// ------------------------------------------------- named images and buttons

ImageNameButton::ImageNameButton(QWidget* parent) : QAbstractButton(parent) {
  // The button takes no keyboard focus; it is driven only by clicks.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

// The repaint is needed because paintEvent reads the name each time.
void ImageNameButton::setImageNamed(const QString& name) {
  imageName_ = name;
  update();
}

namespace {
void drawNamedImage(QWidget* w, const QString& name) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  // The image is stretched to the whole widget, whatever its aspect.
  Image::named(name).draw(p, QRectF(w->rect()));
}
}  // namespace

void ImageNameButton::paintEvent(QPaintEvent*) { drawNamedImage(this, imageName_); }

void NamedImageView::setImageNamed(const QString& name) {
  imageName_ = name;
  update();
}

void NamedImageView::paintEvent(QPaintEvent*) { drawNamedImage(this, imageName_); }

// ----------------------------------------------------------- SelectValueView

namespace {
// The box's texts leave its presses and hover to the background.
QLabel* boxLabel(QWidget* parent, const QFont& font, const QColor& color, const NSRect& frame) {
  return clickThrough(wrappingLabel(parent, font, color, frame, Qt::AlignCenter));
}
}  // namespace

// Children are built on bg_ in stacking order, later ones on top. The drop area covers the whole
// box above the background image, while the button, labels and close button sit over it; the
// labels let presses through.
SelectValueView::SelectValueView(QWidget* parent) : QWidget(parent) {
  resize(int(kSize.width), int(kSize.height));
  bg_ = new SelectBgView(this);
  bg_->setGeometry(rect());
  bg_->setDelegate(this);

  bgImageView_ = new NamedImageView(bg_);
  // Passing mouse events through keeps the image from taking presses meant for the views under it.
  bgImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  bgImageView_->setGeometry(rect());

  dragVie_ = new DragView(bg_);
  dragVie_->setGeometry(rect());
  dragVie_->setDelegate(this);
  // The filter turns left presses on the drop area into box clicks.
  dragVie_->installEventFilter(this);

  proSizeView_ = new SizeView(bg_);
  setFrame(proSizeView_, NSMakeRect(60, 28, 200, 6));
  // Hidden until a screen shows it.
  proSizeView_->hide();

  selectDiskBut_ = new ImageNameButton(bg_);
  setFrame(selectDiskBut_, NSMakeRect(128, 108, 64, 64));
  // Passing the button as sender lets the delegate anchor its picker on it.
  connect(selectDiskBut_, &QAbstractButton::clicked, this, [this] { selectDiskButton(selectDiskBut_); });

  nameLabel_ = boxLabel(bg_, mBoldFont(15), getColor(51, 51, 51, 1), NSMakeRect(20, 76, 280, 24));
  sizeLabel_ = boxLabel(bg_, regularFont(12), getColor(129, 129, 129, 1), NSMakeRect(20, 54, 280, 20));
  // This label shares its area with the name and size labels; showEmpty and showChosen clear one
  // side, so only one shows.
  nodeSelectLabel_ = boxLabel(bg_, regularFont(13), getColor(129, 129, 129, 1), NSMakeRect(20, 52, 280, 46));

  errorImage_ = new NamedImageView(bg_);
  errorImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
  errorImage_->setImageNamed(QStringLiteral("ic_error"));
  setFrame(errorImage_, NSMakeRect(14, 190, 18, 18));
  errorImage_->hide();

  closeDisk_ = new TCImageButton(bg_);
  setFrame(closeDisk_, NSMakeRect(290, 190, 16, 16));
  closeDisk_->setImageFromFileNormalName(QStringLiteral("ic_close"), QStringLiteral("ic_close_press"),
                                         QStringLiteral("ic_close_hover"), QStringLiteral("ic_close"));
  closeDisk_->setButtonEnabled(true);
  connect(closeDisk_, &QAbstractButton::clicked, this, [this] { closeDiskValue(); });
  closeDisk_->hide();

  // Start state: selectable, nothing chosen, the "add" image and the idle background.
  isCanSelect_ = true;
  isHaveD = false;
  setSelectImage(QStringLiteral("add"));
  setBgImage(QStringLiteral("source"));
}

// The number ends every child's object name, so 2 gives "closeDisk2". The drop area is renamed
// only while it still exists.
void SelectValueView::setDiskFrom(int diskFrom) {
  diskFrom_ = diskFrom;
  const QString n = QString::number(diskFrom);
  setObjectName(QStringLiteral("SelectValueView") + n);
  selectDiskBut_->setObjectName(QStringLiteral("selectDiskBut") + n);
  closeDisk_->setObjectName(QStringLiteral("closeDisk") + n);
  nameLabel_->setObjectName(QStringLiteral("nameLabel") + n);
  sizeLabel_->setObjectName(QStringLiteral("sizeLabel") + n);
  nodeSelectLabel_->setObjectName(QStringLiteral("nodeSelectLabel") + n);
  errorImage_->setObjectName(QStringLiteral("errorImage") + n);
  bgImageView_->setObjectName(QStringLiteral("bgImageView") + n);
  if (dragVie_) dragVie_->setObjectName(QStringLiteral("dragVie") + n);
}

void SelectValueView::setIsHaveD(bool have) { isHaveD = have; }

// Resets to nothing chosen but leaves the background image and error icon as they are.
void SelectValueView::showEmpty(const QString& hint) {
  setIsHaveD(false);
  setSelectImage(QStringLiteral("add"));
  nameLabel_->clear();
  sizeLabel_->clear();
  nodeSelectLabel_->setText(hint);
  closeDisk_->hide();
}

// Sets isHaveD without touching the background; a later changeBgImageViewWithError(false) then
// picks "source_sel".
void SelectValueView::showChosen(const QString& name, const QString& size, const QString& icon) {
  nameLabel_->setText(name);
  sizeLabel_->setText(size);
  nodeSelectLabel_->clear();
  setSelectImage(icon);
  setIsHaveD(true);
  closeDisk_->show();
}

void SelectValueView::setSelectImage(const QString& name) { selectDiskBut_->setImageNamed(name); }

void SelectValueView::setBgImage(const QString& name) { bgImageView_->setImageNamed(name); }

// The filter is removed before deletion. QPointer then reads null, so setDiskFrom, eventFilter and
// a second call here see no drop area.
void SelectValueView::removeDragView() {
  if (!dragVie_) return;
  dragVie_->removeEventFilter(this);
  delete dragVie_.data();
}

void SelectValueView::selectDiskButton(QWidget* sender) {
  if (!isCanSelect_) return;
  if (auto* d = delegate_.get()) d->selectDiskButton(diskFrom_, sender);
}

// Same path as a click on the select button.
void SelectValueView::openMenuButtonAction(QWidget* sender) { selectDiskButton(sender); }

// A press anywhere on the box reports the select button as sender, so the picker opens from the
// button.
void SelectValueView::mouseDownAction() {
  if (!isCanSelect_) return;
  if (auto* d = delegate_.get()) d->selectDiskButton(diskFrom_, selectDiskBut_);
}

void SelectValueView::closeDiskValue() {
  if (!isCanSelect_) return;
  if (auto* d = delegate_.get()) d->closeDiskValue(diskFrom_);
}

// Any empty entry refuses the whole drop: ["/a", ""] reaches viewDragRefused with both paths, and
// no nodes are built.
void SelectValueView::viewDragAction(const QStringList& paths) {
  if (!isCanSelect_) return;
  // DragView gives an empty Mac path for a file that lies outside the world.
  QStringList outside;
  for (const QString& p : paths)
    if (p.isEmpty()) outside.append(p);
  if (!outside.isEmpty()) {
    if (auto* d = delegate_.get()) d->viewDragRefused(paths);
    return;
  }
  const FileNodeList nodes = eumeArr(paths);
  if (auto* d = delegate_.get()) d->viewDragAction(nodes);
}

void SelectValueView::selectFileButtonAction(QObject* sender) {
  if (auto* d = delegate_.get()) d->selectFileButtonAction(sender);
}

void SelectValueView::mouseInSelectBgView(bool inside) {
  // Hover swaps the background only while nothing is chosen and the box is selectable.
  if (!isCanSelect_ || isHaveD) return;
  setBgImage(inside ? QStringLiteral("source_hover") : QStringLiteral("source"));
}

// While not selectable, the error state is left as it was.
void SelectValueView::changeBgImageViewWithError(bool error) {
  if (!isCanSelect_) return;
  if (error) {
    errorImage_->show();
    setBgImage(QStringLiteral("source_sel_error"));
  } else {
    errorImage_->hide();
    // Clearing the error returns to the selected or idle background according to isHaveD.
    setBgImage(isHaveD ? QStringLiteral("source_sel") : QStringLiteral("source"));
  }
}

bool SelectValueView::eventFilter(QObject* watched, QEvent* event) {
  // The drop area covers the box: a click on it is a click on the box.
  if (watched == dragVie_ && event->type() == QEvent::MouseButtonPress &&
      isLeftClick(static_cast<QMouseEvent*>(event))) {
    mouseDownAction();
    // Consuming the press keeps the drop area from handling it as well; every other event goes to
    // the base filter.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

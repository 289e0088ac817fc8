/*
 * Lays out and runs a frameless window with a custom white title bar. The free layout functions
 * compute the traffic-light and full-screen button frames in y-up coordinates, and
 * layoutTrafficLightsAndContent converts them with toQt against the window height. The bar view
 * paints the rounded outline, or hands it to a drawing block, and passes mouse events on to its
 * container, which drags the window through a WindowMover. Setters go through applySetting, which
 * relays out or redraws only when the value really changes. Every close, whether from a button,
 * the window system or a quit, is checked against closeHeld: panels, registered holders or an
 * erase under way.
 */
#include "uikit/TCImageWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

#include "platform/Jobs.h"
#include "platform/UserDefaults.h"
#include "services/Appearance.h"
#include "uikit/AttachedWindow.h"
#include "uikit/PVPopover.h"
#include "uikit/Style.h"
#include "uikit/TCWindowButton.h"
#include "uikit/Translucency.h"

using namespace uikit;

namespace uikit {
// Horizontal rows go left to right (close, minimize, zoom), each starting at the previous maxX
// plus the separation. With leftMargin 8, 12-point buttons and separation 8, x is 8, 28 and 48.
// For a 28-high container at y 0, centered gives y = round(14 − 6) = 8, while uncentered with
// topMargin 3 gives 28 − 12 − 3 = 13.
TrafficLightFrames layoutTrafficLights(const TrafficLightInput& in) {
  TrafficLightFrames f;
  const NSRect& c = in.container;
  if (!in.vertical) {
    double y = in.centered ? std::round(c.y() + c.h() / 2 - in.close.height / 2)
                           : c.y() + c.h() - in.close.height - in.topMargin;
    // In y-up coordinates a positive moveUp raises the row; only the horizontal layout applies it.
    y += in.moveUp;
    f.close = NSMakeRect(in.leftMargin, y, in.close.width, in.close.height);
    f.minimize = NSMakeRect(f.close.maxX() + in.separation, y, in.minimize.width, in.minimize.height);
    f.zoom = NSMakeRect(f.minimize.maxX() + in.separation, y, in.zoom.width, in.zoom.height);
    return f;
  }
  // A vertical stack has two gaps of separation − 2 each. Three 12-high buttons with separation 8
  // total 36 + 12 = 48.
  const double total = in.close.height + in.minimize.height + in.zoom.height + 2 * (in.separation - 2);
  const double bottom = in.centered ? std::round(c.y() + c.h() / 2 - total / 2)
                                    : c.y() + c.h() - total - in.topMargin;
  // In y-up coordinates zoom sits lowest and close highest, so close is on top on screen.
  f.zoom = NSMakeRect(in.leftMargin, bottom, in.zoom.width, in.zoom.height);
  f.minimize = NSMakeRect(in.leftMargin, bottom + in.zoom.height + in.separation - 2,
                          in.minimize.width, in.minimize.height);
  f.close = NSMakeRect(in.leftMargin, f.minimize.y() + in.minimize.height + in.separation - 2,
                       in.close.width, in.close.height);
  return f;
}

FullScreenButtonLayout layoutFullScreenButton(const FullScreenButtonInput& in) {
  const NSRect& c = in.container;
  const NSRect& b = in.button;
  FullScreenButtonLayout out;
  // With no right margin set, the margin is taken from the button's current frame and the
  // container's width. The container is assumed to start at x 0, as containerFrame gives. For
  // example, width 600 and a button at x 570 of width 20 gives a margin of 10, so the frame's x is
  // 600 − 20 − 10 = 570.
  out.rightMargin = in.rightMarginSet ? in.rightMargin : c.w() - (b.x() + b.w());
  const double y = in.centered ? std::round(c.y() + c.h() / 2 - b.h() / 2)
                               : c.y() + c.h() - b.h() - in.topMargin;
  out.frame = NSMakeRect(c.w() - b.w() - out.rightMargin, y, b.w(), b.h());
  return out;
}
}  // namespace uikit

// ---------------------------------------------------------------- title bar

PVTitlebarView::PVTitlebarView(QWidget* parent) : QWidget(parent) {}

// Starts at the bottom-left corner (y up), climbs the left side, rounds both top corners with
// radius 16, and closes along the bottom. The bottom corners stay square.
QPainterPath PVTitlebarView::outline(const NSRect& r) {
  const double radius = 16;
  QPainterPath path;
  path.moveTo(r.minX(), r.minY());
  path.lineTo(r.minX(), r.maxY() - radius);
  appendArcFromPoint(path, {r.minX(), r.maxY()}, {r.minX() + radius, r.maxY()}, radius);
  path.lineTo(r.maxX() - radius, r.maxY());
  appendArcFromPoint(path, {r.maxX(), r.maxY()}, {r.maxX(), r.maxY() - radius}, radius);
  path.lineTo(r.maxX(), r.minY());
  path.closeSubpath();
  return path;
}

void PVTitlebarView::paintEvent(QPaintEvent*) {
  auto* win = qobject_cast<TCImageWindow*>(window());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NSRect frame = NSMakeRect(0, 0, width(), height());
  const QPainterPath path = outline(frame);
  // The bar counts as key only when the popover parent test passes and the application is active.
  // The constructor's applicationStateChanged hook repaints the bar when this changes.
  const bool key = win && PVPopoverParentWindow::isKeyWindow(win) &&
                   QGuiApplication::applicationState() == Qt::ApplicationActive;
  p.save();
  // The flip lets the fill or the drawing block work in y-up coordinates. It is undone by
  // restore() before the title text, which is drawn in Qt's y-down coordinates.
  p.setTransform(flippedTransform(height()), true);
  if (win && win->titleBarDrawingBlock()) {
    win->titleBarDrawingBlock()(p, key, frame, path);
  } else {
    p.setClipPath(path);
    p.fillPath(path, Qt::white);
  }
  p.restore();
  // The title is drawn only when enabled, and in full screen only when showsTitleInFullscreen is
  // also set.
  if (!win || !win->showsTitle()) return;
  if ((win->windowState() & Qt::WindowFullScreen) && !win->showsTitleInFullscreen()) return;
  QColor color = key ? win->titleTextColor() : win->inactiveTitleTextColor();
  // If no colour was set, the fallback is a dark grey, fully opaque when key and half transparent
  // when not.
  if (!color.isValid()) color = QColor::fromRgbF(56 / 255.f, 56 / 255.f, 56 / 255.f, key ? 1.f : 0.5f);
  const QFont font = systemFont(13);
  p.setFont(font);
  p.setPen(color);
  const QFontMetricsF fm(font);
  const double tw = fm.horizontalAdvance(win->title()), th = fm.height();
  // Centres the measured title horizontally, rounded down to a whole point.
  const double x = std::floor((width() - tw) / 2);
  // y = bounds height − title height − 2 in y-up terms: 2 points from the top.
  p.drawText(QRectF(x, 2, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, win->title());
}

// The bar lets presses reach the container, which drags and double-clicks.
void PVTitlebarView::mousePressEvent(QMouseEvent* e) { e->ignore(); }
void PVTitlebarView::mouseMoveEvent(QMouseEvent* e) { e->ignore(); }
void PVTitlebarView::mouseReleaseEvent(QMouseEvent* e) { e->ignore(); }

PVTitlebarContainer::PVTitlebarContainer(QWidget* parent) : QWidget(parent) {}

void PVTitlebarContainer::mousePressEvent(QMouseEvent* e) {
  // Only the left button drags. The window is told of the mouse-down before the mover sees the
  // press.
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  if (auto* win = qobject_cast<TCImageWindow*>(window())) win->windowMouseDown();
  mover_.handle(window(), e);
  e->accept();
}

void PVTitlebarContainer::mouseDoubleClickEvent(QMouseEvent* e) {
  // Minimizes only when the user default is true. The event is accepted either way, so a
  // double-click never reaches the window beneath.
  if (e->button() == Qt::LeftButton &&
      platform::UserDefaults::standard().objectForKey("AppleMiniaturizeOnDoubleClick").toBool())
    window()->showMinimized();
  e->accept();
}

void PVTitlebarContainer::mouseMoveEvent(QMouseEvent* e) {
  // Move and release events go to the same mover that saw the press, which drags the window and
  // ends the drag.
  mover_.handle(window(), e);
  e->accept();
}

void PVTitlebarContainer::mouseReleaseEvent(QMouseEvent* e) {
  mover_.handle(window(), e);
  e->accept();
}

// ------------------------------------------------------------------ window

TCImageWindow::TCImageWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  uikit::setTranslucentWindow(this);
  appearance::forceLightAppearance(this);
  // Lowering the container keeps the standard buttons, which are created after it, stacked above
  // it.
  _titleBarContainer = new PVTitlebarContainer(this);
  _titleBarContainer->lower();
  // The buttons must exist before the first layout, because layoutTrafficLightsAndContent
  // dereferences every standard_ entry.
  for (int k = 0; k < 3; ++k) standard_[k] = makeStandardButton(ButtonKind(k));
  setTitleBarView(new PVTitlebarView);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { redrawBar(); });
  layoutTrafficLightsAndContent();
}

TCImageWindow::~TCImageWindow() {
  // The buttons' own group (one per window) goes with them, after them.
  qDeleteAll(findChildren<TCWindowButton*>());
  TCWindowButtonGroup::releaseGroupWithIdentifier(buttonGroupIdentifier());
}

QString TCImageWindow::buttonGroupIdentifier() const {
  // The window's address in hex makes the name unique among live windows. An address of 0x1a2b
  // gives "TCImageWindow.1a2b".
  return QStringLiteral("TCImageWindow.%1").arg(quintptr(this), 0, 16);
}

TCWindowButton* TCImageWindow::makeStandardButton(ButtonKind kind) {
  // Both tables are indexed by ButtonKind, whose values 0, 1 and 2 follow this order.
  static const char* names[] = {"window_close", "window_minimize", "window_zoom"};
  static const QColor colors[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
  const QString group = buttonGroupIdentifier();
  TCWindowButtonGroup::groupWithIdentifier(group)->resetMouseCaptures();
  const int d = int(kWindowButtonDiameter);
  auto* b = new TCWindowButton(QSize(d, d), group, this);
  const QString n = names[kind];
  b->setActiveImage(Image::named(n));
  b->setActiveNotKeyWindowImage(Image::named("window_inactive"));
  b->setInactiveImage(Image::named("window_inactive"));
  b->setRolloverImage(Image::named(n + "_hover"));
  b->setPressedImage(Image::named(n + "_press"));
  b->setFallbackColor(colors[kind]);
  b->setObjectName(n);
  // A rollover on any one button refreshes the images of all three standard buttons together.
  connect(b, &TCWindowButton::rolloverChanged, this, [this] {
    for (auto* s : standard_) if (s) s->updateImage();
  });
  connectStandardAction(b, kind);
  return b;
}

void TCImageWindow::connectStandardAction(TCWindowButton* b, ButtonKind kind) {
  switch (kind) {
    case CloseButton: connect(b, &QAbstractButton::clicked, this, &QWidget::close); break;
    case MinimizeButton: connect(b, &QAbstractButton::clicked, this, &QWidget::showMinimized); break;
    case ZoomButton:
      connect(b, &QAbstractButton::clicked, this,
              [this] { isMaximized() ? showNormal() : showMaximized(); });
      break;
  }
}

TCWindowButton* TCImageWindow::standardWindowButton(ButtonKind kind) const { return standard_[kind]; }

void TCImageWindow::setFullScreenButton(TCWindowButton* b) {
  if (_fullScreenButton == b) return;
  // The old button is detached at once, so it vanishes immediately, and is deleted through the
  // event loop.
  if (_fullScreenButton) _fullScreenButton->setParent(nullptr), _fullScreenButton->deleteLater();
  _fullScreenButton = b;
  if (b) {
    b->setParent(this);
    connect(b, &QAbstractButton::clicked, this, &TCImageWindow::toggleFullScreen);
    b->show();
  }
  layoutTrafficLightsAndContent();
}

TCWindowButton* TCImageWindow::fullScreenButton() const { return _fullScreenButton; }

void TCImageWindow::toggleFullScreen() {
  if (isFullScreen()) showNormal();
  else showFullScreen();
}

void TCImageWindow::installButton(QPointer<TCWindowButton>& slot, TCWindowButton* b, ButtonKind kind) {
  if (slot == b) return;
  if (slot) slot->setParent(nullptr), slot->deleteLater();
  slot = b;
  if (b) {
    b->setParent(this);
    // The custom button takes the standard button's position. The layout below then hides the
    // standard one, because the slot is no longer empty.
    b->move(standard_[kind]->pos());
    // A custom close asks as the window system does, so a held window stays
    // and the owner's close path (on the standard button) is the only one.
    if (kind == CloseButton) connect(b, &QAbstractButton::clicked, this, &TCImageWindow::performClose);
    else connectStandardAction(b, kind);
    b->show();
  }
  layoutTrafficLightsAndContent();
}

template <typename T>
void TCImageWindow::applySetting(T& field, T value, int refresh) {
  // An unchanged value returns early with no refresh. Otherwise the refresh mask picks the work,
  // so Relayout | Redraw (3) does both.
  if (field == value) return;
  field = value;
  if (refresh & Relayout) layoutTrafficLightsAndContent();
  if (refresh & Redraw) redrawBar();
}

void TCImageWindow::setTitleBarHeight(double h) {
  // The cached height is what changeEvent restores when it leaves full screen after having set the
  // bar height to 0.
  if (h != _titleBarHeight) _cachedTitleBarHeight = h;
  applySetting(_titleBarHeight, h, Relayout | Redraw);
}

void TCImageWindow::setTrafficLightButtonsLeftMargin(double m) {
  applySetting(_trafficLightButtonsLeftMargin, m, Relayout | Redraw);
}

void TCImageWindow::setTrafficLightSeparation(double s) {
  applySetting(_trafficLightSeparation, s, Relayout);
}

void TCImageWindow::setCenterTrafficLightButtons(bool b) {
  applySetting(_centerTrafficLightButtons, b, Relayout);
}

void TCImageWindow::setVerticalTrafficLightButtons(bool b) {
  applySetting(_verticalTrafficLightButtons, b, Relayout);
}

void TCImageWindow::setCenterFullScreenButton(bool b) {
  applySetting(_centerFullScreenButton, b, Relayout);
}

void TCImageWindow::setFullScreenButtonRightMargin(double m) {
  // Marks the margin as explicit, so layoutFullScreenButton stops deriving it from the button's
  // position.
  if (m != _fullScreenButtonRightMargin) _setFullScreenButtonRightMargin = true;
  applySetting(_fullScreenButtonRightMargin, m, Relayout | Redraw);
}

void TCImageWindow::setShowsTitle(bool b) {
  applySetting(_showsTitle, b, Redraw);
}

void TCImageWindow::setShowsBaselineSeparator(bool b) {
  applySetting(_showsBaselineSeparator, b, Redraw);
}

void TCImageWindow::setTitleBarView(QWidget* view) {
  // Null is ignored, so the bar view can be replaced but never removed. The old view is hidden and
  // detached before its deferred deletion.
  if (!view || view == _titleBarView) return;
  if (_titleBarView) {
    _titleBarView->hide();
    _titleBarView->setParent(nullptr);
    _titleBarView->deleteLater();
  }
  _titleBarView = view;
  view->setParent(_titleBarContainer);
  view->setGeometry(_titleBarContainer->rect());
  view->show();
}

void TCImageWindow::setContentView(QWidget* view) {
  if (view == _contentView) return;
  // Passing null clears the content view. The old view is deleted through the event loop.
  if (_contentView) _contentView->deleteLater();
  _contentView = view;
  if (view) {
    view->setParent(this);
    view->setGeometry(0, int(std::round(_titleBarHeight)), width(), height() - int(std::round(_titleBarHeight)));
    view->show();
    // The new content view is the newest child and would stack above the buttons, so the buttons
    // are raised back over it.
    for (auto* s : standard_) s->raise();
  }
  layoutTrafficLightsAndContent();
}

void TCImageWindow::setTitle(const QString& title) {
  setWindowTitle(title);
  layoutTrafficLightsAndContent();
  redrawBar();
  Q_EMIT titleChanged(title);
}

NSRect TCImageWindow::willPositionSheet(const NSRect& proposed) const {
  NSRect r = proposed;
  // Keeps the proposed x and size. The y is moved to the bar's bottom edge in y-up coordinates:
  // height 400 with a 28-high bar gives 372.
  r.origin.y = height() - _titleBarHeight;
  return r;
}

NSRect TCImageWindow::containerFrame() const {
  // The container spans the full width at the top. In y-up coordinates its y is height − bar
  // height, which toQt turns into Qt's y 0.
  return NSMakeRect(0, height() - _titleBarHeight, width(), _titleBarHeight);
}

void TCImageWindow::layoutTrafficLightsAndContent() {
  const NSRect c = containerFrame();
  _titleBarContainer->setGeometry(toQt(c, height()));
  if (_titleBarView) _titleBarView->setGeometry(_titleBarContainer->rect());

  TCWindowButton* buttons[3];
  QPointer<TCWindowButton>* custom[3] = {&_closeButton, &_minimizeButton, &_zoomButton};
  for (int k = 0; k < 3; ++k) {
    TCWindowButton* user = *custom[k];
    // A standard button is hidden when a custom one replaces it, or in full screen. Custom buttons
    // keep their visibility in full screen.
    standard_[k]->setVisible(!user && !(windowState() & Qt::WindowFullScreen));
    buttons[k] = user ? user : standard_[k];
  }
  TrafficLightInput in;
  in.container = c;
  auto sz = [](QWidget* w) { return NSMakeSize(w->width(), w->height()); };
  in.close = sz(buttons[0]);
  in.minimize = sz(buttons[1]);
  in.zoom = sz(buttons[2]);
  in.leftMargin = _trafficLightButtonsLeftMargin;
  in.separation = _trafficLightSeparation;
  in.topMargin = _trafficLightButtonsTopMargin;
  in.moveUp = _topButtonMoveUp;
  in.centered = _centerTrafficLightButtons;
  in.vertical = _verticalTrafficLightButtons;
  const TrafficLightFrames f = layoutTrafficLights(in);
  buttons[0]->setGeometry(toQt(f.close, height()));
  buttons[1]->setGeometry(toQt(f.minimize, height()));
  buttons[2]->setGeometry(toQt(f.zoom, height()));
  for (auto* b : buttons) b->raise();

  if (_fullScreenButton) {
    FullScreenButtonInput fs;
    fs.container = c;
    // After the first layout the derived margin is stored and flagged as set. Later layouts keep
    // that distance from the right edge while the window widens.
    fs.button = fromQt(QRectF(_fullScreenButton->geometry()), height());
    fs.rightMargin = _fullScreenButtonRightMargin;
    fs.rightMarginSet = _setFullScreenButtonRightMargin;
    fs.centered = _centerFullScreenButton;
    fs.topMargin = _trafficLightButtonsTopMargin;
    const FullScreenButtonLayout l = layoutFullScreenButton(fs);
    _fullScreenButtonRightMargin = l.rightMargin;
    _setFullScreenButtonRightMargin = true;
    _fullScreenButton->setGeometry(toQt(l.frame, height()));
    _fullScreenButton->raise();
  }
  // Windows attached over this one (panels, callouts, drop-downs) stay above
  // all the buttons, in the order they already have among themselves. Each
  // raise moves its window to the end of children(): walk a copy taken before.
  const QObjectList stacked = children();
  for (QObject* child : stacked)
    if (QWidget* attached = asAttachedWindow(child); attached && !attached->isWindow())
      attached->raise();

  if (_contentView) {
    const int top = int(std::round(_titleBarHeight));
    const QRect g(0, top, width(), height() - top);
    // Geometry is set only on a real change, which avoids repeated resize events from frequent
    // relayouts such as those on move.
    if (_contentView->geometry() != g) _contentView->setGeometry(g);
    _contentView->update();
  }
}

void TCImageWindow::redrawBar() {
  if (_titleBarView) _titleBarView->update();
}

void TCImageWindow::windowMouseDown() {
  // The delegate is held weakly; with none set, nothing happens.
  if (auto* d = delegate_.get()) d->tcimageWindowBecomeKeyWindow();
}

void TCImageWindow::paintEvent(QPaintEvent*) {
  // The window's own white background, below the bar; the bar paints its own
  // rounded top so the corners stay clear.
  QPainter p(this);
  p.fillRect(QRect(0, int(std::round(_titleBarHeight)), width(), height()), Qt::white);
}

void TCImageWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutTrafficLightsAndContent();
}

void TCImageWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  layoutTrafficLightsAndContent();
}

void TCImageWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  windowMouseDown();
  mover_.handle(this, e);
  e->accept();
}

void TCImageWindow::mouseMoveEvent(QMouseEvent* e) {
  // Events the mover does not take go to the base class.
  if (!mover_.handle(this, e)) QWidget::mouseMoveEvent(e);
}

void TCImageWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (!mover_.handle(this, e)) QWidget::mouseReleaseEvent(e);
}

void TCImageWindow::setCloseAction(QObject* context, std::function<void()> action) {
  TCWindowButton* button = standard_[CloseButton];
  // Removes only connections whose receiver is this window, which includes the default close. The
  // rollover connection is unaffected.
  disconnect(button, &QAbstractButton::clicked, this, nullptr);
  connect(button, &QAbstractButton::clicked, context, std::move(action));
}

bool TCImageWindow::closeHeldByPanel() const {
  // Whether or not the close button shows (it is hidden in full screen), only
  // a shown panel holds the window.
  for (QObject* child : children())
    if (auto* panel = qobject_cast<StatusAttachedWindow*>(child); panel && !panel->isWindow() && panel->isVisible())
      return true;
  return false;
}

bool TCImageWindow::closeHeld() const {
  // Any one of the three holds the close: a shown panel, a registered holder, or an erase running
  // anywhere in the program.
  return closeHeldByPanel() || !closeHolders_.isEmpty() || platform::eraseUnderWay();
}

bool TCImageWindow::holdClose(QObject* by, bool held) {
  if (!by) return false;
  if (!held) {
    // Releasing an object that is not held still returns true. The destroyed hook is dropped only
    // when something was actually removed.
    if (closeHolders_.remove(by)) disconnect(by, &QObject::destroyed, this, nullptr);
    return true;
  }
  if (platform::quitUnderWay()) return false;
  // A repeated hold is accepted without adding a second destroyed connection.
  if (closeHolders_.contains(by)) return true;
  closeHolders_.insert(by);
  // The pointer only serves as a set key here and is never dereferenced after destruction.
  connect(by, &QObject::destroyed, this, [this, by] { closeHolders_.remove(by); });
  return true;
}

bool TCImageWindow::performClose() {
  if (closeHeld()) return false;
  // The standard button carries the close path (setCloseAction), also while
  // a custom close button stands in its place.
  QPointer<TCWindowButton> button = standard_[CloseButton];
  if (!button) return false;
  // Later: the caller may still be inside a close or a menu's action.
  QMetaObject::invokeMethod(
      this, [button] { if (button) button->click(); }, Qt::QueuedConnection);
  return true;
}

void TCImageWindow::closeEvent(QCloseEvent* e) {
  if (!e->spontaneous()) {
    // Qt closes every window itself when the system asks the application to
    // quit (logout, a quit from outside); that close may not cut an erase nor
    // pass a shown panel either.
    if (closeHeld()) return e->ignore();
    return QWidget::closeEvent(e);
  }
  // The window's owner points the close button at its own close path (which
  // may refuse, fade first or end a modal session); the window system's close
  // takes the same path.
  e->ignore();
  performClose();
}

void TCImageWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange) {
    // A change of activation alters the key state, and with it the title colour and the button
    // images.
    redrawBar();
    layoutTrafficLightsAndContent();
  } else if (e->type() == QEvent::WindowStateChange && _hideTitleBarInFullScreen) {
    const bool full = windowState() & Qt::WindowFullScreen;
    // Full screen collapses the bar to height 0 and hides its view. Leaving full screen restores
    // the cached height.
    _titleBarHeight = full ? 0 : _cachedTitleBarHeight;
    layoutTrafficLightsAndContent();
    redrawBar();
    if (_titleBarView) _titleBarView->setVisible(!full);
  }
}


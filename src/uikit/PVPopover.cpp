/*
 * Places, draws and runs a popover: a borderless window whose arrow points at a rectangle of an
 * anchor view. Free functions compute, in y-up screen coordinates, the frame on each side of the
 * anchor (1 right, 2 left, 3 below, 4 above), pick a side that fits the screen and build the
 * outline. The controller owns the window, shows it at once or with a zoom or fade, follows the
 * anchor, and closes on Escape, key loss or inactivity if the delegate agrees. Every close ends in
 * closePopoverAndResetVariables, reached directly or when the fade-out's animationDidStop finds
 * the opacity at 0.
 */
#include "uikit/PVPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "services/Appearance.h"
#include "services/WindowActivation.h"
#include "uikit/Translucency.h"

using namespace uikit;

namespace uikit {

// Each frame is the content grown by a on every side. Example with s 200x100, a 10 and S at
// (100,500) sized 40x20: W is 220 and H is 120; side 1 gives x 140 and y 500+10-60 = 450; side 3
// gives y 500-120 = 380 and x 100+20-110+10 = 20, the only side shifted by 10 units.
NSRect popoverFrameWithSize(const NSSize& s, int d, const NSRect& S, double a) {
  const double W = s.width + 2 * a, H = s.height + 2 * a;
  switch (d) {
    case 1: return NSMakeRect(S.x() + S.w(), S.y() + S.h() / 2 - std::floor(H / 2), W, H);
    case 2: return NSMakeRect(S.x() - W, S.y() + S.h() / 2 - std::floor(H / 2), W, H);
    case 3: return NSMakeRect(S.x() + S.w() / 2 - std::floor(W / 2) + 10, S.y() - H, W, H);
    case 4: return NSMakeRect(S.x() + S.w() / 2 - std::floor(W / 2), S.y() + S.h(), W, H);
    default: return NSZeroRect;
  }
}

int popoverOppositeDirection(int d) {
  switch (d) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
  }
}

int popoverArrowDirection(int p, const NSSize& content, const NSRect& S, const NSRect& R) {
  // A side fits when its whole frame lies inside R.
  auto fits = [&](int d) { return NSContainsRect(R, popoverFrameWithSize(content, d, S)); };
  if (fits(p)) return p;
  const int q = popoverOppositeDirection(p);
  if (fits(q)) return q;
  // When neither the preferred side nor its opposite fits, the side with more vertical room is
  // tried; if that fails too, the preferred side is kept.
  int c = q;
  if (p >= 1 && p <= 4) {
    // Room below against room above, both measured on this screen, so a
    // screen that does not start at 0 decides the same way.
    const double below = S.y() - R.y();
    const double above = R.maxY() - S.maxY();
    // Example: 300 units below the anchor and 100 above gives 3, the frame under the anchor.
    c = below > above ? 3 : 4;
  }
  return fits(c) ? c : p;
}

QPainterPath popoverBezierPathWithRect(const NSRect& r, int d, double cr, const NSSize& arrow) {
  const double aw = arrow.width, ah = arrow.height;
  // The corner arc centres sit inside r by the arrow height plus the radius, so the arcs and an
  // arrow tip at most reach r's edges.
  const NSRect i = NSInsetRect(r, ah + cr, ah + cr);
  const double minX = i.minX(), minY = i.minY(), maxX = i.maxX(), maxY = i.maxY();
  const double midX = i.midX(), midY = i.midY();
  QPainterPath path;
  // The outline runs bottom-left, bottom-right, top-right, top-left in y-up terms, and the arrow
  // is inserted on the edge facing the anchor: 4 on the bottom, 2 on the right, 3 on the top, 1 on
  // the left; direction 0 draws no arrow.
  appendArcWithCenter(path, {minX, minY}, cr, 180, 270);
  if (d == 4) {
    // The arrow's base, aw wide, is centred on the edge and its tip stands ah beyond it; the
    // points are floored to whole units.
    path.lineTo(std::floor(midX - aw / 2), minY - cr);
    path.lineTo(std::floor(midX), minY - cr - ah);
    path.lineTo(std::floor(midX + aw / 2), minY - cr);
  }
  appendArcWithCenter(path, {maxX, minY}, cr, 270, 360);
  if (d == 2) {
    path.lineTo(maxX + cr, std::floor(midY - aw / 2));
    path.lineTo(maxX + cr + ah, std::floor(midY));
    path.lineTo(maxX + cr, std::floor(midY + aw / 2));
  }
  appendArcWithCenter(path, {maxX, maxY}, cr, 0, 90);
  if (d == 3) {
    path.lineTo(std::floor(midX + aw / 2), maxY + cr);
    path.lineTo(std::floor(midX), maxY + cr + ah);
    path.lineTo(std::floor(midX - aw / 2), maxY + cr);
  }
  appendArcWithCenter(path, {minX, maxY}, cr, 90, 180);
  if (d == 1) {
    path.lineTo(minX - cr, std::floor(midY + aw / 2));
    path.lineTo(minX - cr - ah, std::floor(midY));
    path.lineTo(minX - cr, std::floor(midY - aw / 2));
  }
  path.closeSubpath();
  return path;
}

}  // namespace uikit

// ------------------------------------------------------------- frame view

PVPopoverWindowFrame::PVPopoverWindowFrame(QWidget* parent) : QWidget(parent) {}

void PVPopoverWindowFrame::setColor(const QColor& c) {
  // The setters skip unchanged values and so avoid a needless repaint.
  if (c == color_) return;
  color_ = c;
  update();
}

void PVPopoverWindowFrame::setBorderColor(const QColor& c) {
  if (c == borderColor_) return;
  borderColor_ = c;
  update();
}

void PVPopoverWindowFrame::setBorderWidth(double w) {
  if (w == borderWidth_) return;
  borderWidth_ = w;
  update();
}

void PVPopoverWindowFrame::setArrowDirection(unsigned d) {
  if (d == arrowDirection_) return;
  arrowDirection_ = d;
  update();
  // The window's shape follows the arrow, so it is refreshed along with the painting.
  refreshWindowShape(window());
}

QPainterPath PVPopoverWindowFrame::paintedPath() const {
  NSRect r = NSMakeRect(0, 0, width(), height());
  // An odd whole border width shifts the outline inward by half a unit; a width of 1.5 truncates
  // to 1 and counts as odd.
  if (unsigned(borderWidth_) % 2 == 1) r = NSInsetRect(r, 0.5, 0.5);
  return popoverBezierPathWithRect(r, int(arrowDirection_), cornerRadius_, arrowSize_);
}

void PVPopoverWindowFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The path is built y-up, so painting goes through a flipped transform.
  p.setTransform(flippedTransform(height()));
  const QPainterPath path = paintedPath();
  // The stored colours do not change the painting: the body is always white.
  p.fillPath(path, Qt::white);
  if (borderWidth_ > 0) {
    // Any positive border width gives the same 1-unit white stroke.
    QPen pen(Qt::white, 1);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(path, pen);
  }
  if (topHighlightColor_.isValid()) {
    // The highlight is one unit high, just under the top edge less the border, starting half a
    // corner radius in and a full radius shorter. With the arrow on top (3), a 200-wide inner box,
    // radius 8 and arrow width 20, it becomes two pieces of floor(96-10) = 86 units each, leaving
    // a gap around the arrow.
    const NSRect b = NSInsetRect(NSMakeRect(0, 0, width(), height()), arrowSize_.height, arrowSize_.height);
    const double x = std::floor(b.x() + cornerRadius_ / 2);
    const double y = b.y() + b.h() - borderWidth_ - 1;
    const double w = b.w() - cornerRadius_;
    if (arrowDirection_ == 3) {
      const double piece = std::floor(w / 2 - arrowSize_.width / 2);
      p.fillRect(QRectF(x, y, piece, 1), topHighlightColor_);
      p.fillRect(QRectF(std::floor(x + w / 2 + arrowSize_.width / 2), y, piece, 1), topHighlightColor_);
    } else {
      p.fillRect(QRectF(x, y, w, 1), topHighlightColor_);
    }
  }
}

// ----------------------------------------------------------------- window

PVPopoverWindow::PVPopoverWindow() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  // The window is translucent, so only the painted outline shows; strong focus lets it take
  // Escape.
  uikit::setTranslucentWindow(this);
  setFocusPolicy(Qt::StrongFocus);
  appearance::forceLightAppearance(this);
  frame_ = new PVPopoverWindowFrame(this);
}

PVPopoverWindow::~PVPopoverWindow() {
  // A zoom still running when the window goes is deleted with it.
  if (_zoomWindow) delete _zoomWindow;
  // The content belongs to whoever made it.
  if (_popoverContentView) _popoverContentView->setParent(nullptr);
}

// The content sits inside the frame by the arrow height on every side, whichever side carries the
// arrow; frameRectForContentRect is the inverse.
NSRect PVPopoverWindow::contentRectForFrameRect(const NSRect& f) const {
  const double a = kPopoverArrowHeight;
  return NSMakeRect(a, a, f.w() - 2 * a, f.h() - 2 * a);
}

NSRect PVPopoverWindow::frameRectForContentRect(const NSRect& c) const {
  const double a = kPopoverArrowHeight;
  return NSMakeRect(c.x() - a, c.y() - a, c.w() + 2 * a, c.h() + 2 * a);
}

bool PVPopoverWindow::isPopoverVisible() const {
  // The zoom window counts, so a popover still zooming in is already visible and cannot be
  // presented twice.
  return isVisible() || (_zoomWindow && _zoomWindow->isVisible());
}

void PVPopoverWindow::setFrame(const NSRect& f, bool animate) {
  // The stored y-up frame is the target even while a glide runs, and the pop animation ends on it.
  frame_rect_ = f;
  // A frame set later wins over a glide still on its way.
  if (frameAnimation_) frameAnimation_->stop();
  const QRect to = screenToQt(f);
  // A hidden window, or one already in place, jumps at once; only a visible move glides, over 250
  // ms.
  if (!animate || !isVisible() || geometry() == to) return setGeometry(to);
  auto* glide = new QPropertyAnimation(this, "geometry", this);
  glide->setDuration(250);
  glide->setEndValue(to);
  frameAnimation_ = glide;
  glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PVPopoverWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The frame view fills the window, and the content is laid into its inset rectangle again.
  frame_->setGeometry(rect());
  if (_popoverContentView) {
    const NSRect c = contentRectForFrameRect(NSMakeRect(0, 0, width(), height()));
    _popoverContentView->setGeometry(toQt(c, height()));
  }
}

void PVPopoverWindow::setPopoverContentView(QWidget* v) {
  if (v == _popoverContentView) return;
  if (_popoverContentView) {
    _popoverContentView->hide();
    // The old content is hidden and detached, not deleted.
    _popoverContentView->setParent(nullptr);
  }
  _popoverContentView = v;
  if (!v) return;
  // The content is made a child of the frame view so that it paints over the body.
  v->setParent(frame_);
  const NSRect c = contentRectForFrameRect(NSMakeRect(0, 0, width(), height()));
  v->setGeometry(toQt(c, height()));
  v->show();
}

void PVPopoverWindow::animateAlpha(QWidget* w, double to) {
  auto* anim = new QPropertyAnimation(w, "windowOpacity", w);
  anim->setDuration(250);
  anim->setEndValue(to);
  // Only the window's own fade reports to the controller, which then reads the opacity to tell a
  // finished show (1) from a finished close (0).
  if (w == this) {
    connect(anim, &QPropertyAnimation::finished, this, [this] {
      if (_popoverController) _popoverController->animationDidStop();
    });
  }
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PVPopoverWindow::presentAnimated() {
  if (!_popoverController) return;
  // Type 0 zooms; any other type fades in.
  if (_popoverController->animationType() == 0) presentWithPopAnimation();
  else presentWithFadeAnimation();
}

void PVPopoverWindow::presentWithPopAnimation() {
  dismissing_ = false;
  const NSRect end = frame_rect_;
  const int dir = int(frame_->arrowDirection());
  const NSRect screenAnchor = _popoverController ? _popoverController->screenRect() : NSZeroRect;
  // The zoom grows from a 20-square frame at the anchor, passes 1.2 times the final size at the
  // midpoint, and ends at the final frame over 250 ms while fading in; for a 220x120 end the
  // overshoot is 264x144. The real window stays hidden until the zoom ends.
  const NSRect start = popoverFrameWithSize({20, 20}, dir, screenAnchor);
  const NSRect over = popoverFrameWithSize({1.2 * end.w(), 1.2 * end.h()}, dir, screenAnchor);
  // The zoom scales a snapshot in a window of its own; the content is not laid
  // out again while it runs.
  const QPixmap snapshot = grab();
  auto* zoom = new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  uikit::setTranslucentWindow(zoom);
  // Closing the zoom deletes it.
  zoom->setAttribute(Qt::WA_DeleteOnClose);
  zoom->setPixmap(snapshot);
  zoom->setScaledContents(true);
  zoom->setGeometry(screenToQt(start));
  zoom->setWindowOpacity(0);
  zoom->show();
  _zoomWindow = zoom;
  auto* geo = new QPropertyAnimation(zoom, "geometry", zoom);
  geo->setDuration(250);
  geo->setStartValue(screenToQt(start));
  geo->setKeyValueAt(0.5, screenToQt(over));
  geo->setEndValue(screenToQt(end));
  auto* fade = new QPropertyAnimation(zoom, "windowOpacity", zoom);
  fade->setDuration(250);
  fade->setEndValue(1.0);
  // The window may be gone before the zoom ends.
  QPointer<PVPopoverWindow> self(this);
  connect(geo, &QPropertyAnimation::finished, this, [self, zoom] {
    if (!self) return;
    if (self->dismissing_) {
      // Closed while it opened (a choice made at once): it fades as the zoom, and stays closed.
      zoom->close();
      self->_zoomWindow = nullptr;
      return;
    }
    // The real window takes over at full opacity, so animationDidStop reports the show as
    // finished.
    self->setWindowOpacity(1.0);
    self->show();
    self->raise();
    self->activateWindow();
    zoom->close();
    self->_zoomWindow = nullptr;
    if (self->_popoverController) self->_popoverController->animationDidStop();
  });
  geo->start(QAbstractAnimation::DeleteWhenStopped);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PVPopoverWindow::presentWithFadeAnimation() {
  dismissing_ = false;
  // The window is shown transparent first, so the fade starts from nothing.
  setWindowOpacity(0);
  show();
  raise();
  activateWindow();
  animateAlpha(this, 1.0);
}

void PVPopoverWindow::dismissAnimated() {
  // The window's fade to 0 ends in the controller's close; a running zoom fades along with it.
  dismissing_ = true;
  if (_zoomWindow) animateAlpha(_zoomWindow, 0);
  animateAlpha(this, 0);
}

void PVPopoverWindow::cancelOperation() {
  if (_popoverController && _popoverController->closesWhenEscapeKeyPressed())
    _popoverController->closePopover();
}

void PVPopoverWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape is taken whether or not the controller closes on it.
    cancelOperation();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void PVPopoverWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && _popoverController &&
      _popoverController->closesWhenPopoverResignsKey()) {
    // Decide on the next turn, once the application's own state has settled.
    QPointer<PVPopoverController> c(_popoverController);
    QTimer::singleShot(0, c, [c] {
      // The guard pointer drops the call if the controller was deleted in the meantime.
      if (c) c->closePopover(PVPopoverController::CloseReason::ResignKey);
    });
  }
}

// ------------------------------------------------------------- controller

static std::function<bool()>& activeProbe() {
  // A probe set for tests replaces the application state check for every controller.
  static std::function<bool()> probe;
  return probe;
}

void PVPopoverController::setApplicationActiveProbe(std::function<bool()> probe) {
  activeProbe() = std::move(probe);
}

bool PVPopoverController::applicationIsActive() {
  if (activeProbe()) return activeProbe()();
  // Without a probe, the application must be active and must have an active window.
  return QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow();
}

PVPopoverController::PVPopoverController(QObject* parent) : QObject(parent) { setInitialPropertyValues(); }

PVPopoverController::PVPopoverController(QWidget* content, QObject* parent) : QObject(parent) {
  setInitialPropertyValues();
  setContentViewController(content);
}

PVPopoverController::~PVPopoverController() {
  stopObserving();
  if (_popoverWindow) {
    // The window is unlinked first, so a late animation callback cannot reach this controller, and
    // the content is detached so that it survives the window.
    _popoverWindow->setPopoverController(nullptr);
    _popoverWindow->setPopoverContentView(nullptr);
    delete _popoverWindow;
  }
}

void PVPopoverController::setInitialPropertyValues() {
  _popoverWindow = new PVPopoverWindow;
  _popoverWindow->setPopoverController(this);
  // The colours are stored on the frame, which paints white whatever they are.
  setColor(QColor::fromRgbF(1, 1, 1, 1));
  setBorderColor(QColor::fromRgbF(1, 1, 1, 0.92f));
  setBorderWidth(1.0);
}

void PVPopoverController::setContentViewController(QWidget* c) {
  if (c == _contentViewController) return;
  // The old content is detached before the size is taken from the new one.
  _popoverWindow->setPopoverContentView(nullptr);
  _contentViewController = c;
  // The content's current size sets the popover size; a null content gives an empty size.
  setContentSize(c ? NSMakeSize(c->width(), c->height()) : NSSize{});
  _popoverWindow->setPopoverContentView(c);
}

NSRect PVPopoverController::popoverFrameWithSize(const NSSize& s, int d) const {
  return uikit::popoverFrameWithSize(s, d, _screenRect);
}

void PVPopoverController::setContentSize(const NSSize& s) {
  _contentSize = s;
  // Resizing uses the current arrow and anchor rectangle.
  _popoverWindow->setFrame(popoverFrameWithSize(s, int(arrowDirection())), _animates);
}

int PVPopoverController::arrowDirectionWithPreferredArrowDirection(int preferred) const {
  NSRect R = NSZeroRect;
  // R is the screen of the anchor's window; without an anchor it stays the zero rectangle.
  if (_positionView && _positionView->window()) R = screenFrame(_positionView->window()->screen());
  return popoverArrowDirection(preferred, _contentSize, _screenRect, R);
}

void PVPopoverController::computeScreenRect() {
  if (!_positionView) {
    _screenRect = NSZeroRect;
    return;
  }
  // The y-up view rectangle is flipped into Qt coordinates, mapped to global by its top-left
  // corner, and flipped back into y-up screen coordinates.
  const QRectF local = toQtF(_viewRect, _positionView->height());
  const QPoint g = _positionView->mapToGlobal(local.topLeft().toPoint());
  _screenRect = screenFromQt(QRectF(QPointF(g), local.size()));
}

bool PVPopoverController::popoverIsVisible() const { return _popoverWindow->isPopoverVisible(); }

void PVPopoverController::presentPopoverFromRect(const NSRect& rect, QWidget* view, int preferred,
                                                 bool anchors) {
  // A second present while the popover is shown, or still zooming in, is ignored.
  if (popoverIsVisible()) return;
  parentWindow_ = view ? view->window() : nullptr;
  _positionView = view;
  _viewRect = rect;
  computeScreenRect();
  const int d = arrowDirectionWithPreferredArrowDirection(preferred);
  _popoverWindow->frameView()->setArrowDirection(unsigned(d));
  if (parentWindow_) {
    // Above its parent as a transient tool window, but not the parent's child:
    // the controller owns it, even if the parent window goes first.
    _popoverWindow->winId();
    parentWindow_->winId();
    if (QWindow* h = _popoverWindow->windowHandle()) h->setTransientParent(parentWindow_->windowHandle());
  }
  _popoverWindow->setFrame(popoverFrameWithSize(_contentSize, d));
  if (auto* del = _delegate.get()) del->popoverWillShow(this);
  // Presentation is animated unless the type is 2; otherwise the window appears at once and
  // popoverDidShow follows immediately.
  if (_animates && _animationType != 2) {
    _popoverWindow->presentAnimated();
  } else {
    _popoverWindow->setWindowOpacity(1.0);
    _popoverWindow->show();
    _popoverWindow->raise();
    _popoverWindow->activateWindow();
    if (auto* del = _delegate.get()) del->popoverDidShow(this);
  }
  // Anchoring filters the view and its window for moves and resizes, so the popover follows them.
  if (anchors && view) {
    anchored_ = true;
    view->installEventFilter(this);
    if (parentWindow_) parentWindow_->installEventFilter(this);
  }
  if (_closesWhenPopoverResignsKey) {
    // When key loss closes the popover but going inactive does not, a return to the application
    // may make the popover key again. When only going inactive closes it, any state other than
    // active closes it.
    observingKey_ = true;
    if (!_closesWhenApplicationBecomesInactive) {
      appState_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                          [this](Qt::ApplicationState s) {
                            if (s == Qt::ApplicationActive) applicationDidBecomeActive();
                          });
    }
  } else if (_closesWhenApplicationBecomesInactive) {
    appState_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                        [this](Qt::ApplicationState s) {
                          if (s != Qt::ApplicationActive) closePopover(CloseReason::ApplicationResignActive);
                        });
  }
}

void PVPopoverController::recalculateAndResetArrowDirection() {
  // The current arrow is treated as the preferred one, so the side changes only if it no longer
  // fits.
  const int d = arrowDirectionWithPreferredArrowDirection(int(arrowDirection()));
  _popoverWindow->frameView()->setArrowDirection(unsigned(d));
  _popoverWindow->setFrame(popoverFrameWithSize(_contentSize, d));
}

void PVPopoverController::closePopover(CloseReason reason) {
  if (!popoverIsVisible()) return;
  if (reason == CloseReason::ResignKey) {
    // A key loss counts only while observation is on and, unless inactivity also closes the
    // popover, while the application is active.
    if (!observingKey_) return;
    // Lost key only because the application went to the background.
    if (!_closesWhenApplicationBecomesInactive && !applicationIsActive()) return;
  }
  // The delegate may veto any close.
  if (auto* del = _delegate.get(); del && !del->popoverShouldClose(this)) return;
  forceClosePopover();
}

void PVPopoverController::forceClosePopover() {
  // A second request while the fade-out runs (the box clicked as the popover
  // loses key) changes nothing.
  if (!popoverIsVisible() || closing_) return;
  if (auto* del = _delegate.get()) del->popoverWillClose(this);
  // The close is animated unless the type is 1; the fade's end reaches
  // closePopoverAndResetVariables through animationDidStop.
  if (_animates && _animationType != 1) {
    closing_ = true;
    // A fading popover takes no more clicks: a choice is made once.
    _popoverWindow->frameView()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    _popoverWindow->dismissAnimated();
  } else {
    closePopoverAndResetVariables();
  }
}

void PVPopoverController::closeAndDeleteLater() {
  deleteWhenClosed_ = true;
  forceClosePopover();
  // A popover that closed at once is deleted here; one still fading is deleted when its close
  // completes.
  if (!popoverIsVisible()) deleteLater();
}

void PVPopoverController::animationDidStop() {
  const double a = _popoverWindow->windowOpacity();
  // The animations end at exactly 0 and 1, so an exact comparison separates the two cases.
  if (a == 0) {
    closePopoverAndResetVariables();
  } else if (a == 1) {
    if (auto* del = _delegate.get()) del->popoverDidShow(this);
  }
}

void PVPopoverController::applicationDidBecomeActive() {
  if (!popoverIsVisible()) return;
  QPointer<PVPopoverController> self(this);
  // The check runs on the next turn, once activation has settled.
  QTimer::singleShot(0, this, [self] {
    if (self) self->checkPopoverKeyWindowStatus();
  });
}

void PVPopoverController::checkPopoverKeyWindowStatus() {
  QWidget* w = _positionView ? _positionView->window() : nullptr;
  // Only a truly active anchor window hands key back to the popover.
  if (w && PVPopoverParentWindow::isReallyKeyWindow(w)) _popoverWindow->activateWindow();
}

void PVPopoverController::positionViewFrameChanged() {
  if (!_positionView) return;
  QWidget* sup = _positionView->parentWidget();
  // An anchor moved outside its parent's bounds closes the popover.
  if (sup && !sup->rect().contains(_positionView->geometry())) {
    forceClosePopover();
    return;
  }
  computeScreenRect();
  const NSRect f = popoverFrameWithSize(_contentSize, int(arrowDirection()));
  // The size stays and only the origin follows the anchor; the arrow side is not recomputed.
  NSRect moved = _popoverWindow->frame();
  moved.origin = f.origin;
  _popoverWindow->setFrame(moved);
}

bool PVPopoverController::eventFilter(QObject* o, QEvent* e) {
  if (anchored_ && (o == _positionView || o == parentWindow_) &&
      (e->type() == QEvent::Move || e->type() == QEvent::Resize) && popoverIsVisible()) {
    positionViewFrameChanged();
  }
  // Events are only watched, never consumed.
  return QObject::eventFilter(o, e);
}

void PVPopoverController::stopObserving() {
  if (_positionView) _positionView->removeEventFilter(this);
  if (parentWindow_) parentWindow_->removeEventFilter(this);
  if (appState_) disconnect(appState_);
  // The flags are reset, so a later ResignKey close is ignored and the event filter no longer
  // moves the popover.
  anchored_ = observingKey_ = false;
}

void PVPopoverController::closePopoverAndResetVariables() {
  closing_ = false;
  _popoverWindow->frameView()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  // The window to reactivate is taken before _positionView is cleared below.
  QWidget* parent = _positionView ? _positionView->window() : parentWindow_.data();
  // The popover hands the activation back only if it holds it: a window opened
  // while it faded (a modal window, say) keeps its own.
  QWidget* active = QApplication::activeWindow();
  const bool heldActivation = !active || active == _popoverWindow;
  _popoverWindow->hide();
  if (auto* del = _delegate.get()) del->popoverDidClose(this);
  if (parent && heldActivation) ReturnActivation(parent).giveBack();
  // Arrow 0 leaves the closed frame without an arrow until the next present picks one.
  _popoverWindow->frameView()->setArrowDirection(0);
  stopObserving();
  _positionView = nullptr;
  _screenRect = NSZeroRect;
  _viewRect = NSZeroRect;
  // This flag is set by closeAndDeleteLater.
  if (deleteWhenClosed_) deleteLater();
}

namespace PVPopoverParentWindow {
bool isReallyKeyWindow(const QWidget* window) { return window && window->isActiveWindow(); }
bool isKeyWindow(const QWidget* window) {
  if (!window) return false;
  // A window also counts as key while its anchored popover is active, but only if the application
  // is active.
  if (window->isActiveWindow()) return true;
  // The popover of this window holds the focus: the window still counts as key.
  auto* pop = qobject_cast<PVPopoverWindow*>(QApplication::activeWindow());
  if (pop && pop->popoverController() && pop->popoverController()->positionView() &&
      pop->popoverController()->positionView()->window() == window)
    return PVPopoverController::applicationIsActive();
  return false;
}
}  // namespace PVPopoverParentWindow

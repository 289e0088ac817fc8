/*
 * Places and draws small windows attached to a point: callouts, drop-downs and a status panel. The
 * free functions work in AppKit's bottom-left coordinates: attachedWindowGeometry sizes the window
 * as the view plus margin and arrow and puts it beside the point, bestSideForAutomaticPosition
 * picks a side that fits the screen and the parent, and attachedBackgroundPath outlines the
 * rounded body with its arrow. AttachedWindowOn keeps its frame in frame_ and turns it into Qt's
 * top-left geometry against the parent's height on every change, using _resizing against re-entry.
 * Each subclass passes a fixed AttachedVariant, and every initWithView must be followed by setUp,
 * which it calls itself.
 */
#include "uikit/AttachedWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "services/WindowActivation.h"
#include "uikit/Style.h"
#include "uikit/TCImageWindow.h"
#include "uikit/Translucency.h"

using namespace uikit;

namespace uikit {

// The distance from a window corner to the arrow's centre line when the arrow sits at one end:
// half the base, plus the radius when a corner is drawn beside it; base 15, radius 8, scale 1
// gives 7.5 + 8 = 15.5.
float attachedArrowInset(const AttachedAppearance& a, double scale) {
  return float(scale * (a.arrowBaseWidth / 2 + (a.drawsRoundCornerBesideArrow ? a.cornerRadius : 0)));
}

AttachedGeometry attachedWindowGeometry(const NSSize& viewSize, const NSPoint& P, int side,
                                        float distance, const AttachedAppearance& ap, double s) {
  const double m = ap.viewMargin;
  double W = viewSize.width + 2 * m * s;
  double H = viewSize.height + 2 * m * s;
  NSRect vf = NSMakeRect(m * s, m * s, viewSize.width, viewSize.height);
  const float a = float(ap.arrowHeight * s);
  // The arrow adds its height across its own axis, and the view moves past it when it lies on the
  // window's left or bottom edge; a 100×50 view with margin 2 and arrow 10, below the point, gives
  // a 104×64 window with the view at (2, 2).
  switch (side) {
    case SideLeft: case SideRight: case SideLeftUpward: case SideLeftDownward:
    case SideRightUpward: case SideRightDownward:
      W += a;
      if (side == SideRight || side == SideRightUpward || side == SideRightDownward) vf.origin.x += a;
      break;
    case SideBelow: case SideAbove: case SideAboveLeftward: case SideAboveRightward:
    case SideBelowLeftward: case SideBelowRightward:
      H += a;
      if (side == SideAbove || side == SideAboveLeftward || side == SideAboveRightward) vf.origin.y += a;
      break;
    default:
      break;
  }
  const double d = distance;
  const double i = attachedArrowInset(ap, s);
  const float hw = float(W) / 2.0f, hh = float(H) / 2.0f;
  NSPoint o = P;
  switch (side) {
    // Each side keeps `distance` between point and window; below, with P (200, 300), d 5 and the
    // 104×64 window above, the origin is (148, 231).
    case SideLeft: o = {P.x - W - d, P.y - hh}; break;
    case SideBelow: o = {P.x - hw, P.y - H - d}; break;
    case SideRight: o = {P.x + d, P.y - hh}; break;
    case SideAbove: o = {P.x - hw, P.y + d}; break;
    // Upward and downward variants put the point at the inset from the window's bottom or top edge
    // instead of its middle.
    case SideLeftUpward: o = {P.x - W - d, P.y - i}; break;
    case SideLeftDownward: o = {P.x - W - d, P.y - (H - i)}; break;
    case SideRightUpward: o = {P.x + d, P.y - i}; break;
    case SideRightDownward: o = {P.x + d, P.y - (H - i)}; break;
    case SideAboveLeftward: o = {P.x - (W - i), P.y + d}; break;
    case SideAboveRightward: o = {P.x - i, P.y + d}; break;
    case SideBelowLeftward: o = {P.x - (W - i), P.y - H - d}; break;
    case SideBelowRightward: o = {P.x - i, P.y - H - d}; break;
    default: break;  // the lower-left corner on the point
  }
  return {NSMakeRect(o.x, o.y, W, H), vf};
}

int bestSideForAutomaticPosition(const NSSize& viewSize, const NSPoint& P, float distance,
                                 const AttachedAppearance& ap, const NSRect& S, const NSRect& F,
                                 double s) {
  const double m = ap.viewMargin;
  const double W = viewSize.width + 2 * m * s, H = viewSize.height + 2 * m * s;
  // The room a side needs is the window plus the gap of distance and arrow height.
  const float gap = float(distance + ap.arrowHeight * s);
  int side;
  // The first side with room on the screen, in the order below, right, left, above; when none has
  // room, below.
  if (P.y - H - gap >= S.minY()) side = SideBelow;
  else if (P.x + W + gap < S.maxX()) side = SideRight;
  else if (P.x - W - gap >= S.minX()) side = SideLeft;
  else if (P.y + H + gap < S.maxY()) side = SideAbove;
  else side = SideBelow;
  const double i = attachedArrowInset(ap, s);
  const float hw = float(W) / 2.0f, hh = float(H) / 2.0f;
  // A centred window that would pass an edge of the parent frame F slides to the end-arrow
  // variant, if that still fits the screen: with P.x 20 and W 104, its left edge −32 passes F's 0,
  // and a rightward variant is chosen.
  if (side == SideBelow || side == SideAbove) {
    if (F.minX() > P.x - hw) {
      if (S.maxX() > P.x + W - i) return side == SideBelow ? SideBelowRightward : SideAboveRightward;
    } else if (P.x + hw >= F.maxX()) {
      if (P.x - W + i >= S.minX()) return side == SideBelow ? SideBelowLeftward : SideAboveLeftward;
    }
  } else {
    if (F.minY() > P.y - hh) {
      if (S.maxY() > P.y + H - i) return side == SideLeft ? SideLeftUpward : SideRightUpward;
    } else if (P.y + hh >= F.maxY()) {
      if (P.y - H + i >= S.minY()) return side == SideLeft ? SideLeftDownward : SideRightDownward;
    }
  }
  return side;
}

namespace {
// From the path's current point, draws out to the tip and back to the base's far end, the base
// running in the edge's direction of travel: right on top, down on the right, left on the bottom,
// up on the left.
void appendArrow(QPainterPath& path, const AttachedAppearance& ap, int side, double s) {
  // Without an arrow the edge's next lineTo continues straight from the current point.
  if (!ap.hasArrow) return;
  const QPointF c = path.currentPosition();
  const float ah = float(ap.arrowHeight * s), bw = float(ap.arrowBaseWidth * s), hbw = bw / 2;
  QPointF tip, end;
  switch (side) {
    case SideBelow: case SideBelowLeftward: case SideBelowRightward:
      tip = {c.x() + hbw, c.y() + ah}; end = {c.x() + bw, c.y()}; break;
    case SideLeft: case SideLeftUpward: case SideLeftDownward:
      tip = {c.x() + ah, c.y() - hbw}; end = {c.x(), c.y() - bw}; break;
    case SideAbove: case SideAboveLeftward: case SideAboveRightward:
      tip = {c.x() - hbw, c.y() - ah}; end = {c.x() - bw, c.y()}; break;
    case SideRight: case SideRightUpward: case SideRightDownward:
      tip = {c.x() - ah, c.y() + hbw}; end = {c.x(), c.y() + bw}; break;
    default:
      return;
  }
  path.lineTo(tip);
  path.lineTo(end);
}
}  // namespace

// Traces the outline clockwise from the top-left: top, right, bottom and left edges, placing the
// arrow on the edge that faces the point and rounding each corner unless the arrow starts right at
// it and drawsRoundCornerBesideArrow is off.
QPainterPath attachedBackgroundPath(const AttachedAppearance& ap, int side, const NSRect& vf, double s) {
  const float r = float(ap.cornerRadius * s), b = float(ap.arrowBaseWidth * s), hb = b / 2;
  const float ms = float(ap.viewMargin * s);
  // The outline is the view frame grown by the margin on every side.
  const float kx = float(vf.x()) - ms, ky = float(vf.y()) - ms;
  const float kw = float(vf.w()) + 2 * ms, kh = float(vf.h()) + 2 * ms;
  const float fs = float(s);
  const float half = ap.snapsHalfPoint ? 0.5f : 0.0f;
  // Edges are rounded inward to whole pixels, half a point further when snapsHalfPoint is set: x
  // 0, width 104, scale 1 give minX ceil(0.5) = 1 and maxX floor(103.5) = 103.
  const float minX = std::ceil(kx * fs + half), maxX = std::floor((kx + kw) * fs - half);
  const float minY = std::ceil(ky * fs + half), maxY = std::floor((ky + kh) * fs - half);
  const float midX = (kx + kw / 2) * fs, midY = (ky + kh / 2) * fs;
  // Each corner names the two sides whose arrow begins at it; the top-left is square for a
  // right-downward or below-rightward window when corners beside arrows are not drawn.
  auto rounded = [&](int a, int c) { return r > 0 && (ap.drawsRoundCornerBesideArrow || (side != a && side != c)); };
  const bool tl = rounded(SideRightDownward, SideBelowRightward);
  const bool tr = rounded(SideLeftDownward, SideBelowLeftward);
  const bool br = rounded(SideLeftUpward, SideAboveLeftward);
  const bool bl = rounded(SideRightUpward, SideAboveRightward);

  QPainterPath path;
  path.moveTo(tl ? minX + r : minX, maxY);
  // top edge, left to right
  const float topEnd = tr ? maxX - r : maxX;
  // A centred arrow starts half a base before the middle, a leftward one ends where the top-right
  // corner begins, and a rightward one starts at the path's start point.
  if (side == SideBelow) { path.lineTo(midX - hb, maxY); appendArrow(path, ap, side, s); }
  else if (side == SideBelowLeftward) { path.lineTo(topEnd - b, maxY); appendArrow(path, ap, side, s); }
  else if (side == SideBelowRightward) appendArrow(path, ap, side, s);
  path.lineTo(topEnd, maxY);
  if (tr) appendArcFromPoint(path, {maxX, maxY}, {maxX, maxY - r}, r);
  // right edge, downwards
  const float rightEnd = br ? minY + r : minY;
  if (side == SideLeft) { path.lineTo(maxX, midY + hb); appendArrow(path, ap, side, s); }
  else if (side == SideLeftUpward) { path.lineTo(maxX, rightEnd + b); appendArrow(path, ap, side, s); }
  else if (side == SideLeftDownward) appendArrow(path, ap, side, s);
  path.lineTo(maxX, rightEnd);
  if (br) appendArcFromPoint(path, {maxX, minY}, {maxX - r, minY}, r);
  // bottom edge, right to left
  const float bottomEnd = bl ? minX + r : minX;
  if (side == SideAbove) { path.lineTo(midX + hb, minY); appendArrow(path, ap, side, s); }
  else if (side == SideAboveRightward) { path.lineTo(bottomEnd + b, minY); appendArrow(path, ap, side, s); }
  else if (side == SideAboveLeftward) appendArrow(path, ap, side, s);
  path.lineTo(bottomEnd, minY);
  if (bl) appendArcFromPoint(path, {minX, minY}, {minX, minY + r}, r);
  // left edge, upwards
  const float leftEnd = tl ? maxY - r : maxY;
  if (side == SideRight) { path.lineTo(minX, midY - hb); appendArrow(path, ap, side, s); }
  else if (side == SideRightDownward) { path.lineTo(minX, leftEnd - b); appendArrow(path, ap, side, s); }
  else if (side == SideRightUpward) appendArrow(path, ap, side, s);
  path.lineTo(minX, leftEnd);
  if (tl) appendArcFromPoint(path, {minX, maxY}, {minX + r, maxY}, r);
  path.closeSubpath();
  return path;
}

}  // namespace uikit

// ------------------------------------------------------------ AttachedWindow

namespace uikit {

namespace {
// The shorter side of the view bounds the corner radius and the arrow base below.
float minViewSide(const NSRect& vf) { return float(std::min(vf.w(), vf.h())); }
}  // namespace

template <class Base>
AttachedWindowOn<Base>::AttachedWindowOn(QWidget* view, const NSPoint& point, QWidget* parentWindow,
                                         int side, float distance, const Variant& v)
    : Base(parentWindow, parentWindow ? Qt::Widget : (Qt::Tool | Qt::FramelessWindowHint)),
      _borderColor(v.border),
      ap_(v.appearance),
      _MABackgroundColor(v.fill),
      _view(view),
      _window(parentWindow),
      _point(point),
      _side(side),
      _distance(distance),
      movable_(v.movableByBackground),
      hasShadow_(v.shadow),
      madeWithParent_(parentWindow != nullptr) {
  uikit::setTranslucentWindow(this);
  this->setAttribute(Qt::WA_DeleteOnClose);
  this->setFocusPolicy(Qt::ClickFocus);
  // Hidden until setUp has laid it out and addToParentWindow shows it.
  this->hide();
  // Through the frame record, which the layout and the re-anchoring read.
  mover_.setMoveBy([this](const QPoint& d) { setFrameOrigin({frame_.x() + d.x(), frame_.y() - d.y()}); });
  uikit::setHasShadow(this, v.shadow);
}

template <class Base>
AttachedWindowOn<Base>::~AttachedWindowOn() {
  // ~QWidget clears the focus of a window that holds it; the handler below
  // must not run then on the half-destroyed window.
  QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

template <class Base>
void AttachedWindowOn<Base>::setUp() {
  if (_side == SideAutomatic) {
    NSRect S, F;
    if (_window) {
      // The screen's usable area and the parent's frame, in the parent's coordinates.
      const QWidget* top = _window->window();
      const QScreen* scr = top->screen();
      // Without a screen, the usable area is taken as the parent's own rectangle.
      const QRect avail = scr ? scr->availableGeometry() : QRect(QPoint(0, 0), _window->size());
      const QPoint origin = _window->mapToGlobal(QPoint(0, 0));
      // The usable area is moved into the parent's coordinates, then flipped to bottom-origin by
      // the parent's height.
      S = fromQt(QRectF(avail.translated(-origin)), _window->height());
      F = NSMakeRect(0, 0, _window->width(), _window->height());
    } else {
      S = screenVisibleFrame(QGuiApplication::primaryScreen());
      F = S;
    }
    _side = bestSideForAutomaticPosition(NSMakeSize(_view->width(), _view->height()), _point,
                                         _distance, ap_, S, F);
  }
  updateGeometry_();
  updateBackground();
  _view->setParent(this);
  _view->setGeometry(toQt(_viewFrame, frame_.h()));
  _view->show();
  if (_window) _window->installEventFilter(this);
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    const bool wasIn = old && (old == this || this->isAncestorOf(old));
    const bool isIn = now && (now == this || this->isAncestorOf(now));
    // Only a move from inside to outside counts; moves within this window or among outside widgets
    // do not.
    if (wasIn && !isIn) resignedKey();
  });
}

template <class Base>
double AttachedWindowOn<Base>::parentHeight() const {
  if (!this->isWindow() && this->parentWidget()) return this->parentWidget()->height();
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().y() + s->geometry().height() : 0;
}

template <class Base>
void AttachedWindowOn<Base>::updateGeometry_() {
  if (!_view) return;
  const AttachedGeometry g = attachedWindowGeometry(NSMakeSize(_view->width(), _view->height()),
                                                    _point, _side, _distance, ap_);
  frame_ = g.windowFrame;
  _viewFrame = g.viewFrame;
  const bool guard = _resizing;
  // Held while Qt's geometry changes so resizeEvent does not lay out again; the previous value is
  // restored, keeping a caller's hold.
  _resizing = true;
  this->setGeometry(toQt(frame_, parentHeight()));
  _resizing = guard;
  // The view's frame is flipped by this window's own height, not the parent's.
  _view->setGeometry(toQt(_viewFrame, frame_.h()));
}

template <class Base>
void AttachedWindowOn<Base>::updateBackground() {
  this->update();
  refreshWindowShape(this);
}

template <class Base>
void AttachedWindowOn<Base>::redisplay() {
  // A call while a layout is already running does nothing.
  if (_resizing) return;
  _resizing = true;
  updateGeometry_();
  updateBackground();
  _resizing = false;
}

template <class Base>
void AttachedWindowOn<Base>::setFrameOrigin(const NSPoint& origin) {
  // Moves without laying out again; _point and _side stay, so a later redisplay or setPoint puts
  // the window back beside its point.
  frame_.origin = origin;
  const bool guard = _resizing;
  _resizing = true;
  this->setGeometry(toQt(frame_, parentHeight()));
  _resizing = guard;
}

template <class Base>
void AttachedWindowOn<Base>::addToParentWindow(QWidget* parent) {
  // The window given at creation is used when none is passed; with neither, this shows as a
  // top-level window.
  if (!parent) parent = _window;
  if (!parent) {  // no parent at all: a top-level window on the screen
    this->show();
    this->raise();
    return;
  }
  if (this->isWindow() || this->parentWidget() != parent) {
    NSRect f = frame_;
    if (this->isWindow()) {
      // From screen coordinates to the parent's: less its lower-left corner.
      const NSRect pf = screenFromQt(QRectF(parent->mapToGlobal(QPoint(0, 0)), QSizeF(parent->size())));
      // Screen to parent coordinates: a frame at (300, 200) over a parent whose lower-left is at
      // (250, 100) becomes (50, 100).
      f.origin.x -= pf.x();
      f.origin.y -= pf.y();
    }
    // The resize watch moves with the window to its new parent.
    if (_window) _window->removeEventFilter(this);
    this->setParent(parent, Qt::Widget);
    _window = parent;
    parent->installEventFilter(this);
    frame_ = f;
    this->setGeometry(toQt(frame_, parent->height()));
  }
  fitShadow();
  this->show();
  this->raise();
}

template <class Base>
void AttachedWindowOn<Base>::fitShadow() {
  QGraphicsEffect* effect = this->graphicsEffect();
  if (!effect) return;
  const QWidget* parent = this->isWindow() ? nullptr : this->parentWidget();
  // The shadow is switched off while this child covers its parent's whole rectangle; a top-level
  // window keeps it.
  effect->setEnabled(!(parent && this->geometry().contains(parent->rect())));
}

template <class Base>
void AttachedWindowOn<Base>::dismiss() {
  if (_window) _window->removeEventFilter(this);
  QWidget* top = this->parentWidget() ? this->parentWidget()->window() : nullptr;
  this->hide();
  // Deleted once control returns to the event loop, so callers may still touch it in the meantime.
  this->deleteLater();
  // A panel or pop-up the user worked in leaves its window the active one.
  if (top && QGuiApplication::applicationState() == Qt::ApplicationActive && !top->isActiveWindow())
    ReturnActivation(top).giveBack();
}

template <class Base>
void AttachedWindowOn<Base>::setBackgroundColor(const QBrush& c) {
  // An equal brush changes nothing and causes no repaint.
  if (c == _MABackgroundColor) return;
  _MABackgroundColor = c;
  updateBackground();
}

template <class Base>
void AttachedWindowOn<Base>::setBorderColor(const QColor& c) {
  if (c == _borderColor) return;
  _borderColor = c;
  updateBackground();
}

template <class Base>
void AttachedWindowOn<Base>::setBorderWidth(float w) {
  if (w == ap_.borderWidth) return;
  // The border is capped at the margin: with margin 2, asking 5 gives 2.
  ap_.borderWidth = std::min(w, ap_.viewMargin);
  updateBackground();
}

template <class Base>
void AttachedWindowOn<Base>::setViewMargin(float m) {
  if (m == ap_.viewMargin) return;
  // A negative margin becomes 0; the radius is then clamped again, which clamps the base and lays
  // out.
  ap_.viewMargin = std::max(0.0f, m);
  setCornerRadius(ap_.cornerRadius);
}

template <class Base>
void AttachedWindowOn<Base>::setCornerRadius(float r) {
  // Radius limit is half of (both margins + shorter view side − arrow base): margin 2, view 100×50
  // and base 15 give (4 + 50 − 15) / 2 = 19.5.
  const float limit = (2 * ap_.viewMargin + minViewSide(_viewFrame) - ap_.arrowBaseWidth) / 2;
  ap_.cornerRadius = std::max(0.0f, std::min(r, limit));
  setArrowBaseWidth(ap_.arrowBaseWidth);
}

template <class Base>
void AttachedWindowOn<Base>::setArrowBaseWidth(float w) {
  // Base limit is both margins + shorter side − radius, less the radius again when corners beside
  // the arrow are drawn: 4 + 50 − 8 − 8 = 38.
  float limit = 2 * ap_.viewMargin + minViewSide(_viewFrame) - ap_.cornerRadius;
  if (ap_.drawsRoundCornerBesideArrow) limit -= ap_.cornerRadius;
  ap_.arrowBaseWidth = std::min(w, limit);
  redisplay();
}

template <class Base>
void AttachedWindowOn<Base>::setArrowHeight(float h) {
  if (h == ap_.arrowHeight) return;
  ap_.arrowHeight = h;
  // The arrow's height changes the window's size, so the frame is laid out again, not only
  // repainted.
  redisplay();
}

template <class Base>
void AttachedWindowOn<Base>::setHasArrow(float v) {
  if (v == hasArrow()) return;
  // int() truncates, so 0.5 turns the arrow off.
  ap_.hasArrow = int(v) != 0;
  updateBackground();
}

template <class Base>
void AttachedWindowOn<Base>::setDrawsRoundCornerBesideArrow(float v) {
  if (v == drawsRoundCornerBesideArrow()) return;
  ap_.drawsRoundCornerBesideArrow = int(v) != 0;
  // The setting changes the arrow inset and so the position of end-arrow variants, hence a full
  // layout.
  redisplay();
}

template <class Base>
void AttachedWindowOn<Base>::setBackgroundImage(const QPixmap& image) {
  if (image.isNull()) return;
  // A null image leaves the fill as it was; any other becomes a tiled brush anchored at the
  // lower-left corner by paintEvent.
  setBackgroundColor(QBrush(image));
}

template <class Base>
void AttachedWindowOn<Base>::performClose() {
  // Only a window made with a parent passes the close on to it: an attached parent closes through
  // its own performClose, a TCImageWindow through its close-button path, anything else by closing
  // its top window; otherwise it beeps and stays open.
  if (madeWithParent_ && _window) {
    if (auto* attached = qobject_cast<AttachedWindow*>(_window.data()))
      attached->performClose();
    else if (auto* panel = qobject_cast<StatusAttachedWindow*>(_window.data()))
      panel->performClose();
    else if (auto* frame = qobject_cast<TCImageWindow*>(_window->window()))
      frame->performClose();  // its close button's path: a panel's hold, the owner's close
    else
      _window->window()->close();
    return;
  }
  QApplication::beep();
}

template <class Base>
void AttachedWindowOn<Base>::setPoint(const NSPoint& point, int side) {
  // Re-anchors to a new point and side, moving and resizing the window to match.
  _point = point;
  _side = side;
  updateGeometry_();
  updateBackground();
}

template <class Base>
void AttachedWindowOn<Base>::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The subclass's under-layer is painted first, beneath the fill.
  paintUnderView(p);
  // The outline is made in bottom-origin coordinates and flipped by this window's height into
  // Qt's.
  const QPainterPath path = flippedTransform(this->height()).map(attachedBackgroundPath(ap_, _side, _viewFrame));
  p.save();
  p.setClipPath(path);
  QBrush fill = _MABackgroundColor;
  // A pattern starts at the lower-left corner, as AppKit lays it.
  if (fill.style() == Qt::TexturePattern) fill.setTransform(QTransform::fromTranslate(0, this->height()));
  p.fillPath(path, fill);
  // No border is drawn for a zero width or an invalid or fully transparent colour.
  if (ap_.borderWidth > 0 && _borderColor.isValid() && _borderColor.alpha() > 0) {
    // Twice as wide as asked: the clip keeps the inner half.
    p.strokePath(path, QPen(_borderColor, 2 * ap_.borderWidth));
  }
  p.restore();
}

template <class Base>
void AttachedWindowOn<Base>::mousePressEvent(QMouseEvent* e) {
  // Presses inside never fall through to the window below.
  e->accept();
  // Only a movable variant passes the press on to the mover; moves and releases always go to it.
  if (movable_) mover_.handle(this, e);
}

template <class Base>
void AttachedWindowOn<Base>::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  mover_.handle(this, e);
}

template <class Base>
void AttachedWindowOn<Base>::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  mover_.handle(this, e);
}

template <class Base>
void AttachedWindowOn<Base>::closeEvent(QCloseEvent* e) {
  // Closing ends no modal loop: a callout timing out while another window
  // runs modally must leave that window's session alone.
  announceWillClose();
  // A closed window stops reacting to the parent's resizes.
  if (_window) _window->removeEventFilter(this);
  Base::closeEvent(e);
}

template <class Base>
void AttachedWindowOn<Base>::resizeEvent(QResizeEvent* e) {
  Base::resizeEvent(e);
  // Only a size from outside re-lays the window out; our own frame changes
  // (delivered late while hidden) would undo a moved origin.
  if (e->size() != QSize(qRound(frame_.w()), qRound(frame_.h()))) redisplay();
  fitShadow();
}

template <class Base>
bool AttachedWindowOn<Base>::eventFilter(QObject* o, QEvent* e) {
  // Keep the lower-left anchoring of AppKit when the parent changes height.
  if (o == _window && e->type() == QEvent::Resize && !this->isWindow()) {
    const bool guard = _resizing;
    _resizing = true;
    // Re-flips the unchanged frame_ by the parent's new height, so the window keeps its distance
    // from the parent's bottom edge.
    this->setGeometry(toQt(frame_, parentHeight()));
    _resizing = guard;
    fitShadow();
  }
  return Base::eventFilter(o, e);
}

// The member definitions are only in this file, so only these two bases are instantiated.
template class AttachedWindowOn<QWidget>;
template class AttachedWindowOn<PopBaseWindow>;

QWidget* asAttachedWindow(QObject* o) {
  // Either attached window class, as a widget; anything else gives null.
  if (auto* a = qobject_cast<AttachedWindow*>(o)) return a;
  return qobject_cast<StatusAttachedWindow*>(o);
}

}  // namespace uikit

// ---------------------------------------------------------------- variants

const AttachedVariant& AttachedWindow::variant() {
  // Built once on first call and shared by every window of this class; each window copies it into
  // its own members.
  static const AttachedVariant v{
      .appearance = {.borderWidth = 0.2f,
                     .viewMargin = 2,
                     .arrowBaseWidth = 0,
                     .arrowHeight = 0,
                     .hasArrow = true,
                     .cornerRadius = 8,
                     .drawsRoundCornerBesideArrow = true,
                     .snapsHalfPoint = true},
      .fill = Qt::white,
      .border = Qt::white,
      .movableByBackground = true,
      .shadow = true,
  };
  return v;
}

// Like AttachedWindow, but with a 4-point radius and square corners beside the arrow.
const AttachedVariant& NODEAttachedWindow::variant() {
  static const AttachedVariant v{
      .appearance = {.borderWidth = 0.2f,
                     .viewMargin = 2,
                     .arrowBaseWidth = 0,
                     .arrowHeight = 0,
                     .hasArrow = true,
                     .cornerRadius = 4,
                     .drawsRoundCornerBesideArrow = false,
                     .snapsHalfPoint = true},
      .fill = Qt::white,
      .border = Qt::white,
      .movableByBackground = true,
      .shadow = true,
  };
  return v;
}

// A 1-point grey border on near-opaque white, no drag by the background and no shadow.
const AttachedVariant& RAttachedWindow::variant() {
  static const AttachedVariant v{
      .appearance = {.borderWidth = 1,
                     .viewMargin = 2,
                     .arrowBaseWidth = 0,
                     .arrowHeight = 0,
                     .hasArrow = true,
                     .cornerRadius = 6,
                     .drawsRoundCornerBesideArrow = true,
                     .snapsHalfPoint = true},
      .fill = deviceColor(255, 255, 255, 0.97),
      .border = deviceColor(197, 197, 197, 1),
      .movableByBackground = false,
      .shadow = false,
  };
  return v;
}

NODEAttachedWindow* NODEAttachedWindow::initWithView(QWidget* view, const NSPoint& point,
                                                     QWidget* parentWindow, int side, float distance) {
  // A null view creates nothing.
  if (!view) return nullptr;
  auto* w = new NODEAttachedWindow(view, point, parentWindow, side, distance, variant());
  w->setUp();
  return w;
}

AttachedWindow* AttachedWindow::initWithView(QWidget* view, const NSPoint& point,
                                             QWidget* parentWindow, int side, float distance) {
  if (!view) return nullptr;
  auto* w = new AttachedWindow(view, point, parentWindow, side, distance, variant());
  w->setUp();
  return w;
}

RAttachedWindow* RAttachedWindow::initWithView(QWidget* view, const NSPoint& point,
                                               QWidget* parentWindow, int side, float distance,
                                               float /*windowBgAlpha*/) {
  if (!view) return nullptr;
  auto* w = new RAttachedWindow(view, point, parentWindow, side, distance, variant());
  w->setUp();
  return w;
}

void RAttachedWindow::closeMattachedWindow() {
  // Without a delegate this does nothing.
  if (auto* d = delegate_.get()) d->closeMattachedWindow();
}

// No margin, no arrow and a transparent fill: the panel's look comes from the image paintUnderView
// draws.
const AttachedVariant& StatusAttachedWindow::variant() {
  static const AttachedVariant v{
      .appearance = {.borderWidth = 0,
                     .viewMargin = 0,
                     .arrowBaseWidth = 15,
                     .arrowHeight = 0,
                     .hasArrow = false,
                     .cornerRadius = 8,
                     .drawsRoundCornerBesideArrow = true,
                     .snapsHalfPoint = false},
      .fill = Qt::transparent,
      .border = QColor(),
      .movableByBackground = false,
      .shadow = true,
  };
  return v;
}

StatusAttachedWindow* StatusAttachedWindow::initWithView(QWidget* view, const NSPoint& point,
                                                         QWidget* parentWindow, int side, float distance) {
  if (!view) return nullptr;
  auto* w = new StatusAttachedWindow(view, point, parentWindow, side, distance, variant());
  w->setMouseTracking(true);
  w->setUp();
  return w;
}

void StatusAttachedWindow::setMattachedWDelegate(StatusAttachedWindowDelegate* d) { delegate_ = d; }

void StatusAttachedWindow::closeMattachedWindow() {
  // Tells the delegate to hide the window; without a delegate nothing happens.
  if (auto* d = delegate_.get()) d->isHiddenWindow();
}

void StatusAttachedWindow::paintUnderView(QPainter& p) {
  // The "popWBg" image is stretched over the whole window under the transparent fill.
  Image::named("popWBg").draw(p, QRectF(rect()));
}

void StatusAttachedWindow::enterEvent(QEnterEvent* e) {
  // The delegate learns of entering and leaving before the base class handles the event.
  if (auto* d = delegate_.get()) d->mouseInWindow(true);
  AttachedWindowOn::enterEvent(e);
}

void StatusAttachedWindow::leaveEvent(QEvent* e) {
  if (auto* d = delegate_.get()) d->mouseInWindow(false);
  AttachedWindowOn::leaveEvent(e);
}

// ----------------------------------------------------------------- helpers

namespace uikit {

NODEAttachedWindow* showErrorCallout(QWidget* mainWindow, QWidget* view, const NSPoint& point) {
  // An error callout above the point with no gap, attached inside the main window.
  auto* w = NODEAttachedWindow::initWithView(view, point, mainWindow, SideAbove, 0);
  if (w) w->addToParentWindow(mainWindow);
  return w;
}

NODEAttachedWindow* showTimedErrorCallout(QWidget* mainWindow, QWidget* view, const NSPoint& point) {
  NODEAttachedWindow* w = showErrorCallout(mainWindow, view, point);
  // Dismissed after 10 seconds unless it is gone before then.
  if (w) closeAttachedWindowAfter(w, 10);
  return w;
}

RAttachedWindow* showDropDown(QWidget* parent, QWidget* view, const NSPoint& point) {
  // A drop-down above the point, attached to the given parent.
  auto* w = RAttachedWindow::initWithView(view, point, parent, SideAbove, 0, 0.8f);
  if (w) w->addToParentWindow(parent);
  return w;
}

StatusAttachedWindow* showPanel(QWidget* mainWindow, QWidget* view) {
  if (!mainWindow || !view) return nullptr;
  // Made in the main window's own coordinates at (w*0.5 - 3, 0), which is
  // the screen point (x + w*0.5 - 3, y) less the window's origin, then moved
  // to the window's lower-left corner.
  auto* w = StatusAttachedWindow::initWithView(
      view, NSMakePoint(mainWindow->width() * 0.5 - 3, 0), mainWindow, SideBelow, 5);
  if (!w) return nullptr;
  // It stands for a window made on the screen with no parent: the close
  // command does not reach the main window through it.
  w->madeWithParent_ = false;
  w->setFrameOrigin(NSMakePoint(0, 0));
  // It is already the main window's child, so this only fits the shadow and shows it on top.
  w->addToParentWindow(mainWindow);
  return w;
}

void closeAttachedWindowAfter(AttachedWindow* w, double seconds) {
  QPointer<AttachedWindow> guard(w);
  // The QPointer is the timer's context, so a window deleted earlier cancels the call; seconds ×
  // 1000 is truncated to whole milliseconds.
  QTimer::singleShot(int(seconds * 1000), guard, [guard] {
    if (guard) guard->dismiss();
  });
}

}  // namespace uikit

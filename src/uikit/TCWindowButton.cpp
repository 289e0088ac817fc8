/*
 * Draws window-frame image buttons whose picture depends on the pressed state, a rollover count
 * shared by their group, the enabled state and whether the window is key. Buttons with the same
 * identifier share one TCWindowButtonGroup from a process-wide table. Each button filters events
 * of its top-level widget and that widget's platform window, and trackPointer turns pointer
 * positions into capture and release calls on the group, so every member shows the rollover while
 * any member's enlarged area holds the pointer. setNumberOfCaptures posts a notification, and each
 * button's observer checks the group before repainting. Activation, settled user resizes and
 * window-state changes repaint the button or reset the count.
 */
#include "uikit/TCWindowButton.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QHash>
#include <QPainter>

#include "platform/NotificationCenter.h"
#include "uikit/PVPopover.h"

namespace {
// Process-wide; the table itself is never destroyed, so a group outlives every
// button that may still name it at exit.
QHash<QString, TCWindowButtonGroup*>& groups() {
  static auto* table = new QHash<QString, TCWindowButtonGroup*>;
  return *table;
}
}  // namespace

TCWindowButtonGroup* TCWindowButtonGroup::groupWithIdentifier(const QString& identifier) {
  // An empty identifier and defaultIdentifier() name the same group.
  const QString id = identifier.isEmpty() ? defaultIdentifier() : identifier;
  auto it = groups().find(id);
  // The first lookup of an identifier creates the group, and later lookups return that same
  // pointer.
  if (it == groups().end()) it = groups().insert(id, new TCWindowButtonGroup(id));
  return *it;
}

void TCWindowButtonGroup::releaseGroupWithIdentifier(const QString& identifier) {
  const QString id = identifier.isEmpty() ? defaultIdentifier() : identifier;
  // take() yields null for an identifier not in the table, and deleting null does nothing.
  delete groups().take(id);
}

void TCWindowButtonGroup::setNumberOfCaptures(qint64 n) {
  // Negative counts and unchanged values return early, so a notification goes out only on a real
  // change.
  if (n < 0 || n == _numberOfCaptures) return;
  _numberOfCaptures = n;
  // The group passes itself as the object, so each observer can tell which group changed.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      kRolloverNotification, QVariant::fromValue<QObject*>(this));
}

TCWindowButton::TCWindowButton(const QSize& size, const QString& groupIdentifier, QWidget* parent)
    : QAbstractButton(parent), _groupIdentifier(groupIdentifier) {
  resize(size);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  _group = TCWindowButtonGroup::groupWithIdentifier(groupIdentifier);
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      this, TCWindowButtonGroup::kRolloverNotification, [this](const QVariant& object) {
        // Every button hears every group's notification, and comparing the pointer limits repaints
        // to members of this button's group.
        if (object.value<QObject*>() == _group) updateImage();
      });
  // Each spontaneous resize restarts this single-shot timer, so it fires once, 300 ms after the
  // last resize.
  liveResize_.setSingleShot(true);
  liveResize_.setInterval(kLiveResizeSettleMs);
  connect(&liveResize_, &QTimer::timeout, this, &TCWindowButton::liveResizeEnded);
}

TCWindowButton::~TCWindowButton() {
  // Removing the observer keeps the lambda, which captures this, from running after destruction.
  platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void TCWindowButton::setButtonEnabledState(bool enabled) {
  setEnabled(enabled);
  updateImage();
}

uikit::Image TCWindowButton::currentImage() const {
  // The pressed image comes first, then the rollover (only when enabled), then inactive, then
  // active for a key or non-key window. A disabled button in a group whose count is 2 shows the
  // inactive image.
  if (isDown() && !_pressedImage.isNull()) return _pressedImage;
  if (_group->shouldDisplayRollOver() && isEnabled() && !_rolloverImage.isNull()) return _rolloverImage;
  if (!isEnabled()) return _inactiveImage;
  const bool key = PVPopoverParentWindow::isKeyWindow(window());
  return key ? _activeImage : _activeNotKeyWindowImage;
}

void TCWindowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const uikit::Image img = currentImage();
  if (!img.isNull()) {
    img.draw(p, QRectF(rect()));
    return;
  }
  // No bundle image (a bare test run): a plain circle keeps the button visible.
  QColor c = fallback_.isValid() ? fallback_ : QColor(221, 221, 221);
  // In a window that is not key, with no rollover, the circle is grey whatever fallback colour is
  // set.
  if (!PVPopoverParentWindow::isKeyWindow(window()) && !_group->shouldDisplayRollOver())
    c = QColor(221, 221, 221);
  p.setPen(c.darker(115));
  p.setBrush(isDown() ? c.darker(120) : c);
  // The half-pixel inset keeps the 1-pixel pen stroke inside the widget rather than clipped at its
  // edge.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// The child of `top` that holds `w` (`w` itself for a direct child).
static QWidget* branchUnder(QWidget* top, QWidget* w) {
  while (w && w->parentWidget() != top) w = w->parentWidget();
  return w;
}

bool TCWindowButton::coveredAt(const QPoint& windowPos) const {
  QWidget* top = window();
  QWidget* hit = top->childAt(windowPos);
  // A point over nothing, over this button or over another window button counts as uncovered.
  if (!hit || hit == this || qobject_cast<TCWindowButton*>(hit)) return false;
  // What lies under the margin (the bar, its title) is below the button; a
  // panel laid over the window is above it and hides it from the pointer.
  QWidget* hitBranch = branchUnder(top, hit);
  QWidget* ownBranch = branchUnder(top, const_cast<TCWindowButton*>(this));
  // When the hit and the button sit under the same child of the window, the hit is treated as part
  // of the button's own bar.
  if (!hitBranch || !ownBranch || hitBranch == ownBranch) return false;
  const QObjectList& order = top->children();
  // children() lists siblings in stacking order, with raised ones last, so a branch after the
  // button's own lies above it.
  return order.indexOf(hitBranch) > order.indexOf(ownBranch);
}

void TCWindowButton::trackPointer(std::optional<QPointF> windowPos) {
  bool inside = false;
  if (windowPos && isVisible() && window()) {
    const QPoint at = windowPos->toPoint();
    // For a 14×14 button the margin of 4 gives a 22×22 area, starting at (-4,-4) in the button's
    // coordinates.
    const QRect area = rect().adjusted(-kTrackingMargin, -kTrackingMargin, kTrackingMargin, kTrackingMargin);
    inside = area.contains(mapFrom(window(), at)) && !coveredAt(at);
  }
  // Only crossings change the group, so each button adds at most one capture however many moves
  // arrive while inside.
  if (inside == pointerInside_) return;
  pointerInside_ = inside;
  if (inside) _group->didCaptureMousePointer();
  else _group->didReleaseMousePointer();
  updateImage();
  Q_EMIT rolloverChanged();
}

void TCWindowButton::liveResizeEnded() {
  // The count is zeroed without a notification, and the flag is cleared too, so the next move
  // inside captures again from zero.
  _group->resetMouseCaptures();
  pointerInside_ = false;
  updateImage();
  Q_EMIT rolloverChanged();
}

void TCWindowButton::watchWindow() {
  QWidget* w = window();
  if (w != watched_) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = w;
    // A button with no parent is its own window and does not filter itself.
    if (w && w != this) w->installEventFilter(this);
  }
  // The pointer is followed on the platform window, which sees every move
  // over the window whichever widget lies under it, the margin included.
  QWindow* handle = w && w != this ? w->windowHandle() : nullptr;
  if (handle != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    if (handle) handle->installEventFilter(this);
  }
}

bool TCWindowButton::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
    watchWindow();
    updateImage();
  } else if (e->type() == QEvent::Hide && pointerInside_) {
    // Hiding releases this button's capture so that the group's count does not stay raised.
    trackPointer(std::nullopt);
  }
  return QAbstractButton::event(e);
}

bool TCWindowButton::eventFilter(QObject* o, QEvent* e) {
  if (o == watchedHandle_ && o) {
    switch (e->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::Enter:
        // These events carry a position in the platform window's coordinates, which trackPointer
        // takes as the window's coordinates.
        trackPointer(static_cast<QSinglePointEvent*>(e)->position());
        break;
      case QEvent::Leave:
        trackPointer(std::nullopt);
        break;
      default:
        break;
    }
    // The event is never consumed here, so the window still receives it.
    return QAbstractButton::eventFilter(o, e);
  }
  if (o == watched_) {
    switch (e->type()) {
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        updateImage();
        break;
      case QEvent::Resize:
        // Only the window system's resizes (the user dragging an edge), not
        // the program's own.
        if (e->spontaneous()) liveResize_.start();
        break;
      case QEvent::WindowStateChange:
        _group->resetMouseCaptures();
        pointerInside_ = false;
        // Any state change clears the captures. The buttons hide while the window is full screen
        // and show again when it leaves.
        setVisible(!(watched_->windowState() & Qt::WindowFullScreen));
        break;
      default:
        break;
    }
  }
  return QAbstractButton::eventFilter(o, e);
}

/*
 * Provides rows of a sort list and small text buttons. A row highlights itself while the pointer
 * is inside and reports entering, leaving and a left press to its delegate. NewButton lays out an
 * icon and a label inside a frame and turns a hit in its left strip into at most one delegate
 * action per 200 ms. The other two buttons paint only their text.
 */
#include "uikit/ListItems.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "services/Color.h"
#include "uikit/MouseDown.h"

using namespace uikit;

SortSelectBgView::SortSelectBgView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
}

void SortSelectBgView::enterEvent(QEnterEvent* e) {
  isMouseIn_ = true;
  // The delegate learns which row it is by its tag.
  if (auto* d = delegate_.get()) d->mouseInView(true, tag());
  update();
  QWidget::enterEvent(e);
}

void SortSelectBgView::leaveEvent(QEvent* e) {
  isMouseIn_ = false;
  if (auto* d = delegate_.get()) d->mouseInView(false, tag());
  update();
  QWidget::leaveEvent(e);
}

void SortSelectBgView::mousePressEvent(QMouseEvent* e) {
  e->accept();
  // A right or middle click on a row is no choice (nor reaches the list below).
  if (!isLeftClick(e)) return;
  if (auto* d = delegate_.get()) d->selectSortType(this);
}

void SortSelectBgView::paintEvent(QPaintEvent* e) {
  // Only the row under the pointer is painted; the others stay transparent.
  if (!isMouseIn_) return;
  QPainter p(this);
  p.fillRect(e->rect(), getColor(74, 158, 255, 1));
}

// ----------------------------------------------------------------- NewButton

QRectF NewButton::iconImageRectForBounds(const QRectF& f) const {
  if (icon.isNull()) return {};
  // For a 40-high frame, the 18-square icon sits 17 in and ceil(22/2) = 11 up.
  return {f.x() + 17, f.y() + std::ceil((f.height() - 18) / 2), 18, 18};
}

QRectF NewButton::imageRectForBounds(const QRectF& f) const {
  // The label starts 35 in beside an icon and 10 in without one, is 22 high and a fixed 800 wide;
  // in a 40-high frame it sits 9 up.
  const double x = f.x() + (icon.isNull() ? 10 : 35);
  return {x, f.y() + std::ceil((f.height() - 22) / 2), 800, 22};
}

void NewButton::drawWithFrame(QPainter& p, const QRectF& frame) const {
  if (!icon.isNull()) icon.draw(p, iconImageRectForBounds(frame));
  if (!label.isEmpty()) p.drawText(imageRectForBounds(frame), Qt::AlignLeft | Qt::AlignVCenter, label);
}

static QElapsedTimer& lastAcceptedHit() {
  // One timer is shared by every NewButton, so the 200 ms guard holds across buttons.
  static QElapsedTimer t;
  return t;
}

void NewButton::resetHitGuardForTesting() { lastAcceptedHit().invalidate(); }

int NewButton::hitTestForEvent(const QPointF& pt, const QRectF& frame) {
  // Only a 15 by 30 strip at the frame's origin is hot.
  const QRectF hot(frame.x(), frame.y(), 15, 30);
  if (!hot.contains(pt)) return 0;
  QElapsedTimer& last = lastAcceptedHit();
  if (!last.isValid() || last.elapsed() >= 200) {
    last.start();
    if (auto* d = delegate.get()) d->clickButtonAction(this);
  }
  // A hit inside the strip returns the same value whether or not the guard let the action through.
  return 1 | 4;
}

// ------------------------------------------------------------ small buttons

void AllCustemButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.save();
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
  p.restore();
}

KVHandButton::KVHandButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void KVHandButton::enterEvent(QEnterEvent* e) {
  // The hand cursor shows only while the pointer is inside.
  setCursor(Qt::PointingHandCursor);
  QAbstractButton::enterEvent(e);
}

void KVHandButton::leaveEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  QAbstractButton::leaveEvent(e);
}

void KVHandButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A held press darkens the text colour by dividing its value by 1.2.
  p.setPen(isDown() ? color_.darker(120) : color_);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

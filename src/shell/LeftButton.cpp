/*
 * Draws a sidebar tab as an icon, normal or active, with an optional left-aligned name label, and
 * falls back to a plain styled push button until an image is set. isAction picks the active image,
 * and isDisabled gates the mouse: while it is false, presses and releases that follow no press are
 * swallowed, so no click is emitted. The label is made on first use and re-centred on each resize.
 */
#include "shell/LeftButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "services/Color.h"
#include "uikit/MouseDown.h"

using namespace uikit;

namespace {
constexpr double kLabelHeight = 18;
// The label sits 56 px in and is centred vertically: for a 40-high button its y is (40 − 18) / 2 =
// 11.
NSRect labelFrame(double height) { return NSMakeRect(56, (height - kLabelHeight) / 2, 150, kLabelHeight); }
}  // namespace

LeftButton::LeftButton(QWidget* parent) : QAbstractButton(parent) {
  setText(QStringLiteral(" "));
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::NoFocus);
}

void LeftButton::setImageFromFileNormalName(const QString& normalName, const QString& activeName) {
  normalImage = Image::named(normalName);
  activeImage = Image::named(activeName);
  dstRect = NSMakeRect(16, 8, 24, 24);
  setAttribute(Qt::WA_Hover);
  update();
}

void LeftButton::creatNameLaebl() {
  // Creation happens once; later calls keep the existing label and its text.
  if (textField) return;
  textField = new QLabel(this);
  textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  textField->setWordWrap(true);
  // Clicks pass through the label to the button underneath.
  textField->setAttribute(Qt::WA_TransparentForMouseEvents);
  setTextColor(textField, getColor(99, 100, 104, 1));
  setFrame(textField, labelFrame(height()));
  textField->show();
}

void LeftButton::setTextWithName(const QString& name) {
  creatNameLaebl();
  textField->setFont(systemFont(14));
  textField->setText(name);
}

void LeftButton::setTextWithName(const QString&, int fontSize) {
  if (textField) textField->setFont(systemFont(fontSize));
  creatNameLaebl();
  textField->setFont(systemFont(fontSize));
}

void LeftButton::setButtonEnabled(bool enabled) {
  isDisabled = enabled;
  update();
}

void LeftButton::setButtonAction(bool selected) {
  isAction = selected;
  update();
}

void LeftButton::paintEvent(QPaintEvent*) {
  if (normalImage.isNull()) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    painter.drawControl(QStyle::CE_PushButton, option);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The active image is used only while it exists, so a missing active name still shows the normal
  // icon.
  const Image& image = (isAction && !activeImage.isNull()) ? activeImage : normalImage;
  image.draw(painter, toQtF(dstRect, height()));
}

void LeftButton::mousePressEvent(QMouseEvent* event) {
  if (!isDisabled) {
    event->accept();
    return;
  }
  if (isEnabled() && isLeftClick(event)) {
    isTracking = true;
    update();
  }
  QAbstractButton::mousePressEvent(event);
}

void LeftButton::mouseReleaseEvent(QMouseEvent* event) {
  // A press that reached Qt leaves the button down, so its release is forwarded even if isDisabled
  // turned false in between, letting Qt end the press.
  if (!isDisabled && !isDown()) {
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
  isTracking = false;
  update();
}

void LeftButton::enterEvent(QEnterEvent* event) {
  if (isDisabled) isFocus_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void LeftButton::leaveEvent(QEvent* event) {
  isFocus_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void LeftButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  if (textField) setFrame(textField, labelFrame(height()));
}

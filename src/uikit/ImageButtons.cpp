/*
 * Draws a button from up to four images, one for each state, with an optional centred label whose
 * colour follows that state; the subclasses choose the label's frame, font and colours, mostly
 * from the normal image's name. The state is worked out from Qt's enabled flag, the isDisabled
 * flag (true while the button may act), isTracking (a left press under way) and isFocus (the
 * pointer inside, tracked only once images are set). Every change to these goes through
 * stateChanged, which recolours the label and schedules a repaint. Frames are y-up and are turned
 * into Qt rectangles against the widget's height.
 */
#include "uikit/ImageButtons.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "services/Color.h"
#include "uikit/MouseDown.h"

using namespace uikit;

// A button made with FromFrame starts able to act; any other origin starts with the disabled look
// until setButtonEnabled(true).
FourImageButton::FourImageButton(QWidget* parent, Origin origin)
    : QAbstractButton(parent), isDisabled(origin == FromFrame) {
  setFocusPolicy(Qt::NoFocus);
}

void FourImageButton::setImageFromFileNormalName(const QString& normal, const QString& active,
                                                 const QString& hover, const QString& disable) {
  normalImage = Image::named(normal);
  activeImage = Image::named(active);
  hoverImage = Image::named(hover);
  disableImage = Image::named(disable);
  // The drawing and source frames start as the normal image's full size at the origin, and the
  // other three images are drawn into that same frame.
  const QSizeF s = normalImage.size();
  dstRect = NSMakeRect(0, 0, s.width(), s.height());
  srcRect = dstRect;
  // Hover tracking starts only here, so a button without images never shows the hover state.
  tracking_ = true;
  setMouseTracking(true);
  stateChanged();
}

void FourImageButton::setButtonEnabled(bool enabled) {
  // The flag takes the argument as it is: true gives the usable states, false gives the disabled
  // look while Qt may still count the widget enabled.
  isDisabled = enabled;
  stateChanged();
  repaint();
}

void FourImageButton::stateChanged() {
  if (textField) setTextColor(textField, textColorForState(state()));
  update();
}

FourImageButton::State FourImageButton::state() const {
  // Disabled comes before everything else, then a press, then hover: a pressed button under the
  // pointer shows the pressed image.
  if (!isEnabled() || !isDisabled) return State::Disabled;
  if (isTracking) return State::Pressed;
  if (isFocus) return State::Hover;
  return State::Normal;
}

void FourImageButton::enterEvent(QEnterEvent* e) {
  if (tracking_ && isEnabled()) {
    isFocus = true;
    stateChanged();
  }
  QAbstractButton::enterEvent(e);
}

void FourImageButton::leaveEvent(QEvent* e) {
  if (tracking_) {
    isFocus = false;
    stateChanged();
  }
  QAbstractButton::leaveEvent(e);
}

void FourImageButton::mousePressEvent(QMouseEvent* e) {
  if (!isDisabled) {
    e->accept();  // the disabled look swallows the click
    return;
  }
  // Only the left button presses it; the platform's button passes the others on.
  if (isEnabled() && isLeftClick(e)) {
    isTracking = true;
    stateChanged();
  }
  QAbstractButton::mousePressEvent(e);
}

void FourImageButton::mouseReleaseEvent(QMouseEvent* e) {
  // The pressed look ends only after the base class has handled the release, and only if this
  // button's own left press began it.
  const bool wasTracking = isTracking;
  QAbstractButton::mouseReleaseEvent(e);
  if (wasTracking) {
    isTracking = false;
    stateChanged();
  }
}

void FourImageButton::changeEvent(QEvent* e) {
  QAbstractButton::changeEvent(e);
  // Qt's own enabled flag feeds state(), so the label colour has to follow its changes too.
  if (e->type() == QEvent::EnabledChange) stateChanged();
}

void FourImageButton::resizeEvent(QResizeEvent* e) {
  QAbstractButton::resizeEvent(e);
  // The label keeps its frame from the bottom edge, as a y-up view does.
  if (textField) textField->setGeometry(toQt(labelFrame_, height()));
}

// Any point of the widget counts, including transparent parts of the image.
bool FourImageButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

QLabel* FourImageButton::ensureLabel(const NSRect& frame) {
  if (!textField) {
    textField = new QLabel(this);
    textField->setAlignment(Qt::AlignCenter);
    // The label lets clicks through to the button beneath it.
    textField->setAttribute(Qt::WA_TransparentForMouseEvents);
    textField->setAutoFillBackground(false);
    textField->setFont(systemFont(13));
    textField->show();
  }
  // The frame is kept so that resizeEvent can place the label again, because its y-up position
  // depends on the height.
  labelFrame_ = frame;
  textField->setGeometry(toQt(frame, height()));
  setTextColor(textField, textColorForState(state()));
  return textField;
}

void FourImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (normalImage.isNull()) {
    // No images: an ordinary push button.
    QStyleOptionButton opt;
    opt.initFrom(this);
    if (isTracking) opt.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
  } else {
    const State s = state();
    const Image* img = &normalImage;
    // A state whose image is missing draws nothing rather than falling back to the normal image.
    if (s == State::Disabled) img = &disableImage;
    else if (s == State::Pressed) img = &activeImage;
    else if (s == State::Hover) img = &hoverImage;
    if (!img->isNull()) {
      const QRectF target = toQtF(dstRect, height());
      if (drawsSourceRect()) {
        // The source frame is flipped against the image's own height, not the widget's.
        const QRectF src = toQtF(srcRect, img->size().height());
        img->draw(p, target, src);
      } else {
        img->draw(p, target);
      }
    }
  }
}

// ------------------------------------------------------------ TextImageButton

void TextImageButton::setTextWithName(const QString& text) {
  // Example at height 40: btn_main gives y = (40-17)/2 - 1 = 10.5 with a 20-high label, btn_tool
  // gives y = 11.5 with a 17-high label, and the font size 0 lets the image name pick the font.
  const double h = height();
  const bool main = normalImage.name() == "btn_main";
  const bool tool = normalImage.name() == "btn_tool";
  const double y = (h - 17) * 0.5 - (tool ? 0 : 1);
  setTextWithName(text, NSMakeRect(0, y, width(), main ? 20 : 17), 0);
}

void TextImageButton::setTextWithName(const QString& text, double fontSize) {
  const double h = height();
  NSRect r;
  // Example at height 30: size 11 gives a 15-high label at y 7.5, size 14 a 17-high label at 5.5,
  // and size 18 or more a 20-high label at 3.
  if (fontSize < 17) {
    if (fontSize == 11) r = NSMakeRect(0, (h - 15) * 0.5, width(), 15);
    else r = NSMakeRect(0, (h - 17) * 0.5 - 1, width(), 17);
  } else {
    r = NSMakeRect(0, (h - 20) * 0.5 - 2, width(), 20);
  }
  setTextWithName(text, r, fontSize);
}

void TextImageButton::setTextWithName(const QString& text, const NSRect& rect, double fontSize) {
  QLabel* l = ensureLabel(rect);
  QFont f;
  // Size 0 picks the font by image name; sizes of 18 and up are bold.
  if (fontSize == 0) {
    if (normalImage.name() == "btn_main") f = boldSystemFont(14);
    else if (normalImage.name() == "btn_tool") f = systemFont(12);
    else f = systemFont(13);
  } else {
    f = fontSize >= 18 ? boldSystemFont(fontSize) : systemFont(fontSize);
  }
  l->setFont(f);
  l->setText(text);
  update();
}

QColor TextImageButton::textColorForState(State s) const {
  const QString n = normalImage.name();
  // The normal colour is white unless the image is btn_cancel, btn_sec or btn_pop_sec; hover and
  // pressed always share one colour.
  QColor first = Qt::white;
  if (n == "btn_cancel") first = getColor(211, 211, 215, 1);
  else if (n == "btn_sec" || n == "btn_pop_sec") first = getColor(26, 25, 28, 1);
  switch (s) {
    case State::Normal:
      return first;
    case State::Pressed:
    case State::Hover:
      if (n == "btn_tool") return getColor(255, 255, 255, 1);
      if (n == "btn_pop_sec" || n == "btn_sec") return getColor(26, 25, 28, 1);
      return first;
    case State::Disabled:
      // The disable image's name is checked before the normal image's.
      if (disableImage.name() == "btn_cancel_disable") return getColor(148, 148, 160, 1);
      if (n == "btn_tool") return getColor(255, 255, 255, 1);
      if (n == "btn_main") return getColor(102, 102, 102, 1);
      if (n == "btn_pop_sec") return getColor(26, 25, 28, 1);
      return getColor(128, 132, 136, 1);
  }
  return first;
}

// ------------------------------------------------------- CancelTextImageButton

void CancelTextImageButton::setTextWithName(const QString& text) {
  // A second title replaces the first rather than stacking another label.
  QLabel* l = ensureLabel(NSMakeRect(0, (height() - 17) * 0.5, width(), 17));
  l->setText(text);
  update();
}

QColor CancelTextImageButton::textColorForState(State s) const {
  // Without the state's own image nothing is drawn and the text stays white.
  const Image* own = s == State::Pressed ? &activeImage : s == State::Hover ? &hoverImage : &normalImage;
  if (s != State::Disabled && own->isNull()) return Qt::white;
  switch (s) {
    case State::Normal: return getColor(255, 255, 255, 1);
    case State::Hover: return getColor(39, 144, 255, 1);
    case State::Pressed: return getColor(0, 103, 217, 1);
    case State::Disabled: return getColor(225, 231, 239, 0.7);
  }
  return Qt::white;
}

// --------------------------------------------------------------- TCImageButton

void TCImageButton::setTextWithName(const QString& text, const NSRect& frame) {
  // The image is drawn 4 units narrower than the given frame, while the label covers the whole
  // widget, raised by 2 units.
  dstRect = NSMakeRect(0, 0, frame.w() - 4, frame.h());
  QLabel* l = ensureLabel(NSMakeRect(0, 2, width(), height()));
  l->setText(text);
  update();
}

QColor TCImageButton::textColorForState(State s) const {
  return s == State::Disabled ? systemGray() : QColor(Qt::white);
}

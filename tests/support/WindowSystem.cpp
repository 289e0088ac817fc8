#include "WindowSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

// The entry through which a platform plugin reports a focus change (Qt's
// window-system interface; its header is not installed, the symbol is).
class QWindowSystemInterface {
 public:
  struct DefaultDelivery;
  template <typename Delivery = DefaultDelivery>
  static void handleWindowActivated(QWindow* window, Qt::FocusReason reason = Qt::OtherFocusReason);
};

void windowSystemActivate(QWidget* window) {
  QWindow* handle = window ? window->windowHandle() : nullptr;
  QWindowSystemInterface::handleWindowActivated(handle, Qt::ActiveWindowFocusReason);
}

void windowSystemClose(QWidget* window) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  // notify, not sendEvent, which would make the event the program's own.
  QApplication::instance()->notify(window, &close);
  // A close the window accepts takes it off the screen, as Qt does for one
  // that comes from the window system.
  if (close.isAccepted()) window->hide();
}

void windowSystemMinimise(QWidget* window) {
  // The state change is what the window system reports; Qt hides the window
  // for it with a spontaneous hide, as when an X server unmaps it.
  window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

void dragOnWindow(QWidget* window, QPoint at, Qt::MouseButton button, QPoint by) {
  QWidget* target = window->childAt(at);
  if (!target) target = window;
  const QPoint local = target->mapFrom(window, at);
  QTest::mousePress(target, button, {}, local);
  QTest::mouseMove(target, local + by);
  QTest::mouseRelease(target, button, {}, local + by);
}

#pragma once
// What every drop-down list of the screens does under the pointer, checked on
// a real screen: empty when it held, else what went wrong.
#include "ScreenDriver.h"
#include "uikit/AttachedWindow.h"
#include "uikit/DropDown.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <string>

// `opener` shows the list `list`; the pointer goes into the list, and the
// opener is clicked again without a pointer move: the same one list still
// shows. Then a press and release on the row `row`, with no hover before it:
// the list closes (the screen has the choice).
inline std::string opensOnceAndChoosesWithoutHover(ScreenDriver& d, const QString& opener, const QString& list,
                                                   const QString& row) {
  if (!d.click(opener) || !d.waitShown(list)) return "the list did not show";
  QWidget* first = d.find(list);
  QEnterEvent in(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(first, &in);
  QTest::mouseClick(d.find(opener), Qt::LeftButton);
  QCoreApplication::processEvents();
  int shown = 0;
  for (QWidget* w : d.findAll(list)) shown += w->isVisible();
  if (shown != 1) return std::to_string(shown) + " lists show after a second click";
  if (d.find(list) != first) return "another list took the first one's place";
  QWidget* target = first->findChild<QWidget*>(row);
  if (!target) return "no row " + row.toStdString();
  // Only the left button chooses: the list stays through a right and a middle click.
  for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseClick(target, other, {}, QPoint(20, 10));
    QCoreApplication::processEvents();
    if (!d.isShown(list)) return "a click with another button than the left one chose a row";
  }
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 10));
  // Without waiting: the timed close would hide a list the choice left open.
  QCoreApplication::processEvents();
  if (d.isShown(list)) return "the list stays after a press on a row";
  return {};
}

// The drop-down whose open list shows `view`, or nullptr.
inline uikit::DropDown* openDropDownOf(QWidget* view) {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (uikit::DropDown* d : top->findChildren<uikit::DropDown*>())
      if (d->isOpen() && d->window()->isAncestorOf(view)) return d;
  return nullptr;
}

// `opener` shows the list `list`; the pointer moves onto the list, and its
// timed close, brought due at once, leaves it open; the pointer moves back to
// the opener: the list closes then. Empty when it held, else what went wrong.
inline std::string closesWhenThePointerLeaves(ScreenDriver& d, const QString& opener, const QString& list) {
  if (!d.click(opener) || !d.waitShown(list)) return "the list did not show";
  QWidget* view = d.find(list);
  uikit::DropDown* dropDown = openDropDownOf(view);
  if (!dropDown) return "the list is not in an open drop-down";
  QTest::mouseMove(view, view->rect().center());
  QCoreApplication::processEvents();
  QSignalSpy due(dropDown->closeTimer(), &QTimer::timeout);
  dropDown->closeTimer()->start(0);
  if (!due.wait(5000)) return "the timed close never came";
  QCoreApplication::processEvents();
  if (!d.isShown(list)) return "the timed close hid the list with the pointer inside";
  QWidget* back = d.find(opener);
  QTest::mouseMove(back, back->rect().center());
  // At once: the list's own timed close is over, so only leaving can hide it.
  QCoreApplication::processEvents();
  if (d.isShown(list)) return "the list stays after the pointer left it";
  return {};
}

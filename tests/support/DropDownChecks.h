#pragma once
// What every drop-down list of the screens does under the pointer, checked on
// a real screen: empty when it held, else what went wrong.
#include "ScreenDriver.h"
#include "uikit/AttachedWindow.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QTest>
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
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 10));
  // Without waiting: the timed close would hide a list the choice left open.
  QCoreApplication::processEvents();
  if (d.isShown(list)) return "the list stays after a press on a row";
  return {};
}

// `opener` shows the list `list`; the pointer goes into the list's window and
// out again: the list closes then. Empty when it did, else what went wrong.
inline std::string closesWhenThePointerLeaves(ScreenDriver& d, const QString& opener, const QString& list) {
  if (!d.click(opener) || !d.waitShown(list)) return "the list did not show";
  RAttachedWindow* window = nullptr;
  for (QWidget* w = d.find(list); w && !window; w = w->parentWidget()) window = qobject_cast<RAttachedWindow*>(w);
  if (!window) return "the list is not in a drop-down window";
  QEnterEvent in(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(window, &in);
  QEvent out(QEvent::Leave);
  QCoreApplication::sendEvent(window, &out);
  // At once: the timed close, 3 seconds after the opening, would hide a list
  // that leaving failed to close.
  if (d.isShown(list)) return "the list stays after the pointer left it";
  return {};
}

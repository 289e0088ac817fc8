/*
 * Tests DropDown's timed close. An open list is closed by a timer unless the pointer is inside it,
 * it closes when the pointer leaves, only one list opens at a time, and each close emits closed.
 * The lists are ReportingLists, which pass their enter and leave events to mouseEixtView, and real
 * pointer moves are used, so the main window must be exposed first. A timer left from an earlier
 * opening must not close a later list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "uikit/AttachedWindow.h"
#include "uikit/DropDown.h"
#include "uikit/Layout.h"
#include "uikit/ListItems.h"

using namespace uikit;

namespace {

// A shown 1140 by 700 window. When it is not exposed, openList returns null, so the test fails at
// its ASSERT rather than waiting on pointer moves that never come.
struct MainWindow {
  QWidget w;
  MainWindow() {
    w.resize(1140, 700);
    w.show();
    // Pointer moves reach only an exposed window.
    exposed = QTest::qWaitForWindowExposed(&w);
  }
  bool exposed = false;
};

// A list as the screens' lists are: it reports the pointer entering and
// leaving, which its screen hands to the drop-down.
struct ReportingList : QWidget {
  // A QPointer, so that events arriving after the DropDown is gone are ignored.
  QPointer<DropDown> screen;
  explicit ReportingList(DropDown& d) : screen(&d) { resize(220, 80); }
  // Entering passes false and leaving passes true: true means the pointer left the view.
  void enterEvent(QEnterEvent*) override {
    if (screen) screen->mouseEixtView(false);
  }
  void leaveEvent(QEvent*) override {
    if (screen) screen->mouseEixtView(true);
  }
};

// Returns null while another list is already open; the later test relies on this.
RAttachedWindow* openList(DropDown& d, MainWindow& main) {
  if (!main.exposed) return nullptr;
  return d.open(&main.w, new ReportingList(d), kDropDownPointCopy);
}

// Real pointer moves: onto the list's view, then away onto the main window.
void pointerIn(RAttachedWindow* w) {
  QWidget* list = w->findChild<ReportingList*>();
  // Moves to (20, 20) inside the list; processEvents then delivers the enter before the caller
  // checks the state.
  QTest::mouseMove(list, QPoint(20, 20));
  QApplication::processEvents();
}

void pointerOut(MainWindow& main) {
  QTest::mouseMove(&main.w, QPoint(5, 5));
  QApplication::processEvents();
}

// Waits for the current opening's timer to fire.
bool waitForCloseTimer(DropDown& d) {
  // closeTimer() is read at the time of the call, so each wait watches the timer of the opening
  // that is current then.
  QSignalSpy fired(d.closeTimer(), &QTimer::timeout);
  return fired.wait(5000);
}

}  // namespace

TEST(DropDown, TheTimerOfAnEarlierOpeningLeavesALaterOneOpen) {
  MainWindow main;
  DropDown d(nullptr);
  d.setCloseDelay(50);
  QPointer<RAttachedWindow> first = openList(d, main);
  ASSERT_NE(first, nullptr);
  QSignalSpy firstFired(d.closeTimer(), &QTimer::timeout);
  pointerIn(first.data());
  EXPECT_TRUE(d.isOpen());
  pointerOut(main);
  EXPECT_FALSE(d.isOpen()) << "leaving closes it";

  // A long delay, so that only the first opening's timer can fire while this is checked.
  d.setCloseDelay(60000);
  RAttachedWindow* second = openList(d, main);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first.data());
  // The first timer may already have fired; wait for it only if it has not.
  if (firstFired.isEmpty()) ASSERT_TRUE(firstFired.wait(5000));
  QApplication::processEvents();
  EXPECT_TRUE(d.isOpen());
  EXPECT_EQ(d.window(), second);
  EXPECT_TRUE(second->isVisible());
  d.close();
}

TEST(DropDown, TheTimedCloseWaitsForThePointerToLeave) {
  MainWindow main;
  DropDown d(nullptr);
  QSignalSpy closed(&d, &DropDown::closed);
  d.setCloseDelay(50);

  ASSERT_NE(openList(d, main), nullptr);
  EXPECT_EQ(d.open(&main.w, new QWidget, kDropDownPointCopy), nullptr) << "one list at a time";
  ASSERT_TRUE(waitForCloseTimer(d));
  EXPECT_FALSE(d.isOpen()) << "the pointer was never inside";
  EXPECT_EQ(closed.count(), 1);

  RAttachedWindow* w = openList(d, main);
  ASSERT_NE(w, nullptr);
  pointerIn(w);
  EXPECT_FALSE(d.isPopSortWin());
  ASSERT_TRUE(waitForCloseTimer(d));
  EXPECT_TRUE(d.isOpen()) << "the pointer is inside";
  pointerOut(main);
  EXPECT_FALSE(d.isOpen());
  EXPECT_EQ(closed.count(), 2);

  // Closed by another path (its window went): the drop-down knows.
  w = openList(d, main);
  ASSERT_NE(w, nullptr);
  // Deleting the window is the other path: the drop-down closes, emits closed a third time, and
  // can open again.
  delete w;
  EXPECT_FALSE(d.isOpen());
  EXPECT_EQ(closed.count(), 3);
  EXPECT_NE(openList(d, main), nullptr) << "and can open again";
}

TEST(DropDown, EachOpeningStartsWithThePointerOutside) {
  MainWindow main;
  DropDown d(nullptr);
  d.setCloseDelay(50);
  ASSERT_NE(openList(d, main), nullptr);
  // Marks the pointer as inside; the next opening must clear that, which isPopSortWin returning
  // true shows.
  d.mouseEixtView(false);  // the pointer entered, and a row was chosen
  d.close();
  ASSERT_NE(openList(d, main), nullptr);
  EXPECT_TRUE(d.isPopSortWin());
  ASSERT_TRUE(waitForCloseTimer(d));
  EXPECT_FALSE(d.isOpen()) << "the pointer has not entered this list";
}

// Each row is clicked with no hover before it; both choices must be recorded, in click order.
TEST(DropDown, AClickOnARowChoosesItWithoutAHoverFirst) {
  struct List : QWidget, SortSelectBgViewDelegate {
    QList<int> chosen;
    void selectSortType(SortSelectBgView* row) override { chosen << row->tag(); }
  } list;
  list.resize(220, 80);
  SortSelectBgView* rows[2];
  for (int i = 0; i < 2; ++i) {
    rows[i] = new SortSelectBgView(&list);
    rows[i]->setTag(i);
    rows[i]->setDelegate(&list);
    rows[i]->setGeometry(0, i * 40, 220, 40);
  }
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(list.chosen, (QList<int>{1, 0}));
}


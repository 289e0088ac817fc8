// Every row and list item of the screens answers the left button only: a right
// or a middle press on it chooses nothing. The drop-down rows and the disk
// manager's rows are checked on their own screens (DropDownChecks.h and the
// disk manager's screen test).
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "copy/DiskCopyViewController.h"
#include "copy/DiskListWC.h"
#include "installer/InstallerViewController.h"
#include "shell/LeftButton.h"
#include "shell/MainWindowController.h"
#include "support/ScreenDriver.h"

namespace {

// What a press posted for later (a row's choice) has run.
bool drained() {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  return waitUntil([&] { return ran; });
}

}  // namespace

TEST(RowClicks, RowsAndListItemsChooseWithTheLeftButtonOnly) {
  ScreenDriver d;
  ASSERT_TRUE(d.world().ok()) << qPrintable(d.world().error());
  DiskListWC browser;
  auto installer = [&] { return d.find<InstallerViewController>("installerVC"); };
  NewOutlineView* outline = nullptr;

  struct Case {
    const char* what;
    // Shows the row; gives the widget that takes its presses and where.
    std::function<QWidget*(QPoint&)> show;
    // The row was chosen, or shows itself pressed.
    std::function<bool()> chosen;
  } cases[] = {
      {"volume picker row",
       [&](QPoint&) -> QWidget* {
         // The copy tab shows first.
         if (!d.click("selectDiskBut1") || !d.waitShown("diskRow:Data", 20000)) return nullptr;
         return d.find("diskRow:Data");
       },
       [&] { return d.main().copyScreen()->choice().sourceShows == copyscreen::SourceShows::Volume; }},
      {"installer application row",
       [&](QPoint&) -> QWidget* { return d.chooseTab(3) && d.waitShown("appRow_0") ? d.find("appRow_0") : nullptr; },
       [&] { return installer() && installer()->chosenApp(); }},
      {"installer disk row",
       [&](QPoint&) -> QWidget* { return d.waitShown("diskRow_disk5") ? d.find("diskRow_disk5") : nullptr; },
       [&] { return installer() && installer()->chosenDisk(); }},
      {"file browser row",
       [&](QPoint& at) -> QWidget* {
         browser.window()->show();
         browser.showDetailWithPath("/Volumes/Data");
         ListFileViewController* list = browser.listFileVC();
         if (!waitUntil([&] { return !list->isScan() && list->model()->rowCount() > 1; })) return nullptr;
         outline = list->outlineView();
         at = outline->visualRect(list->model()->index(1, browser::Name)).center();
         return outline->viewport();
       },
       [&] { return outline && outline->rowNum == 1; }},
      {"sidebar tab",
       [&](QPoint&) -> QWidget* { return d.main().tabButton(4); },
       [&] { return d.main().tabButton(4)->tracking() || d.main().selectedTab() == 4; }},
  };
  for (const auto& c : cases) {
    QPoint at(20, 10);
    // A choice may take the row away (the picker closes, a list is laid out again).
    QPointer<QWidget> row = c.show(at);
    ASSERT_NE(row, nullptr) << c.what;
    ASSERT_FALSE(c.chosen()) << c.what << ": nothing chosen yet";
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
      QTest::mousePress(row, other, {}, at);
      ASSERT_TRUE(drained());
      EXPECT_FALSE(c.chosen()) << c.what << ", pressed with button " << other;
      ASSERT_TRUE(row) << c.what << ": the row went with a press of button " << other;
      QTest::mouseRelease(row, other, {}, at);
      ASSERT_TRUE(drained());
      EXPECT_FALSE(c.chosen()) << c.what << ", clicked with button " << other;
      ASSERT_TRUE(row) << c.what << ": the row went with a click of button " << other;
    }
    QTest::mouseClick(row, Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil(c.chosen)) << c.what << ": the left button chooses";
  }
}

// The disk manager's table on its own: what one click on a row view does.
#include "disktool/DiskManagerViews.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "support/TestWorld.h"

namespace {

// Answers as the screen does: a click selects the row and reloads the table.
struct Owner : CustomTableViewSource, CustomTableViewDelegate {
  // Set by the test before any click; rowClicked dereferences it, so a click without it set would
  // crash.
  CustomTableView* table = nullptr;
  // selected stays -1 until a click, which is what the test expects when no click arrives.
  int reloads = 0, clicks = 0, rightDowns = 0, selected = -1;
  int numberOfRowsInTableView() override { return 3; }
  int heightOfRow(int) override { return 84; }
  // Counts only fills of row 0, so refills of the other rows don't add to the reload count.
  void fillViewForRow(RepairDiskTableCellView*, int row) override {
    if (row == 0) ++reloads;
  }
  void listRightMouseDown(QMouseEvent*) override { ++rightDowns; }
  // Not an override: it is reached only through the signal connection the test makes, and it sets
  // the selection before reloading.
  void rowClicked(int row) {
    ++clicks;
    selected = row;
    table->setSelectNum(row);
    table->reloadData();
  }
};

}  // namespace

TEST(DiskManagerTable, OneClickOnARowIsOneSelectionAndOneReload) {
  struct Case { const char* name; Qt::MouseButton button; int row; int clicks; int reloads; int rightDowns; } cases[] = {
      {"left click on the second row", Qt::LeftButton, 1, 1, 1, 0},
      {"left click on the last row", Qt::LeftButton, 2, 1, 1, 0},
      {"right click: the table's menu, no selection", Qt::RightButton, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    CustomTableView table;
    Owner owner;
    owner.table = &table;
    table.setSource(&owner);
    table.setListDelegate(&owner);
    // Forwards the table's signal to the owner; without it a click would change no counter.
    QObject::connect(&table, &CustomTableView::rowClicked, [&](int row) { owner.rowClicked(row); });
    table.resize(832, 400);
    table.show();
    // The first load creates the row views, so cellAt can return a cell below.
    table.reloadData();
    RepairDiskTableCellView* cell = table.cellAt(c.row);
    ASSERT_TRUE(cell) << c.name;
    // Waits until the window is exposed so the synthetic click reaches a shown widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table)) << c.name;
    // Clears the reloads from setup, so only the one the click causes is counted.
    owner.reloads = 0;
    // The point lies inside the 84-high row view.
    QTest::mouseClick(cell, c.button, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(owner.clicks, c.clicks) << c.name;
    EXPECT_EQ(owner.reloads, c.reloads) << c.name;
    EXPECT_EQ(owner.rightDowns, c.rightDowns) << c.name;
    EXPECT_EQ(owner.selected, c.clicks ? c.row : -1) << c.name;
  }
}

TEST(DiskManagerTable, RowViewsAreTheClipViewLess10AndTheHeader1000By25) {
  CustomTableView table;
  Owner owner;
  owner.table = &table;
  table.setSource(&owner);
  table.resize(832, 400);
  table.show();
  table.reloadData();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // A second, smaller width checks that the row views follow a resize.
  for (int width : {832, 700}) {
    table.resize(width, 400);
    const int clip = table.viewport()->width();
    ASSERT_GT(clip, 100) << width;
    // Polls because the row views are resized after the viewport, not at once.
    EXPECT_TRUE(waitUntil([&] {
      for (int row = 0; row < table.rowCount(); ++row)
        if (!table.cellAt(row) || table.cellAt(row)->width() != clip - 10) return false;
      return true;
    }, 5000)) << "table " << width << ": the first row's view is " << table.cellAt(0)->width()
              << " wide, the clip view " << clip;
    EXPECT_EQ(table.cellAt(0)->x(), 0) << width;
    EXPECT_EQ(table.cellAt(1)->height(), 84) << width;
    // The header keeps 1000 by 25 whatever the table's width.
    EXPECT_EQ(table.horizontalHeader()->width(), 1000) << width;
    EXPECT_EQ(table.horizontalHeader()->height(), 25) << width;
  }
}

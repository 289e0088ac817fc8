// The installer screen's own widgets on their own: the white ground and the
// version picker's search button and numbered choice.
#include "installer/InstallerViews.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "support/Render.h"

namespace {


// Each delegate callback is counted, so a test can tell which one a widget action sent.
struct PickerCalls : InstallerComboBoxDelegate {
  int change = 0, search = 0, open = 0;
  void changeSelectCopyType() override { ++change; }
  void doShowSearchView() override { ++search; }
  void showSelectAllVC() override { ++open; }
};

}  // namespace

TEST(InstallBgView, FillsItsWholeViewWhiteWithRoundedCorners) {
  struct Case { const char* name; QSize size; } cases[] = {{"wide", {200, 100}}, {"the screen", {888, 652}}};
  for (const Case& c : cases) {
    InstallBgView v;
    v.resize(c.size);
    const QImage img = renderWidget(v);
    // r and b are the indices of the last column and the last row.
    const int r = img.width() - 1, b = img.height() - 1;
    // Outside the radius-8 arcs nothing is painted; next to them, on each edge, white.
    for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b), QPoint(1, 1), QPoint(r - 1, b - 1)})
      EXPECT_EQ(img.pixelColor(corner).alpha(), 0) << c.name << " corner " << corner.x() << "," << corner.y();
    // Both points are taken against the top-left arc's centre at (8,8). (1,1) is about 9.9 from
    // it, beyond radius 8, so it stays transparent. (4,4) is about 5.7 from it, within the radius,
    // so it is white.
    for (const QPoint inside : {QPoint(10, 0), QPoint(0, 10), QPoint(r - 10, b), QPoint(r, b - 10), QPoint(r / 2, b / 2),
                                QPoint(4, 4)})
      EXPECT_EQ(img.pixelColor(inside), QColor(255, 255, 255)) << c.name << " at " << inside.x() << "," << inside.y();
  }
}

TEST(InstallerComboBox, TheSearchButtonIsHiddenAndTellsTheDelegateWhenClicked) {
  InstallerComboBox box;
  PickerCalls calls;
  // The box reports to calls from here on; no call is made by attaching it.
  box.setLconboBoxDelegate(&calls);
  auto* search = box.findChild<QAbstractButton*>("lComboBoxSearch");
  ASSERT_TRUE(search);
  box.show();
  EXPECT_FALSE(search->isVisible()) << "hidden from the start";
  search->show();
  // Setting a new label hides the search button even after it was shown by hand.
  box.setStrLabelValue("Select macOS installer");
  EXPECT_FALSE(search->isVisible()) << "a new label hides it again";

  search->show();
  QTest::mouseClick(search, Qt::LeftButton);
  EXPECT_EQ(calls.search, 1);
  EXPECT_EQ(calls.open, 0) << "the search is not the list";
  // Calling searchButtonAction directly reaches the delegate the same way the click does, raising
  // the count to 2.
  box.searchButtonAction();
  EXPECT_EQ(calls.search, 2);
  EXPECT_EQ(calls.change, 0);
}

TEST(InstallerComboBox, SelectIndexShowsThatEntryAndTellsNobody) {
  InstallerComboBox box;
  PickerCalls calls;
  box.setLconboBoxDelegate(&calls);
  box.setStrLabelValue("start");
  // Tags 0 to 8 pick entries of the table. Tags 9 and -1 fall outside it and leave the label at
  // the last valid choice.
  struct Case { int tag; const char* label; } cases[] = {
      {5, "macOS Big Sur"}, {0, "Select macOS installer"}, {8, "macOS High Sierra"},
      {9, "macOS High Sierra"},  // past the table: unchanged
      {-1, "macOS High Sierra"}, {1, "macOS Sequoia"}, {3, "macOS Ventura"},
  };
  for (const Case& c : cases) {
    box.selectIndex(c.tag);
    EXPECT_EQ(box.labelText(), c.label) << "tag " << c.tag;
  }
  // The three counts are summed, so any callback sent by selectIndex fails the check.
  EXPECT_EQ(calls.change + calls.search + calls.open, 0) << "choosing an entry by number sends nothing";
}

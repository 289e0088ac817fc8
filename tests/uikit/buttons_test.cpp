/*
 * Tests image buttons and list rows by driving them with direct enter and leave events and QTest
 * mouse presses, then reading back their state, the colour in the label's palette, grabbed pixels
 * and counts of the clicked signal. The fixture sets the main bundle path before each test, and
 * each button is then given a family of four images by name. Button tests check state precedence,
 * left-button-only presses, label colours and frames per image family, and that setting a title
 * again keeps a single label. Row tests check that sort rows report hover and choice to a
 * delegate, and that NewButton's hot spot reports at most once per guard period.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <functional>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "platform/Bundle.h"
#include "services/Color.h"
#include "uikit/ImageButtons.h"
#include "uikit/ListItems.h"

using namespace uikit;
using State = FourImageButton::State;

namespace {
// SetUp runs before every TEST_F in this file, so each test starts with the same bundle path.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override { platform::Bundle::setMainBundlePath(QDC_BUILD_APP_BUNDLE); }
};

// Sends the enter or leave event straight to the widget with sendEvent, so it is handled before
// the call returns and the state can be read at once, with no real pointer or event loop needed.
void hover(QWidget* w, bool in) {
  if (in) {
    // The local, scene and global positions are all (2, 2), a point inside every button used here.
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &e);
  } else {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
}

// The label's colour as it stands, without a drawing in between.
QColor labelColor(FourImageButton& b) { return b.label()->palette().color(b.label()->foregroundRole()); }
}  // namespace

// Checks the precedence Disabled, then Pressed, then Hover, then Normal: each step adds a higher
// state while the lower ones still hold.
TEST_F(Buttons, StateOrderIsDisabledPressedHoverNormal) {
  TextImageButton b;
  b.resize(160, 40);
  b.setImageFromFileNormalName("btn_pri", "btn_pri_press", "btn_pri_hover", "btn_pri_disable");
  b.show();
  EXPECT_EQ(b.state(), State::Normal);
  hover(&b, true);
  EXPECT_EQ(b.state(), State::Hover);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(b.state(), State::Pressed) << "pressed over hover";
  // setButtonEnabled is the button's own flag, apart from QWidget::setEnabled at the later step;
  // both have to give Disabled.
  b.setButtonEnabled(false);
  EXPECT_EQ(b.state(), State::Disabled) << "disabled over pressed";
  // The release comes while the button is disabled, so once it is re-enabled the press is over and
  // the pointer is still inside, which gives Hover rather than Pressed.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
  b.setButtonEnabled(true);
  EXPECT_EQ(b.state(), State::Hover);
  b.setEnabled(false);
  EXPECT_EQ(b.state(), State::Disabled) << "the platform's own disabled state counts too";
  b.setEnabled(true);
  hover(&b, false);
  EXPECT_EQ(b.state(), State::Normal);
}

// A right or middle press is no mouse-down: no pressed image, no click, and
// nothing left pressed once the press went on to the view beneath.
TEST_F(Buttons, OnlyTheLeftButtonPressesAButton) {
  TextImageButton text;
  CancelTextImageButton cancel;
  TCImageButton tc;
  FourImageButton* buttons[] = {&text, &cancel, &tc};
  // Right and middle presses leave the button in Hover with no click; only the left press shows
  // Pressed and gives one click.
  const struct { Qt::MouseButton button; State pressed; int clicks; } cases[] = {
      {Qt::RightButton, State::Hover, 0},
      {Qt::MiddleButton, State::Hover, 0},
      {Qt::LeftButton, State::Pressed, 1},
  };
  // Every class gets the same images and is hovered first, which is why a press that does nothing
  // leaves Hover rather than Normal.
  for (FourImageButton* b : buttons) {
    b->resize(160, 40);
    b->setImageFromFileNormalName("btn_pri", "btn_pri_press", "btn_pri_hover", "btn_pri_disable");
    b->show();
    hover(b, true);
    for (const auto& c : cases) {
      // A new spy for each case, so the count covers just that one press and release.
      QSignalSpy clicks(b, &QAbstractButton::clicked);
      QTest::mousePress(b, c.button, {}, QPoint(10, 10));
      EXPECT_EQ(b->state(), c.pressed) << b->metaObject()->className() << " " << c.button;
      QTest::mouseRelease(b, c.button, {}, QPoint(10, 10));
      // After every release, whichever button was used, the state is back to Hover: nothing stays
      // pressed.
      EXPECT_EQ(b->state(), State::Hover) << b->metaObject()->className() << " " << c.button;
      EXPECT_EQ(clicks.count(), c.clicks) << b->metaObject()->className() << " " << c.button;
    }
  }
}

TEST_F(Buttons, ClicksInTheDisabledLookAreIgnored) {
  // Built with FromResource, the button starts in the Disabled state while QWidget still counts it
  // as enabled, so the click is dropped by the button's own flag until setButtonEnabled(true).
  TextImageButton fromResource(nullptr, FourImageButton::FromResource);
  fromResource.resize(160, 40);
  fromResource.setImageFromFileNormalName("btn_pri", "btn_pri_press", "btn_pri_hover", "btn_pri_disable");
  fromResource.show();
  QSignalSpy clicks(&fromResource, &QAbstractButton::clicked);
  EXPECT_EQ(fromResource.state(), State::Disabled);
  EXPECT_TRUE(fromResource.isEnabled());
  QTest::mouseClick(&fromResource, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 0);
  fromResource.setButtonEnabled(true);
  QTest::mouseClick(&fromResource, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Buttons, ImageOfTheStateIsDrawn) {
  TextImageButton b;
  b.resize(160, 40);
  b.setImageFromFileNormalName("btn_pri", "btn_pri_press", "btn_pri_hover", "btn_pri_disable");
  b.show();
  // (80, 20) is the centre of the 160 by 40 button, where the normal image is expected to be (65,
  // 98, 255).
  const QColor normal = b.grab().toImage().pixelColor(80, 20);
  b.setButtonEnabled(false);
  const QColor disabled = b.grab().toImage().pixelColor(80, 20);
  EXPECT_EQ(normal, QColor(65, 98, 255));
  EXPECT_NE(disabled, normal);
}

// Only the rendered pixels are checked here; the centre of the label's geometry falls on the solid
// ink of the block characters.
TEST_F(Buttons, LabelIsRenderedInTheColourOfItsState) {
  // The first picture of a button, as a screen shows it: white text on
  // "btn_pri", near-black on "btn_sec"; never the platform's button text.
  struct Case { QString family; QColor text; } cases[] = {
      {"btn_pri", getColor(255, 255, 255, 1)}, {"btn_sec", getColor(26, 25, 28, 1)}};
  for (const auto& c : cases) {
    TextImageButton b;
    b.resize(160, 40);
    b.setImageFromFileNormalName(c.family, c.family + "_press", c.family + "_hover", c.family + "_disable");
    b.setTextWithName(QString(6, QChar(0x2588)));  // full blocks: solid ink
    const QImage img = b.grab().toImage();
    const QRect text = b.label()->geometry();
    EXPECT_EQ(img.pixelColor(text.center()), c.text) << c.family.toStdString();
  }
}

// For each image family, the table gives the label colour in Normal, in Hover (which Pressed
// shares) and after the button's own flag is turned off.
TEST_F(Buttons, TextImageButtonColours) {
  struct Case {
    QString normal, disable;
    QColor normalText, hoverText, disabledText;
  } cases[] = {
      {"btn_pop_sec", "btn_pop_disable", getColor(26, 25, 28, 1), getColor(26, 25, 28, 1), getColor(26, 25, 28, 1)},
      {"btn_sec", "btn_sec_disable", getColor(26, 25, 28, 1), getColor(26, 25, 28, 1), getColor(128, 132, 136, 1)},
      {"btn_main", "btn_main_disable", Qt::white, Qt::white, getColor(102, 102, 102, 1)},
      {"btn_tool", "btn_tool_disable", Qt::white, getColor(255, 255, 255, 1), getColor(255, 255, 255, 1)},
      {"btn_cancel", "btn_cancel_disable", getColor(211, 211, 215, 1), getColor(211, 211, 215, 1),
       getColor(148, 148, 160, 1)},
      {"btn_pri", "btn_pri_disable", Qt::white, Qt::white, getColor(128, 132, 136, 1)},
  };
  for (const auto& c : cases) {
    TextImageButton b;
    b.resize(160, 40);
    // The disabled image is named on its own, because its name does not always follow the normal
    // name plus "_disable".
    b.setImageFromFileNormalName(c.normal, c.normal + "_press", c.normal + "_hover", c.disable);
    b.setTextWithName("T");
    // labelColor reads the palette, so this checks the colour set as the image is applied, not the
    // colour of a painted frame.
    EXPECT_EQ(labelColor(b), c.normalText) << c.normal.toStdString();
    EXPECT_EQ(b.textColorForState(State::Hover), c.hoverText) << c.normal.toStdString();
    EXPECT_EQ(b.textColorForState(State::Pressed), c.hoverText) << c.normal.toStdString();
    b.setButtonEnabled(false);
    EXPECT_EQ(labelColor(b), c.disabledText) << c.normal.toStdString();
  }
}

// Colours per state are read straight from textColorForState, without a drawing.
TEST_F(Buttons, CancelAndTcButtonColours) {
  CancelTextImageButton c;
  c.setImageFromFileNormalName("btn_pop_sec", "btn_pop_press", "btn_pop_hover", "btn_pop_disable");
  EXPECT_EQ(c.textColorForState(State::Normal), getColor(255, 255, 255, 1));
  EXPECT_EQ(c.textColorForState(State::Hover), getColor(39, 144, 255, 1));
  EXPECT_EQ(c.textColorForState(State::Pressed), getColor(0, 103, 217, 1));
  EXPECT_EQ(c.textColorForState(State::Disabled), getColor(225, 231, 239, 0.7));
  CancelTextImageButton missing;
  // When the pressed image cannot be found, only the pressed colour falls back to white; hover
  // keeps its own colour.
  missing.setImageFromFileNormalName("btn_pop_sec", "no_such_image", "btn_pop_hover", "btn_pop_disable");
  EXPECT_EQ(missing.textColorForState(State::Pressed), QColor(Qt::white));
  EXPECT_EQ(missing.textColorForState(State::Hover), getColor(39, 144, 255, 1));
  // A TC button with no images still gives white on hover and (128, 128, 128) when disabled.
  TCImageButton t;
  EXPECT_EQ(t.textColorForState(State::Hover), QColor(Qt::white));
  EXPECT_EQ(t.textColorForState(State::Disabled), QColor(128, 128, 128)) << "the system's grey";
}

TEST_F(Buttons, TheLabelTakesItsColourWhenTheStateChanges) {
  // Nothing is drawn between the steps: each change of state colours the
  // label by itself.
  CancelTextImageButton c;
  c.resize(120, 36);
  c.setImageFromFileNormalName("btn_pop_sec", "btn_pop_press", "btn_pop_hover", "btn_pop_disable");
  c.setTextWithName("T");
  c.show();
  QSignalSpy clicks(&c, &QAbstractButton::clicked);
  // Each step acts on the button and then checks the label colour. "own flag on" returns to the
  // hover colour because the pointer never left, and the platform steps come after "left", so they
  // come back to the normal colour.
  struct Step { const char* what; std::function<void()> act; QColor text; } steps[] = {
      {"titled", [] {}, getColor(255, 255, 255, 1)},
      {"hovered", [&] { hover(&c, true); }, getColor(39, 144, 255, 1)},
      {"pressed", [&] { QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(10, 10)); }, getColor(0, 103, 217, 1)},
      {"released", [&] { QTest::mouseRelease(&c, Qt::LeftButton, {}, QPoint(10, 10)); }, getColor(39, 144, 255, 1)},
      {"own flag off", [&] { c.setButtonEnabled(false); }, getColor(225, 231, 239, 0.7)},
      {"own flag on", [&] { c.setButtonEnabled(true); }, getColor(39, 144, 255, 1)},
      {"left", [&] { hover(&c, false); }, getColor(255, 255, 255, 1)},
      {"platform disabled", [&] { c.setEnabled(false); }, getColor(225, 231, 239, 0.7)},
      {"platform enabled", [&] { c.setEnabled(true); }, getColor(255, 255, 255, 1)},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(labelColor(c), step.text) << step.what;
  }
  // Only the pressed and released pair makes a click; the other steps add none.
  EXPECT_EQ(clicks.count(), 1);

  // A TC button's disabled title is the system's grey from the moment it is
  // disabled.
  TCImageButton t;
  t.resize(120, 36);
  // This overload of setTextWithName takes the label's frame as an explicit rect.
  t.setTextWithName("T", NSMakeRect(0, 0, 120, 36));
  EXPECT_EQ(labelColor(t), QColor(Qt::white));
  t.setButtonEnabled(false);
  EXPECT_EQ(labelColor(t), QColor(128, 128, 128));
}

// Setting a title twice must replace the label, not add a second one, in each of the three
// classes.
TEST_F(Buttons, ATitleSetAgainKeepsOneLabel) {
  TextImageButton a;
  a.resize(120, 36);
  a.setTextWithName("one");
  a.setTextWithName("two");
  CancelTextImageButton b;
  b.resize(120, 36);
  b.setTextWithName("one");
  b.setTextWithName("two");
  TCImageButton c;
  c.resize(120, 36);
  c.setTextWithName("one", NSMakeRect(0, 0, 120, 36));
  c.setTextWithName("two", NSMakeRect(0, 0, 120, 36));
  // The casts give the braced list one element type, QWidget*.
  for (QWidget* w : {static_cast<QWidget*>(&a), static_cast<QWidget*>(&b), static_cast<QWidget*>(&c)}) {
    const auto labels = w->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), "two");
  }
}

TEST_F(Buttons, LabelFramesAndFonts) {
  // Sizes whose label frames fall on whole points. The frames are y-up in the
  // rule and top-down here: top = height - y - label height.
  struct Case {
    const char* what;
    const char* image;  // the normal image, or none
    QSize size;
    double fontSize;    // 0: setTextWithName(text), the image's own rule
    QRect label;
    int pixelSize;
    bool bold;
  } cases[] = {
      // y = (49 - 17) * 0.5 - 1 = 15, 20 high for "btn_main": top 49 - 15 - 20.
      {"btn_main", "btn_main", {200, 49}, 0, {0, 14, 200, 20}, 14, true},
      // "btn_tool" keeps the centre without the -1: y = 8, top 33 - 8 - 17.
      {"btn_tool", "btn_tool", {120, 33}, 0, {0, 8, 120, 17}, 12, false},
      // y = (41 - 17) * 0.5 - 1 = 11, top 41 - 11 - 17.
      {"any other image", "btn_pri", {160, 41}, 0, {0, 13, 160, 17}, 13, false},
      {"size 11", nullptr, {120, 35}, 11, {0, 10, 120, 15}, 11, false},
      {"size 14", nullptr, {120, 35}, 14, {0, 10, 120, 17}, 14, false},
      {"size 18", nullptr, {120, 40}, 18, {0, 12, 120, 20}, 18, true},
  };
  // A fresh button for each case, so no label or font is left over from the case before.
  for (const auto& c : cases) {
    TextImageButton b;
    b.resize(c.size);
    if (c.image) {
      const QString n = c.image;
      b.setImageFromFileNormalName(n, n + "_press", n + "_hover", n + "_disable");
    }
    // A font size of 0 picks the one-argument overload, which takes its size from the image
    // family's rule.
    if (c.fontSize == 0) b.setTextWithName("Go");
    else b.setTextWithName("Go", c.fontSize);
    ASSERT_NE(b.label(), nullptr) << c.what;
    EXPECT_EQ(b.label()->geometry(), c.label) << c.what;
    EXPECT_EQ(b.label()->font().pixelSize(), c.pixelSize) << c.what;
    // Bold is checked by comparing the weight, so any other weight counts as not bold.
    EXPECT_EQ(b.label()->font().weight() == QFont::Bold, c.bold) << c.what;
  }
}

namespace {
// Keeps each hover report as an (in, tag) pair in the order it came, and the last row that was
// chosen.
struct RowDelegate : QObject, SortSelectBgViewDelegate {
  QList<QPair<bool, int>> hovers;
  SortSelectBgView* selected = nullptr;
  void mouseInView(bool in, int tag) override { hovers << qMakePair(in, tag); }
  void selectSortType(SortSelectBgView* row) override { selected = row; }
};
}  // namespace

// The identifier "2" comes back as tag 2 in the hover reports.
TEST_F(Buttons, SortSelectRowsReportHoverAndChoice) {
  RowDelegate d;
  SortSelectBgView row;
  row.setIdentifier("2");
  row.setDelegate(&d);
  row.resize(180, 30);
  row.show();
  // Before the hover, the row's centre is not in the highlight colour; after the hover it is.
  EXPECT_NE(row.grab().toImage().pixelColor(90, 15), getColor(74, 158, 255, 1));
  hover(&row, true);
  EXPECT_EQ(row.grab().toImage().pixelColor(90, 15), getColor(74, 158, 255, 1));
  // Only the left button chooses, on the press.
  struct Case { Qt::MouseButton button; bool chooses; } cases[] = {
      {Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
  for (const auto& c : cases) {
    // Reset before every case, so a row chosen in an earlier case cannot make a later case pass.
    d.selected = nullptr;
    QTest::mousePress(&row, c.button, {}, QPoint(5, 5));
    EXPECT_EQ(d.selected, c.chooses ? &row : nullptr) << c.button;
    QTest::mouseRelease(&row, c.button, {}, QPoint(5, 5));
  }
  hover(&row, false);
  // Exactly one enter and one leave are reported, both with tag 2; the presses add no hover
  // reports.
  EXPECT_EQ(d.hovers, (QList<QPair<bool, int>>{{true, 2}, {false, 2}}));
}

TEST_F(Buttons, NewButtonHotSpotReportsOncePerFifthOfASecond) {
  struct D : QObject, NewButtonDelegate {
    int clicks = 0;
    void clickButtonAction(NewButton*) override { ++clicks; }
  } d;
  // Called on the class, not on the cell, so the guard does not belong to one instance; resetting
  // it keeps a hit from an earlier test from holding back this test's first report.
  NewButton::resetHitGuardForTesting();
  NewButton cell;
  cell.delegate = &d;
  const QRectF frame(0, 0, 300, 30);
  // (40, 10) lies outside the hot spot: the result is 0 and no click is reported.
  EXPECT_EQ(cell.hitTestForEvent({40, 10}, frame), 0);
  // Started before the accepted hit, so it has run at least as long as the guard.
  QElapsedTimer since;
  since.start();
  // The first hit inside returns 5 and is reported. The second hit at once still returns 5 but
  // falls within the guard, so the click count stays at 1.
  EXPECT_EQ(cell.hitTestForEvent({5, 10}, frame), 5);
  EXPECT_EQ(cell.hitTestForEvent({6, 12}, frame), 5);
  EXPECT_EQ(d.clicks, 1);
  // Hits keep coming; the next one is reported once the guard has run out.
  const bool reported = QTest::qWaitFor(
      [&] {
        // qWaitFor handles events between tries, for up to 2000 ms, so the hits keep coming until
        // the guard runs out.
        cell.hitTestForEvent({5, 10}, frame);
        return d.clicks == 2;
      },
      2000);
  EXPECT_TRUE(reported);
  // The timer started before the first accepted hit, so an elapsed time of at least 200 ms shows
  // that the second report did not come early.
  EXPECT_GE(since.elapsed(), 200) << "not before the fifth of a second is over";
  EXPECT_EQ(d.clicks, 2);
  EXPECT_EQ(cell.imageRectForBounds(frame), QRectF(10, 4, 800, 22));
}

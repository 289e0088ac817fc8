/*
 * Checks the window frame of a custom-drawn window against the layouts, drawing and mouse rules it
 * must keep. The pure layout functions for the traffic-light and full-screen buttons are checked
 * first, with geometry given in bottom-up window coordinates. The WindowFrame fixture then builds
 * one shown TCImageWindow per test and drives it with synthetic input. Those tests cover title-bar
 * layout, dragging, double-click, closes held by panels, custom buttons and the shared rollover
 * group. The remaining tests cover PopBaseWindow dragging and checking that every top-level kind
 * keeps a light palette on a dark desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <optional>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "DarkDesktop.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestWorld.h"
#include "support/WindowSystem.h"
#include "uikit/AttachedWindow.h"
#include "uikit/Backgrounds.h"
#include "uikit/Layout.h"
#include "uikit/PVPopover.h"
#include "uikit/TCImageWindow.h"
#include "uikit/TCWindowButton.h"
#include "uikit/Tables.h"

using namespace uikit;

// Each case runs one TrafficLightInput through layoutTrafficLights and compares all three frames.
// Horizontally the buttons step by width plus separation: 16, 16+12+8=36, 36+12+8=56. Centred in
// 48 the row sits at (48-12)/2=18, and a moveUp of -3 takes it to 15, which is lower in these
// bottom-up coordinates.
TEST(TrafficLights, LayoutInTheBar) {
  const NSRect bar48 = NSMakeRect(0, 0, 1140, 48);
  struct Case {
    const char* what;
    NSRect container;
    double moveUp;
    bool centered;
    bool vertical;
    NSRect close, minimize, zoom;
  } cases[] = {
      {"centred in 48", bar48, 0, true, false, NSMakeRect(16, 18, 12, 12), NSMakeRect(36, 18, 12, 12),
       NSMakeRect(56, 18, 12, 12)},
      {"3 lower with -3", bar48, -3, true, false, NSMakeRect(16, 15, 12, 12), NSMakeRect(36, 15, 12, 12),
       NSMakeRect(56, 15, 12, 12)},
      {"top margin when not centred", NSMakeRect(0, 652, 1140, 48), 0, false, false,
       NSMakeRect(16, 652 + 48 - 12 - 3, 12, 12), NSMakeRect(36, 685, 12, 12), NSMakeRect(56, 685, 12, 12)},
      // Stacked: total 36 + 2 * 6 = 48, the offset does not apply.
      {"vertical", bar48, -3, true, true, NSMakeRect(16, 36, 12, 12), NSMakeRect(16, 18, 12, 12),
       NSMakeRect(16, 0, 12, 12)},
  };
  // Every case shares the same button sizes, margin and separation, so only the bar, the offset
  // and the two flags vary.
  for (const auto& c : cases) {
    TrafficLightInput in;
    in.container = c.container;
    in.close = in.minimize = in.zoom = {12, 12};
    in.leftMargin = 16;
    in.separation = 8;
    in.moveUp = c.moveUp;
    in.centered = c.centered;
    in.vertical = c.vertical;
    // In the vertical case x stays at the left margin for all three buttons, and y steps down by
    // 18, twelve high plus six apart: 36, 18, 0.
    const TrafficLightFrames f = layoutTrafficLights(in);
    EXPECT_EQ(f.close, c.close) << c.what;
    EXPECT_EQ(f.minimize, c.minimize) << c.what;
    EXPECT_EQ(f.zoom, c.zoom) << c.what;
  }
}

// With the margin unset, the margin is read from the button: 1140-1100-20=20. With margin 10 set,
// x becomes 1140-10-20=1110. Not centred, y is the bar top less height and top margin,
// 700-14-3=683. Centred, y is 652+(48-14)/2=669.
TEST(FullScreenButton, LayoutAtTheRightEnd) {
  const NSRect bar48 = NSMakeRect(0, 652, 1140, 48);
  struct Case {
    const char* what;
    NSRect button;
    double rightMargin;
    bool marginSet, centered;
    NSRect frame;
    double keptMargin;
  } cases[] = {
      // Never set: the margin is where the button stands, 20 from the right.
      {"margin taken from its place", NSMakeRect(1100, 0, 20, 14), 0, false, false,
       NSMakeRect(1100, 652 + 48 - 14 - 3, 20, 14), 20},
      {"centred", NSMakeRect(1100, 0, 20, 14), 0, false, true, NSMakeRect(1100, 669, 20, 14), 20},
      {"a set margin wins over its place", NSMakeRect(0, 0, 20, 14), 10, true, false,
       NSMakeRect(1110, 683, 20, 14), 10},
  };
  for (const auto& c : cases) {
    FullScreenButtonInput in;
    in.container = bar48;
    in.button = c.button;
    in.rightMargin = c.rightMargin;
    in.rightMarginSet = c.marginSet;
    in.centered = c.centered;
    in.topMargin = 3;
    // The returned layout carries the margin it used, so a caller can keep it for later resizes.
    const FullScreenButtonLayout l = layoutFullScreenButton(in);
    EXPECT_EQ(l.frame, c.frame) << c.what;
    EXPECT_EQ(l.rightMargin, c.keptMargin) << c.what;
  }
}

namespace {
// Counts each call the window makes to its delegate. The tests below read the count as the number
// of presses that no view took.
struct Delegate : QObject, TCImageWindowDelegate {
  int downs = 0;
  void tcimageWindowBecomeKeyWindow() override { ++downs; }
};

// Owns one TCImageWindow per test; widgets the tests add are parented to its content view and go
// with it.
class WindowFrame : public ::testing::Test {
 protected:
  // The main bundle path is set before the window is sized, given a content view and shown, so
  // every test starts from a visible window of kMainWindowSize.
  void SetUp() override {
    platform::Bundle::setMainBundlePath(QDC_BUILD_APP_BUNDLE);
    w.resize(kMainWindowSize);
    w.setContentView(new QWidget);
    w.show();
  }
  // A control that takes presses and a label that takes none, in the content.
  std::pair<QPushButton*, QLabel*> addButtonAndLabel() {
    // The button sits at 100,100 and the label at 300,100, both 80 by 30, so neither overlaps the
    // points used as plain background or title bar.
    auto* button = new QPushButton("x", w.contentView());
    button->setGeometry(100, 100, 80, 30);
    button->show();
    auto* label = new QLabel("label", w.contentView());
    label->setGeometry(300, 100, 80, 30);
    label->show();
    return {button, label};
  }
  TCImageWindow w;
};
}  // namespace

// The bar is 48 high here: setting 48 again, below, counts as the same height.
TEST_F(WindowFrame, MainWindowBarAndButtons) {
  w.setTitleBarHeight(kMainTitleBarHeight);
  w.setTrafficLightButtonsLeftMargin(kMainButtonsLeftMargin);
  w.setTopButtonMoveUp(kMainButtonsMoveUp);
  // Before any layout the button sits centred at (48-12)/2=18 with no offset.
  auto* close = w.standardWindowButton(TCImageWindow::CloseButton);
  // The offset is stored only; the buttons move at the next layout.
  EXPECT_EQ(close->geometry(), QRect(16, 18, 12, 12));
  // After layout, y is 18+3=21: the move-up offset puts the buttons three lower in top-down widget
  // coordinates.
  w.layoutTrafficLightsAndContent();
  EXPECT_EQ(close->geometry(), QRect(16, 21, 12, 12));
  EXPECT_EQ(w.standardWindowButton(TCImageWindow::MinimizeButton)->geometry(), QRect(36, 21, 12, 12));
  EXPECT_EQ(w.standardWindowButton(TCImageWindow::ZoomButton)->geometry(), QRect(56, 21, 12, 12));
  EXPECT_EQ(w.titleBarContainer()->geometry(), QRect(0, 0, 1140, 48));
  EXPECT_EQ(w.contentView()->geometry(), QRect(0, 48, 1140, 652));
  // The sheet's y equals the height below the bar, 700-48=652, the content view's height.
  EXPECT_EQ(w.willPositionSheet(NSMakeRect(10, 0, 300, 200)).y(), 652);

  // The same height lays nothing out: a button and the content put aside stay aside.
  close->move(200, 200);
  // Both widgets are displaced by hand so that any relayout from the next call would show.
  w.contentView()->move(0, 300);
  w.setTitleBarHeight(48);
  EXPECT_EQ(close->pos(), QPoint(200, 200)) << "the same height lays nothing out";
  EXPECT_EQ(w.contentView()->pos(), QPoint(0, 300));
  // A bar of 38 centres at (38-12)/2=13, plus the offset of 3, giving 16; the content now starts
  // at 38 and is 700-38=662 high.
  w.setTitleBarHeight(38);
  EXPECT_EQ(close->geometry(), QRect(16, 16, 12, 12)) << "a new height lays out";
  EXPECT_EQ(w.contentView()->geometry(), QRect(0, 38, 1140, 662));
  w.setTitleBarHeight(48);
  // After the resize the content is 760-48=712 high and keeps the full new width.
  w.resize(1200, 760);
  EXPECT_EQ(close->geometry(), QRect(16, 21, 12, 12)) << "the bar stays at the top";
  EXPECT_EQ(w.contentView()->geometry(), QRect(0, 48, 1200, 712));
}

// No offset is set here, so the close button spans 16..28 by 18..30 and its centre is 22,24.
TEST_F(WindowFrame, TheBarIsWhiteWithRoundedTopCornersAndButtonsAreDrawn) {
  w.setTitleBarHeight(48);
  w.setTrafficLightButtonsLeftMargin(16);
  // The whole window is grabbed, so pixel tests read window coordinates, bar and content together.
  const QImage img = w.grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0) << "the rounded corner is clear";
  EXPECT_EQ(img.pixelColor(600, 10), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(2, 300), QColor(Qt::white));
  // The close button's circle has colour in its centre.
  const QColor c = img.pixelColor(22, 24);
  EXPECT_NE(c, QColor(Qt::white));
  EXPECT_GT(c.alpha(), 200);
}

// A press the button takes never reaches the delegate; background, a label and the title bar each
// add one.
TEST_F(WindowFrame, APressNoViewTookReachesTheDelegate) {
  Delegate d;
  w.setDelegate(&d);
  auto [button, label] = addButtonAndLabel();
  // Qt delivers to the widget under the pointer; a widget that ignores the
  // press hands it to its parent, as AppKit hands mouse-downs up the chain.
  auto pressAt = [&](QPoint p) {
    // With no child under the point, the window itself gets the press, as with the plain
    // background.
    QWidget* target = w.childAt(p);
    if (!target) target = &w;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&w, p));
  };
  pressAt(button->mapTo(&w, button->rect().center()));
  EXPECT_EQ(d.downs, 0);
  pressAt({600, 400});  // plain background
  EXPECT_EQ(d.downs, 1);
  pressAt(label->mapTo(&w, label->rect().center()));  // a label takes no clicks
  EXPECT_EQ(d.downs, 2);
  pressAt({600, 20});  // the title bar
  EXPECT_EQ(d.downs, 3);
}

// Each case resets the count, drags by 30,20 from a point, and checks both the move and whether
// the delegate heard the press.
TEST_F(WindowFrame, TheWindowMovesByItsBackgroundWithTheLeftButton) {
  Delegate d;
  w.setDelegate(&d);
  w.setTitleBarHeight(kMainTitleBarHeight);
  auto [button, label] = addButtonAndLabel();
  const QPoint onButton = button->mapTo(&w, button->rect().center());
  const QPoint onLabel = label->mapTo(&w, label->rect().center());
  // The offset is compared against the position before each drag, so cases may run in any order.
  const QPoint by(30, 20);
  struct Case {
    const char* what;
    QPoint at;
    Qt::MouseButton button;
    bool moves;
    int notices;
  } cases[] = {
      {"background", {600, 400}, Qt::LeftButton, true, 1},
      {"title bar", {600, 20}, Qt::LeftButton, true, 1},
      {"a label, which takes no clicks", onLabel, Qt::LeftButton, true, 1},
      {"a button", onButton, Qt::LeftButton, false, 0},
      {"background, right button", {600, 400}, Qt::RightButton, false, 0},
      {"title bar, right button", {600, 20}, Qt::RightButton, false, 0},
  };
  for (const auto& c : cases) {
    d.downs = 0;
    const QPoint before = w.pos();
    // Moves are awaited by polling for up to 2000 ms, since the window system may apply them after
    // the drag returns.
    dragOnWindow(&w, c.at, c.button, by);
    // A right-button press neither moves the window nor reaches the delegate, even on background
    // where a left press would.
    if (c.moves)
      EXPECT_TRUE(waitUntil([&] { return w.pos() == before + by; }, 2000)) << c.what;
    else
      EXPECT_EQ(w.pos(), before) << c.what;
    EXPECT_EQ(d.downs, c.notices) << c.what;
  }
  // A move with no button held after a release drags nothing.
  const QPoint before = w.pos();
  // The pointer is moved over the content with no button down after the last drag; the window must
  // stay put.
  QTest::mouseMove(w.contentView(), {500, 300});
  EXPECT_EQ(w.pos(), before);
}

// Same drag rule without a delegate: left on background moves it by -25,40, a press on the button
// or with the right button leaves it.
TEST(PopBaseWindow, MovesByItsBackgroundWithTheLeftButton) {
  PopBaseWindow pop;
  pop.resize(300, 200);
  auto* button = new QPushButton("x", &pop);
  button->setGeometry(10, 10, 80, 30);
  pop.show();
  const QPoint by(-25, 40);
  struct Case {
    const char* what;
    QPoint at;
    Qt::MouseButton button;
    bool moves;
  } cases[] = {
      {"background", {200, 150}, Qt::LeftButton, true},
      {"a button", {50, 25}, Qt::LeftButton, false},
      {"background, right button", {200, 150}, Qt::RightButton, false},
  };
  // Each case measures from the position it starts at, so an earlier move does not shift the
  // expectation.
  for (const auto& c : cases) {
    const QPoint before = pop.pos();
    dragOnWindow(&pop, c.at, c.button, by);
    if (c.moves)
      EXPECT_TRUE(waitUntil([&] { return pop.pos() == before + by; }, 2000)) << c.what;
    else
      EXPECT_EQ(pop.pos(), before) << c.what;
  }
}

// An unset key behaves as false: only an explicit true makes the double-click minimise.
TEST_F(WindowFrame, DoubleClickOnTheBarMiniaturizesOnlyWhenTheDefaultSaysSo) {
  TestWorld world;  // the default lives in the world's user defaults
  const struct { const char* what; QVariant value; bool minimised; } cases[] = {
      {"unset", QVariant(), false},
      {"false", false, false},
      {"true", true, true},
  };
  // Each case either stores the value or removes the key, so no case inherits the previous one's
  // setting.
  for (const auto& c : cases) {
    if (c.value.isValid()) platform::UserDefaults::standard().setObject("AppleMiniaturizeOnDoubleClick", c.value);
    else platform::UserDefaults::standard().removeObject("AppleMiniaturizeOnDoubleClick");
    // The window is restored and awaited first, because the true case leaves it minimised and a
    // minimised window cannot be double-clicked.
    w.showNormal();
    ASSERT_TRUE(waitUntil([&] { return !w.isMinimized(); })) << c.what;
    // The point 500,20 is in the bar container's own coordinates, clear of the buttons at the
    // left.
    QTest::mouseDClick(w.titleBarContainer(), Qt::LeftButton, {}, QPoint(500, 20));
    EXPECT_EQ(w.isMinimized(), c.minimised) << c.what;
  }
  // The key is removed again so later tests see it unset.
  platform::UserDefaults::standard().removeObject("AppleMiniaturizeOnDoubleClick");
}

// A close from the window system is held by a panel over the window only; in
// full screen the close button is hidden, and that alone holds nothing.
TEST_F(WindowFrame, AWindowSystemCloseIsHeldByAPanelOnly) {
  // A close with no panel arrives as a click on the close button, counted here; in full screen the
  // click still comes while the button is hidden.
  w.setTitleBarHeight(kMainTitleBarHeight);
  auto* close = w.standardWindowButton(TCImageWindow::CloseButton);
  int clicks = 0;
  QObject::connect(close, &QAbstractButton::clicked, &w, [&] { ++clicks; });
  const struct { const char* what; bool fullScreen, panel; } cases[] = {
      {"normal", false, false},
      {"normal, under a panel", false, true},
      {"full screen", true, false},
      {"full screen, under a panel", true, true},
  };
  for (const auto& c : cases) {
    if (c.fullScreen) w.showFullScreen();
    else w.showNormal();
    // The state change is awaited before the visibility check, as full screen is entered
    // asynchronously.
    ASSERT_TRUE(waitUntil([&] { return bool(w.windowState() & Qt::WindowFullScreen) == c.fullScreen; })) << c.what;
    ASSERT_EQ(close->isVisible(), !c.fullScreen) << c.what;
    StatusAttachedWindow* panel = nullptr;
    if (c.panel) {
      auto* view = new QWidget;
      view->resize(w.size());
      // The panel's view is as large as the window, so it covers the buttons.
      panel = showPanel(&w, view);
      ASSERT_NE(panel, nullptr) << c.what;
    }
    clicks = 0;
    // With a panel the close must not arrive, so events are flushed once and the count checked;
    // without one the click is awaited.
    windowSystemClose(&w);
    if (c.panel) {
      QApplication::processEvents();
      EXPECT_EQ(clicks, 0) << c.what;
      EXPECT_TRUE(w.isVisible()) << c.what;
      // After dismissal the hold is awaited to clear, so the next case starts with the window
      // closable.
      panel->dismiss();
      ASSERT_TRUE(waitUntil([&] { return !w.closeHeldByPanel(); })) << c.what;
    } else {
      EXPECT_TRUE(waitUntil([&] { return clicks == 1; }, 5000)) << c.what;
    }
  }
}

// Forty full-block characters give plenty of dark pixels; inkInBar counts pixels with lightness
// under 200 in the bar, skipping 100 pixels at each end to leave out the buttons.
TEST_F(WindowFrame, TitleIsDrawnOnlyWhenAsked) {
  w.setTitleBarHeight(38);
  w.setTitle(QString(40, QChar(0x2588)));  // full blocks: plenty of ink
  auto inkInBar = [&] {
    const QImage img = w.grab(QRect(0, 0, w.width(), 38)).toImage();
    int dark = 0;
    for (int x = 100; x < img.width() - 100; ++x)
      for (int y = 0; y < 38; ++y) dark += img.pixelColor(x, y).lightness() < 200;
    return dark;
  };
  // The title is set but not shown, so the bar holds no ink at all.
  EXPECT_EQ(inkInBar(), 0);
  w.setShowsTitle(true);
  EXPECT_GT(inkInBar(), 50);
  // A new title keeps one title, redrawn.
  w.setTitle("A");
  // A single A draws far less than the blocks; had the old title stayed drawn, the count would
  // stay high.
  EXPECT_LT(inkInBar(), 200);
}

// A custom close button hides the standard one and takes its place in the row, laid out by its own
// size.
TEST_F(WindowFrame, CustomButtonsReplaceTheStandardOnes) {
  auto* mine = new TCWindowButton(QSize(14, 14), "test.group");
  w.setTitleBarHeight(48);
  w.setTrafficLightButtonsLeftMargin(16);
  w.setCloseButton(mine);
  EXPECT_FALSE(w.standardWindowButton(TCImageWindow::CloseButton)->isVisible());
  // The 14-high button centres at (48-14)/2=17, one above the 12-high standard one.
  EXPECT_EQ(mine->geometry(), QRect(16, 17, 14, 14));
  // The minimize button follows the wider close button.
  EXPECT_EQ(w.standardWindowButton(TCImageWindow::MinimizeButton)->x(), 16 + 14 + 8);

  // The custom close asks for the close as performClose does: the owner's
  // close path runs, and not while the window is held.
  QObject owner, eraser;
  int closes = 0;
  w.setCloseAction(&owner, [&] { ++closes; });
  struct Case { const char* what; bool held; int closes; } cases[] = {
      {"free", false, 1},
      {"held by work under way", true, 1},
      {"let go", false, 2},
  };
  for (const auto& c : cases) {
    // holdClose must accept both holding and releasing. While held, a click adds nothing, so the
    // count stays at 1 from the first case.
    ASSERT_TRUE(w.holdClose(&eraser, c.held)) << c.what;
    // When held, no close can be awaited, so events are flushed once and the count checked as is.
    mine->click();
    if (c.held) QApplication::processEvents();  // a close on its way would have arrived
    else ASSERT_TRUE(waitUntil([&] { return closes == c.closes; }, 5000)) << c.what;
    EXPECT_EQ(closes, c.closes) << c.what;
    EXPECT_TRUE(w.isVisible()) << c.what << ": only the owner closes the window";
  }
}

// The margin is read from where the button stands when it is set: width-14-16 leaves 16 to the
// right edge.
TEST_F(WindowFrame, FullScreenButtonKeepsItsDistanceFromTheRightEdge) {
  w.setTitleBarHeight(48);
  auto* fs = new TCWindowButton(QSize(14, 14), "test.group");
  fs->move(kMainWindowSize.width() - 14 - 16, 0);
  w.setFullScreenButton(fs);
  EXPECT_EQ(w.fullScreenButton(), fs);
  EXPECT_EQ(w.fullScreenButtonRightMargin(), 16);
  // Not centred, y is the top margin 3 in top-down coordinates; after a resize x follows the right
  // edge, width-30.
  EXPECT_EQ(fs->geometry(), QRect(kMainWindowSize.width() - 30, 3, 14, 14));
  w.resize(kMainWindowSize.width() + 200, kMainWindowSize.height());
  EXPECT_EQ(fs->geometry(), QRect(kMainWindowSize.width() + 200 - 30, 3, 14, 14));
  w.setCenterFullScreenButton(true);
  // Centred in the 48 bar the 14-high button sits at (48-14)/2=17.
  EXPECT_EQ(fs->geometry().y(), 17);
  // A click asks for full screen and a second one ends it.
  fs->click();
  EXPECT_TRUE(w.windowState() & Qt::WindowFullScreen);
  fs->click();
  EXPECT_FALSE(w.windowState() & Qt::WindowFullScreen);
}

// groupWithIdentifier with an empty string returns the same group as the default identifier.
TEST(WindowButtonGroup, CapturesAndNotification) {
  TCWindowButtonGroup* g = TCWindowButtonGroup::groupWithIdentifier("");
  EXPECT_EQ(g, TCWindowButtonGroup::groupWithIdentifier(TCWindowButtonGroup::defaultIdentifier()));
  QObject owner;
  QList<QObject*> posted;
  platform::NotificationCenter::defaultCenter().addObserver(
      &owner, TCWindowButtonGroup::kRolloverNotification,
      [&](const QVariant& object) { posted.append(object.value<QObject*>()); });
  // The default group may hold captures from earlier use, so the count starts from zero here.
  g->resetMouseCaptures();
  // Counting captures posts nothing; only a stored new count does.
  struct Step {
    const char* what;
    std::function<void()> act;
    qint64 captures;
    bool rollover;
    int posts;
  } steps[] = {
      {"capture", [&] { g->didCaptureMousePointer(); }, 1, true, 0},
      {"release", [&] { g->didReleaseMousePointer(); }, 0, false, 0},
      {"negative count", [&] { g->setNumberOfCaptures(-1); }, 0, false, 0},
      {"unchanged count", [&] { g->setNumberOfCaptures(0); }, 0, false, 0},
      {"new count", [&] { g->setNumberOfCaptures(2); }, 2, true, 1},
      {"reset", [&] { g->resetMouseCaptures(); }, 0, false, 0},
  };
  // Posts are cleared before each step, so each step's count is its own.
  for (const auto& step : steps) {
    posted.clear();
    step.act();
    // A negative count is stored as zero and posts nothing. Only setNumberOfCaptures to a value
    // that differs from the stored one posts the rollover notification, with the group as object.
    // The rollover shows whenever the count is above zero.
    EXPECT_EQ(g->numberOfCaptures(), step.captures) << step.what;
    EXPECT_EQ(g->shouldDisplayRollOver(), step.rollover) << step.what;
    ASSERT_EQ(posted.size(), step.posts) << step.what;
    for (QObject* object : posted) EXPECT_EQ(object, g) << step.what << ": the group is the object";
  }
}

// The panel must still cover the close button, the callout and the full-screen button after a
// move, a resize, a relayout or an activation change.
TEST_F(WindowFrame, APanelStaysAboveTheButtonsAfterEveryRelayout) {
  w.setTitleBarHeight(kMainTitleBarHeight);
  // An error callout still shows when the panel comes (the copy screen's
  // callout, then a disk manager panel): both stay above the buttons, the
  // panel above the callout.
  auto* fullScreen = new TCWindowButton(QSize(14, 14), "test.group");
  fullScreen->move(kMainWindowSize.width() - 30, 0);
  w.setFullScreenButton(fullScreen);
  auto* callout = showErrorCallout(&w, new ErrorViewController, kErrorPointSource);
  ASSERT_NE(callout, nullptr);
  auto* view = new QWidget;
  view->resize(w.size());
  StatusAttachedWindow* panel = showPanel(&w, view);
  ASSERT_NE(panel, nullptr);
  auto* close = w.standardWindowButton(TCImageWindow::CloseButton);
  // These centres are taken once: the close button and callout do not move in window coordinates
  // under the steps below.
  const QPoint closeCentre = close->geometry().center();
  const QPoint calloutCentre = callout->geometry().center();
  auto onPanelAt = [&](QPoint p) {
    QWidget* hit = w.childAt(p);
    return hit && (hit == panel || panel->isAncestorOf(hit));
  };
  // The full-screen button follows the right edge: where it stands now.
  auto onPanel = [&] {
    // A point counts as covered only when the widget hit there is the panel or inside it.
    return onPanelAt(closeCentre) && onPanelAt(calloutCentre) && onPanelAt(fullScreen->geometry().center());
  };
  EXPECT_TRUE(onPanel()) << "shown";
  // Each step is followed by processing events, so any relayout it queues has run before coverage
  // is checked.
  struct Step { const char* what; std::function<void()> act; } steps[] = {
      {"move", [&] { w.move(w.pos() + QPoint(30, 20)); }},
      {"resize", [&] { w.resize(w.width() + 10, w.height()); }},
      {"layout", [&] { w.layoutTrafficLightsAndContent(); }},
      {"activation", [&] { QEvent e(QEvent::ActivationChange); QApplication::sendEvent(&w, &e); }},
  };
  for (const auto& step : steps) {
    step.act();
    QApplication::processEvents();
    EXPECT_TRUE(onPanel()) << step.what;
  }
  // A close from the window system is held by the panel as a click there is.
  int clicks = 0;
  QObject::connect(close, &QAbstractButton::clicked, &w, [&] { ++clicks; });
  windowSystemClose(&w);
  QApplication::processEvents();
  EXPECT_EQ(clicks, 0) << "the panel holds the window";
  EXPECT_TRUE(w.isVisible());
  panel->dismiss();
  callout->dismiss();
  // The close button must be hit-testable again before the next close, as both the panel and the
  // callout have to be gone.
  EXPECT_TRUE(waitUntil([&] { return w.childAt(closeCentre) == close; }, 5000));
  windowSystemClose(&w);
  EXPECT_TRUE(waitUntil([&] { return clicks == 1; }, 5000)) << "closable again once the panel has gone";
}

// A user resize drops the rollover count to zero once it settles; a resize by the program leaves
// it at 1.
TEST_F(WindowFrame, TheRolloverIsCountedAfreshOnceTheUserStopsResizing) {
  auto* close = w.standardWindowButton(TCImageWindow::CloseButton);
  // The native window handle is needed both for pointer moves and for resizing as the window
  // system does.
  QWindow* handle = w.windowHandle();
  ASSERT_NE(handle, nullptr);
  // Resizing through the QWindow stands for the user's drag, resizing the widget for the program.
  struct Case { const char* what; std::function<void(int)> resize; qint64 capturesAfter; } cases[] = {
      // The window system resizes the window at every step of the drag.
      {"the user dragging an edge", [&](int step) { handle->resize(w.width() + step, w.height()); }, 0},
      {"the program resizing it", [&](int step) { w.resize(w.width() + step, w.height()); }, 1},
  };
  for (const auto& c : cases) {
    QTest::mouseMove(handle, QPoint(400, 300));
    QTest::mouseMove(handle, close->geometry().center());
    ASSERT_EQ(close->group()->numberOfCaptures(), 1) << c.what;
    // Three growing steps mimic a drag; the wait below starts only after the last.
    for (int step = 1; step <= 3; ++step) c.resize(step);
    // Until a resize would long have been over.
    QObject context;
    bool over = false;
    // The wait is three settle periods, long enough for a resize counted as live to be treated as
    // over.
    QTimer::singleShot(3 * TCWindowButton::kLiveResizeSettleMs, &context, [&] { over = true; });
    ASSERT_TRUE(waitUntil([&] { return over; }, 5000));
    // When the count drops to zero the close button also loses its hover image.
    EXPECT_EQ(close->group()->numberOfCaptures(), c.capturesAfter) << c.what;
    EXPECT_EQ(close->currentImage().name() == "window_close_hover", c.capturesAfter > 0) << c.what;
    // The next movement over the button shows the rollover again.
    QTest::mouseMove(handle, close->geometry().center() + QPoint(1, 0));
    // The one-pixel move brings a fresh event, which counts the capture again.
    EXPECT_EQ(close->group()->numberOfCaptures(), 1) << c.what;
  }
}

// Points four past any edge of the button row still show the rollover; five past do not.
TEST_F(WindowFrame, TheRolloverReachesFourPointsPastTheButtons) {
  auto* close = w.standardWindowButton(TCImageWindow::CloseButton);
  auto* zoom = w.standardWindowButton(TCImageWindow::ZoomButton);
  const QRect c = close->geometry();
  const QRect z = zoom->geometry();
  QWindow* handle = w.windowHandle();
  ASSERT_NE(handle, nullptr);
  // QRect right and bottom are the last pixel inside, so plus 4 lands four pixels beyond the
  // button.
  struct Case { const char* what; QPoint at; bool rollover; } cases[] = {
      {"on the close button", c.center(), true},
      {"4 left of it", QPoint(c.left() - 4, c.center().y()), true},
      {"5 left of it", QPoint(c.left() - 5, c.center().y()), false},
      {"4 above it", QPoint(c.center().x(), c.top() - 4), true},
      {"5 above it", QPoint(c.center().x(), c.top() - 5), false},
      {"4 below it", QPoint(c.center().x(), c.bottom() + 4), true},
      {"5 below it", QPoint(c.center().x(), c.bottom() + 5), false},
      {"4 right of the zoom button", QPoint(z.right() + 4, z.center().y()), true},
      {"5 right of it", QPoint(z.right() + 5, z.center().y()), false},
      {"in the content", QPoint(400, 300), false},
  };
  // The pointer may still stand where an earlier test left it, on the close
  // button, and a move to where it is brings no event: start from elsewhere.
  QTest::mouseMove(handle, QPoint(400, 300));
  // Each case moves the pointer to its point and checks the group flag and two buttons' images
  // together.
  for (const auto& k : cases) {
    QTest::mouseMove(handle, k.at);
    EXPECT_EQ(close->group()->shouldDisplayRollOver(), k.rollover) << k.what;
    // The whole group shows it, as the buttons do together.
    EXPECT_EQ(close->currentImage().name() == "window_close_hover", k.rollover) << k.what;
    EXPECT_EQ(zoom->currentImage().name() == "window_zoom_hover", k.rollover) << k.what;
  }
  QTest::mouseMove(handle, c.center());
  ASSERT_TRUE(close->group()->shouldDisplayRollOver());
  // A Leave sent to the native window clears the rollover even though the pointer did not move.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(handle, &leave);
  EXPECT_FALSE(close->group()->shouldDisplayRollOver()) << "the pointer left the window";

  // A panel over the window hides the buttons from the pointer too.
  auto* view = new QWidget;
  view->resize(w.size());
  StatusAttachedWindow* panel = showPanel(&w, view);
  ASSERT_NE(panel, nullptr);
  // (A move to where the pointer already is brings no event.)
  QTest::mouseMove(handle, c.center() + QPoint(1, 1));
  // The panel covers the buttons, so the move over them shows no rollover.
  EXPECT_FALSE(close->group()->shouldDisplayRollOver()) << "under a panel";
  panel->dismiss();
  // Three left of the close button is inside the four-pixel reach, so the rollover returns once
  // the panel has gone.
  QTest::mouseMove(handle, QPoint(c.left() - 3, c.center().y()));
  EXPECT_TRUE(close->group()->shouldDisplayRollOver()) << "the panel gone";
}

// For each window kind, the desktop is turned dark either before the window is made or after it is
// shown.
TEST(WindowLook, KeepsTheLightLookOnADarkDesktop) {
  platform::Bundle::setMainBundlePath(QDC_BUILD_APP_BUNDLE);
  // Each kind of top-level window the program opens, with a field and a label
  // in it; the desktop dark before the window is made, or turned dark while it shows.
  const struct {
    const char* what;
    std::function<QWidget*()> make;
  } windows[] = {
      {"TCImageWindow", [] {
         auto* w = new TCImageWindow;
         w->resize(kMainWindowSize);
         w->setContentView(new QWidget);
         return w->contentView();
       }},
      {"PopBaseWindow", [] { return new PopBaseWindow; }},
      {"PVPopoverWindow", [] {
         auto* w = new PVPopoverWindow;
         w->setPopoverContentView(new QWidget);
         return w->popoverContentView();
       }},
  };
  // Each kind's factory returns the content widget, and the window is found from it as its
  // top-level.
  for (const auto& kind : windows) {
    for (bool darkFirst : {true, false}) {
      // The DarkDesktop lives in an optional so it can start before or after the window; being
      // declared first, it is destroyed after the window.
      std::optional<DarkDesktop> dark;
      if (darkFirst) dark.emplace();
      QWidget* content = kind.make();
      // The unique_ptr owns the top-level, so the field and label parented inside go with it at
      // the end of each pass.
      std::unique_ptr<QWidget> window(content->window());
      auto* field = new QLineEdit(content);
      auto* label = new QLabel(QStringLiteral("Name"), content);
      window->resize(400, 300);
      window->show();
      // When the desktop darkens after show, the window must react to the change, not only read
      // the look at creation.
      if (!darkFirst) dark.emplace();
      // notLight is expected to return an empty string for each widget; any text it returns is
      // shown with the widget's class and the order case.
      for (QWidget* widget : std::initializer_list<QWidget*>{window.get(), content, field, label})
        EXPECT_EQ(notLight(widget->palette()), std::string())
            << kind.what << ": " << widget->metaObject()->className() << (darkFirst ? ", dark first" : ", dark later");
    }
  }
}

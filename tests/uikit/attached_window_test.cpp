/*
 * Tests the attached windows in two layers. The first is the pure geometry: the frame for every
 * side, the choice of an automatic side, and how the background path is snapped. The second is
 * live windows on a TCImageWindow that the fixture makes and shows fresh for each test: where the
 * screens' callouts, drop-downs and panels land, the short constructor forms, arrow drawing,
 * setter limits, mouse handling, timed closes around modal sessions, background fills and where
 * the close command goes. Frames use AppKit-style points, with y counted from the bottom, while
 * widget geometry is Qt's, with y counted from the top.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/Bundle.h"
#include "support/TestWorld.h"
#include "support/WindowSystem.h"
#include "uikit/AttachedWindow.h"
#include "uikit/Backgrounds.h"
#include "uikit/Layout.h"
#include "uikit/ModalSession.h"
#include "uikit/TCImageWindow.h"
#include "uikit/Tables.h"

using namespace uikit;

namespace {
// The appearance the callout class carries in its variant, used as the realistic case for the
// automatic side and the path snapping.
AttachedAppearance callout() { return NODEAttachedWindow::variant().appearance; }
// A fixed appearance, so that the expected frames in OriginForEverySide can be worked out by hand
// from these numbers.
AttachedAppearance withArrow() {
  return {.borderWidth = 1,
          .viewMargin = 2,
          .arrowBaseWidth = 20,
          .arrowHeight = 10,
          .hasArrow = true,
          .cornerRadius = 6,
          .drawsRoundCornerBesideArrow = false,
          .snapsHalfPoint = true};
}

// True once a timer started now for `seconds` has fired, and with it every
// timer that was due no later.
bool timersUpToHaveFired(double seconds) {
  // The timer is bound to this local object, so if the wait gives up and the function returns, the
  // lambda can no longer write to the dead `fired`.
  QObject context;
  bool fired = false;
  // The extra millisecond puts this timer strictly after any timer set for `seconds`; for 0.05 s
  // it fires after 51 ms.
  QTimer::singleShot(int(seconds * 1000) + 1, &context, [&] { fired = true; });
  return waitUntil([&] { return fired; }, 5000);
}

// Unparented, and owned by whatever window later hosts it, or by a test's unique_ptr.
QWidget* viewOf(int w, int h) {
  auto* v = new QWidget;
  v->resize(w, h);
  return v;
}
}  // namespace

TEST(AttachedGeometry, OriginForEverySide) {
  // View 200 x 40, margin 2, arrow 10 high, base 20, radius 6 (not beside the
  // arrow): inset i = 10; window 204 x 44 plus the arrow on its side.
  const NSPoint P{500, 300};
  const AttachedAppearance a = withArrow();
  // Worked from the appearance: SideLeft is 204 + 10 wide, ends 5 before x 500 and is centred on y
  // 300 (300 - 22). SideRight starts at 505 and moves the view past the arrow to x 12.
  // SideLeftUpward puts the point 10 above the bottom edge, y being upwards. SideAboveRightward
  // starts 10 left of the point. SideAutomatic is left unresolved here: 204 x 44 at the point
  // itself, with no arrow.
  struct Case { int side; NSRect frame; NSPoint viewOrigin; } cases[] = {
      {SideLeft, NSMakeRect(500 - 214 - 5, 300 - 22, 214, 44), {2, 2}},
      {SideBelow, NSMakeRect(500 - 102, 300 - 54 - 5, 204, 54), {2, 2}},
      {SideRight, NSMakeRect(505, 300 - 22, 214, 44), {12, 2}},
      {SideAbove, NSMakeRect(500 - 102, 305, 204, 54), {2, 12}},
      {SideLeftUpward, NSMakeRect(500 - 214 - 5, 300 - 10, 214, 44), {2, 2}},
      {SideLeftDownward, NSMakeRect(500 - 214 - 5, 300 - 34, 214, 44), {2, 2}},
      {SideRightUpward, NSMakeRect(505, 290, 214, 44), {12, 2}},
      {SideRightDownward, NSMakeRect(505, 300 - 34, 214, 44), {12, 2}},
      {SideAboveLeftward, NSMakeRect(500 - 194, 305, 204, 54), {2, 12}},
      {SideAboveRightward, NSMakeRect(490, 305, 204, 54), {2, 12}},
      {SideBelowLeftward, NSMakeRect(500 - 194, 300 - 54 - 5, 204, 54), {2, 2}},
      {SideBelowRightward, NSMakeRect(490, 300 - 54 - 5, 204, 54), {2, 2}},
      {SideAutomatic, NSMakeRect(500, 300, 204, 44), {2, 2}},
  };
  for (const auto& c : cases) {
    const AttachedGeometry g = attachedWindowGeometry({200, 40}, P, c.side, 5, a);
    EXPECT_EQ(g.windowFrame, c.frame) << "side " << c.side;
    EXPECT_EQ(g.viewFrame.origin, c.viewOrigin) << "side " << c.side;
  }
  // Without an arrow the inset (half the base, plus the radius when rounded
  // beside it) still shifts the windows that reach from the point.
  AttachedAppearance noArrow = a;
  noArrow.hasArrow = false;
  noArrow.arrowHeight = 0;
  noArrow.drawsRoundCornerBesideArrow = true;
  // The inset is half the base plus the radius, 10 + 6 = 16, so the window starts at 484;
  // SideAbove stays centred at 398, and y stays 300 because distance and arrow height are both 0.
  EXPECT_EQ(attachedWindowGeometry({200, 40}, P, SideAboveRightward, 0, noArrow).windowFrame.origin,
            (NSPoint{500 - 16, 300}));
  EXPECT_EQ(attachedWindowGeometry({200, 40}, P, SideAbove, 0, noArrow).windowFrame.origin,
            (NSPoint{500 - 102, 300}));
}

TEST(AttachedGeometry, AutomaticSide) {
  const NSRect screen = NSMakeRect(0, 0, 1440, 900);
  const AttachedAppearance a = callout();
  const NSRect parent = NSMakeRect(200, 100, 1000, 700);
  struct Case { const char* what; NSPoint p; int expected; } cases[] = {
      {"room below, centred", {700, 500}, SideBelow},
      {"near the bottom: right, reaching up", {700, 20}, SideRightUpward},
      {"near the bottom right corner: left, reaching up", {1400, 20}, SideLeftUpward},
      {"bottom left corner of a tall view: above", {20, 20}, SideAbove},
      {"near the parent's left edge: below, reaching right", {210, 500}, SideBelowRightward},
      {"near the parent's right edge: below, reaching left", {1190, 500}, SideBelowLeftward},
  };
  for (const auto& c : cases) {
    // Only the case whose description says "tall" gets a 1500-wide view, wider than the 1440
    // screen.
    const NSSize view = std::string(c.what).find("tall") != std::string::npos ? NSSize{1500, 40} : NSSize{200, 40};
    EXPECT_EQ(bestSideForAutomaticPosition(view, c.p, 0, a, screen, parent), c.expected) << c.what;
  }
}

TEST(AttachedBackground, StatusPathLiesOnWholePointsOthersHalfIn) {
  const NSRect vf = NSMakeRect(2, 2, 100, 40);
  AttachedAppearance snapped = callout();
  const QRectF b1 = attachedBackgroundPath(snapped, SideAbove, vf).boundingRect();
  // The callout's path is drawn half a point inside whole points, so a 100 x 40 view frame at (2,
  // 2) yields the bounds (1, 1, 102, 42).
  EXPECT_EQ(b1, QRectF(1, 1, 102, 42));  // ceil(0 + 0.5) .. floor(104 - 0.5)
  const AttachedAppearance status = StatusAttachedWindow::variant().appearance;
  // The status variant does not snap inward: its path bounds equal the frame it is given.
  const QRectF b2 = attachedBackgroundPath(status, SideBelow, NSMakeRect(0, 0, 100, 40)).boundingRect();
  EXPECT_EQ(b2, QRectF(0, 0, 100, 40));
}

class AttachedWindowTest : public ::testing::Test {
 protected:
  // Every test gets a new main window of kMainWindowSize, shown; the main bundle is pointed at the
  // built bundle before the window is made.
  void SetUp() override {
    platform::Bundle::setMainBundlePath(QDC_BUILD_APP_BUNDLE);
    main = new TCImageWindow;
    main->resize(kMainWindowSize);
    main->show();
  }
  // Deleting main also deletes every attached window parented to it; a test that deletes main
  // itself sets it to nullptr, which makes this delete do nothing.
  void TearDown() override { delete main; }
  QImage grab(QWidget* w) { return w->grab().toImage(); }
  TCImageWindow* main = nullptr;
};

TEST_F(AttachedWindowTest, FixedPointsOfTheScreensFitTheMainWindow) {
  // Made as the screens make them, with the appearances they get there.
  const int H = kMainWindowSize.height();
  // Expected rects are Qt geometry: H - 223 - 44 turns a point 223 above the bottom into the top
  // of a 44-high window. The left callout is centred on x 446 (344 = 446 - 102); each window is
  // its view plus 4 in both directions.
  struct Case {
    const char* use;
    std::function<AttachedWindow*(QWidget*)> open;
    QSize view;
    QRect expected;
  } cases[] = {
      // The callout beside the source box: 204 x 44 with its bottom edge centred on the point.
      {"callout left", [&](QWidget* v) { return showErrorCallout(main, v, kErrorPointSource); }, {200, 40},
       QRect(344, H - 223 - 44, 204, 44)},
      {"callout right", [&](QWidget* v) { return showErrorCallout(main, v, kErrorPointDestination); },
       {260, 36}, QRect(946 - 132, H - 223 - 40, 264, 40)},
      {"copy drop-down", [&](QWidget* v) { return showDropDown(main, v, kDropDownPointCopy); }, {180, 88},
       QRect(443 - 92, H - 137 - 92, 184, 92)},
      {"installer drop-down", [&](QWidget* v) { return showDropDown(main, v, kDropDownPointInstaller); },
       {240, 160}, QRect(524 - 122, H - 170 - 164, 244, 164)},
  };
  for (const auto& c : cases) {
    // QPointer because dismiss() may destroy the window before the next case.
    QPointer<AttachedWindow> w = c.open(viewOf(c.view.width(), c.view.height()));
    ASSERT_TRUE(w) << c.use;
    EXPECT_EQ(w->parentWidget(), main) << c.use;
    EXPECT_EQ(w->geometry(), c.expected) << c.use;
    // Every placement must lie wholly inside the main window.
    EXPECT_TRUE(main->rect().contains(w->geometry())) << c.use;
    w->dismiss();
  }
}

TEST_F(AttachedWindowTest, NilViewMakesNoWindow) {
  EXPECT_EQ(NODEAttachedWindow::initWithView(nullptr, {0, 0}, main, 3, 0), nullptr);
  EXPECT_EQ(RAttachedWindow::initWithView(nullptr, {0, 0}, main, 3, 0, 0.8f), nullptr);
  EXPECT_EQ(StatusAttachedWindow::initWithView(nullptr, {0, 0}, main, 1, 5), nullptr);
}

namespace {
// Every short form of W lands on W's designated form with the values the form
// stands for: the same class and variant, parent, side, distance and frame.
template <class W, class Designated>
void expectShortFormsOf(const char* cls, QWidget* parent, Designated designated) {
  // The short form and the designated form each get a fresh 120 x 40 view at the same point, so
  // their frames and resolved sides are comparable one to one.
  const NSPoint p{300, 200};
  struct Case {
    const char* form;
    std::function<W*(QWidget*)> make;
    QWidget* window;
    int side;
    float distance;
  } cases[] = {
      {"inWindow:atDistance:", [&](QWidget* v) { return W::initWithViewInWindow(v, p, parent, 7); }, parent,
       SideAutomatic, 7},
      {"onSide:atDistance:", [&](QWidget* v) { return W::initWithViewOnSide(v, p, SideRight, 7); }, nullptr,
       SideRight, 7},
      {"atDistance:", [&](QWidget* v) { return W::initWithViewAtDistance(v, p, 7); }, nullptr, SideAutomatic, 7},
      {"inWindow:", [&](QWidget* v) { return W::initWithViewInWindow(v, p, parent); }, parent, SideAutomatic, 0},
      {"onSide:", [&](QWidget* v) { return W::initWithViewOnSide(v, p, SideLeft); }, nullptr, SideLeft, 0},
      {"point only", [&](QWidget* v) { return W::initWithView(v, p); }, nullptr, SideAutomatic, 0},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(cls) + " " + c.form;
    // Both results are owned here and deleted at the end of each case.
    std::unique_ptr<W> got(c.make(viewOf(120, 40)));
    std::unique_ptr<W> want(designated(viewOf(120, 40), p, c.window, c.side, c.distance));
    ASSERT_TRUE(got && want) << what;
    EXPECT_STREQ(got->metaObject()->className(), W::staticMetaObject.className()) << what;
    EXPECT_EQ(got->appearance().cornerRadius, W::variant().appearance.cornerRadius) << what;
    EXPECT_EQ(got->appearance().borderWidth, W::variant().appearance.borderWidth) << what;
    // Forms without a window argument must leave the parent window null, and the inWindow forms
    // must keep the one given.
    EXPECT_EQ(got->parentWindow(), c.window) << what;
    EXPECT_EQ(got->distance(), c.distance) << what;
    EXPECT_EQ(got->side(), want->side()) << what;
    EXPECT_NE(got->side(), SideAutomatic) << what << ": resolved at creation";
    EXPECT_EQ(got->frame(), want->frame()) << what;
    // Each short form, given no view, must make no window, as the designated form does.
    EXPECT_EQ(c.make(nullptr), nullptr) << what << ": no view, no window";
  }
}
}  // namespace

TEST_F(AttachedWindowTest, ShortFormsPassToTheirClassesOwnDesignatedForm) {
  // Variadic lambdas forward the designated arguments unchanged; the drop-down's designated form
  // takes one more float, passed 0.0f, so its short forms are expected to stand for 0 there.
  auto plain = [](auto... a) { return AttachedWindow::initWithView(a...); };
  auto callout = [](auto... a) { return NODEAttachedWindow::initWithView(a...); };
  auto dropDown = [](auto... a) { return RAttachedWindow::initWithView(a..., 0.0f); };
  auto panel = [](auto... a) { return StatusAttachedWindow::initWithView(a...); };
  expectShortFormsOf<AttachedWindow>("AttachedWindow", main, plain);
  expectShortFormsOf<NODEAttachedWindow>("NODEAttachedWindow", main, callout);
  expectShortFormsOf<RAttachedWindow>("RAttachedWindow", main, dropDown);
  expectShortFormsOf<StatusAttachedWindow>("StatusAttachedWindow", main, panel);
}

TEST_F(AttachedWindowTest, CalloutSitsAboveItsPointOnTopOfTheMainWindow) {
  auto* err = new ErrorViewController;
  err->setErrorStr("x");
  QPointer<NODEAttachedWindow> w = showErrorCallout(main, err, kErrorPointSource);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->parentWidget(), main);
  EXPECT_TRUE(w->isVisible());
  const QRect g = w->geometry();
  // QRect::bottom() is inclusive, hence the +1 to reach the edge's position 223 points above the
  // main window's bottom.
  EXPECT_EQ(g.bottom() + 1, kMainWindowSize.height() - 223);
  // For an even width such as 204, the window starts at 446 - 102 = 344, and QRect::center() gives
  // 344 + 101 = 445; an odd width adds 1.
  EXPECT_EQ(g.center().x(), 446 - 1 + (g.width() % 2));
  // The centre of the callout must hit the hosted view's label, so the callout lies on top of the
  // main window's own widgets.
  EXPECT_EQ(main->childAt(g.center()), err->errorLabel());
  // A resized main window keeps the callout at its distance from the bottom.
  main->resize(kMainWindowSize.width(), kMainWindowSize.height() + 100);
  QApplication::processEvents();
  EXPECT_EQ(w->geometry().bottom() + 1, kMainWindowSize.height() + 100 - 223);
}

// The screens' callout closes itself 10 seconds after it opened, not before.
TEST_F(AttachedWindowTest, TheScreensCalloutClosesItselfAfterTenSeconds) {
  QElapsedTimer shown;
  shown.start();
  QPointer<NODEAttachedWindow> w = showTimedErrorCallout(main, viewOf(100, 30), kErrorPointSource);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  // The callout counts as closed whether it was deleted or only hidden; 15 s leaves room past the
  // ten.
  ASSERT_TRUE(waitUntil([&] { return !w || !w->isVisible(); }, 15000));
  EXPECT_GE(shown.elapsed(), 9000);  // a coarse timer may fire a little early
}

TEST_F(AttachedWindowTest, PanelCoversTheMainWindowAndShowsItsBackdrop) {
  auto* panel = new PopInView;
  panel->resize(main->size());
  QPointer<StatusAttachedWindow> w = showPanel(main, panel);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->geometry(), main->rect());
  EXPECT_EQ(panel->geometry(), main->rect());
  const QImage img = grab(w);
  // The veil of "popWBg" shows in the panel's transparent margin.
  const QColor edge = img.pixelColor(2, img.height() / 2);
  EXPECT_GT(edge.alpha(), 40);
  EXPECT_LT(edge.lightness(), 128);
}

TEST_F(AttachedWindowTest, ThePanelIsBuiltOnThePopUpBaseAndCastsAShadow) {
  auto fullView = [] { return viewOf(kMainWindowSize.width(), kMainWindowSize.height()); };
  struct Case {
    const char* what;
    std::function<QWidget*()> open;
    bool popUpBase;
    bool shadow;
  } cases[] = {
      {"callout", [&] { return showErrorCallout(main, viewOf(100, 30), kErrorPointSource); }, false, true},
      {"drop-down", [&] { return showDropDown(main, viewOf(100, 40), kDropDownPointCopy); }, false, false},
      {"panel", [&] { return showPanel(main, fullView()); }, true, true},
  };
  for (const auto& c : cases) {
    QPointer<QWidget> w = c.open();
    ASSERT_TRUE(w) << c.what;
    // Of the three, only the panel is a PopBaseWindow; the callout and the panel carry a
    // drop-shadow effect, the drop-down none.
    EXPECT_EQ(qobject_cast<PopBaseWindow*>(w) != nullptr, c.popUpBase) << c.what;
    EXPECT_EQ(qobject_cast<QGraphicsDropShadowEffect*>(w->graphicsEffect()) != nullptr, c.shadow) << c.what;
    // Deleting through the QPointer is a no-op if the window is already gone.
    delete w;
  }
  auto* panel = showPanel(main, fullView());
  EXPECT_TRUE(panel->hasShadow());
  // Over the whole window its shadow has nowhere to show: the blur is suspended.
  ASSERT_NE(panel->graphicsEffect(), nullptr);
  EXPECT_FALSE(panel->graphicsEffect()->isEnabled()) << "covers its window";
  // 40 more in width leaves uncovered space beside the panel, so the shadow is turned back on; the
  // size is restored afterwards for the checks that follow.
  main->resize(main->width() + 40, main->height());
  EXPECT_TRUE(panel->graphicsEffect()->isEnabled()) << "the window grew past it";
  main->resize(kMainWindowSize);
  EXPECT_FALSE(panel->canBecomeMainWindow());
  EXPECT_FALSE(panel->isWindow()) << "an overlay inside the main window";
  delete panel;

  // Made smaller than its parent, the panel's shadow shows below it on the
  // main window's white; nothing of the kind lies beside it.
  auto* small = StatusAttachedWindow::initWithView(viewOf(200, 100), {600, 300}, main, SideBelow, 0);
  small->addToParentWindow();
  EXPECT_TRUE(small->graphicsEffect()->isEnabled());
  const QRect g = small->geometry();
  const QImage img = main->grab().toImage();
  // Three pixels under the lower edge must be darker than white by more than 5 in lightness; 40
  // pixels down must be untouched white.
  const QColor below = img.pixelColor(g.center().x(), g.bottom() + 3);
  const QColor away = img.pixelColor(g.center().x(), g.bottom() + 40);
  EXPECT_EQ(away, QColor(Qt::white));
  EXPECT_LT(below.lightness(), away.lightness() - 5) << "the shadow under the panel's lower edge";
}

TEST_F(AttachedWindowTest, FormatPanelDropDownIsAttachedToThePanel) {
  auto* panelView = new QWidget;
  panelView->resize(main->size());
  QPointer<StatusAttachedWindow> panel = showPanel(main, panelView);
  ASSERT_TRUE(panel);
  auto* list = viewOf(160, 90);
  QPointer<RAttachedWindow> dd = showDropDown(panel, list, kDropDownPointFormat);
  ASSERT_TRUE(dd);
  EXPECT_EQ(dd->parentWidget(), panel.data());
  // The 160 x 90 list becomes 164 x 94, centred on x 665 (583 = 665 - 82), its bottom 182 points
  // above the window's bottom.
  EXPECT_EQ(dd->geometry(), QRect(665 - 82, kMainWindowSize.height() - 182 - 94, 164, 94));
  EXPECT_TRUE(panel->rect().contains(dd->geometry()));
  EXPECT_EQ(panel->childAt(dd->geometry().center()), list) << "above the panel's own view";
  panel->close();
  // The deferred deletions are flushed explicitly, so the check does not depend on processEvents()
  // having run the deleteLater() requests.
  QApplication::processEvents(QEventLoop::AllEvents);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dd.isNull()) << "goes with the panel";
}

TEST_F(AttachedWindowTest, ArrowIsDrawnOnTheSideOfThePoint) {
  auto* v = viewOf(100, 40);
  auto* w = RAttachedWindow::initWithView(v, {400, 300}, main, SideAbove, 0, 0.8f);
  w->setArrowHeight(10);
  w->setArrowBaseWidth(20);
  w->addToParentWindow();
  // The 100 x 40 view plus margins gives 104 x 44, and the 10-high arrow below makes 54.
  EXPECT_EQ(w->size(), QSize(104, 54));
  const QImage img = grab(w);
  // Above its point: the arrow points down from the bottom edge.
  EXPECT_GT(img.pixelColor(52, 50).alpha(), 0) << "tip area below the body";
  EXPECT_EQ(img.pixelColor(5, 50).alpha(), 0) << "beside the arrow nothing";
  w->setPoint({400, 300}, SideBelow);
  const QImage below = grab(w);
  // Once the side is below the point, the arrow band is rows 0 to 9, so row 3 is tested the same
  // way.
  EXPECT_GT(below.pixelColor(52, 3).alpha(), 0) << "the arrow now on top";
  EXPECT_EQ(below.pixelColor(5, 3).alpha(), 0);
}

TEST_F(AttachedWindowTest, AppearanceSettersKeepTheirLimits) {
  auto* w = NODEAttachedWindow::initWithView(viewOf(100, 40), {400, 300}, main, SideAbove, 0);
  w->setCornerRadius(500);
  // The radius is capped at half of the view height plus both margins: (4 + 40) / 2 = 22, far
  // below the 500 that was asked.
  EXPECT_FLOAT_EQ(w->cornerRadius(), (2 * 2 + 40 - 0) / 2.0f);
  w->setBorderWidth(10);
  EXPECT_FLOAT_EQ(w->borderWidth(), 2);
  // A negative margin is clamped to 0; the radius cap then falls to 40 / 2 = 20, and the radius
  // already set is cut down to it.
  w->setViewMargin(-4);
  EXPECT_FLOAT_EQ(w->viewMargin(), 0);
  EXPECT_FLOAT_EQ(w->cornerRadius(), 20) << "margin change re-clamps the radius";
  w->dismiss();
}

TEST_F(AttachedWindowTest, PressesStayInTheAttachedWindow) {
  struct Delegate : QObject, TCImageWindowDelegate {
    int downs = 0;
    void tcimageWindowBecomeKeyWindow() override { ++downs; }
  } d;
  main->setDelegate(&d);
  auto* w = showDropDown(main, viewOf(100, 40), kDropDownPointCopy);
  // A click inside the drop-down must not reach the main window's delegate; the click on the main
  // window afterwards must, exactly once.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(d.downs, 0);
  QTest::mouseClick(main, Qt::LeftButton, {}, QPoint(600, 300));
  EXPECT_EQ(d.downs, 1);
}

TEST_F(AttachedWindowTest, ACalloutMovesByItsBackgroundWithTheLeftButton) {
  const QPoint by(-30, 20);
  struct Case {
    const char* what;
    std::function<AttachedWindow*(QWidget*)> open;
    Qt::MouseButton button;
    bool moves;
  } cases[] = {
      {"callout, left button", [&](QWidget* v) { return showErrorCallout(main, v, kErrorPointSource); },
       Qt::LeftButton, true},
      {"callout, right button", [&](QWidget* v) { return showErrorCallout(main, v, kErrorPointSource); },
       Qt::RightButton, false},
      {"drop-down, which is not movable", [&](QWidget* v) { return showDropDown(main, v, kDropDownPointCopy); },
       Qt::LeftButton, false},
  };
  for (const auto& c : cases) {
    // Each case starts from the normal size, because the one before it left the main window 100
    // taller.
    main->resize(kMainWindowSize);
    QPointer<AttachedWindow> w = c.open(viewOf(200, 40));
    ASSERT_TRUE(w) << c.what;
    const QRect before = w->geometry();
    const NSRect frameBefore = w->frame();
    // The press at (100, 20) lands on the window's background or its hosted view; only the callout
    // with the left button follows the drag.
    dragOnWindow(w, {100, 20}, c.button, by);
    const QPoint moved = c.moves ? by : QPoint();
    EXPECT_EQ(w->geometry(), before.translated(moved)) << c.what;
    // The frame record follows (AppKit's y grows upwards), so the window
    // keeps its new place when the parent's height changes.
    EXPECT_EQ(w->frame().origin, (NSPoint{frameBefore.x() + moved.x(), frameBefore.y() - moved.y()})) << c.what;
    main->resize(kMainWindowSize.width(), kMainWindowSize.height() + 100);
    QApplication::processEvents();
    // Movable or not, every window keeps its distance from the parent's bottom, so all of them
    // shift 100 down.
    EXPECT_EQ(w->geometry(), before.translated(moved + QPoint(0, 100))) << c.what;
    w->dismiss();
  }
}

TEST_F(AttachedWindowTest, TimedCloseSurvivesTheParentAndEndsNoOtherModalSession) {
  QPointer<NODEAttachedWindow> w = showErrorCallout(main, viewOf(100, 30), kErrorPointDestination);
  // A timer that closes the callout after 50 ms, firing while the modal session below is running.
  closeAttachedWindowAfter(w, 0.05);
  // A panel that ends itself, and a window attached to no parent, closed
  // while another window runs modally.
  auto* panelView = new QWidget;
  panelView->resize(main->size());
  QPointer<StatusAttachedWindow> panel = showPanel(main, panelView);
  QPointer<AttachedWindow> loose = NODEAttachedWindow::initWithView(viewOf(80, 20), {300, 300}, nullptr, 3, 0);
  loose->addToParentWindow();
  PopBaseWindow other;
  other.resize(200, 100);
  bool stillModal = false;
  // Posted with `other` as context, so the closes run once runModalForWindow() has entered its
  // loop.
  QTimer::singleShot(0, &other, [&] {
    panel->close();
    loose->close();
  });
  // Once all three are gone, the modal window's session must still run.
  QTimer poll;
  QDeadlineTimer deadline(5000);
  // Polls every 5 ms. When all three windows are gone, it ends the session with 7; after 5 s
  // without that, it ends it with -2, so the expected 7 shows that every close happened inside the
  // session.
  QObject::connect(&poll, &QTimer::timeout, &other, [&] {
    const bool allGone = w.isNull() && panel.isNull() && loose.isNull();
    if (!allGone && !deadline.hasExpired()) return;
    poll.stop();
    // Read before stopping, so it shows whether the closes of the attached windows ended the modal
    // session early.
    stillModal = isRunningModal(&other);
    stopModalForWindow(&other, allGone ? 7 : -2);
  });
  poll.start(5);
  EXPECT_EQ(runModalForWindow(&other), 7) << "the attached windows were not all closed";
  EXPECT_TRUE(stillModal);
  EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(panel.isNull());
  EXPECT_TRUE(loose.isNull());
  // Closing the modal window ends its own session.
  QTimer::singleShot(0, &other, [&] { other.close(); });
  // With no stop code given, closing the modal window itself must end its session with 0.
  EXPECT_EQ(runModalForWindow(&other), 0);

  // A timer outliving the main window does nothing.
  QPointer<NODEAttachedWindow> w2 = showErrorCallout(main, viewOf(100, 30), kErrorPointSource);
  closeAttachedWindowAfter(w2, 0.05);
  // Deleting main takes w2 with it while its close timer is still pending; main is nulled so
  // TearDown does not delete it again.
  delete main;
  main = nullptr;
  EXPECT_TRUE(w2.isNull()) << "dies with its parent";
  // Waits until the 50 ms timer has fired against the destroyed window; the test only asks that
  // this passes without effect.
  EXPECT_TRUE(timersUpToHaveFired(0.05));
}

TEST_F(AttachedWindowTest, ABackgroundImageIsAPatternThatALaterColourReplaces) {
  auto* w = NODEAttachedWindow::initWithView(viewOf(100, 40), {400, 300}, main, SideAbove, 0);
  w->addToParentWindow();
  QPixmap green(4, 4);
  green.fill(QColor(0, 200, 0));
  w->setViewMargin(10);
  auto fillAt = [&](QPoint p) { return grab(w).pixelColor(p); };
  // With a view margin of 10, the hosted view starts at x 10, so x 5 is background only.
  const QPoint margin(5, 30);  // inside the background, outside the hosted view
  w->setBackgroundImage(QPixmap());
  EXPECT_EQ(fillAt(margin), QColor(Qt::white)) << "a null image changes nothing";
  // The 4 x 4 pixmap is used as a pattern over the whole background, not drawn once at its corner.
  w->setBackgroundImage(green);
  EXPECT_EQ(fillAt(margin), QColor(0, 200, 0));
  w->setBackgroundColor(QColor(200, 0, 0));
  EXPECT_EQ(fillAt(margin), QColor(200, 0, 0)) << "the colour takes effect after an image";
  w->dismiss();
}

TEST_F(AttachedWindowTest, CloseCommandGoesToTheParentsCloseButton) {
  // A callout made on the main window passes the command to the main window's
  // close path, the one its close button is pointed at: the owner's close (a
  // job stopped, a question asked), never a plain close of the window. A shown
  // panel holds that path. A panel is made without a parent and only later
  // attached to the main window: the command must not reach the main window
  // through it, nor through a drop-down made on the panel.
  auto fullView = [] { return viewOf(kMainWindowSize.width(), kMainWindowSize.height()); };
  // The close action counts the clicks; `owner` is the context it is tied to and lives for the
  // whole test.
  QObject owner;
  int closeClicks = 0;
  main->setCloseAction(&owner, [&] { ++closeClicks; });
  struct Case {
    const char* what;
    std::function<void(TCImageWindow*, QList<QPointer<QWidget>>&)> openAndClose;
    bool reachesCloseButton;
  } cases[] = {
      {"callout",
       [](TCImageWindow* m, QList<QPointer<QWidget>>& made) {
         auto* w = NODEAttachedWindow::initWithView(viewOf(100, 40), {400, 300}, m, SideAbove, 0);
         w->addToParentWindow();
         made << w;
         w->performClose();
       },
       true},
      {"callout under a panel",
       [&](TCImageWindow* m, QList<QPointer<QWidget>>& made) {
         auto* w = NODEAttachedWindow::initWithView(viewOf(100, 40), {400, 300}, m, SideAbove, 0);
         w->addToParentWindow();
         made << w << showPanel(m, fullView());
         w->performClose();
       },
       false},
      {"panel",
       [&](TCImageWindow* m, QList<QPointer<QWidget>>& made) {
         auto* w = showPanel(m, fullView());
         made << w;
         w->performClose();
       },
       false},
      {"drop-down on a panel",
       [&](TCImageWindow* m, QList<QPointer<QWidget>>& made) {
         auto* panel = showPanel(m, fullView());
         auto* list = showDropDown(panel, viewOf(160, 90), kDropDownPointFormat);
         made << panel << list;
         list->performClose();
       },
       false},
  };
  for (const auto& c : cases) {
    closeClicks = 0;
    QList<QPointer<QWidget>> made;
    c.openAndClose(main, made);
    // The callout's command may arrive through the event queue, so that case waits up to 5 s for
    // the single click.
    if (c.reachesCloseButton) EXPECT_TRUE(waitUntil([&] { return closeClicks == 1; }, 5000)) << c.what;
    QApplication::processEvents();  // a click on its way would have come by now
    EXPECT_EQ(closeClicks, c.reachesCloseButton ? 1 : 0) << c.what;
    EXPECT_TRUE(main->isVisible()) << c.what << ": closed past its owner's close path";
    // Cleared through QPointer: a widget already gone, such as a list deleted with its panel, is a
    // null delete.
    for (const auto& w : made) delete w.data();
    // Asserted, not expected: with the panel's hold still in place, every later case would test
    // against a stale close path.
    ASSERT_FALSE(main->closeHeldByPanel()) << c.what;
  }
}

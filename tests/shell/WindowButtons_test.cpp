// Every program window re-points its close button's click; pointing at the
// close button still lights the whole group: the other two buttons repaint.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "ScreenDriver.h"
#include "clone/ClonePanels.h"
#include "copy/DiskListWC.h"
#include "shell/KVCheckUpdateWindowController.h"
#include "shell/MainWindowController.h"
#include "shell/TCPreferenceWindowController.h"
#include "uikit/TCImageWindow.h"
#include "uikit/TCWindowButton.h"

namespace {

// Counts the paints a widget gets.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // Returns false so each paint still reaches the widget; the filter only counts.
    return false;
  }
};

TEST(WindowButtons, PointingAtTheRepointedCloseButtonRepaintsTheWholeGroup) {
  ScreenDriver d;
  TCPreferenceWindowController about;
  // A probe of false and an empty URL keep the update window from asking the network.
  KVCheckUpdateWindowController update({[] { return false; }, [] { return QUrl(); }});
  DiskListWC browser;
  FullDiskAccessViewController access;
  const struct {
    const char* what;
    std::function<TCImageWindow*()> window;
  } windows[] = {
      {"main", [&] { return d.window(); }},
      {"About", [&] { return about.window(); }},
      {"update", [&] { return update.window(); }},
      {"browser", [&] { return browser.window(); }},
      {"Full Disk Access", [&] { return access.window(); }},
  };
  for (const auto& k : windows) {
    SCOPED_TRACE(k.what);
    TCImageWindow* w = k.window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TCWindowButton* close = w->standardWindowButton(TCImageWindow::CloseButton);
    TCWindowButton* minimise = w->standardWindowButton(TCImageWindow::MinimizeButton);
    TCWindowButton* zoom = w->standardWindowButton(TCImageWindow::ZoomButton);
    PaintCounter minimisePaints, zoomPaints;
    minimise->installEventFilter(&minimisePaints);
    zoom->installEventFilter(&zoomPaints);
    // Away first, so that the move onto the button is one.
    QTest::mouseMove(w->windowHandle(), QPoint(w->width() / 2, w->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return !close->group()->shouldDisplayRollOver(); }));
    QCoreApplication::processEvents();
    // Reset only after the leave's paints are processed, so only paints caused by the hover below
    // are counted.
    minimisePaints.paints = zoomPaints.paints = 0;

    QTest::mouseMove(w->windowHandle(), close->geometry().center());
    ASSERT_TRUE(close->group()->shouldDisplayRollOver());
    // Pointing at the close button shows the minimise button's hover image too, since roll-over is
    // held by the whole group.
    EXPECT_EQ(minimise->currentImage().name(), "window_minimize_hover");
    // The other two buttons must actually repaint, not merely change their current image.
    EXPECT_TRUE(waitUntil([&] { return minimisePaints.paints > 0 && zoomPaints.paints > 0; }, 3000))
        << "minimise painted " << minimisePaints.paints << ", zoom " << zoomPaints.paints;
    // The filters come off before the counters go out of scope at the end of this pass.
    minimise->removeEventFilter(&minimisePaints);
    zoom->removeEventFilter(&zoomPaints);
    // The pointer goes back to the middle so that the hover ends before the window hides.
    QTest::mouseMove(w->windowHandle(), QPoint(w->width() / 2, w->height() / 2));
    w->hide();
  }
}

}  // namespace

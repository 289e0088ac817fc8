/*
 * Drives the clone confirmation panels, the step indicator and the Full Disk Access window in a
 * demo TestWorld. The panel test shows each panel over a main window, clicks one button and checks
 * which delegate count moved. The step test matches label colours and pictures for each step. The
 * language test compares the window's texts before and after a language-change notification.
 */
#include "clone/ClonePanels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ScreenDriver.h"
#include "TestWorld.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "services/Localization.h"
#include "uikit/Layout.h"

namespace {

// Counts the two delegate calls, so each case can check how often the screen was told to begin or
// to stop copying.
struct Choices : QObject, MakeSureToCloneSystemVCDelegate, MakeSureCancelCloneSystemVCDelegate {
  int begun = 0;
  int stopped = 0;
  void beginToCopySystem() override { ++begun; }
  void cancelToCopySystem() override { ++stopped; }
};

QColor textColor(QLabel* l) { return l->palette().color(QPalette::WindowText); }

}  // namespace

// Each button closes its panel; only the confirming one tells the screen, and on
// the stop panel that is the cancel button.
TEST(ClonePanels, ConfirmationButtons) {
  TestWorld world(TestWorld::demo());
  ASSERT_TRUE(world.ok());
  QWidget mainWindow;
  mainWindow.resize(uikit::kMainWindowSize);
  mainWindow.show();
  struct Case {
    const char* name;
    bool stopPanel;
    bool pressCancel;
    QString buttonText;
    int begun, stopped;
  } cases[] = {
      {"clone: confirm", false, false, getLocalizedString("BOOTABLE_CLONE_NOW"), 1, 0},
      {"clone: cancel", false, true, getLocalizedString("COMM_CANCEL"), 0, 0},
      {"stop: cancel confirms the stop", true, true, getLocalizedString("COMM_CANCEL"), 0, 1},
      {"stop: continue", true, false, getLocalizedString("COMM_Continue"), 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh Choices for each case, so counts from earlier clicks don't carry over.
    Choices choices;
    CloneConfirmPanel* panel = nullptr;
    if (c.stopPanel) {
      auto* p = new MakeSureCancelCloneSystemVC;
      p->setDelegate(&choices);
      panel = p;
    } else {
      auto* p = new MakeSureToCloneSystemVC;
      p->setDelegate(&choices);
      panel = p;
    }
    QPointer<StatusAttachedWindow> window = uikit::showPanel(&mainWindow, panel);
    // Hands the panel the window shown for it; the check below expects the click to hide or
    // destroy that window.
    panel->setSuperDelegate(window);
    TextImageButton* button = c.pressCancel ? panel->cancelButton : panel->doneButton;
    EXPECT_EQ(button->text(), c.buttonText) << c.name;
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); })) << c.name;
    ScreenDriver::click(button);
    // The window may be deleted on close, so a null QPointer counts as closed, as well as a hidden
    // window.
    EXPECT_TRUE(waitUntil([&] { return window.isNull() || !window->isVisible(); })) << c.name;
    EXPECT_EQ(choices.begun, c.begun) << c.name;
    EXPECT_EQ(choices.stopped, c.stopped) << c.name;
  }
}

TEST(ClonePanels, StepIndicatorMarksOneStep) {
  TestWorld world(TestWorld::demo());
  ASSERT_TRUE(world.ok());
  SetpFViewController steps;
  QLabel* labels[4] = {steps.step_1_Label, steps.step_2_Label, steps.step_3_Label, steps.step_4_Label};
  const QColor dark = getColor(39, 38, 40, 1), grey = getColor(161, 159, 160, 1);
  // Each step has its own picture, so the one shown tells the step.
  QList<QImage> pictures;
  for (int n = 1; n <= 4; ++n) {
    pictures << platform::Bundle::mainBundle().imageNamed(QString("step2-%1").arg(n)).toImage();
    ASSERT_FALSE(pictures.last().isNull()) << n;
    // The four pictures must differ pairwise, or the picture check below could not tell which step
    // is shown.
    for (int m = 0; m + 1 < n; ++m) ASSERT_NE(pictures[m], pictures.last()) << m + 1 << " " << n;
  }
  for (int n = 1; n <= 4; ++n) {
    steps.setSetpIn(n);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(textColor(labels[i]), i + 1 == n ? dark : grey) << n << " " << i;
    EXPECT_EQ(steps.stepImageView->pixmap().toImage(), pictures[n - 1]) << n;
  }
  // Steps 0 and 5 are out of range. All labels turn grey, and both the picture and shownStep stay
  // at step 4, the last one set by the loop above.
  const qint64 picture = steps.stepImageView->pixmap().cacheKey();
  for (int n : {0, 5}) {
    steps.setSetpIn(n);
    for (QLabel* l : labels) EXPECT_EQ(textColor(l), grey) << n;
    EXPECT_EQ(steps.stepImageView->pixmap().cacheKey(), picture) << n;
    EXPECT_EQ(steps.shownStep(), 4) << n;
  }
}

TEST(ClonePanels, FullDiskAccessWindowFollowsTheLanguage) {
  TestWorld world(TestWorld::demo());
  ASSERT_TRUE(world.ok());
  MainBundle::MainSetLanguage("en");
  FullDiskAccessViewController controller;
  controller.window();
  auto texts = [&] {
    return QStringList{controller.titleLabel->text(), controller.nodelLabel->text(), controller.openBtn->text(),
                       controller.nodel_2->text(),    controller.nodel_3->text(),    controller.nodel_4->text()};
  };
  const QStringList english = texts();
  EXPECT_EQ(english.first(), getLocalizedString("FullDiskAccess_title"));
  MainBundle::MainSetLanguage("de");
  // With German set and the notification posted, the same six labels must now hold different,
  // non-empty texts.
  platform::NotificationCenter::defaultCenter().postNotificationName("UPDATE_LANGUAGE");
  const QStringList german = texts();
  // Back to English before the checks, so a failing check still leaves the language the other
  // tests expect.
  MainBundle::MainSetLanguage("en");
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(german[i].isEmpty()) << i;
    EXPECT_NE(german[i], english[i]) << i;
  }
}

// The installer screen driven as a user does, inside the real main window, in a
// demo world: pick an installer and a disk, confirm, and follow the run to its pane.
#include "InstallerScreenFixture.h"

// create() picks the first installer row and the SD card, then confirms with answer 1, so the run
// starts with only the erase confirmation answered.
TEST_F(InstallerScreen, WritesAnInstallerOntoTheSdCard) {
  create();
  EXPECT_FALSE(d.main().tabsUnlocked()) << "the sidebar is locked during the run";
  // The confirmation is the first answered alert, and it names the card's media so the user sees
  // what will be erased; the count of one at the end shows no other alert followed it.
  ASSERT_TRUE(KVPublicUtilities::answeredAlerts().value(0).contains("APPLE SD Card Reader Media"));
  ASSERT_TRUE(d.waitShown("finishedView", 60000));
  EXPECT_TRUE(d.main().tabsUnlocked());
  EXPECT_EQ(d.find<QLabel>("sViewDiskNameLabel")->text(), "APPLE SD Card Reader Media");
  EXPECT_TRUE(disks().contains("Install macOS Sonoma"));
  // jobEnded waits for both the progress job and the engine to stop, so the finished pane's OK is
  // not pressed while the worker may still report.
  ASSERT_TRUE(jobEnded());
  ASSERT_TRUE(d.click("finishOkBut"));
  ASSERT_TRUE(d.waitShown("baseView"));
  EXPECT_FALSE(screen->chosenApp());
  EXPECT_FALSE(screen->chosenDisk());
  EXPECT_FALSE(createEnabled());
  EXPECT_EQ(KVPublicUtilities::answeredAlerts().size(), 1);
}

TEST_F(InstallerScreen, DecliningTheConfirmationErasesNothing) {
  // Answer 0 declines the confirmation: the card keeps its SD CARD volume, and both choices stay,
  // so Create is still on.
  create(0);
  EXPECT_TRUE(d.isShown("baseView"));
  EXPECT_FALSE(d.isShown("progressView"));
  EXPECT_TRUE(d.main().tabsUnlocked());
  EXPECT_FALSE(MacOSInstaller::GetInstall()->HasTaskRedy());
  EXPECT_TRUE(disks().contains("SD CARD"));
  EXPECT_TRUE(createEnabled());
}

TEST_F(InstallerScreen, CancelEndsInTheFailedPaneAndTheNextCreateRuns) {
  // The world's pace knob slows the tool's output so the cancel can land mid-run; it is turned
  // down again before the second create, which must reach the finished pane within 60 seconds.
  ASSERT_EQ(d.worldCommand("pace", {"0.5"}), 0);
  create();
  ASSERT_TRUE(d.waitShown("progressBgView"));
  // The wait ends at the first sign that the tool runs: a progress above 0, or a remaining time of
  // 0 or more, which is -1 until the engine can estimate it.
  ASSERT_TRUE(waitUntil([&] { return progress()->model().i32CurProgress > 0 || progress()->model().i64Remain >= 0; },
                        30000));
  KVPublicUtilities::setNextAnswer(0);  // "Cancel creation"
  ASSERT_TRUE(d.click("cancelCreateBut"));
  // The failed pane is up as soon as the cancel is confirmed, before the job has wound down.
  EXPECT_TRUE(d.isShown("failedView"));
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(d.isShown("failedView")) << "the engine's closing report changes nothing";
  // The two answered alerts are the erase confirmation and the cancel question.
  EXPECT_EQ(KVPublicUtilities::answeredAlerts().size(), 2) << "no \"could not start\" alert after a cancel";
  EXPECT_TRUE(d.main().tabsUnlocked());

  ASSERT_EQ(d.worldCommand("pace", {"0.02"}), 0);
  // The failed pane's OK leads back to the main pane, where the card row must be listed again
  // before create() clicks it.
  ASSERT_TRUE(d.click("failedOkBut"));
  ASSERT_TRUE(d.waitShown(kSdCard));
  create();
  ASSERT_TRUE(d.waitShown("finishedView", 60000));
}

TEST_F(InstallerScreen, ClosingTheCancelQuestionKeepsTheRunGoing) {
  // These are three ways of closing the cancel question without answering it. The first two act on
  // the real box once it is the top window. The third queues kAlertDismissed as the next answer
  // instead.
  struct Case { const char* name; std::function<void(QMessageBox*)> dismiss; } cases[] = {
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
      {"the close box", [](QMessageBox* box) { box->close(); }},
      {"a dismissal given by the test", nullptr},
  };
  ASSERT_EQ(d.worldCommand("pace", {"0.3"}), 0);
  create();
  ASSERT_TRUE(d.waitShown("progressBgView"));
  // Each case cancels the same run in turn, and after every dismissal the progress pane and the
  // job must still be there, so one run serves all three cases.
  for (const Case& c : cases) {
    bool dismissed = false;
    if (c.dismiss) {
      // The reaction fires once a message box is the top window, which happens while the cancel
      // click below is handled; dismissed records that it ran.
      d.when([] { return qobject_cast<QMessageBox*>(ScreenDriver::topWindow()) != nullptr; },
             [&] {
               c.dismiss(qobject_cast<QMessageBox*>(ScreenDriver::topWindow()));
               dismissed = true;
             });
    } else {
      KVPublicUtilities::setNextAnswer(KVPublicUtilities::kAlertDismissed);
      dismissed = true;
    }
    ASSERT_TRUE(d.click("cancelCreateBut")) << c.name;
    ASSERT_TRUE(dismissed) << c.name;
    EXPECT_TRUE(d.isShown("progressBgView")) << c.name;
    EXPECT_FALSE(d.isShown("failedView")) << c.name;
    EXPECT_TRUE(progress()->jobActive()) << c.name;
  }
  // After three dismissed cancels, the run still ends in the finished pane with the installer
  // written.
  ASSERT_TRUE(d.waitShown("finishedView", 60000));
  EXPECT_TRUE(disks().contains("Install macOS Sonoma"));
}

TEST_F(InstallerScreen, ThePageShownAgainStartsNoSecondJob) {
  MacOSInstaller* engine = MacOSInstaller::GetInstall();
  // Engine runs are compared as differences from this count, so runs begun before this test do not
  // matter.
  const int runsBefore = engine->runsBegun();
  ASSERT_EQ(d.worldCommand("pace", {"0.1"}), 0);
  create();
  // Any alert from here on is one too many: each is noted and closed, so that the
  // checks below fail instead of waiting on it.
  QStringList unexpected;
  QTimer alertCloser;
  alertCloser.setInterval(20);
  QObject::connect(&alertCloser, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(ScreenDriver::topWindow())) {
      unexpected << box->text();
      // reject closes the box as a dismissal, not as any of its answers.
      box->reject();
    }
  });
  alertCloser.start();
  ASSERT_TRUE(d.waitShown("progressBgView"));
  // The run has begun before the tab click, so the lock checked next is the run's own lock.
  ASSERT_TRUE(waitUntil([&] { return engine->runsBegun() > runsBefore; }));
  // During the run the sidebar is locked: a tab click leaves the page as it is.
  ASSERT_TRUE(ScreenDriver::click(d.main().tabButton(0)));
  // Tab 0's button was clicked, yet the selected tab stays 3, the installer screen.
  EXPECT_EQ(d.main().selectedTab(), 3);
  EXPECT_TRUE(d.isShown("progressBgView"));
  // The tool's erase mounts the card again under the installer's name; the disk
  // list that this brings in during the run goes on with no second creation.
  ASSERT_TRUE(waitUntil([&] { return listedVolume("Install macOS Sonoma") || !progress()->jobActive(); }, 60000));
  // Either condition ends the wait above, so a run that ended early fails here with a message
  // instead of waiting out the full 60 seconds.
  ASSERT_TRUE(progress()->jobActive()) << "the run ended before its erase was listed";
  EXPECT_TRUE(d.isShown("progressBgView"));
  EXPECT_EQ(progress()->jobsStarted(), 1u);
  EXPECT_EQ(engine->runsBegun() - runsBefore, 1);
  // The hand-over set up for the run was taken once; the new disk list did not set it up again.
  EXPECT_FALSE(engine->HasTaskRedy()) << "the hand-over was made again";

  ASSERT_TRUE(d.waitShown("finishedView", 60000));
  ASSERT_TRUE(jobEnded());
  // Leaving for tab 0 and coming back shows the page again after the run; the unchanged counts
  // below prove that showing it again started nothing.
  for (int tab : {0, 3}) ASSERT_TRUE(d.chooseTab(tab)) << tab;
  EXPECT_TRUE(d.isShown("finishedView"));
  EXPECT_FALSE(d.isShown("progressBgView"));
  EXPECT_FALSE(progress()->jobActive());
  EXPECT_EQ(progress()->jobsStarted(), 1u);
  EXPECT_EQ(engine->runsBegun() - runsBefore, 1);
  EXPECT_FALSE(engine->isRunning());
  EXPECT_FALSE(engine->HasTaskRedy());
  // The one answered alert is the erase confirmation.
  EXPECT_EQ(KVPublicUtilities::answeredAlerts().size(), 1);
  EXPECT_TRUE(unexpected.isEmpty()) << qPrintable(unexpected.join('\n'));
}

TEST_F(InstallerScreen, ACancelConfirmedAfterTheRunFinishedChangesNothing) {
  ASSERT_EQ(d.worldCommand("pace", {"0.1"}), 0);
  create();
  ASSERT_TRUE(d.waitShown("cancelCreateBut"));
  // The question stays open until the run has finished; then the user confirms.
  bool answered = false;
  // The condition holds only when the finished pane is shown and a window is still on top, that
  // is, the cancel question outlived the run. The reaction then clicks the button whose
  // qdcAlertAnswer is 0, "Cancel creation".
  d.when([&] { return d.isShown("finishedView") && ScreenDriver::topWindow(); },
         [&] {
           for (QAbstractButton* b : qobject_cast<QMessageBox*>(ScreenDriver::topWindow())->buttons())
             if (b->property("qdcAlertAnswer").toInt() == 0) answered = ScreenDriver::click(b);
         },
         60000);
  ASSERT_TRUE(d.click("cancelCreateBut"));
  ASSERT_TRUE(answered);
  EXPECT_TRUE(d.isShown("finishedView"));
  EXPECT_FALSE(d.isShown("failedView"));
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(disks().contains("Install macOS Sonoma"));
}

TEST_F(InstallerScreen, TheToolsEraseFailureAsksRetryOrCancel) {
  struct Case { const char* name; int answer; const char* pane; } cases[] = {
      {"retry goes back to an empty selection", 1, "baseView"},
      {"cancel shows the failed pane", 0, "failedView"},
  };
  // The fail command makes the tool's erase step fail in the world for every later run, so both
  // cases meet it.
  ASSERT_EQ(d.worldCommand("fail", {"createinstallmedia", "erase"}), 0);
  for (const Case& c : cases) {
    // The list is cleared each round so that the check for two alerts counts only this round's
    // confirmation and erase error.
    KVPublicUtilities::clearAnsweredAlerts();
    KVPublicUtilities::setNextAnswer(1);  // confirm …
    KVPublicUtilities::setNextAnswer(c.answer);  // … then answer the error
    ASSERT_TRUE(d.click("appRow_0")) << c.name;
    ASSERT_TRUE(d.click(kSdCard)) << c.name;
    ASSERT_TRUE(d.click("createBut")) << c.name;
    // The screen shows its main pane until the confirmed disk has been found again.
    ASSERT_TRUE(waitUntil([] { return KVPublicUtilities::answeredAlerts().size() == 2; }, 60000)) << c.name;
    ASSERT_TRUE(d.waitShown(c.pane, 60000)) << c.name;
    ASSERT_TRUE(jobEnded()) << c.name;
    const QStringList alerts = KVPublicUtilities::answeredAlerts();
    ASSERT_EQ(alerts.size(), 2) << c.name;
    EXPECT_TRUE(alerts[1].startsWith(getLocalizedString("INSTALLER_PROE_ERROR"))) << c.name;
    EXPECT_TRUE(alerts[1].contains("An error occurred erasing the disk.")) << c.name;
    EXPECT_TRUE(d.main().tabsUnlocked()) << c.name;
    // Only retry clears the choices; on the failed pane, its OK must be pressed before the next
    // round can click the rows.
    if (QString(c.pane) == "baseView") {
      EXPECT_FALSE(screen->chosenApp()) << c.name;
      EXPECT_FALSE(screen->chosenDisk()) << c.name;
      EXPECT_FALSE(createEnabled()) << c.name;
    } else {
      ASSERT_TRUE(d.click("failedOkBut"));
    }
    // The failed erase changed the card: a choice from the list scanned before
    // that is refused at Create, as one of another card would be.
    ASSERT_TRUE(waitUntil([&] { return cardListedAsItIs(); })) << c.name;
  }
}

TEST_F(InstallerScreen, AFailedWholeDiskEraseSaysItCouldNotStart) {
  // The card's whole-disk erase fails before the installer's tool is run, so the error is the
  // "could not start" text, not the tool's own.
  ASSERT_EQ(d.worldCommand("fail", {"diskutil", "eraseDisk"}), 0);
  KVPublicUtilities::setNextAnswer(1);  // "Cancel creation": the failed pane
  create();
  ASSERT_TRUE(d.waitShown("failedView", 60000));
  const QStringList alerts = KVPublicUtilities::answeredAlerts();
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[1], getLocalizedString("INSTALLER_PROE_ERROR") + "\n" +
                           getLocalizedString("INSTALLER_PROE_ERROR_no_problems"));
  // eraseDisk did nothing, so the card still holds its SD CARD volume.
  EXPECT_TRUE(disks().contains("SD CARD"));
  EXPECT_TRUE(d.main().tabsUnlocked());
}

TEST_F(InstallerScreen, TheWhiteGroundLiesUnderBothPages) {
  auto* ground = d.find<InstallBgView>("installBgView");
  ASSERT_TRUE(ground);
  // All of the screen but the strip its area shares with the sidebar.
  EXPECT_EQ(ground->geometry(), screen->rect().adjusted(18, 0, 0, 0));
  QWidget* lowest = nullptr;
  for (QObject* child : screen->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !lowest) lowest = w;
  EXPECT_EQ(lowest, ground) << "drawn first, under every other view of the screen";
  // Where no page draws, the screen shows its white; its corners are rounded off.
  QImage img(screen->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  screen->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  // The point (40,40) lies on the ground past its rounded corner. The point (18,0) is the ground's
  // own top-left corner, outside the arc, so nothing is painted there.
  EXPECT_EQ(img.pixelColor(40, 40), QColor(255, 255, 255));
  EXPECT_EQ(img.pixelColor(18, 0).alpha(), 0);
  // The sidebar keeps its whole width: its right edge is not painted over.
  const QImage window = d.grab();
  // A point 10 px into the screen, in the strip the ground leaves out, is compared with a point
  // 100 px to its left inside the sidebar; equal colours mean the sidebar shows through.
  const QPoint edge = screen->mapTo(d.window(), QPoint(10, screen->height() - 40));
  EXPECT_EQ(window.pixelColor(edge), window.pixelColor(edge - QPoint(100, 0)));
}

TEST_F(InstallerScreen, APlugAfterTabSwitchesIsListed) {
  // The screen is left and entered several times, and it is not shown when the disk is plugged in;
  // attach prints the new disk's BSD name into id.
  for (int tab : {0, 3, 4, 3, 1}) ASSERT_TRUE(d.chooseTab(tab));
  QString id;
  ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", "Fresh Stick", "16G", "Journaled HFS+"}, &id), 0);
  id = id.trimmed();
  ASSERT_TRUE(id.startsWith("disk")) << qPrintable(id);
  ASSERT_TRUE(d.chooseTab(3));
  EXPECT_TRUE(d.waitShown("diskRow_" + id));
}

TEST_F(InstallerScreen, TheSameBundleAddedTwiceIsListedOnce) {
  const int listed = screen->addedApps().size();
  QString home;
  // The home holding the Trash copy is found by scanning every folder under /Users rather than
  // being assumed.
  for (const QString& user : QDir(d.host("/Users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFileInfo::exists(d.host("/Users/" + user + "/.Trash/Install macOS Sonoma.app"))) home = "/Users/" + user;
  ASSERT_FALSE(home.isEmpty());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(d.click("reDownLoadBut"));
    ASSERT_TRUE(d.waitShown("addBut"));
    InstallerViewController::setNextChosenPath(home + "/.Trash/Install macOS Sonoma.app");
    ASSERT_TRUE(d.click("addBut"));
    ASSERT_TRUE(d.waitShown("appInfoListView"));
    // Both rounds expect listed + 1: the second add of the same path is not appended again.
    EXPECT_EQ(screen->addedApps().size(), listed + 1) << round;
  }
  EXPECT_EQ(screen->addedApps().last()->strOSPath, home + "/.Trash/Install macOS Sonoma.app");
  // A bundle that is no known installer is not taken.
  ASSERT_TRUE(d.click("reDownLoadBut"));
  // Safari's bundle is refused, so the picker stays shown and the count is unchanged.
  InstallerViewController::setNextChosenPath("/Applications/Safari.app");
  ASSERT_TRUE(d.click("addBut"));
  EXPECT_TRUE(d.isShown("selectAppView"));
  EXPECT_EQ(screen->addedApps().size(), listed + 1);
}

TEST_F(InstallerScreen, AVersionInTheDropDownOpensItsStorePage) {
  ASSERT_TRUE(d.click("reDownLoadBut"));
  ASSERT_TRUE(d.click("lComboBoxOpen"));
  // osRow_5 is the Big Sur entry; choosing it records the store URL as opened, sets the label and
  // hides the list, with no alert.
  ASSERT_TRUE(d.click("osRow_5"));
  EXPECT_TRUE(d.opened().contains("url\tmacappstore://apps.apple.com/app/id1526878132")) << qPrintable(d.opened().join('\n'));
  EXPECT_EQ(d.find<QLabel>("lComboBoxLabel")->text(), "macOS Big Sur");
  EXPECT_TRUE(d.waitHidden("selectOSFileVC"));
  EXPECT_TRUE(KVPublicUtilities::answeredAlerts().isEmpty());
}

TEST_F(InstallerScreen, TheVersionListOpensOnceAndARowChoosesWithoutHover) {
  ASSERT_TRUE(d.click("reDownLoadBut"));
  // An empty text from each helper means that all its checks passed.
  EXPECT_EQ(opensOnceAndChoosesWithoutHover(d, "lComboBoxOpen", "selectOSFileVC", "osRow_5"), "");
  EXPECT_EQ(d.find<QLabel>("lComboBoxLabel")->text(), "macOS Big Sur");
  EXPECT_TRUE(d.opened().contains("url\tmacappstore://apps.apple.com/app/id1526878132")) << qPrintable(d.opened().join('\n'));
  EXPECT_EQ(closesWhenThePointerLeaves(d, "lComboBoxOpen", "selectOSFileVC"), "");
}

TEST_F(InstallerScreen, AStorePageThatFailsToOpenShowsTheOneButtonAlert) {
  // With macappstore links set to fail, nothing is recorded as opened, and the one-button error
  // alert is answered with 1.
  ASSERT_EQ(d.worldCommand("openfail", {"macappstore"}), 0);
  ASSERT_TRUE(d.click("reDownLoadBut"));
  ASSERT_TRUE(d.click("lComboBoxOpen"));
  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(d.click("osRow_2"));
  EXPECT_TRUE(d.opened().isEmpty());
  EXPECT_EQ(KVPublicUtilities::answeredAlerts(),
            QStringList{getLocalizedString("INSTALLER_ERROR_TITLE") + "\n" + getLocalizedString("INSTALLER_ERROR_NODE")});
}

TEST(InstallerAlert, AnEmptySecondButtonIsLeftOut) {
  struct Case { const char* second; int buttons; } cases[] = {{"", 1}, {"Cancel", 2}};
  for (const Case& c : cases) {
    // The unique_ptr owns the returned box; an empty second title gives one button, and "Cancel"
    // gives two.
    std::unique_ptr<QMessageBox> alert(KVPublicUtilities::getAlertWithTitle("T", "M", "OK", c.second));
    EXPECT_EQ(alert->buttons().size(), c.buttons) << c.second;
  }
}

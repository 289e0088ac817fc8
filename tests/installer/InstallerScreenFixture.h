#pragma once
// The installer screen inside the real main window, in a demo world, with the
// two demo installers and the SD card listed: the fixture of the screen's tests.
#include "DropDownChecks.h"
#include "ScreenDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

#include "installer/InstallerViewController.h"
#include "installer/InstallerViews.h"
#include "installer/MacOSInstaller.h"
#include "platform/Gate.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "services/DiskIdentity.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "shell/MainWindowController.h"
#include "uikit/ImageButtons.h"

namespace {

const char* kSdCard = "diskRow_disk5";

class InstallerScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.world().ok()) << qPrintable(d.world().error());
    ASSERT_TRUE(d.chooseTab(3));
    screen = d.find<InstallerViewController>("installerVC");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(d.waitShown("appRow_1")) << "the two demo installers are listed";
    ASSERT_TRUE(d.waitShown(kSdCard));
  }
  void TearDown() override {
    MacOSInstaller::GetInstall()->cancelMacOSInstller();
    waitUntil([&] { return !MacOSInstaller::GetInstall()->isRunning() && !progress()->jobActive(); }, 60000);
    platform::waitForGlobalQueue();
  }
  MacOSInatallerProgressViewController* progress() { return screen->progressController(); }
  bool createEnabled() { return d.find<TextImageButton>("createBut")->buttonEnabled(); }
  QString disks() {
    QString out;
    d.worldCommand("disks", {}, &out);
    return out;
  }
  // Chooses the first installer and the SD card and confirms with `answer`.
  void create(int answer = 1) {
    ASSERT_TRUE(d.click("appRow_0"));
    ASSERT_TRUE(d.click(kSdCard));
    ASSERT_TRUE(waitUntil([&] { return createEnabled(); }));
    KVPublicUtilities::setNextAnswer(answer);
    ASSERT_TRUE(d.click("createBut"));
  }
  // Whether the screen's disk list holds a disk or partition named `name`.
  bool listedVolume(const QString& name) {
    for (const auto& disk : screen->diskInfos()) {
      if (disk->strName == name) return true;
      if (disk->arrChildren)
        for (const auto& part : *disk->arrChildren)
          if (part->strName == name) return true;
    }
    return false;
  }
  // Whether the screen lists the SD card as it is now.
  bool cardListedAsItIs() {
    const std::optional<DiskIdentity> now = describeDisk("disk5");
    for (const auto& disk : screen->diskInfos())
      if (disk->strBSDName == "disk5") return now && disk->identity == now;
    return false;
  }
  bool jobEnded() {
    return waitUntil([&] { return !progress()->jobActive() && !MacOSInstaller::GetInstall()->isRunning(); }, 60000);
  }

  ScreenDriver d;
  InstallerViewController* screen = nullptr;
};

}  // namespace

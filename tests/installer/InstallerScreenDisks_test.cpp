// The installer screen's target disk, driven as a user does: a disk that leaves,
// is replaced or is swapped in while a creation is asked or under way, and the
// installer list's own edge cases.
#include "InstallerScreenFixture.h"

TEST_F(InstallerScreen, ADiskThatTakesTheChosenBsdNameIsNotChosen) {
  ASSERT_TRUE(d.click("appRow_0"));
  ASSERT_TRUE(d.click(kSdCard));
  ASSERT_TRUE(waitUntil([&] { return createEnabled(); }));
  ASSERT_EQ(d.worldCommand("detach", {"disk5"}), 0);
  // A refresh started before the unplug may still list the card for a moment;
  // once a list without it is in, nothing is chosen.
  EXPECT_TRUE(waitUntil([&] { return !d.isShown(kSdCard) && !screen->chosenDisk(); }))
      << "the unplugged card is still listed or chosen";
  ASSERT_EQ(d.worldCommand("attach", {"--new", "sd", "Other Card", "8G", "Journaled HFS+"}), 0);
  ASSERT_TRUE(d.waitShown(kSdCard)) << "the new card took the name disk5";
  EXPECT_FALSE(screen->chosenDisk());
  EXPECT_FALSE(createEnabled());
}

// The card is unplugged, or replaced by another that takes its BSD name, while
// the screen's list still offers it; then Create is confirmed.
struct GoneAtConfirm {
  const char* name;
  QStringList replacement;  // "qdc-world attach" arguments; none: the slot stays empty
};
void PrintTo(const GoneAtConfirm& c, std::ostream* os) { *os << c.name; }
class InstallerScreenGoneAtConfirm : public InstallerScreen, public ::testing::WithParamInterface<GoneAtConfirm> {};

TEST_P(InstallerScreenGoneAtConfirm, NothingIsErasedAndTheUserIsTold) {
  ASSERT_TRUE(d.click("appRow_0"));
  ASSERT_TRUE(d.click(kSdCard));
  // Every disk scan is held, so the screen still offers the old card whatever
  // the unplug and the new card's mount announce.
  platform::gates::arm("installer.diskList");
  ASSERT_EQ(d.worldCommand("detach", {"disk5"}), 0);
  ASSERT_TRUE(platform::gates::waitReached("installer.diskList"));
  if (!GetParam().replacement.isEmpty()) ASSERT_EQ(d.worldCommand("attach", GetParam().replacement), 0);
  ASSERT_TRUE(createEnabled());
  KVPublicUtilities::setNextAnswer(1);  // "Erase and Create"
  KVPublicUtilities::setNextAnswer(1);  // OK to the message
  ASSERT_TRUE(d.click("createBut"));
  // The confirmed disk is looked up on a worker; the screen answers meanwhile.
  EXPECT_FALSE(createEnabled());
  EXPECT_FALSE(d.main().tabsUnlocked());
  platform::gates::release("installer.diskList");
  ASSERT_TRUE(waitUntil([] { return KVPublicUtilities::answeredAlerts().size() == 2; })) << "the user is not told";
  EXPECT_EQ(KVPublicUtilities::answeredAlerts()[1],
            getLocalizedString("INSTALLER_PROE_ERROR") + "\n" + getLocalizedString("INSTALLER_DISK_GONE"));
  EXPECT_TRUE(d.isShown("baseView"));
  EXPECT_FALSE(d.isShown("progressView"));
  EXPECT_FALSE(screen->chosenDisk());
  EXPECT_FALSE(createEnabled());
  EXPECT_FALSE(progress()->jobActive());
  EXPECT_FALSE(MacOSInstaller::GetInstall()->HasTaskRedy());
  EXPECT_TRUE(d.main().tabsUnlocked());
  EXPECT_FALSE(disks().contains("Install macOS"));
  if (!GetParam().replacement.isEmpty()) EXPECT_TRUE(disks().contains(GetParam().replacement[2]));
}

// The twin has the card's model and size and, as every whole disk here, no
// media UUID: only what it holds tells it from the card that was chosen.
INSTANTIATE_TEST_SUITE_P(Cards, InstallerScreenGoneAtConfirm,
                         ::testing::Values(GoneAtConfirm{"Unplugged", {}},
                                           GoneAtConfirm{"Replaced", {"--new", "sd", "Other Card", "8G"}},
                                           GoneAtConfirm{"Twin", {"--new", "sd", "TWIN CARD", "15931539456", "--model",
                                                                  "APPLE SD Card Reader"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerScreen, TheDiskLeavingWhileTheQuestionIsOpenIsToldAndNothingStarts) {
  ASSERT_TRUE(d.click("appRow_0"));
  ASSERT_TRUE(d.click(kSdCard));
  ASSERT_TRUE(waitUntil([&] { return createEnabled(); }));
  auto question = [] { return qobject_cast<QMessageBox*>(ScreenDriver::topWindow()); };
  // The card is unplugged while "Erase and Create" is asked; once the list
  // without it is in, the user answers "Erase and Create".
  bool unplugged = false, answered = false;
  d.when([&] { return question() != nullptr; }, [&] { unplugged = d.worldCommand("detach", {"disk5"}) == 0; });
  d.when([&] { return unplugged && !screen->chosenDisk() && question(); },
         [&] {
           KVPublicUtilities::setNextAnswer(1);  // OK to what follows
           for (QAbstractButton* b : question()->buttons())
             if (b->property("qdcAlertAnswer").toInt() == 1) answered = ScreenDriver::click(b);
         },
         30000);
  ASSERT_TRUE(d.click("createBut"));
  ASSERT_TRUE(unplugged);
  ASSERT_TRUE(answered);
  EXPECT_EQ(KVPublicUtilities::answeredAlerts(),
            QStringList{getLocalizedString("INSTALLER_PROE_ERROR") + "\n" + getLocalizedString("INSTALLER_DISK_GONE")});
  EXPECT_TRUE(d.isShown("baseView"));
  EXPECT_FALSE(d.isShown("progressView"));
  EXPECT_FALSE(progress()->jobActive());
  EXPECT_EQ(progress()->jobsStarted(), 0u);
  EXPECT_FALSE(MacOSInstaller::GetInstall()->HasTaskRedy());
  EXPECT_TRUE(d.main().tabsUnlocked());
  EXPECT_FALSE(createEnabled());
  EXPECT_FALSE(disks().contains("Install macOS"));
}

// While the whole card is erased (the worker held once the erase runs), a disk
// takes the erase's place: another card in its slot under the new volume's
// name, or another stick under that name while the card's new volume is
// unmounted. The installer's tool runs on neither.
struct SwappedDuringErase {
  const char* name;
  std::function<void(ScreenDriver&, const QString& volume)> swap;
  const char* untouched;  // the disk that must keep its volume
};
void PrintTo(const SwappedDuringErase& c, std::ostream* os) { *os << c.name; }
class InstallerScreenSwappedDuringErase : public InstallerScreen,
                                          public ::testing::WithParamInterface<SwappedDuringErase> {};

TEST_P(InstallerScreenSwappedDuringErase, TheToolNeverRunsOnTheOtherDisk) {
  static const QRegularExpression uuid("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
  auto uuidVolumes = [&] {
    return QDir(d.host("/Volumes")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(uuid);
  };
  platform::gates::arm(kInstallerEraseGate);
  create();
  ASSERT_TRUE(platform::gates::waitReached(kInstallerEraseGate, 60000));
  ASSERT_TRUE(waitUntil([&] { return uuidVolumes().size() == 1; }, 60000)) << "the erase made no new volume";
  const QString volume = uuidVolumes().first();
  GetParam().swap(d, volume);
  ASSERT_TRUE(QFileInfo(d.host("/Volumes/" + volume)).isDir()) << "the other disk holds the volume's name";
  KVPublicUtilities::setNextAnswer(1);  // "Cancel creation" to "could not start": the failed pane
  platform::gates::release(kInstallerEraseGate);
  ASSERT_TRUE(waitUntil([&] { return d.isShown("failedView") || d.isShown("finishedView"); }, 60000));
  EXPECT_TRUE(d.isShown("failedView")) << "the tool ran on the other disk";
  ASSERT_TRUE(jobEnded());
  const QStringList alerts = KVPublicUtilities::answeredAlerts();
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[1], getLocalizedString("INSTALLER_PROE_ERROR") + "\n" +
                           getLocalizedString("INSTALLER_PROE_ERROR_no_problems"));
  EXPECT_FALSE(disks().contains("Install macOS")) << qPrintable(disks());
  EXPECT_TRUE(QFileInfo(d.host("/Volumes/" + volume)).isDir()) << GetParam().untouched;
  EXPECT_TRUE(d.main().tabsUnlocked());
}

INSTANTIATE_TEST_SUITE_P(
    Disks, InstallerScreenSwappedDuringErase,
    ::testing::Values(
        SwappedDuringErase{"AnotherCardInItsSlot",
                           [](ScreenDriver& d, const QString& volume) {
                             ASSERT_EQ(d.worldCommand("detach", {"disk5"}), 0);
                             ASSERT_EQ(d.worldCommand("attach", {"--new", "sd", volume, "8G", "Journaled HFS+"}), 0);
                           },
                           "the card now in the slot"},
        SwappedDuringErase{"AnotherStickUnderTheVolumesName",
                           [](ScreenDriver& d, const QString& volume) {
                             ASSERT_EQ(platform::runShell(platform::shellLine("/usr/sbin/diskutil",
                                                                              {"unmount", "/Volumes/" + volume}) +
                                                          " >/dev/null"),
                                       0);
                             ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", volume, "8G", "Journaled HFS+"}), 0);
                           },
                           "the other stick"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerScreen, ARefreshNeverRemovesAListedInstaller) {
  ASSERT_TRUE(QDir(d.host("/Applications/Install macOS Ventura.app")).removeRecursively());
  QPointer<QWidget> before = d.find("appRow_0");
  ASSERT_TRUE(before);
  ASSERT_TRUE(d.click("refrshBut"));
  // The list is laid out again once the refresh is in.
  ASSERT_TRUE(waitUntil([&] { return !before; }));
  EXPECT_EQ(screen->addedApps().size(), 2);
  EXPECT_TRUE(d.isShown("appRow_1"));
  EXPECT_TRUE(d.isShown("appInfoListView"));
}

TEST_F(InstallerScreen, CreateStaysOffAfterGoingBackToThePickerUntilAnInstallerIsChosen) {
  ASSERT_TRUE(d.click("appRow_0"));
  ASSERT_TRUE(d.click(kSdCard));
  ASSERT_TRUE(waitUntil([&] { return createEnabled(); }));
  ASSERT_TRUE(d.click("reDownLoadBut"));
  ASSERT_TRUE(d.waitShown("selectAppView"));
  EXPECT_FALSE(createEnabled());
  EXPECT_FALSE(screen->chosenApp());
  EXPECT_TRUE(screen->chosenDisk()) << "the disk stays chosen";
  // Back on the list (a bundle added), nothing is chosen until a row is clicked.
  InstallerViewController::setNextChosenPath("/Applications/Install macOS Ventura.app");
  ASSERT_TRUE(d.click("addBut"));
  ASSERT_TRUE(d.waitShown("appRow_1"));
  EXPECT_FALSE(createEnabled());
  ASSERT_TRUE(d.click("appRow_1"));
  EXPECT_TRUE(waitUntil([&] { return createEnabled(); }));
}

// With no installer on the machine step 1 says so; a bundle added then lists it.
TEST(InstallerScreenWithoutInstallers, SaysNoneWasFoundUntilOneIsAdded) {
  ScreenDriver d(TestWorld::demo(), [](TestWorld& w) {
    for (const char* app : {"/Applications/Install macOS Sonoma.app", "/Applications/Install macOS Ventura.app"})
      ASSERT_TRUE(QDir(w.host(app)).removeRecursively()) << app;
  });
  ASSERT_TRUE(d.world().ok()) << qPrintable(d.world().error());
  ASSERT_TRUE(d.chooseTab(3));
  ASSERT_TRUE(d.waitShown("noAppLabel"));
  EXPECT_EQ(d.find<QLabel>("noAppLabel")->text(), getLocalizedString("INSTALLER_Setp_Select_OS_ERROR"));
  EXPECT_TRUE(d.isShown("selectAppView"));
  EXPECT_FALSE(d.isShown("appInfoListView"));
  QString home;
  for (const QString& user : QDir(d.host("/Users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFileInfo::exists(d.host("/Users/" + user + "/.Trash/Install macOS Sonoma.app"))) home = "/Users/" + user;
  ASSERT_FALSE(home.isEmpty());
  InstallerViewController::setNextChosenPath(home + "/.Trash/Install macOS Sonoma.app");
  ASSERT_TRUE(d.click("addBut"));
  ASSERT_TRUE(d.waitShown("appRow_0"));
  EXPECT_TRUE(d.isShown("appInfoListView"));
  EXPECT_FALSE(d.isShown("selectAppView"));
}


// The disk manager on the real main window, offscreen, in a demo world: the
// table, rename with names the shell must not read, format with each file
// system and its failures, eject, and a table that follows the disks.
#include "DropDownChecks.h"
#include "ScreenDriver.h"

#include "disktool/FormatPanels.h"
#include "disktool/RepairDiskViewController.h"
#include "uikit/AttachedWindow.h"
#include "platform/Gate.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/WatchMountUnmount.h"
#include "shell/MainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class DiskManagerScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.world().ok()) << d.world().error().toStdString();
    ASSERT_TRUE(d.chooseTab(4));
    ASSERT_TRUE(settled());
  }

  RepairDiskViewController* screen() { return d.main().diskToolScreen(); }
  const diskmanager::RowModel& rows() { return screen()->rows(); }

  // No scan runs or is due, and the table lists something.
  bool settled(int timeoutMs = 20000) {
    return waitUntil([&] { return !screen()->isScanning() && !screen()->isRescanAsked() && rows().count() > 1; },
                     timeoutMs);
  }
  int rowOf(const QString& name) {
    for (int r = 0; r < rows().count(); ++r)
      if (auto v = rows().volumeAt(r); v && v->volumeName == name) return r;
    return -1;
  }
  VolumeObjPtr volume(const QString& name) { return rows().volumeAt(rowOf(name)); }
  // The names of the volumes the world has mounted where the table looks: the
  // startup volume and the Volumes folder.
  QStringList worldVolumes() {
    QString listing;
    if (d.worldCommand("disks", {}, &listing) != 0) return {"(no listing)"};
    static const QRegularExpression mounted(QStringLiteral(R"re("(.*)"  (/|/Volumes/.+)$)re"));
    QStringList names;
    for (const QString& line : listing.split('\n'))
      if (const auto m = mounted.match(line); m.hasMatch()) names << m.captured(1);
    names.sort();
    return names;
  }
  QStringList tableVolumes() {
    QStringList names;
    for (int r = 0; r < rows().count(); ++r)
      if (auto v = rows().volumeAt(r)) names << v->volumeName;
    names.sort();
    return names;
  }
  // The screen has been told of every entry now in the Volumes folder, so no
  // mount notice (and no rescan) is still to come.
  bool watcherCaughtUp() {
    QStringList entries;
    for (const QString& e : QDir(d.host("/Volumes")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                 QDir::NoDotAndDotDot))
      entries << "/Volumes/" + e;
    QStringList told = screen()->mountWatcher() ? screen()->mountWatcher()->wsnc()->mountedVolumes() : QStringList();
    entries.sort();
    told.sort();
    return entries == told;
  }
  // The row is there (or gone), the watcher has reported the Volumes folder as
  // it is, no scan runs or is due and the table lists what the world has mounted.
  bool waitForRow(const QString& name, bool present = true) {
    return waitUntil([&] {
      return watcherCaughtUp() && settled(0) && (rowOf(name) >= 0) == present && tableVolumes() == worldVolumes();
    }, 30000);
  }
  bool select(const QString& name) {
    if (!waitForRow(name)) return false;
    return selectRow(rowOf(name));
  }
  bool selectRow(int r) {
    return r > 0 && ScreenDriver::click(screen()->cellAt(r), QPoint(300, 20)) &&
           waitUntil([&] { return screen()->selectedRow() == r; });
  }
  int rowOfNode(const QString& node) {
    for (int r = 0; r < rows().count(); ++r)
      if (auto v = rows().volumeAt(r); v && v->volRootDir == node) return r;
    return -1;
  }
  // The watcher has told the screen of the Volumes folder as it is, and the scan
  // that followed has ended.
  bool caughtUp() {
    return waitUntil([&] { return watcherCaughtUp() && settled(0); }, 30000);
  }
  static bool run(const char* tool, const QStringList& args) {
    return platform::runShell(platform::shellLine(tool, args) + " >/dev/null 2>&1") == 0;
  }
  QString volumeNameOf(const QString& device) {
    const auto info = diskmanager::getDisjInfo(device);
    return info ? info->value("VolumeName").toString() : QString("(not described)");
  }
  bool alertSaid(const char* key) {
    return waitUntil([] { return !KVPublicUtilities::answeredAlerts().isEmpty(); }) &&
           KVPublicUtilities::answeredAlerts().last().startsWith(getLocalizedString(key));
  }
  QWidget* child(int row, const char* id) {
    RepairDiskTableCellView* cell = screen()->cellAt(row);
    return cell ? cell->findChild<QWidget*>(QString::fromLatin1(id)) : nullptr;
  }
  bool shownInRow(int row, const char* id) {
    QWidget* w = child(row, id);
    return w && w->isVisible();
  }

  bool rename(const QString& name, const QString& typed) {
    if (!select(name) || !d.click("rename") || !d.waitShown("editnameField")) return false;
    return d.type("editnameField", typed) && d.click("save");
  }

  // Opens the format panel on `name`, types the new name, picks a file system
  // (row 0..3, or -1 to keep the shown one).
  bool openFormat(const QString& name, const QString& typed, int fileSystem) {
    if (!select(name) || !d.click("format") || !d.waitShown("MakeSureFormatViewController")) return false;
    auto* field = d.find<QLineEdit>("nameTextFiled");
    if (!field || !waitUntil([&] { return !field->isReadOnly(); })) return false;
    if (!d.type("nameTextFiled", typed)) return false;
    if (fileSystem >= 0) {
      if (!d.click("typeSelectBut") || !d.waitShown("FormatTypeViewController")) return false;
      if (!d.click(QStringLiteral("view_%1").arg(fileSystem + 1))) return false;
      if (!d.waitHidden("FormatTypeViewController")) return false;
    }
    return true;
  }
  // Continue, then the text of the completion panel once it shows.
  QString continueFormat() {
    if (!d.click("okButton") || !d.waitShown("FormatEndViewController", 30000)) return "no completion panel";
    QWidget* panel = d.find("FormatEndViewController");
    auto* title = panel->findChild<QLabel*>("titleLabel");
    return title ? title->text() : QString();
  }
  bool closeCompletion() { return d.click("closeButton") && d.waitHidden("FormatEndViewController"); }
  bool noPanelLeft() {
    for (const char* name : {"MakeSureFormatViewController", "FormatingViewController", "FormatEndViewController"})
      if (d.isShown(name)) return false;
    return true;
  }
  int fileCount(const QString& macFolder) {
    return int(QDir(d.host(macFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size());
  }

  ScreenDriver d;
};

TEST_F(DiskManagerScreen, TableAfterLoadOffersWhatEachVolumeAllows) {
  const auto& m = rows();
  ASSERT_GE(m.inRowCount, 2);
  EXPECT_TRUE(m.isHeading(0));
  EXPECT_TRUE(m.isHeading(m.inRowCount + 1));
  EXPECT_EQ(screen()->selectedRow(), 1);
  EXPECT_GE(rowOf("Macintosh HD"), 1);
  EXPECT_GT(rowOf("USB Stick"), m.inRowCount + 1);

  const struct {
    const char* volume;
    bool format, eject;
  } cases[] = {
      {"Macintosh HD", false, false},
      {"Data", true, false},
      {"USB Stick", true, true},
      {"SD CARD", true, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(select(c.volume)) << c.volume;
    const int r = rowOf(c.volume);
    EXPECT_TRUE(shownInRow(r, "rename")) << c.volume;
    EXPECT_EQ(shownInRow(r, "format"), c.format) << c.volume;
    EXPECT_EQ(shownInRow(r, "eject"), c.eject) << c.volume;
    EXPECT_FALSE(shownInRow(r, "save")) << c.volume;
    // Only the selected row has buttons.
    for (int other = 1; other < rows().count(); ++other)
      if (other != r && rows().volumeAt(other)) EXPECT_FALSE(shownInRow(other, "rename")) << other;
  }

  const QString support = KVPublicUtilities::setLangWithLink(KVLinkUrl::GetUrl("Support"));
  ASSERT_FALSE(support.isEmpty());
  ASSERT_TRUE(d.click("helpButton"));
  EXPECT_TRUE(waitUntil([&] { return d.opened().join("\n").contains(support); })) << d.opened().join("\n").toStdString();

  // An EFI partition mounted in the Volumes folder is never listed.
  ASSERT_TRUE(run("/usr/sbin/diskutil", {"mount", "disk3s1"}));
  ASSERT_TRUE(QFileInfo(d.host("/Volumes/EFI")).isDir());
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(rowOf("EFI"), -1);
  QStringList listed = worldVolumes();
  listed.removeAll("EFI");
  EXPECT_EQ(tableVolumes(), listed);
}

TEST_F(DiskManagerScreen, RenameTakesTheTextLiterally) {
  QString current = "USB Stick";
  for (const QString& name : {QString("a\"b"), QString("$(echo x)"), QString("`echo y`"), QString("back\\slash"),
                              QString("100% sure"), QString("it's")}) {
    ASSERT_TRUE(rename(current, name)) << name.toStdString();
    ASSERT_TRUE(waitForRow(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(d.host("/Volumes/" + name)).isDir()) << name.toStdString();
    EXPECT_TRUE(QFile::exists(d.host("/Volumes/" + name + "/readme.txt"))) << name.toStdString();
    EXPECT_EQ(rowOf(current), -1) << name.toStdString();
    current = name;
  }
  EXPECT_TRUE(KVPublicUtilities::answeredAlerts().isEmpty());
}

TEST_F(DiskManagerScreen, RenameWithoutTextOrRefusedKeepsTheName) {
  // Save without typing leaves rename mode and runs nothing.
  ASSERT_TRUE(select("USB Stick"));
  ASSERT_TRUE(d.click("rename"));
  ASSERT_TRUE(d.click("save"));
  EXPECT_TRUE(d.waitShown("rename"));
  EXPECT_EQ(volume("USB Stick")->volumeName, "USB Stick");

  // FAT32 takes no "*": the tool refuses, the user is told, the name stays.
  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(rename("SD CARD", "a*b"));
  ASSERT_TRUE(waitUntil([] { return !KVPublicUtilities::answeredAlerts().isEmpty(); }));
  EXPECT_TRUE(KVPublicUtilities::answeredAlerts().first().startsWith(getLocalizedString("Diskmanager_rename_failed")));
  ASSERT_TRUE(settled());
  EXPECT_GE(rowOf("SD CARD"), 0);
  EXPECT_EQ(rowOf("A*B"), -1);
  EXPECT_TRUE(QFileInfo(d.host("/Volumes/SD CARD")).isDir());
}

// Only the left button chooses a row: a right or a middle click, on the row
// being renamed or on another, leaves the selection and the rename as they are.
TEST_F(DiskManagerScreen, OnlyTheLeftButtonChoosesARowOrEndsARename) {
  ASSERT_TRUE(select("USB Stick"));
  ASSERT_TRUE(d.click("rename"));
  ASSERT_TRUE(d.waitShown("editnameField"));
  ASSERT_TRUE(d.type("editnameField", "Half typed"));
  auto* field = d.find<QLineEdit>("editnameField");
  const int renamed = rowOf("USB Stick"), other = rowOf("Data");
  ASSERT_GE(other, 1);
  const QPoint clear(460, 40);  // beside the name field, before the buttons
  const struct { const char* what; int row; Qt::MouseButton button; } cases[] = {
      {"right, another row", other, Qt::RightButton},
      {"middle, another row", other, Qt::MiddleButton},
      {"right, the row renamed", renamed, Qt::RightButton},
      {"middle, the row renamed", renamed, Qt::MiddleButton},
  };
  for (const auto& c : cases) {
    QTest::mouseClick(screen()->cellAt(c.row), c.button, {}, clear);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen()->selectedRow(), renamed) << c.what;
    EXPECT_TRUE(field->isVisible()) << c.what;
    EXPECT_TRUE(shownInRow(renamed, "save")) << c.what;
    EXPECT_EQ(field->text(), "Half typed") << c.what;
  }
  ASSERT_TRUE(ScreenDriver::click(screen()->cellAt(other), clear));
  EXPECT_TRUE(waitUntil([&] { return screen()->selectedRow() == other && !field->isVisible(); }))
      << "the left button chooses, and ends the rename";
  EXPECT_EQ(volume("USB Stick")->volumeName, "USB Stick");
}

TEST_F(DiskManagerScreen, FormatsTheStickAsEachFileSystem) {
  const struct {
    int row;
    const char* typed;
    const char* name;
    const char* diskType;
  } cases[] = {
      {0, "Exfat Stick", "Exfat Stick", "ExFAT"},
      {1, "Photos 2024 Summer", "PHOTOS 2024", "MS-DOS FAT32"},
      {2, " ", "NEW", "Journaled HFS+"},
      {3, "Apfs Stick", "Apfs Stick", "APFS"},
  };
  QString current = "USB Stick";
  for (const auto& c : cases) {
    ASSERT_TRUE(openFormat(current, c.typed, c.row)) << c.diskType;
    EXPECT_EQ(continueFormat(), getLocalizedString("Format_complet")) << c.diskType;
    ASSERT_TRUE(closeCompletion()) << c.diskType;
    EXPECT_TRUE(noPanelLeft()) << c.diskType;
    ASSERT_TRUE(waitForRow(c.name)) << c.diskType;
    EXPECT_EQ(volume(c.name)->diskType, c.diskType);
    EXPECT_FALSE(QFile::exists(d.host(QString("/Volumes/") + c.name + "/readme.txt"))) << c.diskType;
    EXPECT_TRUE(screen()->isFormatIdle());
    current = c.name;
  }
}

TEST_F(DiskManagerScreen, CancelLetsTheNextFormatOpenThePanel) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(openFormat("USB Stick", "x", -1)) << round;
    EXPECT_FALSE(screen()->isFormatIdle());
    // A drop-down the pointer never entered closes by itself, the choice unchanged.
    ASSERT_TRUE(d.click("typeSelectBut"));
    ASSERT_TRUE(d.waitShown("FormatTypeViewController"));
    EXPECT_TRUE(d.waitHidden("FormatTypeViewController", 6000));
    EXPECT_EQ(d.find<MakeSureFormatViewController>("MakeSureFormatViewController")->typeText(), "Journaled HFS+");
    ASSERT_TRUE(d.click("noButton"));
    ASSERT_TRUE(d.waitHidden("MakeSureFormatViewController"));
    EXPECT_TRUE(screen()->isFormatIdle());
  }
  EXPECT_TRUE(QFile::exists(d.host("/Volumes/USB Stick/readme.txt")));
}

// The file-system list under the pointer; and leaving it closes it.
TEST_F(DiskManagerScreen, TheFileSystemListFollowsTheDropDownRule) {
  ASSERT_TRUE(openFormat("USB Stick", "x", -1));
  auto* panel = d.find<MakeSureFormatViewController>("MakeSureFormatViewController");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(opensOnceAndChoosesWithoutHover(d, "typeSelectBut", "FormatTypeViewController", "view_4"), "");
  EXPECT_EQ(panel->typeText(), "APFS");
  EXPECT_FALSE(panel->isDropDownOpen());

  EXPECT_EQ(closesWhenThePointerLeaves(d, "typeSelectBut", "FormatTypeViewController"), "");
  EXPECT_FALSE(panel->isDropDownOpen());
  EXPECT_EQ(panel->typeText(), "APFS");
  ASSERT_TRUE(d.click("noButton"));
}

// Held before the erase, the progress panel shows and goes with the end; not
// held, the refused erase ends within the panel's delay, and no panel that
// opens late is left behind it.
TEST_F(DiskManagerScreen, AFailedEraseSaysSoAndKeepsTheFiles) {
  ASSERT_EQ(d.worldCommand("fail", {"diskutil", "eraseVolume"}), 0);
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "at once");
    ASSERT_TRUE(openFormat("USB Stick", "Gone", 0));
    if (held) platform::gates::arm(diskmanager::kFormatGate);
    ASSERT_TRUE(d.click("okButton"));
    if (held) {
      ASSERT_TRUE(d.waitShown("FormatingViewController"));
      platform::gates::release(diskmanager::kFormatGate);
    } else {
      // The main thread waits for the erase's end without serving its events,
      // so to the screen the erase ended within the panel's delay.
      ASSERT_TRUE(platform::waitForGlobalQueue(30000));
    }
    ASSERT_TRUE(d.waitShown("FormatEndViewController", 30000));
    EXPECT_FALSE(d.isShown("FormatingViewController"));
    EXPECT_EQ(d.find("FormatEndViewController")->findChild<QLabel*>("titleLabel")->text(),
              getLocalizedString("Format_failed"));
    ASSERT_TRUE(closeCompletion());
    EXPECT_TRUE(noPanelLeft());
    EXPECT_TRUE(QFile::exists(d.host("/Volumes/USB Stick/readme.txt")));
  }
}

TEST_F(DiskManagerScreen, TheConfirmedVolumeStaysTheTargetWhenItIsUnplugged) {
  const int dataFiles = fileCount("/Volumes/Data");
  ASSERT_GT(dataFiles, 0);
  ASSERT_TRUE(openFormat("SD CARD", "Card", 2));
  const QString disk = volume("SD CARD")->parentWholeDisk;
  ASSERT_EQ(d.worldCommand("detach", {disk}), 0);
  // The rescan clears the selection and picks row 1, an internal volume.
  ASSERT_TRUE(waitForRow("SD CARD", false));
  ASSERT_NE(screen()->selectedVolume(), nullptr);
  EXPECT_EQ(continueFormat(), getLocalizedString("Format_failed_changed"));
  EXPECT_EQ(fileCount("/Volumes/Data"), dataFiles);
  EXPECT_EQ(volume("Data")->diskType, "Journaled HFS+");
}

TEST_F(DiskManagerScreen, AnApfsVolumeIsRenamedThenReformatted) {
  ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", "Travel", "8G", "APFS"}), 0);
  ASSERT_TRUE(waitForRow("Travel"));
  QFile marker(d.host("/Volumes/Travel/keep.txt"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();

  // No name: the rename fails, so nothing is erased.
  ASSERT_TRUE(openFormat("Travel", "", -1));
  auto* panel = d.find<MakeSureFormatViewController>("MakeSureFormatViewController");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->typeSelectable());
  EXPECT_EQ(panel->fileSysBgImage(), "format_input_disable");
  EXPECT_EQ(continueFormat(), getLocalizedString("Format_failed_rename"));
  ASSERT_TRUE(closeCompletion());
  EXPECT_TRUE(QFile::exists(d.host("/Volumes/Travel/keep.txt")));

  ASSERT_TRUE(openFormat("Travel", "Trip", -1));
  EXPECT_EQ(continueFormat(), getLocalizedString("Format_complet"));
  ASSERT_TRUE(closeCompletion());
  ASSERT_TRUE(waitForRow("Trip"));
  EXPECT_EQ(volume("Trip")->diskType, "APFS");
  EXPECT_FALSE(QFile::exists(d.host("/Volumes/Trip/keep.txt")));
}

TEST_F(DiskManagerScreen, TheTableFollowsEjectAndAttach) {
  ASSERT_TRUE(select("USB Stick"));
  ASSERT_TRUE(d.click("eject"));
  ASSERT_TRUE(waitForRow("USB Stick", false));
  QString labels;
  ASSERT_EQ(d.worldCommand("detached", {}, &labels), 0);
  const QString label = labels.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
  ASSERT_FALSE(label.isEmpty());
  ASSERT_EQ(d.worldCommand("attach", {label}), 0);
  EXPECT_TRUE(waitForRow("USB Stick"));
}

TEST_F(DiskManagerScreen, AFailedEjectSaysSo) {
  ASSERT_EQ(d.worldCommand("fail", {"diskutil", "eject"}), 0);
  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(select("USB Stick"));
  ASSERT_TRUE(d.click("eject"));
  ASSERT_TRUE(waitUntil([] { return !KVPublicUtilities::answeredAlerts().isEmpty(); }));
  EXPECT_TRUE(KVPublicUtilities::answeredAlerts().first().startsWith(getLocalizedString("Diskmanager_eject_failed")));
  EXPECT_GE(rowOf("USB Stick"), 0);
}

TEST_F(DiskManagerScreen, AScanEndsWithoutADiskUnpluggedWhileItDescribes) {
  const QString card = volume("SD CARD")->parentWholeDisk;
  platform::gates::arm(diskmanager::kDescribeGate);
  ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", "Fresh", "1G", "ExFAT"}), 0);
  ASSERT_TRUE(platform::gates::waitReached(diskmanager::kDescribeGate));
  // Unplugged after the scan listed it; a disk plugged in now comes after the listing.
  ASSERT_EQ(d.worldCommand("detach", {card}), 0);
  ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", "Later", "1G", "ExFAT"}), 0);
  ASSERT_TRUE(waitUntil([&] { return screen()->isRescanAsked(); }));
  platform::gates::release(diskmanager::kDescribeGate);
  bool blankRow = false;
  ASSERT_TRUE(waitUntil([&] {
    for (int r = 0; r < rows().count(); ++r)
      if (auto v = rows().volumeAt(r); v && v->volumeName.isEmpty()) blankRow = true;
    return settled(0) && rowOf("Later") >= 0;
  }, 20000));
  EXPECT_FALSE(blankRow);
  EXPECT_EQ(rowOf("SD CARD"), -1);
  EXPECT_GE(rowOf("Fresh"), 0);
}

// The system's other volumes (Recovery mounted in the Volumes folder) are
// listed but offer nothing; reached anyway, each command refuses with its text.
TEST_F(DiskManagerScreen, TheSystemsOtherVolumesAreNeverChanged) {
  ASSERT_TRUE(run("/usr/sbin/diskutil", {"mount", "disk1s4"}));
  ASSERT_TRUE(select("Recovery"));
  const int r = rowOf("Recovery");
  EXPECT_LE(r, rows().inRowCount);
  for (const char* id : {"rename", "format", "eject", "save"}) EXPECT_FALSE(shownInRow(r, id)) << id;
  ASSERT_TRUE(select("Macintosh HD"));
  EXPECT_TRUE(shownInRow(rowOf("Macintosh HD"), "rename"));
  EXPECT_FALSE(shownInRow(rowOf("Macintosh HD"), "format"));

  // A listing that could not tell what holds "/" offers the commands.
  ASSERT_EQ(d.worldCommand("fail", {"diskutil", "list"}), 0);
  ASSERT_EQ(d.worldCommand("attach", {"--new", "usb", "Fresh", "1G", "ExFAT"}), 0);
  ASSERT_TRUE(waitForRow("Fresh"));
  ASSERT_TRUE(openFormat("Recovery", "Gone", -1));
  EXPECT_EQ(continueFormat(), getLocalizedString("Diskmanager_startup_unknown"));
  ASSERT_TRUE(closeCompletion());
  ASSERT_TRUE(waitForRow("Recovery"));
  ASSERT_EQ(d.worldCommand("unfail", {"diskutil", "list"}), 0);

  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(rename("Recovery", "Mine"));
  EXPECT_TRUE(alertSaid("Diskmanager_volume_system"));
  ASSERT_TRUE(openFormat("Recovery", "Gone", -1));
  EXPECT_EQ(continueFormat(), getLocalizedString("Format_failed_startup"));
  ASSERT_TRUE(closeCompletion());
  EXPECT_EQ(volumeNameOf("disk1s4"), "Recovery");
  EXPECT_TRUE(QFileInfo(d.host("/Volumes/Recovery")).isDir());

  // Listed again, the row offers nothing once more.
  ASSERT_TRUE(select("Recovery"));
  for (const char* id : {"rename", "format", "eject"}) EXPECT_FALSE(shownInRow(rowOf("Recovery"), id)) << id;
}

// Two attached copies of one APFS image share their UUIDs: every command acts on
// the row chosen, by its device node.
TEST_F(DiskManagerScreen, TwinImagesAreToldApartByTheirNode) {
  ASSERT_TRUE(run("/usr/bin/hdiutil", {"create", "/Users/alex/Twin.dmg", "-volname", "Twin", "-size", "20m", "-fs",
                                       "APFS", "-format", "UDRW", "-srcfolder", "/Users/alex/Music"}));
  ASSERT_TRUE(QFile::copy(d.host("/Users/alex/Twin.dmg"), d.host("/Users/alex/Twin copy.dmg")));
  ASSERT_TRUE(run("/usr/bin/hdiutil", {"attach", "/Users/alex/Twin.dmg"}));
  ASSERT_TRUE(run("/usr/bin/hdiutil", {"attach", "/Users/alex/Twin copy.dmg"}));
  ASSERT_TRUE(waitForRow("Twin"));
  QString first, second;
  for (int r = 0; r < rows().count(); ++r)
    if (auto v = rows().volumeAt(r); v && v->volumeName == "Twin")
      (v->volumeMountPoint == "/Volumes/Twin" ? first : second) = v->volRootDir;
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  ASSERT_EQ(volume("Twin")->diskUUID, rows().volumeAt(rowOfNode(second))->diskUUID);
  for (const char* twin : {"/Volumes/Twin/mine.txt", "/Volumes/Twin 1/mine.txt"}) {
    QFile marker(d.host(twin));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly)) << twin;
  }

  ASSERT_TRUE(selectRow(rowOfNode(second)));
  ASSERT_TRUE(d.click("rename") && d.waitShown("editnameField"));
  ASSERT_TRUE(d.type("editnameField", "Second") && d.click("save"));
  ASSERT_TRUE(waitForRow("Second"));
  EXPECT_EQ(volumeNameOf(first), "Twin");
  EXPECT_EQ(volumeNameOf(second), "Second");

  ASSERT_TRUE(selectRow(rowOfNode(second)));
  ASSERT_TRUE(d.click("format") && d.waitShown("MakeSureFormatViewController"));
  auto* field = d.find<QLineEdit>("nameTextFiled");
  ASSERT_TRUE(field && waitUntil([&] { return !field->isReadOnly(); }));
  ASSERT_TRUE(d.type("nameTextFiled", "Blank"));
  EXPECT_EQ(continueFormat(), getLocalizedString("Format_complet"));
  ASSERT_TRUE(closeCompletion());
  ASSERT_TRUE(waitForRow("Blank"));
  EXPECT_EQ(volumeNameOf(first), "Twin");
  EXPECT_TRUE(QFile::exists(d.host("/Volumes/Twin/mine.txt")));
  EXPECT_FALSE(QFile::exists(d.host("/Volumes/Blank/mine.txt")));

  ASSERT_TRUE(selectRow(rowOfNode(second)));
  ASSERT_TRUE(d.click("eject"));
  ASSERT_TRUE(waitForRow("Blank", false));
  EXPECT_EQ(rows().volumeAt(rowOfNode(first))->volumeName, "Twin");
  EXPECT_TRUE(QFile::exists(d.host("/Volumes/Twin/mine.txt")));
}

TEST_F(DiskManagerScreen, AnEjectClickedTwiceRunsOnce) {
  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(select("USB Stick"));
  platform::gates::arm(diskmanager::kEjectGate);
  ASSERT_TRUE(d.click("eject"));
  ASSERT_TRUE(platform::gates::waitReached(diskmanager::kEjectGate));
  // A second eject would find the stick gone under the first and say so.
  ASSERT_TRUE(d.click("eject"));
  platform::gates::release(diskmanager::kEjectGate);
  ASSERT_TRUE(waitForRow("USB Stick", false));
  ASSERT_TRUE(ScreenDriver::settle());
  EXPECT_TRUE(KVPublicUtilities::answeredAlerts().isEmpty()) << KVPublicUtilities::answeredAlerts().join("\n").toStdString();
}

}  // namespace

// The disk manager's decisions without a window: size texts, the FAT32 name
// rule, the rows of the table, the usage bar and the format plan.
#include "disktool/DiskManagerDisks.h"
#include "disktool/DiskManagerModel.h"
#include "disktool/DiskManagerViews.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include "TestWorld.h"
#include "platform/Shell.h"
#include "world/lib/Tools.h"

using namespace diskmanager;

namespace {

// Builds a bare volume with only a name, an eject flag and a mount point; with no mount point
// given it uses "/Volumes/" plus the name, so volume("Data", false) is mounted at "/Volumes/Data".
VolumeObjPtr volume(const QString& name, bool ejectable, const QString& mountPoint = QString()) {
  auto v = std::make_shared<VolumeObj>();
  v->volumeName = name;
  v->bCanEject = ejectable;
  v->volumeMountPoint = mountPoint.isEmpty() ? "/Volumes/" + name : mountPoint;
  return v;
}

}  // namespace

// The cases step units by 1000, not 1024: 999999 bytes still reads "1000.00 KB", while 1000000
// moves up to "1.00 MB".
TEST(DiskManagerModel, SizeTexts) {
  const struct {
    quint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 byte"},
      {999, "999 byte"},
      {1000, "1.00 KB"},
      {999999, "1000.00 KB"},
      {1000000, "1.00 MB"},
      {1500000000, "1.50 GB"},
      // The quotient rounds up once narrowed to single precision.
      {999999999999ull, "1000.00 GB"},
      {1000000000000ull, "1.00 TB"},
  };
  // The byte count goes into the failure message so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(byteToSizeWithByte(c.bytes), QString(c.text)) << c.bytes;
}

// A character counts as Chinese only strictly between U+4E00 and U+9FFF. Any such character turns
// the FAT32 name into "NEW". Other names are upper-cased and kept to their first 11 characters:
// "Photos 2024 Summer" becomes "PHOTOS 2024", and an empty name stays empty.
TEST(DiskManagerModel, ChineseUnitsAndTheFat32Rule) {
  const struct {
    QString typed;
    bool chinese;
    const char* fat32;
  } cases[] = {
      {"", false, ""},
      {QString(QChar(0x4E00)) + "a", false, "\u4E00A"},  // the bounds themselves are not counted
      {QString(QChar(0x4E01)), true, "NEW"},
      {"ab" + QString(QChar(0x9FFE)), true, "NEW"},
      {QString(QChar(0x9FFF)), false, "\u9FFF"},
      {"Backup disk 2024", false, "BACKUP DISK"},
      {"Photos 2024 Summer", false, "PHOTOS 2024"},
      {"usb", false, "USB"},
      {"exactly11ch", false, "EXACTLY11CH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsChinese(c.typed), c.chinese) << c.typed.toStdString();
    EXPECT_EQ(fat32Name(c.typed), QString::fromUtf8(c.fat32)) << c.typed.toStdString();
  }
}

// An empty name or one of spaces only applies nothing (nullopt). Other names apply as typed,
// leading spaces included. The FAT32 rule applies when the disk type matches "MS-DOS FAT32" in any
// letter case, as the lower-case case shows.
TEST(DiskManagerModel, RenameAppliesOnlyATypedName) {
  const struct {
    const char* diskType;
    QString typed;
    std::optional<QString> applied;
  } cases[] = {
      {"Journaled HFS+", "", std::nullopt},
      {"Journaled HFS+", " ", std::nullopt},
      {"Journaled HFS+", "  two", QString("  two")},
      {"Journaled HFS+", "Backup disk 2024", QString("Backup disk 2024")},
      {"MS-DOS FAT32", "Backup disk 2024", QString("BACKUP DISK")},
      {"ms-dos fat32", "a" + QString(QChar(0x4E01)), QString("NEW")},
      {"ExFAT", "Backup disk 2024", QString("Backup disk 2024")},
  };
  // An optional holding nothing is equal only to another optional holding nothing, so a blank name
  // must yield no name at all.
  for (const auto& c : cases) EXPECT_EQ(renameName(c.diskType, c.typed), c.applied) << c.diskType;
}

// buildRows puts a heading row before the internal volumes and another before the external ones,
// with internal volumes first whatever the scan order. inRowCount counts the internal volumes,
// heading rows are 40 tall and volume rows are 84 tall.
TEST(DiskManagerModel, RowsOfTheTable) {
  // These two are not ejectable, so they land under the first heading; the ejectable two land
  // under the second.
  const VolumeObjPtr hd = volume("Macintosh HD", false, "/"), data = volume("Data", false);
  const VolumeObjPtr stick = volume("USB Stick", true), card = volume("SD CARD", true);
  const struct {
    const char* what;
    QList<VolumeObjPtr> scanned;
    QList<VolumeObjPtr> rows;  // null for a heading
    int inRowCount;
    // 1 when an internal volume exists; 0 otherwise, as in "external only" and "nothing", where
    // row 1 is a heading or absent.
    int firstSelectable;
  } cases[] = {
      {"internal only", {hd, data}, {nullptr, hd, data}, 2, 1},
      {"external only", {stick, card}, {nullptr, nullptr, stick, card}, 0, 0},
      {"both, discovery order kept", {stick, hd, card, data}, {nullptr, hd, data, nullptr, stick, card}, 2, 1},
      {"nothing", {}, {nullptr}, 0, 0},
  };
  for (const auto& c : cases) {
    const RowModel m = buildRows(c.scanned);
    ASSERT_EQ(m.count(), c.rows.size()) << c.what;
    EXPECT_EQ(m.inRowCount, c.inRowCount) << c.what;
    EXPECT_EQ(m.firstSelectableRow(), c.firstSelectable) << c.what;
    for (int row = 0; row < m.count(); ++row) {
      const bool heading = !c.rows[row];
      EXPECT_EQ(m.isHeading(row), heading) << c.what << " row " << row;
      EXPECT_EQ(m.height(row), heading ? 40 : 84) << c.what << " row " << row;
      EXPECT_EQ(m.volumeAt(row), c.rows[row]) << c.what << " row " << row;
      // Only row 0 is the internal heading. Any later heading, such as row 3 in the "both" case,
      // is the external one.
      if (heading) EXPECT_EQ(m.rows[row].external, row != 0) << c.what;
    }
    // A row one past the end yields a null volume rather than failing.
    EXPECT_EQ(m.volumeAt(m.count()), nullptr) << c.what;
  }
}

// The percent is (total - free) / total * 100 in float: 3 and 1 give 2/3*100 = 66.666664.
// fillWidth scales it to the width (75% of 200 is 150), never goes below 0, and becomes the full
// width once the fill passes width - 1: 99.7% gives 199.4, which is past 199, so it fills 200.
TEST(DiskManagerModel, UsageBar) {
  const struct {
    qint64 total, free;
    float percent;
    float fillOf200;
  } cases[] = {
      {1000, 250, 75.0f, 150.0f},
      {1000, 1000, 0.0f, 0.0f},
      {1000, 0, 100.0f, 200.0f},
      {3, 1, 66.666664f, 133.33333f},  // a float share, not a whole number
      {1000, 996, 0.4f, 0.8f},
      {0, 0, 0.0f, 0.0f},       // no total: no fill
      {0, 500, 0.0f, 0.0f},
      {1000, 1500, -50.0f, 0.0f},  // free above the total: no negative width
      {1000, 3, 99.7f, 200.0f},    // past width - 1 shows the full width
  };
  // EXPECT_FLOAT_EQ allows a few units in the last place, so single-precision rounding does not
  // fail the check.
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(usagePercent(c.total, c.free), c.percent) << c.total << "/" << c.free;
    EXPECT_FLOAT_EQ(WipeDiskProView::fillWidth(200, usagePercent(c.total, c.free)), c.fillOf200)
        << c.total << "/" << c.free;
  }
}

// A disk type of APFS in any letter case takes RenameThenReformat: the typed name is kept, even
// empty, and the personality stays APFS whatever was chosen. Every other type erases; a blank name
// becomes "NEW", and the FAT32 rule applies only to the exact, case-sensitive personality "MS-DOS
// FAT32".
TEST(DiskManagerModel, FormatPlan) {
  using P = FormatPlan::Path;
  const struct {
    const char* diskType;
    QString name;
    const char* personality;
    P path;
    QString planned;
    const char* plannedPersonality;
  } cases[] = {
      {"Journaled HFS+", "Stick", "ExFAT", P::Erase, "Stick", "ExFAT"},
      {"Journaled HFS+", "", "ExFAT", P::Erase, "NEW", "ExFAT"},
      {"Journaled HFS+", " ", "Journaled HFS+", P::Erase, "NEW", "Journaled HFS+"},
      {"MS-DOS FAT32", "Photos 2024 Summer", "MS-DOS FAT32", P::Erase, "PHOTOS 2024", "MS-DOS FAT32"},
      {"Journaled HFS+", "", "MS-DOS FAT32", P::Erase, "NEW", "MS-DOS FAT32"},
      {"Journaled HFS+", QString(QChar(0x4E01)), "MS-DOS FAT32", P::Erase, "NEW", "MS-DOS FAT32"},
      // The FAT32 rule only for exactly that personality.
      {"Journaled HFS+", "Photos 2024 Summer", "ms-dos fat32", P::Erase, "Photos 2024 Summer", "ms-dos fat32"},
      {"MS-DOS FAT32", "Photos 2024 Summer", "ExFAT", P::Erase, "Photos 2024 Summer", "ExFAT"},
      {"Journaled HFS+", "photos", "APFS", P::Erase, "photos", "APFS"},
      // An APFS volume is renamed and reformatted; its name is taken as typed.
      {"APFS", "New Name", "ExFAT", P::RenameThenReformat, "New Name", "APFS"},
      {"apfs", "", "APFS", P::RenameThenReformat, "", "APFS"},
  };
  for (const auto& c : cases) {
    const FormatPlan plan = formatPlan(c.diskType, c.name, c.personality);
    EXPECT_EQ(plan.path, c.path) << c.diskType << " " << c.name.toStdString();
    EXPECT_EQ(plan.name, c.planned) << c.diskType << " " << c.name.toStdString();
    EXPECT_EQ(plan.personality, QString(c.plannedPersonality)) << c.diskType << " " << c.name.toStdString();
  }
}

namespace {

// "qdc-world COMMAND DIR ARGS..." on the test's world.
bool worldCommand(const TestWorld& w, const QString& command, const QStringList& args = {}) {
  // Succeeds only on a normal exit with code 0 within 60 s; a timeout or crash counts as failure.
  QProcess p;
  p.start(world::defaultToolsDir() + "/qdc-world", QStringList{command, w.dir()} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Output is discarded; only the shell's exit status 0 counts as success.
bool diskutil(const QStringList& args) {
  return platform::runShell(platform::shellLine("/usr/sbin/diskutil", args) + " >/dev/null 2>&1") == 0;
}

}  // namespace

// Every command goes through the check of its volume: the node is described
// again and must still be the volume the scan listed, and not one of the
// running system's. The startup volume itself may only be renamed.
TEST(DiskManagerCommands, RefuseWhatTheyMustNotTouch) {
  // The cases rely on the demo world's nodes: disk1s1 for startup, disk1s4 for Recovery and
  // disk3s2 for the stick.
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE(diskutil({"mount", "disk1s4"}));  // the system's Recovery volume, now in /Volumes
  VolumeIdentities identities;
  std::optional<QStringList> startupDevices;
  QHash<QString, VolumeObjPtr> byNode;
  // The table is keyed by volRootDir, which holds the device node, e.g. "/dev/disk3s2".
  for (const VolumeObjPtr& v : scanVolumes(&identities, &startupDevices)) byNode.insert(v->volRootDir, v);
  // The scan must have found the startup devices, or every command would answer StartupUnknown
  // instead of the outcomes below.
  ASSERT_TRUE(startupDevices);
  const VolumeObjPtr stick = byNode.value("/dev/disk3s2"), startup = byNode.value("/dev/disk1s1"),
                     recovery = byNode.value("/dev/disk1s4");
  ASSERT_TRUE(stick && startup && recovery);
  // Pairs a volume with the identity the scan recorded for its node; a null volume looks up an
  // empty key.
  auto bound = [&](const VolumeObjPtr& v) { return bindVolume(v, identities.value(v ? v->volRootDir : QString())); };
  const FormatPlan plan = formatPlan("Journaled HFS+", "New", "ExFAT");
  const FormatPlan apfsPlan = formatPlan("APFS", "New", "APFS");
  // Swaps the first UUID for a different value, so the recheck no longer matches and answers
  // TargetChanged.
  auto uuidChanged = bound(stick);
  uuidChanged.identity.uuids.first() = "00000000-0000-0000-0000-000000000000";

  const struct {
    const char* name;
    ChosenVolume volume;
    DiskOutcome format, rename, eject;
  } cases[] = {
      {"nothing bound", bindVolume(nullptr, {}), DiskOutcome::NotBound, DiskOutcome::NotBound, DiskOutcome::NotBound},
      // Its rename passes the check; the sealed system volume then refuses it.
      {"the startup volume", bound(startup), DiskOutcome::HoldsStartup, DiskOutcome::Failed,
       DiskOutcome::HoldsStartup},
      {"the system's Recovery", bound(recovery), DiskOutcome::HoldsStartup, DiskOutcome::HoldsStartup,
       DiskOutcome::HoldsStartup},
      {"its UUID changed", uuidChanged, DiskOutcome::TargetChanged, DiskOutcome::TargetChanged,
       DiskOutcome::TargetChanged},
      {"never described", bindVolume(stick, {}), DiskOutcome::TargetChanged, DiskOutcome::TargetChanged,
       DiskOutcome::TargetChanged},
  };
  // Both plans, erase and APFS rename-then-reformat, must refuse in the same way for each binding.
  for (const auto& c : cases) {
    EXPECT_EQ(runFormat(c.volume, plan), c.format) << c.name;
    EXPECT_EQ(runFormat(c.volume, apfsPlan), c.format) << c.name << " (APFS path)";
    EXPECT_EQ(renameVolume(c.volume, "Renamed"), c.rename) << c.name;
    EXPECT_EQ(ejectVolume(c.volume), c.eject) << c.name;
  }
  // After every refusal, the stick's file, the Recovery mount and its name are all still there.
  EXPECT_TRUE(QFileInfo::exists(w.host("/Volumes/USB Stick/readme.txt")));
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/Recovery")).isDir());
  EXPECT_EQ(getDisjInfo("disk1s4")->value("VolumeName").toString(), "Recovery");

  // What holds "/" cannot be told: nothing is changed, and the user is told why.
  for (const QString& verb : {"info", "list"}) {
    // Making diskutil info or list fail leaves the startup volume unknown, so even the stick is
    // refused. The unfail step must run before the next verb and the steps after the loop.
    ASSERT_TRUE(worldCommand(w, "fail", {"diskutil", verb}));
    EXPECT_EQ(runFormat(bound(stick), plan), DiskOutcome::StartupUnknown) << verb.toStdString();
    EXPECT_EQ(renameVolume(bound(stick), "Renamed"), DiskOutcome::StartupUnknown) << verb.toStdString();
    EXPECT_EQ(ejectVolume(bound(stick)), DiskOutcome::StartupUnknown) << verb.toStdString();
    ASSERT_TRUE(worldCommand(w, "unfail", {"diskutil", verb}));
  }
  // StartupUnknown refused every command, so the stick's file is still there.
  EXPECT_TRUE(QFileInfo::exists(w.host("/Volumes/USB Stick/readme.txt")));

  // The stick unplugged since it was bound: nothing answers for its node.
  ASSERT_TRUE(diskutil({"eject", "disk3"}));
  // The identity comes from the earlier scan, but the stick's node no longer answers after disk3
  // is ejected, so the recheck reports TargetChanged.
  EXPECT_EQ(runFormat(bound(stick), plan), DiskOutcome::TargetChanged);
  EXPECT_EQ(renameVolume(bound(stick), "Renamed"), DiskOutcome::TargetChanged);
}

// The volume picker: which disk-tool records it lists, how it lays them out,
// and discovery in a world.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <atomic>

#include "copy/SelectDiskViewController.h"
#include "platform/Queue.h"
#include "services/DiskTools.h"
#include "services/KVPublicUtilities.h"
#include "support/TestWorld.h"
#include "uikit/ProgressBars.h"
#include "world/lib/Disks.h"

using uikit::NSRect;

namespace {

QVariantMap volumeInfo(const QString& name, const QString& fs, qint64 total, qint64 free,
                       qint64 containerFree, bool ejectable, const QString& mount) {
  return {{"VolumeName", name},          {"FilesystemName", fs},  {"TotalSize", total},
          {"FreeSpace", free},           {"APFSContainerFree", containerFree},
          {"Ejectable", ejectable},      {"MountPoint", mount},   {"DiskUUID", "U-" + name}};
}

QVariantMap diskInfo(const QString& id, const QString& bus, bool ejectable) {
  return {{"DeviceIdentifier", id}, {"BusProtocol", bus},      {"Ejectable", ejectable},
          {"TotalSize", qint64(32e9)}, {"IORegistryEntryName", id + " Media"},
          {"Content", "GUID_partition_scheme"}, {"VirtualOrPhysical", "Physical"}};
}

QStringList names(const QList<VolumeObjPtr>& list) {
  QStringList out;
  for (const VolumeObjPtr& v : list) out << v->volumeName;
  return out;
}

}  // namespace

TEST(PickerFill, VolumeModeRecords) {
  struct Case {
    const char* what;
    std::optional<QVariantMap> info;
    bool listed;
    qint64 free;
  };
  // A complete record with only its "VolumeName" key taken out. It shows that the name alone
  // decides whether the record is listed.
  QVariantMap noName = volumeInfo("X", "HFS+", 100, 10, 0, false, "/Volumes/X");
  noName.remove("VolumeName");
  const Case cases[] = {
      {"plain HFS+ volume", volumeInfo("Data", "HFS+", 1000, 400, 0, false, "/Volumes/Data"), true, 400},
      {"APFS reports its container's free space", volumeInfo("HD", "APFS", 1000, 5, 600, false, "/"), true, 600},
      {"lower-case apfs too", volumeInfo("HD", "apfs", 1000, 5, 600, false, "/"), true, 600},
      {"no record from the disk tool", std::nullopt, false, 0},
      {"record without a volume name", noName, false, 0},
  };
  for (const Case& c : cases) {
    VolumeObjPtr v = picker::volumeFromInfo(c.info, false);
    EXPECT_EQ(v != nullptr, c.listed) << c.what;
    // Free space and path are checked only for listed cases, which all carry a record, so
    // dereferencing c.info is sound. In the APFS case, FreeSpace is 5 and APFSContainerFree is
    // 600, and the expected free value is 600.
    if (v && c.listed) {
      EXPECT_EQ(v->volumeFreeSizeNum, c.free) << c.what;
      EXPECT_EQ(v->volumePath, c.info->value("MountPoint").toString()) << c.what;
    }
  }
}

// Whole-disk records are filtered by bus, RAID role, encryption, content, virtuality and startup
// identity. Each case changes one key of an otherwise passing diskInfo record.
TEST(PickerFill, WholeDiskBusRules) {
  struct Case {
    const char* what;
    QVariantMap info;
    bool listed;
  };
  // Takes the map by value and returns the changed copy, so each case starts from a fresh diskInfo
  // record.
  auto with = [](QVariantMap m, const char* key, const QVariant& v) {
    m.insert(key, v);
    return m;
  };
  // Identifiers of the startup disk and its physical store. A record matching either is refused
  // even when its bus would pass. The "/dev/disk0" case expects that spelling to be refused too.
  const QStringList startup = {"disk1", "disk0"};
  const Case cases[] = {
      {"USB stick", diskInfo("disk3", "USB", true), true},
      {"USB RAID master", with(diskInfo("disk3", "USB", true), "RAIDMaster", true), false},
      {"SATA RAID master passes the RAID rule", with(diskInfo("disk2", "SATA", false), "RAIDMaster", true), true},
      {"PCI-Express ejectable", diskInfo("disk6", "PCI-Express", true), true},
      {"PCI-Express fixed", diskInfo("disk6", "PCI-Express", false), false},
      {"Apple Fabric", diskInfo("disk6", "Apple Fabric", true), false},
      {"Thunderbolt", diskInfo("disk7", "Thunderbolt", false), true},
      {"CoreStorage encrypted", with(diskInfo("disk3", "USB", true), "CoreStorageEncrypted", true), false},
      {"Apple_HFSX content", with(diskInfo("disk3", "USB", true), "Content", "Apple_HFSX"), false},
      {"virtual disk", with(diskInfo("disk3", "USB", true), "VirtualOrPhysical", "Virtual"), false},
      {"the startup disk on USB", diskInfo("disk1", "USB", true), false},
      {"the physical store of the startup container", diskInfo("disk0", "SATA", false), false},
      {"given as a device node", diskInfo("/dev/disk0", "SATA", false), false},
  };
  for (const Case& c : cases) {
    VolumeObjPtr v = picker::wholeDiskFromInfo(c.info, startup);
    EXPECT_EQ(v != nullptr, c.listed) << c.what;
    // Every listed whole disk is expected to be ejectable. This includes the Thunderbolt record,
    // whose Ejectable key is false. Its name comes from IORegistryEntryName, for example "disk7
    // Media".
    if (v) {
      EXPECT_TRUE(v->bCanEject) << c.what;
      EXPECT_EQ(v->volumeName, c.info.value("IORegistryEntryName").toString()) << c.what;
    }
  }
  EXPECT_EQ(picker::wholeDiskFromInfo(std::nullopt, startup), nullptr);
}

// For each count split and both modes, the test checks that every row and header lies within a
// list kListWidth wide and L.height tall, and that no two of them overlap.
TEST(PickerLayout, EveryRowInsideTheListAndNoOverlap) {
  struct Split {
    int internal;
    int external;
  };
  const Split splits[] = {{0, 0}, {3, 4}, {7, 0}, {0, 7}, {4, 4}, {1, 7}, {8, 0}, {0, 8}, {12, 8}, {0, 20}, {20, 0}};
  for (bool whole : {false, true}) {
    for (const Split& s : splits) {
      // Whole-disk mode has no internal section, so both counts go to the external side. For
      // example, {3, 4} becomes 0 internal and 7 external.
      const int nI = whole ? 0 : s.internal;
      const int nE = whole ? s.internal + s.external : s.external;
      const picker::Layout L = picker::layout(nI, nE, whole);
      const QString what = QStringLiteral("%1 internal, %2 external, whole-disk %3").arg(nI).arg(nE).arg(whole);
      EXPECT_GE(L.height, picker::kMinListHeight) << qPrintable(what);
      EXPECT_EQ(L.internalRows.size(), nI) << qPrintable(what);
      EXPECT_EQ(L.externalRows.size(), nE) << qPrintable(what);
      // The internal header is expected whenever the mode is not whole-disk, even with zero
      // internal rows. The external header appears only when there is at least one external row.
      EXPECT_EQ(L.internalHeader.has_value(), !whole) << qPrintable(what);
      EXPECT_EQ(L.externalHeader.has_value(), nE > 0) << qPrintable(what);
      QList<NSRect> all = L.internalRows + L.externalRows;
      if (L.internalHeader) all << *L.internalHeader;
      if (L.externalHeader) all << *L.externalHeader;
      const NSRect list = uikit::NSMakeRect(0, 0, picker::kListWidth, L.height);
      for (int i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(uikit::NSContainsRect(list, all[i])) << qPrintable(what) << " item " << i;
        for (int j = i + 1; j < all.size(); ++j) {
          const NSRect& a = all[i];
          const NSRect& b = all[j];
          // The comparisons are strict, so items that merely share an edge do not count as
          // overlapping.
          const bool overlap = a.minY() < b.maxY() && b.minY() < a.maxY() && a.minX() < b.maxX() && b.minX() < a.maxX();
          EXPECT_FALSE(overlap) << qPrintable(what) << " items " << i << " and " << j;
        }
      }
    }
  }
  // A short list keeps the picker's own height.
  EXPECT_EQ(picker::layout(2, 3, false).height, picker::kMinListHeight);
}

// The expected value is the used share of total, as a percentage. For example, total 1000 and free
// 250 give 750/1000, which is 75. A non-positive total gives 0, and free outside 0..total gives a
// full bar. The whole-disk case expects 0.1 regardless of sizes.
TEST(PickerLayout, UsageBar) {
  struct Case {
    qint64 total, free;
    bool whole;
    float percent;
  };
  const Case cases[] = {
      {1000, 250, false, 75}, {1000, 1000, false, 0}, {1000, 0, false, 100},
      {0, 0, false, 0},        // no total: nothing is divided, the bar stays empty
      {0, 500, false, 0},      {-5, 1, false, 0},
      {1000, 2000, false, 100},  // more free than total: full bar
      {1000, -1, false, 100},    // negative free: full bar
      {1000, 250, true, 0.1f},
  };
  // EXPECT_FLOAT_EQ allows a few units of float rounding, so values such as 75 need not be exact.
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(picker::usagePercent(c.total, c.free, c.whole), c.percent) << c.total << " " << c.free;
}

// Each test gets its own demo world, so database edits made in one test do not carry into the
// next. SetUp stops the test if the world failed to build.
class PickerInWorld : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.ok()) << qPrintable(world.error()); }
  TestWorld world{TestWorld::demo()};
};

TEST_F(PickerInWorld, VolumesListedOnceWithoutHiddenOnesOrStrayFolders) {
  // A plain directory under the host's volume folder. It is not a mounted volume and must not show
  // up as one.
  ASSERT_TRUE(QDir().mkpath(world.host("/Volumes/Stray Folder")));
  const QList<VolumeObjPtr> found = picker::discoverVolumes();
  // Each case below gives a record and whether a volume is expected from it, along with its free
  // space when one is.
  QStringList listed = names(found);
  // The startup volume is reached through its link and through the stray folder.
  EXPECT_EQ(listed.count("Macintosh HD"), 1) << qPrintable(listed.join(", "));
  EXPECT_FALSE(listed.contains("Windows Backup"));  // ntfs is hidden
  EXPECT_FALSE(listed.contains("Stray Folder"));
  // Sorting makes the comparison independent of discovery order.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"Data", "Macintosh HD", "SD CARD", "USB Stick"}));
  for (const VolumeObjPtr& v : found) {
    if (v->volumeName == "Macintosh HD") EXPECT_EQ(v->volumePath, "/");
    if (v->volumeName == "USB Stick") {
      EXPECT_TRUE(v->bCanEject);
      EXPECT_EQ(v->volumePath, "/Volumes/USB Stick");
    }
  }
}

// Cases run in order within one world, and the size edit persists once made. The sizeless SD card
// case must therefore come after the case that expects the card to be listed.
TEST_F(PickerInWorld, NtfsAndSizelessVolumesAreNotListed) {
  // The disk tool describes each of them in full; only the hide test on its
  // device keeps a volume off the list.
  struct Case {
    const char* what;
    const char* bsd;
    const char* name;
    bool sizeless;  // the volume's partition now reports no size
    bool listed;
  } cases[] = {
      {"an HFS+ stick", "disk3s2", "USB Stick", false, true},
      {"a FAT32 card", "disk5s1", "SD CARD", false, true},
      {"an NTFS volume", "disk4s1", "Windows Backup", false, false},
      {"the card once it reports no size", "disk5s1", "SD CARD", true, false},
  };
  for (const Case& c : cases) {
    if (c.sizeless) {
      // The edit lambda returns false when the device is missing, and the assertion treats a false
      // result from modify as failure.
      world::DiskDatabase db(world.layout());
      ASSERT_TRUE(db.modify([&](world::DiskDatabase& d) {
        world::Media* m = d.find(c.bsd);
        if (!m) return false;
        m->size = 0;
        return true;
      })) << c.what;
    }
    // Starts at -1 so that a status never written by the call fails the check below.
    int status = -1;
    const auto info = disktools::diskutilPlist({"info", "-plist", c.bsd}, "PickerTest.plist", &status);
    ASSERT_TRUE(info && status == 0) << c.what;
    ASSERT_EQ(info->value("VolumeName").toString(), c.name) << c.what;
    // Confirms the size edit reached the disk tool's answer before the listing is judged:
    // TotalSize is 0 exactly in the sizeless case.
    EXPECT_EQ(info->value("TotalSize").toLongLong() == 0, c.sizeless) << c.what;
    EXPECT_EQ(names(picker::discoverVolumes()).contains(c.name), c.listed) << c.what;
  }
}

// An identifier no device answers to is expected to be treated as hidden, just like the NTFS one.
TEST_F(PickerInWorld, HideTestOfEachKind) {
  struct Case {
    const char* bsd;
    bool hidden;
  };
  const Case cases[] = {
      {"disk3s2", false},  // the USB stick, HFS+
      {"disk5s1", false},  // the SD card, FAT32
      {"disk4s1", true},   // ntfs
      {"disk99s1", true},  // nothing answers
  };
  for (const Case& c : cases) EXPECT_EQ(picker::isHiddenVolume(c.bsd), c.hidden) << c.bsd;
}

TEST_F(PickerInWorld, WholeDiskModeNeverOffersTheStartupDisk) {
  // The system disk moved onto a plain SATA bus, where the bus rules would pass it.
  world::DiskDatabase db(world.layout());
  // With disk0 on SATA, only the startup-identity check is left to exclude it.
  ASSERT_TRUE(db.modify([](world::DiskDatabase& d) {
    world::Media* m = d.find("disk0");
    if (!m) return false;
    m->bus = "SATA";
    return true;
  }));
  QStringList ids;
  // In whole-disk mode volumePath holds the device identifier, so the identifiers can be compared
  // directly.
  for (const VolumeObjPtr& v : picker::discoverWholeDisks()) ids << v->volumePath;
  EXPECT_FALSE(ids.contains("disk0")) << qPrintable(ids.join(", "));
  EXPECT_FALSE(ids.contains("disk1"));
  EXPECT_TRUE(ids.contains("disk3"));
  // removeDuplicates returns how many entries it dropped, so 0 means each disk appears once.
  EXPECT_EQ(ids.removeDuplicates(), 0);
}

TEST_F(PickerInWorld, PickerShowsEveryRowAndReportsAClick) {
  // Keeps the volume passed to the delegate, so the test can see which row a click chose.
  struct Recorder : SelectDiskVCDelegate {
    VolumeObjPtr chosen;
    void doSelectDiskWithVolume(const VolumeObjPtr& v) override { chosen = v; }
  } recorder;
  SelectDiskViewController picker;
  picker.setSelectDiskVCDelegate(&recorder);
  picker.show();
  // Discovery finishes asynchronously, so the test polls until the list is shown before reading
  // rows.
  ASSERT_TRUE(waitUntil([&] { return picker.isListShown(); }));
  const QList<DiskListViewController*> rows = picker.rows();
  // Four rows, matching the four volumes the demo world's discovery test expects.
  ASSERT_EQ(rows.size(), 4);
  for (DiskListViewController* row : rows)
    EXPECT_TRUE(picker.documentView()->rect().contains(row->geometry())) << qPrintable(row->objectName());
  // Rows are looked up by object name, "diskRow:" followed by the volume name.
  DiskListViewController* usb = picker.findChild<DiskListViewController*>("diskRow:USB Stick");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->iconName(), "ic_usb_main");
  EXPECT_EQ(picker.findChild<DiskListViewController*>("diskRow:Macintosh HD")->iconName(), "ic_os_main_b");
  // The row's background view is what a real click on the row reaches (its
  // labels and icon let clicks through).
  const QPoint at(100, 24);
  auto* background = qobject_cast<DiskListView*>(usb->childAt(at));
  ASSERT_NE(background, nullptr) << (usb->childAt(at) ? usb->childAt(at)->metaObject()->className() : "nothing");
  // The click point is given in the row's coordinates and mapped into the background view's own
  // coordinates.
  QTest::mouseClick(background, Qt::LeftButton, {}, background->mapFrom(usb, at));
  ASSERT_NE(recorder.chosen, nullptr);
  EXPECT_EQ(recorder.chosen->volumeName, "USB Stick");
  // The row's texts leave the pointer to the row (presses, hover, cursor).
  for (QLabel* text : {usb->nameLabel(), usb->sizeLabel(), usb->diskInfoLabel()}) {
    const QPoint at = text->geometry().center();
    EXPECT_NE(usb->childAt(at), text) << qPrintable(text->text());
  }
}

// Deletes the picker while its discovery is still running, then lets the discovery finish. No row
// may be built for its late result.
TEST(PickerLifetime, ADiscoveryThatOutlivesItsPickerTouchesNothing) {
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  // The stub signals entry and then spins until released. This holds the discovery mid-run while
  // the picker is deleted on this thread.
  SelectDiskViewController::setDiscoveryForTesting([&](bool) {
    entered = true;
    while (!release) QThread::msleep(5);
    auto v = std::make_shared<VolumeObj>();
    v->volumeName = "Late";
    return QList<VolumeObjPtr>{v};
  });
  auto* picker = new SelectDiskViewController;
  // awakeFromNib is what starts discovery here. The wait below guarantees the stub is running
  // before the delete.
  picker->awakeFromNib();
  ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
  delete picker;
  release = true;
  // Blocks until the released discovery has finished its background work and posted whatever it
  // posts.
  platform::waitForGlobalQueue();
  // The main queue keeps its order: once this marker has run, so has what the
  // discovery posted. The layout delay that would follow is a timer of the
  // picker's own and goes with it, so nothing is left to come after the marker.
  bool posted = false;
  platform::dispatchMain([&posted] { posted = true; });
  ASSERT_TRUE(waitUntil([&] { return posted; }));
  // Restores the real discovery so later tests in this process are not served by the stub.
  SelectDiskViewController::setDiscoveryForTesting(nullptr);
  // Nothing was laid out for the late result (a dangling write is the sanitizers' to catch).
  for (QWidget* w : QApplication::allWidgets()) EXPECT_NE(w->objectName(), "diskRow:Late");
}

TEST(PickerLifetime, ManyVolumesScrollAndFit) {
  for (bool whole : {false, true}) {
    // Twenty volumes is enough to overflow the list, so it must scroll. In whole-disk mode all are
    // ejectable. Otherwise only Vol 0, 3, …, 18 are, which is 7 of the 20.
    SelectDiskViewController::setDiscoveryForTesting([](bool wholeDisk) {
      QList<VolumeObjPtr> out;
      for (int i = 0; i < 20; ++i) {
        auto v = std::make_shared<VolumeObj>();
        v->volumeName = QStringLiteral("Vol %1").arg(i);
        v->bCanEject = wholeDisk || i % 3 == 0;
        // Vol 0 has total size 0 and free 100. By the usage rule its bar is expected to stay
        // empty, which the check below confirms in volume mode.
        v->volumeTotalSizeNum = i == 0 ? 0 : 1000;  // one of total 0
        v->volumeFreeSizeNum = 100;
        out << v;
      }
      return out;
    });
    SelectDiskViewController picker;
    picker.setIsOnlyShowEx(whole);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return picker.isListShown(); }));
    ASSERT_EQ(picker.rows().size(), 20);
    for (DiskListViewController* row : picker.rows())
      EXPECT_TRUE(picker.documentView()->rect().contains(row->geometry())) << qPrintable(row->objectName());
    // A positive scroll maximum shows the rows extend past the visible area, and value 0 shows the
    // view starts at the first row.
    EXPECT_GT(picker.listScrollView()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(picker.listScrollView()->verticalScrollBar()->value(), 0);  // the top shows
    if (!whole) EXPECT_EQ(picker.findChild<DiskListViewController*>("diskRow:Vol 0")->usageBar()->used(), 0.0f);
  }
  SelectDiskViewController::setDiscoveryForTesting(nullptr);
}

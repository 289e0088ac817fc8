// The one check every erase makes: the device still is the medium that was
// chosen, and it does not hold the running system.
#include "services/DiskIdentity.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "TestWorld.h"
#include "platform/Jobs.h"
#include "world/lib/Tools.h"

namespace {

// "diskutil info -plist /" of a Mac started from an APFS container.
const QVariantMap kStartupInfo{{"DeviceIdentifier", "disk1s1"},
                               {"ParentWholeDisk", "disk1"},
                               {"APFSContainerReference", "disk1"},
                               {"APFSPhysicalStores", QVariantList{QVariantMap{{"APFSPhysicalStore", "disk0s2"}}}}};

// Builds a "diskutil info"-shaped map of a whole USB disk at disk3. Only the model, size and
// device-tree path vary, because those are what the cases change to tell one medium from another.
QVariantMap stickInfo(const QString& model, qint64 size, const QString& path) {
  return {{"DeviceIdentifier", "disk3"}, {"WholeDisk", true},      {"MediaName", model},
          {"BusProtocol", "USB"},        {"TotalSize", size},      {"DeviceTreePath", path}};
}

QVariantMap stickList(const QString& partitionUuid, const QString& volumeUuid) {
  return {{"AllDisksAndPartitions",
           QVariantList{QVariantMap{{"DeviceIdentifier", "disk3"},
                                    {"Partitions", QVariantList{QVariantMap{{"DiskUUID", "EFI-UUID"}},
                                                                QVariantMap{{"DiskUUID", partitionUuid},
                                                                            {"VolumeUUID", volumeUuid}}}}}}}};
}

}  // namespace

// "diskutil list -plist disk1": the container of "/" and its volumes.
QVariantMap containerList(const QStringList& volumes) {
  QVariantList listed;
  // Each volume v gets the DiskUUID v + "-UUID", so "disk1s2" becomes "disk1s2-UUID".
  for (const QString& v : volumes) listed << QVariantMap{{"DeviceIdentifier", v}, {"DiskUUID", v + "-UUID"}};
  return {{"AllDisksAndPartitions",
           QVariantList{QVariantMap{{"DeviceIdentifier", "disk1"},
                                    {"APFSPhysicalStores", QVariantList{QVariantMap{{"DeviceIdentifier", "disk0s2"}}}},
                                    {"APFSVolumes", listed}}}}};
}

// The startup set must cover every volume of the container, the container itself, the store
// partition and the store's whole disk, and leave out the SSD's other partitions.
TEST(DiskIdentity, StartupDisksAreEveryVolumeOfItsContainerAndItsStores) {
  const QStringList system{"disk1s1", "disk1s2", "disk1s3", "disk1s4", "disk1s5"};
  const QStringList startup = disksHoldingStartup(kStartupInfo, containerList(system));
  const struct {
    const char* what;
    const char* device;
    bool holds;
  } cases[] = {
      {"the volume of /", "disk1s1", true}, {"Data", "disk1s2", true},     {"Preboot", "disk1s3", true},
      {"Recovery", "disk1s4", true},        {"VM", "disk1s5", true},       {"the container", "disk1", true},
      {"its physical store", "disk0s2", true}, {"the store's disk", "disk0", true},
      {"the SSD's EFI", "disk0s1", false},  {"a stick", "disk3s2", false}, {"another container", "disk6s1", false},
  };
  // Streaming c.what names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(startup.contains(c.device), c.holds) << c.what;
  // Only the volumes of the container that holds "/".
  QVariantMap otherContainer = containerList({"disk6s1"});
  QVariantMap entry = otherContainer["AllDisksAndPartitions"].toList().first().toMap();
  entry["DeviceIdentifier"] = "disk6";
  otherContainer["AllDisksAndPartitions"] = QVariantList{entry};
  // A listing of another container adds none of its volumes, which leaves only what kStartupInfo
  // names: the volume, its parent, the store partition and the store's disk, in that order.
  EXPECT_EQ(disksHoldingStartup(kStartupInfo, otherContainer), (QStringList{"disk1s1", "disk1", "disk0s2", "disk0"}));
  // Info without APFS keys, as on an HFS volume, yields just the device and its ParentWholeDisk,
  // and the call takes no container listing.
  const QVariantMap hfs{{"DeviceIdentifier", "disk4s2"}, {"ParentWholeDisk", "disk4"}};
  EXPECT_EQ(disksHoldingStartup(hfs), (QStringList{"disk4s2", "disk4"}));
}

TEST(DiskIdentity, TheBoundDiskIsErasedOnlyWhileItIsStillThere) {
  // All sticks share this port prefix, so only the last component, or the PRT part in the port
  // case, differs.
  const QString port1 = "IODeviceTree:/PCI0@0/XHC1@14/PRT1@1/";
  const DiskIdentity chosen =
      DiskIdentity::fromDescription(stickInfo("SanDisk Ultra", 32015679488, port1 + "SanDisk Ultra"),
                                    stickList("PART-A", "VOL-A"));
  ASSERT_EQ(chosen.device, "disk3");
  ASSERT_EQ(chosen.uuids, (QStringList{"EFI-UUID", "PART-A", "VOL-A"}));
  // Only disk1s1 and disk1s4 are listed, so the "Recovery" case holds startup only through the
  // container listing.
  const QStringList startup = disksHoldingStartup(kStartupInfo, containerList({"disk1s1", "disk1s4"}));
  auto identity = [&](const QString& model, qint64 size, const QString& path, const QString& part, const QString& vol) {
    return DiskIdentity::fromDescription(stickInfo(model, size, path), stickList(part, vol));
  };
  // id is taken by value, so chosen stays untouched while the copy keeps its medium and UUIDs on
  // another device node.
  auto onDevice = [](DiskIdentity id, const QString& device) {
    id.device = device;
    return id;
  };
  // Here now is nullopt when the device can no longer be described, and startup is nullopt when
  // "/" cannot be described.
  struct Case {
    const char* name;
    DiskIdentity bound;
    std::optional<DiskIdentity> now;
    std::optional<QStringList> startup;
    DiskCheck verdict;
  } cases[] = {
      {"the same disk", chosen, chosen, startup, DiskCheck::Same},
      {"gone", chosen, std::nullopt, startup, DiskCheck::Gone},
      {"another stick under its name", chosen,
       identity("USB Flash Disk", 32000000000, port1 + "USB Flash Disk", "PART-B", "VOL-B"), startup,
       DiskCheck::Changed},
      {"other media name", chosen, identity("SanDisk Extreme", 32015679488, port1 + "SanDisk Ultra", "PART-A", "VOL-A"),
       startup, DiskCheck::Changed},
      {"other size", chosen, identity("SanDisk Ultra", 64023351296, port1 + "SanDisk Ultra", "PART-A", "VOL-A"),
       startup, DiskCheck::Changed},
      {"same model and size, other volumes", chosen,
       identity("SanDisk Ultra", 32015679488, port1 + "SanDisk Ultra", "PART-B", "VOL-B"), startup, DiskCheck::Changed},
      {"the same stick in another port", chosen,
       identity("SanDisk Ultra", 32015679488, "IODeviceTree:/PCI0@0/XHC1@14/PRT2@2/SanDisk Ultra", "PART-A", "VOL-A"),
       startup, DiskCheck::Changed},
      {"the volume of /", onDevice(chosen, "disk1s1"), onDevice(chosen, "disk1s1"), startup, DiskCheck::HoldsStartup},
      {"the container of /", onDevice(chosen, "disk1"), onDevice(chosen, "disk1"), startup, DiskCheck::HoldsStartup},
      {"the physical store of /", onDevice(chosen, "disk0"), onDevice(chosen, "disk0"), startup,
       DiskCheck::HoldsStartup},
      {"the store partition of /", onDevice(chosen, "disk0s2"), std::nullopt, startup, DiskCheck::HoldsStartup},
      {"a node that holds / since it was bound", onDevice(chosen, "disk3s2"), onDevice(chosen, "disk3s2"),
       QStringList{"disk3s2", "disk3", "disk1"}, DiskCheck::HoldsStartup},
      {"the Recovery volume of /", onDevice(chosen, "disk1s4"), onDevice(chosen, "disk1s4"), startup,
       DiskCheck::HoldsStartup},
      // Two copies of one image carry the same UUIDs: the device tells them apart.
      {"a twin on another device", onDevice(chosen, "disk6s2"), onDevice(chosen, "disk7s2"), startup,
       DiskCheck::Changed},
      {"/ cannot be described", chosen, chosen, std::nullopt, DiskCheck::HoldsStartup},
      {"nothing was bound", DiskIdentity(), chosen, startup, DiskCheck::Gone},
  };
  // The startup check comes before the presence check: "the store partition of /" is HoldsStartup
  // even with now empty. An unknown "/" also gives HoldsStartup, and a default DiskIdentity gives
  // Gone.
  for (const Case& c : cases) EXPECT_EQ(compareBoundDisk(c.bound, c.now, c.startup), c.verdict) << c.name;
}

// In a world: what the disk tool says of a stick, and of one plugged into its
// freed number, even of the same model and size.
TEST(DiskIdentity, ADiskPluggedIntoAFreedNumberIsAnotherDisk) {
  // Runs against the demo world, where describeDisk and the checks read that world's disk tool.
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  // Runs qdc-world with its subcommand first, then the world's folder, then the remaining
  // arguments. Success means it finished within 60 s with exit code 0.
  auto qdcWorld = [&](const QStringList& args) {
    QProcess p;
    p.start(world::defaultToolsDir() + "/qdc-world", QStringList{args.first(), w.dir()} + args.mid(1));
    return p.waitForFinished(60000) && p.exitCode() == 0;
  };
  const std::optional<DiskIdentity> stick = describeDisk("disk3");
  ASSERT_TRUE(stick);
  EXPECT_EQ(stick->mediaName, "SanDisk Ultra");
  EXPECT_EQ(stick->bus, "USB");
  EXPECT_FALSE(stick->devicePath.isEmpty());
  // checkBoundDisk describes the stick's device again by itself, so right after binding it finds
  // the same disk.
  EXPECT_EQ(checkBoundDisk(*stick), DiskCheck::Same);
  const std::optional<DiskIdentity> startupVolume = describeDisk("/");
  ASSERT_TRUE(startupVolume);
  // The volume of "/" is refused as HoldsStartup, and so is each other system volume of its
  // container, checked below.
  EXPECT_EQ(checkBoundDisk(*startupVolume), DiskCheck::HoldsStartup);
  for (const char* system : {"disk1s2", "disk1s3", "disk1s4", "disk1s5"}) {
    const std::optional<DiskIdentity> volume = describeDisk(system);
    ASSERT_TRUE(volume) << system;
    EXPECT_EQ(checkBoundDisk(*volume), DiskCheck::HoldsStartup) << system;
  }

  ASSERT_TRUE(qdcWorld({"detach", "disk3"}));
  // Once the stick is detached, the same identity reports Gone.
  EXPECT_EQ(checkBoundDisk(*stick), DiskCheck::Gone);
  // The new stick takes the freed number disk3, yet differs in model, size and path.
  ASSERT_TRUE(qdcWorld({"attach", "--new", "usb", "OTHER", "32G"}));
  const std::optional<DiskIdentity> other = describeDisk("disk3");
  ASSERT_TRUE(other);
  EXPECT_NE(other->mediaName, stick->mediaName);
  EXPECT_NE(other->size, stick->size);
  EXPECT_NE(other->devicePath, stick->devicePath);
  // The device number matches, but the verdict is Changed rather than Same.
  EXPECT_EQ(checkBoundDisk(*stick), DiskCheck::Changed);

  ASSERT_TRUE(qdcWorld({"detach", "disk3"}));
  // The twin matches the stick's model, size and device path, so only its UUIDs can tell the two
  // apart. It still counts as Changed.
  ASSERT_TRUE(qdcWorld({"attach", "--new", "usb", "TWIN", QString::number(stick->size), "--model", "SanDisk Ultra"}));
  const std::optional<DiskIdentity> twin = describeDisk("disk3");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->mediaName, stick->mediaName);
  EXPECT_EQ(twin->size, stick->size);
  EXPECT_EQ(twin->devicePath, stick->devicePath);
  EXPECT_EQ(checkBoundDisk(*stick), DiskCheck::Changed);
}

// After the erase the partitions and volumes are new: the medium is what must
// still answer for the number.
TEST(DiskIdentity, AfterTheEraseTheMediumIsCompared) {
  const QString port1 = "IODeviceTree:/PCI0@0/XHC1@14/PRT1@1/";
  auto identity = [&](const QString& model, qint64 size, const QString& path, const QString& part) {
    // Each partition gets a volume UUID of part + "-VOL", so changing part renews both UUIDs, much
    // as an erase does.
    return DiskIdentity::fromDescription(stickInfo(model, size, path), stickList(part, part + "-VOL"));
  };
  const DiskIdentity chosen = identity("SanDisk Ultra", 32015679488, port1 + "SanDisk Ultra", "PART-A");
  // Called with only the info of "/", without a container listing.
  const QStringList startup = disksHoldingStartup(kStartupInfo);
  // Case has no bound field, because every case compares against the same chosen disk.
  struct Case {
    const char* name;
    std::optional<DiskIdentity> now;
    std::optional<QStringList> startup;
    DiskCheck verdict;
  } cases[] = {
      {"erased: new volumes on the same medium", identity("SanDisk Ultra", 32015679488, port1 + "SanDisk Ultra", "NEW"),
       startup, DiskCheck::Same},
      {"another stick swapped in during the erase",
       identity("USB Flash Disk", 32000000000, port1 + "USB Flash Disk", "NEW"), startup, DiskCheck::Changed},
      {"the same model in another port",
       identity("SanDisk Ultra", 32015679488, "IODeviceTree:/PCI0@0/XHC1@14/PRT2@2/SanDisk Ultra", "NEW"), startup,
       DiskCheck::Changed},
      {"gone", std::nullopt, startup, DiskCheck::Gone},
      {"/ cannot be described", chosen, std::nullopt, DiskCheck::HoldsStartup},
  };
  // compareErasedDisk accepts new UUIDs on the same medium as Same, but a changed model, size or
  // port is Changed, and an unknown "/" is HoldsStartup.
  for (const Case& c : cases) EXPECT_EQ(compareErasedDisk(chosen, c.now, c.startup), c.verdict) << c.name;
}

// The one erase path: it runs only on the chosen disk, and never once a quit
// has begun; while it runs, the program knows an erase is under way.
TEST(DiskIdentity, TheBoundEraseRunsOnlyOnTheChosenDiskAndHoldsTheQuit) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  const std::optional<DiskIdentity> stick = describeDisk("disk3");
  const std::optional<DiskIdentity> startupVolume = describeDisk("/");
  ASSERT_TRUE(stick && startupVolume);
  // heldWhileRunning records whether the program reported an erase under way while the erase body
  // ran.
  bool ran = false, heldWhileRunning = false;
  auto erase = [&] {
    ran = true;
    heldWhileRunning = platform::eraseUnderWay();
  };
  // A refused start must never call erase, and each refusal is checked through ran.
  EXPECT_EQ(runBoundErase(*startupVolume, erase), EraseStart::HoldsStartup);
  EXPECT_FALSE(ran);
  DiskIdentity other = *stick;
  // Changing only the UUIDs is enough for runBoundErase to refuse the start as Changed.
  other.uuids = QStringList{"SOMETHING-ELSE"};
  EXPECT_EQ(runBoundErase(other, erase), EraseStart::Changed);
  EXPECT_FALSE(ran);
  {
    const platform::QuitScope quitting;
    EXPECT_EQ(runBoundErase(*stick, erase), EraseStart::QuitUnderWay);
    EXPECT_FALSE(ran);
  }
  EXPECT_EQ(runBoundErase(*stick, erase), EraseStart::Ran);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(heldWhileRunning);
  // The under-way flag is cleared again once the erase returns.
  EXPECT_FALSE(platform::eraseUnderWay());
}

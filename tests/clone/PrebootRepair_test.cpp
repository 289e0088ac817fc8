#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <future>

#include "TestWorld.h"
#include "clone/CloneDiskWork.h"
#include "clone/KVBootable.h"
#include "platform/Gate.h"
#include "platform/Shell.h"
#include "world/lib/Layout.h"
#include "CloneWorld_support.h"

using namespace cloning;
using namespace clonetest;

namespace {

// `disk` erased as `fileSystem` and the running system restored onto it, as a
// clone leaves it before its Preboot repair.
bool clonedOnto(const QString& disk, const QString& fileSystem) {
  return run("/usr/sbin/diskutil", {"eraseDisk", fileSystem, "NewCloneSystem", disk}) == 0 &&
         run("/usr/sbin/asr", {"restore", "--source", "/", "--target", "/Volumes/NewCloneSystem", "--erase",
                               "--noprompt"}) == 0;
}

QStringList volumesFolder(const TestWorld& w) {
  return QDir(w.host("/Volumes")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

const auto never = [] { return false; };

// The disk as the clone hands it to the repair: the medium the user chose.
DiskIdentity chosen(const QString& disk) { return describeDisk(disk).value_or(DiskIdentity()); }

}  // namespace

TEST(PrebootRepair, CopiesTheCryptexesToWhereTheNewPrebootMountsAndUnmountsIt) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE(clonedOnto("disk3", "APFS"));
  // Another disk's Preboot volume already holds "/Volumes/Preboot".
  QDir().mkpath(w.host("/Volumes/Preboot"));
  const QString preboot = prebootOf("disk3");
  ASSERT_FALSE(preboot.isEmpty());

  EXPECT_EQ(repairPrebootFile(chosen("disk3"), 1304, never), PrebootRepairResult::Repaired);
  EXPECT_TRUE(QDir(w.host("/Volumes/Preboot")).isEmpty()) << "the other volume got files";
  EXPECT_FALSE(volumesFolder(w).contains("Preboot 1")) << "left mounted";
  EXPECT_TRUE(prebootHoldsCryptexes(w, preboot));
}

TEST(PrebootRepair, FailuresOnAnApfsCloneAreReportedAndCreateNothing) {
  struct Case {
    const char* name;
    QStringList failTools;
    bool removePreboot;
    PrebootRepairResult result;
  } cases[] = {
      {"Preboot does not mount", {"diskutil mountDisk"}, false, PrebootRepairResult::Failed},
      {"copy fails", {"cp"}, false, PrebootRepairResult::Failed},
      {"no Cryptexes to copy", {}, true, PrebootRepairResult::Failed},
  };
  for (const Case& c : cases) {
    TestWorld w(TestWorld::demo());
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(clonedOnto("disk3", "APFS")) << c.name;
    const QStringList before = volumesFolder(w);
    if (c.removePreboot) QDir(w.host("/System/Volumes/Preboot/Cryptexes")).removeRecursively();
    ASSERT_TRUE(world::writeKnob(w.layout(), world::knob::kFailTools, c.failTools));
    EXPECT_EQ(repairPrebootFile(chosen("disk3"), 1304, never), c.result) << c.name;
    EXPECT_EQ(volumesFolder(w), before) << c.name;
  }
}

TEST(PrebootRepair, AnHfsCloneHasNothingToRepairUnlessApfsWasMeant) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE(clonedOnto("disk3", "JHFS+"));
  EXPECT_EQ(repairPrebootFile(chosen("disk3"), 1206, never), PrebootRepairResult::NothingToRepair);
  EXPECT_EQ(repairPrebootFile(chosen("disk3"), 1304, never), PrebootRepairResult::Failed);
  // Around the boundary, APFS is meant exactly where the clone is made as APFS.
  for (int version : {1299, 1300})
    EXPECT_EQ(repairPrebootFile(chosen("disk3"), version, never),
              KVBootable::fileSystemForSystemVersion(version) == "APFS" ? PrebootRepairResult::Failed
                                                                        : PrebootRepairResult::NothingToRepair)
        << version;
}

// Systems before 13.0 keep no Cryptexes, and the simulated Mac makes them only
// from 13.0 on: there nothing to copy is no failure, while a copy that fails
// on Cryptexes that are there still fails the repair.
TEST(PrebootRepair, BeforeThirteenNothingToCopyIsNoFailure) {
  struct Case {
    const char* name;
    const char* version;
    bool cryptexes;
    QStringList failTools;
    PrebootRepairResult result;
  } cases[] = {
      {"12.6, nothing to copy", "12.6", false, {}, PrebootRepairResult::NothingToRepair},
      {"12.6, the copy fails", "12.6", true, {"cp"}, PrebootRepairResult::Failed},
      {"12.6, copied", "12.6", true, {}, PrebootRepairResult::Repaired},
      {"13.4, nothing to copy", "13.4", false, {}, PrebootRepairResult::Failed},
      {"13.4, the copy fails", "13.4", true, {"cp"}, PrebootRepairResult::Failed},
  };
  for (const Case& c : cases) {
    world::CreateOptions options = TestWorld::demo();
    options.productVersion = c.version;
    TestWorld w(options);
    ASSERT_TRUE(w.ok()) << c.name;
    const QString cryptexes = w.host("/System/Volumes/Preboot/Cryptexes");
    const int version = QString(c.version).section('.', 0, 0).toInt() * 100 + QString(c.version).section('.', 1, 1).toInt();
    EXPECT_EQ(QFileInfo::exists(cryptexes), version >= 1300) << c.name;
    if (c.cryptexes && !QFileInfo::exists(cryptexes))
      ASSERT_TRUE(QDir().mkpath(cryptexes + "/App/System/Library/Frameworks")) << c.name;
    if (!c.cryptexes) QDir(cryptexes).removeRecursively();
    ASSERT_TRUE(clonedOnto("disk3", "APFS")) << c.name;
    ASSERT_TRUE(world::writeKnob(w.layout(), world::knob::kFailTools, c.failTools));
    EXPECT_EQ(repairPrebootFile(chosen("disk3"), version, never), c.result) << c.name;
  }
}

// The stick is swapped for another one in its number while the repair works:
// before the Preboot volume is mounted, or once it is mounted, before the copy.
// Nothing is mounted from or written onto anything else, and the repair says
// the disk changed.
TEST(PrebootRepair, ADiskSwappedInTheClonesNumberIsLeftAlone) {
  for (const char* gate : {kPrebootPlannedGate, kPrebootRepairGate}) {
    SCOPED_TRACE(gate);
    TestWorld w(TestWorld::demo());
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(clonedOnto("disk3", "APFS"));
    const DiskIdentity stick = chosen("disk3");
    platform::gates::arm(gate);
    auto repair = std::async(std::launch::async, [&] { return repairPrebootFile(stick, 1304, never); });
    ASSERT_TRUE(platform::gates::waitReached(gate, 60000));
    ASSERT_EQ(w.command("detach", {"disk3"}), 0);
    QString plugged;
    ASSERT_EQ(w.command("attach", {"--new", "usb", "OTHER", "32G"}, &plugged), 0);
    ASSERT_EQ(plugged.trimmed(), "disk3");
    platform::gates::release(gate);
    EXPECT_EQ(repair.get(), PrebootRepairResult::DiskChanged);
    for (const QString& name : volumesFolder(w))
      EXPECT_FALSE(QFileInfo::exists(w.host("/Volumes/" + name + "/Cryptexes"))) << qPrintable(name);
    EXPECT_TRUE(volumesFolder(w).filter("Preboot").isEmpty()) << qPrintable(volumesFolder(w).join(", "));
  }
}

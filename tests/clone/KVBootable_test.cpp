/*
 * Checks the shared clone engine against a simulated Mac in two ways: pure rules (file system per
 * system version, percent per step, whole disks of a volume, whole-disk identifiers), and whole
 * clone jobs run onto simulated disks. Each job test gets a fresh world and re-initialises the
 * single shared engine with a Recorder as its delegate. The Recorder keeps every progress report,
 * label and tag, and marks any callback that arrives off the main thread. Tests wait for the
 * Recorder's closing report, drain the global queue and Qt events, then check the reports and the
 * simulated volumes. Knobs written into the world's layout make named tools fail or slow the world
 * down.
 */
#include "clone/KVBootable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ScreenDriver.h"
#include "TestWorld.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "services/KVExecCommand.h"
#include "services/Localization.h"
#include "world/lib/Layout.h"
#include "CloneWorld_support.h"

using clonetest::volumeOnDiskHolding;

namespace {

// One progress callback as the delegate received it, copied out of the engine's struct so it stays
// valid after the callback returns.
struct Report {
  int err, step, percent;
};

// Records everything the engine tells its delegate. The same object stays attached for a whole
// test, so tests that run several jobs clear its lists between them.
class Recorder : public QObject, public KVBootableDelegate {
 public:
  QList<Report> reports;
  QStringList labels;
  QList<std::pair<int, int>> tags;
  // Stays true once any callback has run off the main thread, because each callback ORs into it
  // and nothing resets it.
  bool offMainThread = false;

  void KVUINotify(_tagBootableProgress* p) override {
    offMainThread |= !platform::isMainThread();
    reports.append({p->iErrCode, p->iStepCode, p->iPercent});
  }
  void changeProLabelValue(const QString& text) override {
    offMainThread |= !platform::isMainThread();
    labels.append(text);
  }
  void changeProTimeWithTag(int tag, int step) override {
    offMainThread |= !platform::isMainThread();
    tags.append({tag, step});
  }

  // A job counts as ended once any report has a negative error code or reaches step 8. For
  // example, a report with error -5 at step 1 ends the job, and so does error 0 at step 8.
  bool ended() const {
    for (const Report& r : reports)
      if (r.err < 0 || r.step == 8) return true;
    return false;
  }
  // With no reports this returns error 1, step -1 and percent -1, so a check for error 0 or for a
  // refusal code fails instead of reading an empty list.
  Report last() const { return reports.isEmpty() ? Report{1, -1, -1} : reports.last(); }
  // Steps in arrival order, with repeats kept.
  QList<int> steps() const {
    QList<int> s;
    for (const Report& r : reports) s << r.step;
    return s;
  }
  bool sawStep(int step) const { return steps().contains(step); }
};

// A target with only a name and a path; the path holds the BSD identifier the engine is asked to
// clone onto.
VolumeObjPtr wholeDisk(const QString& bsd) {
  auto v = std::make_shared<VolumeObj>();
  v->volumeName = "SanDisk Ultra";
  v->volumePath = bsd;
  return v;
}

// Starts a clone onto `bsd` as the user chose it now.
int startOnto(KVBootable* engine, const QString& bsd) {
  // The identity is read from the disk as it stands now. If describeDisk finds nothing, a default
  // DiskIdentity is passed on.
  return engine->KVStart(wholeDisk(bsd), describeDisk(bsd).value_or(DiskIdentity()));
}

class CloneEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << qPrintable(world.error());
    // The engine is one shared instance, so every test initialises it again and attaches its own
    // Recorder.
    engine = KVBootable::KVShareInstance();
    engine->KVInit();
    engine->KVSetDelegate(&recorder);
  }
  void TearDown() override {
    // The shared engine must be idle before the next test's world replaces this one.
    engine->KVStop();
    // A job still running here would post into a world that the next test replaces.
    waitUntil([&] { return !engine->isRunning(); }, 60000);
    // Drain the queue first, then deliver the events it posted, so no late callback reaches the
    // Recorder after the delegate is cleared.
    platform::waitForGlobalQueue();
    QCoreApplication::processEvents();
    engine->KVSetDelegate(nullptr);
  }
  // Because ASSERT_TRUE sits in a void helper, a failed write only leaves this helper; the test
  // itself goes on.
  void knob(const QString& name, const QVariant& value) {
    ASSERT_TRUE(world::writeKnob(world.layout(), name, value));
  }

  TestWorld world{TestWorld::demo()};
  KVBootable* engine = nullptr;
  Recorder recorder;
};

TEST(CloneEngineRules, FileSystemAndPercentPerStep) {
  // The boundaries, with versions written as major*100+minor: 1014 is the last HFS+, 1015 the
  // first JHFS+, 1299 the last JHFS+ and 1300 the first APFS.
  struct FsCase { int version; const char* fs; } fs[] = {
      {1013, "HFS+"}, {1014, "HFS+"}, {1015, "JHFS+"}, {1299, "JHFS+"}, {1300, "APFS"}, {1507, "APFS"}};
  for (const FsCase& c : fs) EXPECT_EQ(KVBootable::fileSystemForSystemVersion(c.version), c.fs) << c.version;
  // The table is step*100/8 with the fraction dropped: step 1 gives 12.5, so 12, and step 3 gives
  // 37.5, so 37.
  const int want[] = {0, 12, 25, 37, 50, 62, 75, 87, 100};
  for (int step = 0; step <= 8; ++step) EXPECT_EQ(KVBootable::KVGetPrecentWithStepCode(step), want[step]) << step;
}

TEST(CloneEngineRules, WholeDisksOfAVolume) {
  // The container disk1 (also the parent whole disk) appears once, and the physical store disk0s2
  // is cut down to its whole disk disk0. The container comes first.
  QVariantMap apfs{{"DeviceIdentifier", "disk1s1"},
                   {"ParentWholeDisk", "disk1"},
                   {"APFSContainerReference", "disk1"},
                   {"APFSPhysicalStores", QVariantList{QVariantMap{{"APFSPhysicalStore", "disk0s2"}}}}};
  EXPECT_EQ(KVBootable::wholeDisksOfVolume(apfs), (QStringList{"disk1", "disk0"}));
  QVariantMap hfs{{"DeviceIdentifier", "disk12s2"}, {"ParentWholeDisk", "disk12"}};
  EXPECT_EQ(KVBootable::wholeDisksOfVolume(hfs), QStringList{"disk12"});
  // Only "disk" followed by digits passes; partitions, paths, a bare "disk", text with shell
  // characters and the empty string fail.
  for (const char* ok : {"disk3", "disk12"}) EXPECT_TRUE(KVBootable::isWholeDiskIdentifier(ok)) << ok;
  for (const char* bad : {"disk3s2", "/", "disk", "disk3 ; rm -rf /", ""})
    EXPECT_FALSE(KVBootable::isWholeDiskIdentifier(bad)) << bad;
}

TEST_F(CloneEngine, ClonesTheSystemOntoTheChosenDisk) {
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  // Waits up to two minutes for the closing report, then drains so that every posted callback has
  // been delivered before the checks.
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
  platform::waitForGlobalQueue();
  QCoreApplication::processEvents();

  EXPECT_FALSE(recorder.offMainThread);
  EXPECT_EQ(recorder.last().err, 0);
  EXPECT_EQ(recorder.last().step, 8);
  EXPECT_EQ(recorder.last().percent, 100);
  const QList<int> steps = recorder.steps();
  // Only steps 0 to 5 are required; 6 and 7 are not checked.
  for (int s : {0, 1, 2, 3, 4, 5}) EXPECT_TRUE(steps.contains(s)) << s;
  // How the pipe cuts asr's marks decides which tags come ("....90....100" in one
  // chunk is tag 9); the parser's tests hold that rule. Here: both passes were
  // followed to their end.
  for (int pass : {1, 2}) {
    // Each tag is a (tag, pass) pair; this finds the highest tag seen in the pass.
    int last = 0;
    for (const auto& [tag, p] : recorder.tags)
      if (p == pass) last = std::max(last, tag);
    EXPECT_GE(last, 9) << "pass " << pass;
  }
  EXPECT_FALSE(engine->isRunning());
  EXPECT_EQ(recorder.labels.first(), getLocalizedString("BOOTABLE_CLONE_VALIDATING_TARGET"));
  EXPECT_TRUE(recorder.labels.contains(getLocalizedString("BOOTABLE_CLONE_VALIDATING_SOURCE")));
  EXPECT_GE(recorder.labels.count(getLocalizedString("BOOTABLE_CLONE_CLONING")), 1);
  // No label may still hold the literal text "[ny]".
  for (const QString& l : recorder.labels) EXPECT_FALSE(l.contains("[ny]")) << qPrintable(l);

  // The system's files are now on a volume of disk3, and the stick's old volume is gone.
  EXPECT_FALSE(volumeOnDiskHolding(world, "disk3", "Users/alex/Documents").isEmpty());
  // The erase replaced the stick's earlier volume.
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/USB Stick")));
  // Untouched elsewhere.
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/Data")));
}

TEST_F(CloneEngine, StartWhileAJobRunsIsRefusedAndTheFirstGoesOn) {
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  // The busy check comes before any check of the target, so even a null target gets kJobRunning
  // while a job runs.
  EXPECT_EQ(startOnto(engine, "disk5"), KVBootable::kJobRunning);
  EXPECT_EQ(engine->KVStart(nullptr, DiskIdentity()), KVBootable::kJobRunning);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
  EXPECT_EQ(recorder.last().err, 0);
  // The SD card was never touched.
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/SD CARD")));
}

// These refusals come back from KVStart itself: no report is delivered and the stick is untouched.
// A null or empty path gives kNoTarget, and a partition, with or without /dev, gives
// kTargetRefused.
TEST_F(CloneEngine, RefusedTargetsStartNothing) {
  struct Case { VolumeObjPtr target; int result; } cases[] = {
      {nullptr, KVBootable::kNoTarget},
      {wholeDisk(""), KVBootable::kNoTarget},
      {wholeDisk("disk3s2"), KVBootable::kTargetRefused},   // a partition
      {wholeDisk("/dev/disk3s2"), KVBootable::kTargetRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(engine->KVStart(c.target, DiskIdentity()), c.result);
  EXPECT_FALSE(engine->isRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.reports.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/USB Stick")));
}

// Which disk holds "/" is asked by the job, off the main thread: KVStart queues it,
// and a startup disk, or one that cannot be told, ends it with one closing -5
// before anything is erased.
TEST_F(CloneEngine, StartupDiskIsRefusedByTheJobBeforeTheErase) {
  struct Case { const char* disk; bool infoFails; } cases[] = {
      {"disk0", false},  // physical store of "/"
      {"disk1", false},  // container of "/"
      {"/dev/disk1", false},
      {"disk3", true},   // the stick, but "/" cannot be looked up
  };
  for (const Case& c : cases) {
    // An empty list clears the failure left by the previous case.
    knob(world::knob::kFailTools, c.infoFails ? QStringList{"diskutil info"} : QStringList{});
    // The Recorder is shared across cases, so its reports are cleared before each one.
    recorder.reports.clear();
    ASSERT_EQ(startOnto(engine, c.disk), 0) << c.disk;
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 30000)) << c.disk;
    // The next case's KVStart would return kJobRunning if this job were still winding down.
    ASSERT_TRUE(waitUntil([&] { return !engine->isRunning(); }, 10000)) << c.disk;
    EXPECT_EQ(recorder.last().err, KVBootable::kTargetRefused) << c.disk;
    int negatives = 0;
    for (const Report& r : recorder.reports) negatives += r.err < 0;
    // Exactly one negative report per refusal, the closing one.
    EXPECT_EQ(negatives, 1) << c.disk;
    // Step 2 never appears, so the refusal came before the erase.
    EXPECT_FALSE(recorder.sawStep(2)) << c.disk;
  }
  knob(world::knob::kFailTools, QStringList{});
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/USB Stick")));
  // The running system's Preboot Cryptexes are still there.
  EXPECT_TRUE(QFileInfo::exists(world.host("/System/Volumes/Preboot/Cryptexes")));
}

TEST_F(CloneEngine, CancelDuringTheEraseEndsWithUserCancelAndNoRestore) {
  // The pace knob slows the simulated tools, so there is time to stop during the erase.
  knob(world::knob::kPace, 2.0);  // the erase takes several seconds
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  ASSERT_TRUE(waitUntil([&] { return recorder.sawStep(2); }, 20000));
  engine->KVStop();
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 30000));
  platform::waitForGlobalQueue();
  QCoreApplication::processEvents();
  // The cancel is reported at the step it interrupted, 2, with no later step.
  EXPECT_EQ(recorder.last().err, KVBootable::kUserCancel);
  EXPECT_EQ(recorder.last().step, 2);
  EXPECT_FALSE(recorder.sawStep(3));
  EXPECT_FALSE(recorder.sawStep(8));
  // The erase was stopped before it changed the disk.
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/USB Stick")));
}

TEST_F(CloneEngine, CancelDuringTheRestoreIsFinal) {
  knob(world::knob::kPace, 0.2);
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  // A first tag means asr is already reporting, so the restore is under way.
  ASSERT_TRUE(waitUntil([&] { return !recorder.tags.isEmpty(); }, 60000));
  engine->KVStop();
  // Counted right after the stop: from here only the closing report may arrive.
  const int reportsAtCancel = recorder.reports.size();
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 30000));
  // What the workers and asr still posted has arrived once the queues are drained.
  ASSERT_TRUE(ScreenDriver::settle());
  // A stop during the restore closes at step 8 with kAsrFailed, not kUserCancel.
  EXPECT_EQ(recorder.last().err, KVBootable::kAsrFailed);
  EXPECT_EQ(recorder.last().step, 8);
  EXPECT_EQ(recorder.reports.size(), reportsAtCancel + 1) << "only the closing report after a cancel";
  // Tag 10 of the second pass never arrives after the stop.
  EXPECT_FALSE(recorder.tags.contains({10, 2}));
}

TEST_F(CloneEngine, FailingAsrEndsWithToolError) {
  knob(world::knob::kFailTools, QStringList{"asr"});
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
  EXPECT_EQ(recorder.last().err, KVBootable::kAsrFailed);
  EXPECT_EQ(recorder.last().step, 8);

  // A second job in the same run starts from nothing: with asr working again it succeeds,
  // and the failed job's counts do not leak into it.
  knob(world::knob::kFailTools, QStringList{});
  // Both lists are cleared so that the second job's first report and first tag can be checked.
  recorder.reports.clear();
  recorder.tags.clear();
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
  EXPECT_EQ(recorder.last().err, 0);
  // The second job's tags begin again at tag 1 of pass 1.
  EXPECT_EQ(recorder.tags.first(), (std::pair<int, int>{1, 1}));
}

TEST_F(CloneEngine, FailedEraseEndsWithTargetNotFound) {
  knob(world::knob::kFailTools, QStringList{"diskutil eraseDisk"});
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  // A folder of the chosen name that is no volume of disk3 must not become the target.
  const QString chosen = KVUSBControl::KVShareInstance()->KVGetOstrelVolumeName();
  ASSERT_FALSE(chosen.isEmpty());
  // A plain folder under /Volumes with the chosen name, so a lookup by name alone would find it.
  QDir().mkpath(world.host("/Volumes/" + chosen));
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  EXPECT_EQ(recorder.last().err, KVBootable::kTargetNotFound);
  // The job closes at step 3 with kTargetNotFound and never reaches step 4.
  EXPECT_EQ(recorder.last().step, 3);
  EXPECT_FALSE(recorder.sawStep(4));
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/USB Stick")));
}

TEST_F(CloneEngine, NameSkipsAnEarlierCloneVolume) {
  // With a "NewCloneSystem" volume mounted, the new one is NewCloneSystem1 and the
  // earlier volume keeps its files.
  ASSERT_EQ(platform::runShell(platform::shellLine(
                "/usr/sbin/diskutil", {"eraseDisk", "JHFS+", "NewCloneSystem", "disk5"})),
            0);
  QFile marker(world.host("/Volumes/NewCloneSystem/keep.txt"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  ASSERT_EQ(startOnto(engine, "disk3"), 0);
  // The name is read straight after KVStart, so it was picked while starting: the taken name gets
  // a 1 appended.
  EXPECT_EQ(KVUSBControl::KVShareInstance()->KVGetOstrelVolumeName(), "NewCloneSystem1");
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
  EXPECT_EQ(recorder.last().err, 0);
  // The earlier clone volume's file is still there.
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/NewCloneSystem/keep.txt")));
  EXPECT_FALSE(volumeOnDiskHolding(world, "disk3", "Users/alex").isEmpty());
}

TEST(CloneEngineVersions, EraseUsesTheFileSystemOfTheRunningSystem) {
  struct Case { const char* version; const char* fileSystem; } cases[] = {
      {"10.14", "HFS+"}, {"10.15", "Journaled HFS+"}, {"13.4", "APFS"}};
  for (const Case& c : cases) {
    // Each version needs its own world, so this test does not use the fixture.
    world::CreateOptions options = TestWorld::demo();
    options.productVersion = c.version;
    TestWorld w(options);
    ASSERT_TRUE(w.ok()) << qPrintable(w.error());
    // asr fails, so the erased volume stays as the erase made it.
    ASSERT_TRUE(world::writeKnob(w.layout(), world::knob::kFailTools, QStringList{"asr"}));
    Recorder recorder;
    KVBootable* engine = KVBootable::KVShareInstance();
    engine->KVInit();
    engine->KVSetDelegate(&recorder);
    ASSERT_EQ(startOnto(engine, "disk3"), 0) << c.version;
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 120000));
    ASSERT_TRUE(waitUntil([&] { return !engine->isRunning(); }, 10000));
    platform::waitForGlobalQueue();
    QCoreApplication::processEvents();
    // The delegate is cleared before this iteration's Recorder goes out of scope.
    engine->KVSetDelegate(nullptr);
    EXPECT_EQ(recorder.last().err, KVBootable::kAsrFailed) << c.version;
    const QString volume = "/Volumes/" + KVUSBControl::KVShareInstance()->KVGetOstrelVolumeName();
    // Asks diskutil for the volume's info as a property list and reads it into a dictionary; the
    // second argument names the file used for the output.
    const auto i = KVExecCommandDictionary(platform::shellLine("/usr/sbin/diskutil", {"info", "-plist", volume}), "cloneTestInfo.plist");
    ASSERT_TRUE(i) << c.version;
    // These are diskutil's names, so 10.15 reads "Journaled HFS+" where the rule table says JHFS+.
    EXPECT_EQ(i->value("FilesystemName").toString(), c.fileSystem) << c.version;
    EXPECT_TRUE(KVBootable::wholeDisksOfVolume(*i).contains("disk3"));
  }
}

}  // namespace

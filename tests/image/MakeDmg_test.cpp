#include "image/MakeDmg.h"

#include <gtest/gtest.h>

#include "support/BoundVolumes.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <sys/resource.h>
#include <sys/time.h>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestWorld.h"
#include "image/ImageCopy.h"
#include "services/KVLog.h"
#include "support/ScreenDriver.h"
#include "platform/Gate.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "world/lib/Layout.h"

namespace {

class Recorder : public QObject, public MakeDmgDelegate {
 public:
  explicit Recorder(MakeDmg* engine) : engine_(engine) {}
  QList<float> progress;
  QStringList texts;
  int failures = 0;
  QList<int> errors;
  int begins = 0;
  bool offMain = false;
  bool answerBegin = true;
  QStringList files;

  void makeDmgFailWithError(int error) override {
    offMain |= !platform::isMainThread();
    errors << error;
    ++failures;
  }
  void beginToCopyDmg() override {
    offMain |= !platform::isMainThread();
    ++begins;
    if (answerBegin) engine_->doCopyFilesToDmgWithDmg(files);
  }
  void copyFileToDmgWithFileName(const QString& text, float value) override {
    offMain |= !platform::isMainThread();
    texts << text;
    progress << value;
  }
  bool ended() const { return failures > 0 || (!progress.isEmpty() && progress.last() >= 100); }
  int hundreds() const { return int(std::count_if(progress.begin(), progress.end(), [](float p) { return p >= 100; })); }

 private:
  MakeDmg* engine_;
};

class ImageEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << qPrintable(world.error());
    engine.setMakeDmgDelegate(&recorder);
  }
  void TearDown() override {
    platform::gates::releaseAll();
    knob(world::knob::kHoldTools, QStringList{});
    engine.stopMakeDmg();
    waitUntil([&] { return !engine.isRunning(); }, 30000);
    platform::waitForGlobalQueue();
    QCoreApplication::processEvents();
  }
  void knob(const QString& name, const QVariant& value) {
    ASSERT_TRUE(world::writeKnob(world.layout(), name, value));
  }
  void write(const QString& macPath, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(world.host(macPath)).path());
    QFile f(world.host(macPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(macPath);
    f.write(data);
  }
  // Waits until the job has ended and what its workers posted to the main
  // thread has run: a late report has then arrived, or never will.
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
    ASSERT_TRUE(ScreenDriver::settle());
  }
  // Lists the files of an image by attaching it, then detaches it again.
  QStringList imageContents(const QString& image) {
    const int rc = platform::runShell(platform::shellLine("/usr/bin/hdiutil", {"attach", image}));
    EXPECT_EQ(rc, 0);
    QStringList files;
    const QString root = world.host("/Volumes/QuorvanDiskCloneDmg");
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next().mid(root.size() + 1);
    files.sort();
    platform::runShell(platform::shellLine("/usr/sbin/diskutil", {"eject", "/Volumes/QuorvanDiskCloneDmg"}));
    return files;
  }

  // Attaches an image, hands its volume's host folder to `look`, detaches it again.
  void attached(const QString& image, const std::function<void(const QString& volume)>& look) {
    ASSERT_EQ(platform::runShell(platform::shellLine("/usr/bin/hdiutil", {"attach", image})), 0);
    look(world.host("/Volumes/QuorvanDiskCloneDmg"));
    platform::runShell(platform::shellLine("/usr/sbin/diskutil", {"eject", "/Volumes/QuorvanDiskCloneDmg"}));
  }
  // Makes an image at `macPath` (volume "QuorvanDiskCloneDmg") holding one file.
  void makeOtherImage(const QString& macPath, const QString& file) {
    const QString from = "/Users/alex/other-" + QString::number(++others_);
    write(from + "/" + file, "other");
    ASSERT_EQ(platform::runShell(platform::shellLine(
                  "/usr/bin/hdiutil", {"create", macPath, "-volname", "QuorvanDiskCloneDmg", "-size", "60000000",
                                       "-fs", "HFS+", "-format", "UDRW", "-srcfolder", from})),
              0);
  }
  QStringList logLines() {
    QFile f(world.host(KVLogPath()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Puts a shell script in the place of the world's zip; it first touches the
  // returned file, so a test sees whether zip was ever started, then runs `rest`.
  QString installZip(const QString& rest) {
    const QString marker = world.tempPath() + "/zip-started";
    QFile zip(world.host("/usr/bin/zip"));
    EXPECT_TRUE(zip.remove());
    EXPECT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(("#!/bin/sh\n: > " + platform::shellQuote(marker) + "\n" + rest).toUtf8());
    zip.close();
    EXPECT_TRUE(zip.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return marker;
  }

  TestWorld world{TestWorld::demo()};
  MakeDmg engine;
  Recorder recorder{&engine};
  int others_ = 0;
};

FileNodePtr node(const QString& path, bool dir, int state = FileNode::Selected) {
  FileNodePtr n = FileNode::initWithPath(path, path.mid(path.lastIndexOf('/') + 1), dir);
  n->setState(state);
  return n;
}

TEST(ImageEngineRules, SizeTextAndMountOutput) {
  EXPECT_EQ(MakeDmg::imageSizeText(0), "50000000");
  EXPECT_EQ(MakeDmg::imageSizeText(-1), "50000000");
  EXPECT_EQ(MakeDmg::imageSizeText(1234), "50001234");
  const auto [mount, device] = MakeDmg::mountFromHdiutilOutput(
      "/dev/disk6          \tGUID_partition_scheme          \t\n"
      "/dev/disk6s1        \tEFI                            \t\n"
      "/dev/disk6s2        \tApple_HFS                      \t/Volumes/QuorvanDiskCloneDmg 1\n");
  EXPECT_EQ(mount, "/Volumes/QuorvanDiskCloneDmg 1");
  EXPECT_EQ(device, "disk6s2");
  EXPECT_TRUE(MakeDmg::mountFromHdiutilOutput("hdiutil: attach failed\n").first.isEmpty());
  // `hdiutil info`: each attached image's path, then its devices.
  const QString info =
      "framework       : 671.100.2\n"
      "================================================\n"
      "image-path      : /Volumes/Data/old.dmg\n"
      "/dev/disk6          \tGUID_partition_scheme          \t\n"
      "/dev/disk6s2        \tApple_HFS                      \t/Volumes/QuorvanDiskCloneDmg\n"
      "================================================\n"
      "image-path      : /QuorvanDiskClone_dmg/new.dmg\n"
      "/dev/disk7          \tGUID_partition_scheme          \t\n"
      "/dev/disk7s2        \tApple_HFS                      \t/Volumes/QuorvanDiskCloneDmg 1\n";
  EXPECT_EQ(MakeDmg::imageOfDevice(info, "disk6s2"), "/Volumes/Data/old.dmg");
  EXPECT_EQ(MakeDmg::imageOfDevice(info, "disk7s2"), "/QuorvanDiskClone_dmg/new.dmg");
  EXPECT_EQ(MakeDmg::imageOfDevice(info, "disk7s"), "");
  EXPECT_EQ(MakeDmg::imageOfDevice(info, ""), "");
}

TEST_F(ImageEngine, ImageHoldsTheChosenFilesAfterEject) {
  write("/Volumes/Data/pick/one.txt", "1");
  write("/Volumes/Data/pick/sub/two.txt", "22");
  write("/Volumes/Data/three $(x) 'q'.txt", "333");
  recorder.files = {"/Volumes/Data/pick", "/Volumes/Data/three $(x) 'q'.txt", "/Users/alex/Documents"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/USB Stick"), "/Volumes/USB Stick", "QuorvanDiskClone(1)", 10000);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();

  EXPECT_FALSE(recorder.offMain);
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_EQ(recorder.begins, 1);
  EXPECT_EQ(recorder.progress, (QList<float>{20, 20, 33, 66, 100}));
  EXPECT_EQ(recorder.hundreds(), 1);
  // Ejected, and the scratch folder is gone.
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host(MakeDmg::kScratchFolder)));
  const QString image = "/Volumes/USB Stick/QuorvanDiskClone(1).dmg";
  ASSERT_TRUE(QFileInfo::exists(world.host(image)));
  const QStringList files = imageContents(image);
  for (const char* f : {"pick/one.txt", "pick/sub/two.txt", "three $(x) 'q'.txt", "Documents"})
    EXPECT_TRUE(files.contains(f)) << f << " in " << qPrintable(files.join(", "));
}

TEST_F(ImageEngine, TenItemsReportTheirShareFromTwenty) {
  for (int i = 0; i < 10; ++i) {
    write(QString("/Volumes/Data/ten/f%1").arg(i));
    recorder.files << QString("/Volumes/Data/ten/f%1").arg(i);
  }
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(10)", 0);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.progress, (QList<float>{20, 20, 20, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(ImageEngine, TwoItemsOfOneNameFailAndLeaveNoImage) {
  write("/Volumes/Data/a/same.txt", "a");
  write("/Volumes/Data/b/same.txt", "b");
  recorder.files = {"/Volumes/Data/a/same.txt", "/Volumes/Data/b/same.txt"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(dup)", 2);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 1);
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(dup).dmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(ImageEngine, RefusesWhenAnotherVolumeHasTheImageName) {
  // An earlier image still attached takes the name; the new job must not fill or eject it.
  ASSERT_EQ(platform::runShell(platform::shellLine(
                "/usr/bin/hdiutil", {"create", "/Volumes/Data/old.dmg", "-volname", "QuorvanDiskCloneDmg", "-size",
                                     "60000000", "-fs", "HFS+", "-format", "UDRW", "-srcfolder", "/Users/alex/Music"})),
            0);
  ASSERT_EQ(platform::runShell(platform::shellLine("/usr/bin/hdiutil", {"attach", "/Volumes/Data/old.dmg"})), 0);
  write("/Volumes/QuorvanDiskCloneDmg/mine.txt");
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(busy)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 1);
  EXPECT_EQ(recorder.begins, 0);
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg/mine.txt")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(busy).dmg")));
}

TEST_F(ImageEngine, FailingCreateAndAnExistingImageFileAreFailures) {
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  write("/Volumes/Data/QuorvanDiskClone(old).dmg", "precious");
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(old)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 1);
  QFile old(world.host("/Volumes/Data/QuorvanDiskClone(old).dmg"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "precious");

  knob(world::knob::kFailTools, QStringList{"hdiutil create"});
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(fail)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.failures == 2; }, 60000));
  settle();
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(fail).dmg")));
}

TEST_F(ImageEngine, RootDestinationUsesItsOwnWorldWritableFolder) {
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/"), "/", "QuorvanDiskClone(root)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_TRUE(QFileInfo::exists(world.host("/QuorvanDiskClone_dmg/QuorvanDiskClone(root).dmg")));
  // Open to all, but sticky: no other user can rename the job's image away and
  // put their own in its place.
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(world.host("/QuorvanDiskClone_dmg")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST_F(ImageEngine, CancelWhileMountedRemovesTheImageAndSaysNothingMore) {
  write("/Volumes/Data/x.txt");
  recorder.answerBegin = false;
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(stop)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.begins == 1; }, 60000));
  const int reports = recorder.progress.size();
  engine.setIsCancelCopy(true);
  engine.stopMakeDmg();
  ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
  engine.doCopyFilesToDmgWithDmg({"/Volumes/Data/x.txt"});  // too late: ignored
  settle();
  EXPECT_EQ(recorder.progress.size(), reports);
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(stop).dmg")));
}

TEST_F(ImageEngine, CancelDuringCreate) {
  // hdiutil create is held in the world until the cancel has stopped it: the job
  // can only end by stopping the tool.
  knob(world::knob::kHoldTools, QStringList{"hdiutil create"});
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(early)", 1);
  const QString held = world::heldFile(world.layout(), "hdiutil", "create");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(held); }, 30000));
  engine.setIsCancelCopy(true);
  engine.stopMakeDmg();
  ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
  EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(held); }, 30000)) << "hdiutil create was not stopped";
  settle();
  EXPECT_EQ(recorder.begins, 0);
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(early).dmg")));
}

TEST_F(ImageEngine, AnEjectThatFailsIsRetriedByForceAndOtherwiseIsNoSuccess) {
  struct Case {
    const char* what;
    QStringList failing;
    bool finished;
  };
  const Case cases[] = {
      {"the forced detach finishes it", {"diskutil eject"}, true},
      {"neither way", {"diskutil eject", "hdiutil detach"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.progress.clear();
    recorder.failures = 0;
    recorder.errors.clear();
    knob(world::knob::kFailTools, c.failing);
    write("/Volumes/Data/e/kept.txt", "k");
    recorder.files = {"/Volumes/Data/e/kept.txt"};
    const QString name = QString("QuorvanDiskClone(eject%1)").arg(++n);
    engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", name, 1);
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    settle();
    knob(world::knob::kFailTools, QStringList{});
    if (c.finished) {
      EXPECT_EQ(recorder.failures, 0);
      EXPECT_EQ(recorder.hundreds(), 1);
      EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
      EXPECT_EQ(imageContents("/Volumes/Data/" + name + ".dmg"), QStringList{"kept.txt"});
    } else {
      EXPECT_EQ(recorder.errors, QList<int>{MakeDmgDelegate::kImageNotFinished});
      EXPECT_EQ(recorder.hundreds(), 0);
      EXPECT_FALSE(engine.isRunning());
      platform::runShell(platform::shellLine("/usr/sbin/diskutil", {"eject", "/Volumes/QuorvanDiskCloneDmg"}));
    }
  }
}

// A scratch folder found in "/tmp" that is not our own empty folder would put
// someone else's files into the image. Its owner may hold links in it, or swap
// a folder in it for a link while we remove it (held at the removal's seam):
// the removal takes the links themselves, never what they lead to.
TEST_F(ImageEngine, AScratchFolderThatIsNotOursIsNotUsedAsFound) {
  const QString scratch = world.host(MakeDmg::kScratchFolder);
  const QString elsewhere = world.host("/Users/alex/elsewhere");
  const QString theirs = QString(MakeDmg::kScratchFolder) + "/sub/planted.txt";
  struct Case {
    const char* what;
    bool otherUser;  // only root can hand a folder to another user
    std::function<void()> plant;
    std::function<void()> atRemoval;  // run while the removal is held, if set
  };
  const auto giveAway = [&] {
    for (QDirIterator it(scratch, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
      ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(scratch).constData(), 65534, 65534), 0);
    ::chmod(QFile::encodeName(scratch).constData(), 0700);
  };
  const auto swapSubForLink = [&] {
    ASSERT_TRUE(QDir(scratch + "/sub").removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, scratch + "/sub"));
  };
  const Case cases[] = {
      {"another user's", true, [&] { write(theirs, "theirs"); giveAway(); }, nullptr},
      {"writable by all", false, [&] {
         write(theirs, "theirs");
         ::chmod(QFile::encodeName(scratch).constData(), 0777);
       }, nullptr},
      {"a link", false, [&] { ASSERT_TRUE(QFile::link(elsewhere, scratch)); }, nullptr},
      {"another user's, holding a link to a folder outside", true, [&] {
         QDir().mkpath(scratch);
         ASSERT_TRUE(QFile::link(elsewhere, scratch + "/out"));
         giveAway();
       }, nullptr},
      {"another user's, a folder in it swapped for a link during the removal", true,
       [&] { write(theirs, "theirs"); giveAway(); }, swapSubForLink},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    if (c.otherUser && ::geteuid() != 0) continue;
    recorder.progress.clear();
    write("/Users/alex/elsewhere/planted.txt", "keep");
    QDir().mkpath(QFileInfo(scratch).path());
    c.plant();
    write("/Volumes/Data/s/mine.txt", "m");
    recorder.files = {"/Volumes/Data/s/mine.txt"};
    const QString name = QString("QuorvanDiskClone(scratch%1)").arg(n);
    if (c.atRemoval) platform::gates::arm("makeDmg.removeScratch");
    engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", name, 1);
    if (c.atRemoval) {
      ASSERT_TRUE(platform::gates::waitReached("makeDmg.removeScratch", 30000));
      c.atRemoval();
      platform::gates::release("makeDmg.removeScratch");
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    settle();
    EXPECT_EQ(recorder.failures, 0);
    EXPECT_EQ(imageContents("/Volumes/Data/" + name + ".dmg"), QStringList{"mine.txt"});
    // What a link led to is left alone.
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/planted.txt"));
  }
}

TEST_F(ImageEngine, DestroyedDuringCreateWaitsForItsWorker) {
  // Run under ASan/TSan too: the worker must not touch the engine once it is gone.
  write("/Volumes/Data/x.txt");
  knob(world::knob::kHoldTools, QStringList{"hdiutil create"});
  auto* doomed = new MakeDmg;
  Recorder late(doomed);
  doomed->setMakeDmgDelegate(&late);
  doomed->makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(gone)", 1);
  const QString held = world::heldFile(world.layout(), "hdiutil", "create");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(held); }, 30000));
  delete doomed;
  // The destructor came back only once its worker had stopped hdiutil and
  // cleaned up: the state is final before any queue is drained.
  EXPECT_FALSE(QFileInfo::exists(held)) << "hdiutil create still runs";
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(gone).dmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
  platform::waitForGlobalQueue();
  QCoreApplication::processEvents();
  EXPECT_EQ(late.begins, 0);
  EXPECT_EQ(late.failures, 0);
}

TEST_F(ImageEngine, SecondJobWhileOneRunsIsRefused) {
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(first)", 1);
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(second)", 1);
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/second.zip"), "/Volumes/Data/second.zip", {node("/Volumes/Data/x.txt", false)});
  ASSERT_TRUE(waitUntil([&] { return recorder.hundreds() == 1; }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 2);
  EXPECT_TRUE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(first).dmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(second).dmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/second.zip")));
}

// ---- ZIP ---------------------------------------------------------------------

QStringList zipEntries(const QString& hostArchive) {
  QProcess p;
  p.start("unzip", {"-Z1", hostArchive});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(ImageEngine, ZipCountsTheEntriesOfTheSelection) {
  // A chosen folder counts everything below it; a partly chosen one only its chosen
  // items; an unchosen item nothing.
  for (const char* f : {"/Volumes/Data/all/x", "/Volumes/Data/all/sub/y", "/Volumes/Data/some/in",
                        "/Volumes/Data/some/out", "/Volumes/Data/single"})
    write(f);
  FileNodePtr some = node("/Volumes/Data/some", true, FileNode::PartlySelected);
  some->children() << node("/Volumes/Data/some/in", false)
                   << node("/Volumes/Data/some/out", false, FileNode::NotSelected);
  const FileNodeList roots{node("/Volumes/Data/all", true), some, node("/Volumes/Data/single", false),
                           node("/Volumes/Data/some/out", false, FileNode::NotSelected)};
  EXPECT_EQ(engine.getAllFileCount(roots), std::optional<quint64>(5));  // x, sub, sub/y, in, single
  EXPECT_EQ(engine.selectedPaths(),
            (QStringList{"/Volumes/Data/all", "/Volumes/Data/some/in", "/Volumes/Data/single"}));
  QString unreadable;
  EXPECT_EQ(MakeDmg::getAllFileCountWithPath("/Volumes/Data/missing", nullptr, &unreadable), std::nullopt);
  EXPECT_EQ(unreadable, "/Volumes/Data/missing");
}

TEST_F(ImageEngine, ZipKeepsHostileNamesLiterally) {
  const QStringList names = {"a*b", "[x].txt", "x.txt", "quo'te\"$(touch pwned)`id`", "-rf", " lead", "semi;colon"};
  for (const QString& n : names) write("/Volumes/Data/hostile/" + n, n.toUtf8());
  write("/Volumes/Data/hostile/aXb");  // would match a*b as a pattern
  FileNodePtr folder = node("/Volumes/Data/hostile", true, FileNode::PartlySelected);
  for (const QString& n : names) {
    FileNodePtr child = node("/Volumes/Data/hostile/" + n, false);
    folder->children().append(child);
  }
  folder->children().append(node("/Volumes/Data/hostile/aXb", false, FileNode::NotSelected));
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/USB Stick/out.zip"), "/Volumes/USB Stick/out.zip", {folder});
  EXPECT_EQ(engine.selectedPaths().size(), names.size());
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_EQ(recorder.hundreds(), 1);
  for (int i = 0; i + 1 < recorder.progress.size(); ++i) EXPECT_LT(recorder.progress[i], 100);
  QStringList entries = zipEntries(world.host("/Volumes/USB Stick/out.zip"));
  QStringList want;
  for (const QString& n : names) want << "Volumes/Data/hostile/" + n;
  entries.sort();
  want.sort();
  EXPECT_EQ(entries, want);
  EXPECT_FALSE(QFileInfo::exists(world.host("/pwned")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/hostile/pwned")));
}

TEST_F(ImageEngine, ZipKeepsALinkALink) {
  // A link in a chosen folder is packed as the link: its target, here another
  // volume, never enters the archive.
  write("/Volumes/USB Stick/secret/inside");
  write("/Volumes/Data/linked/own");
  ASSERT_TRUE(QFile::link("/Volumes/USB Stick/secret", world.host("/Volumes/Data/linked/away")));
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/linked.zip"), "/Volumes/Data/linked.zip", {node("/Volumes/Data/linked", true)});
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  QStringList entries = zipEntries(world.host("/Volumes/Data/linked.zip"));
  entries.sort();
  EXPECT_EQ(entries, (QStringList{"Volumes/Data/linked/", "Volumes/Data/linked/away", "Volumes/Data/linked/own"}));
}

TEST_F(ImageEngine, ZipProgressIsCappedUntilZipEnds) {
  // However zip's output is cut, 100 comes only from zip's end.
  for (int i = 0; i < 3; ++i) write(QString("/Volumes/Data/four/f%1").arg(i));
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/four.zip"), "/Volumes/Data/four.zip", {node("/Volumes/Data/four", true)});
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  ASSERT_FALSE(recorder.progress.isEmpty());
  EXPECT_EQ(recorder.progress.last(), 100);
  EXPECT_EQ(recorder.hundreds(), 1);
  for (int i = 0; i + 1 < recorder.progress.size(); ++i) {
    EXPECT_LE(recorder.progress[i], 99);
    if (i > 0) EXPECT_GE(recorder.progress[i], recorder.progress[i - 1]);
  }
  EXPECT_EQ(zipEntries(world.host("/Volumes/Data/four.zip")).size(), 4);
}

// A zip whose output comes in chunks the test cuts: each chunk is one step of
// the entry count, whatever lines it holds, and 100 waits for zip's end.
TEST_F(ImageEngine, ZipChunksStepThePercentageAndOnlyItsEndTellsHundred) {
  for (int i = 0; i < 4; ++i) write(QString("/Volumes/Data/four/f%1").arg(i));
  QTemporaryDir gates;
  ASSERT_TRUE(gates.isValid());
  const QString next = gates.filePath("next"), end = gates.filePath("end");
  for (const QString& fifo : {next, end}) ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString chunk1 = "  adding: four/f0\n  adding: four/f1\n";
  const QString chunk2 = "  adding: four/f2\n  adding: four/f3\n";
  // Only the shell's built-ins: printf, read from a pipe the test opens, and the
  // archive made by a redirection ($3 is its Mac path, after -r -y).
  installZip(QString("printf '%1'\n"
                     "read go < %3\n"
                     "printf '%2'\n"
                     "read go < %4\n"
                     ": > %5\"$3\"\n")
                 .arg(QString(chunk1).replace("\n", "\\n"), QString(chunk2).replace("\n", "\\n"),
                      platform::shellQuote(next), platform::shellQuote(end), platform::shellQuote(world.root())));
  // Lets the stand-in past one `read`, once it waits there.
  const auto release = [](const QString& fifo) {
    int fd = -1;
    const bool opened = waitUntil([&] {
      fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      return fd >= 0;
    }, 30000);
    if (opened) {
      EXPECT_EQ(::write(fd, "\n", 1), 1);
      ::close(fd);
    }
    return opened;
  };

  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/four.zip"), "/Volumes/Data/four.zip", {node("/Volumes/Data/four", true)});
  ASSERT_TRUE(waitUntil([&] { return recorder.progress.size() == 1; }, 30000));
  EXPECT_EQ(recorder.progress, QList<float>{25});
  ASSERT_TRUE(release(next));
  ASSERT_TRUE(waitUntil([&] { return recorder.progress.size() == 2; }, 30000));
  EXPECT_EQ(recorder.progress, (QList<float>{25, 50}));
  EXPECT_TRUE(engine.isRunning());
  ASSERT_TRUE(release(end));
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 30000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_EQ(recorder.progress, (QList<float>{25, 50, 100}));
  EXPECT_EQ(recorder.texts, (QStringList{chunk1, chunk2, QString()}));
  EXPECT_TRUE(QFileInfo(world.host("/Volumes/Data/four.zip")).isFile());
}

TEST_F(ImageEngine, ZipOfOnlyEmptyFoldersDoesNotDivideByZero) {
  QDir().mkpath(world.host("/Volumes/Data/empty"));
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/empty.zip"), "/Volumes/Data/empty.zip", {node("/Volumes/Data/empty", true)});
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_EQ(recorder.progress.last(), 100);
}

TEST_F(ImageEngine, ZipFailuresAreFailuresAndExistingArchivesStay) {
  write("/Volumes/Data/kept.zip", "not mine");
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/kept.zip"), "/Volumes/Data/kept.zip", {node("/Volumes/Data/Meeting $(date) `notes`.txt", false)});
  ASSERT_TRUE(waitUntil([&] { return recorder.failures == 1; }, 30000));
  QFile kept(world.host("/Volumes/Data/kept.zip"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not mine");

  // zip itself fails: no archive is left and no 100 is told.
  write("/Volumes/Data/packed.txt");
  knob(world::knob::kFailTools, QStringList{"zip"});
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/none.zip"), "/Volumes/Data/none.zip",
                       {node("/Volumes/Data/packed.txt", false)});
  ASSERT_TRUE(waitUntil([&] { return recorder.failures == 2; }, 30000));
  settle();
  EXPECT_EQ(recorder.errors.last(), MakeDmgDelegate::kFailed);
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/none.zip")));
}

TEST_F(ImageEngine, CancelledZipStopsAndRemovesItsArchive) {
  // Enough incompressible data that zip is still working when the cancel comes.
  QByteArray noise(8 * 1024 * 1024, '\0');
  for (int i = 0; i < 12; ++i) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    write(QString("/Volumes/Data/big/n%1").arg(i), noise);
  }
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/big.zip"), "/Volumes/Data/big.zip", {node("/Volumes/Data/big", true)});
  ASSERT_TRUE(waitUntil([&] { return !recorder.progress.isEmpty(); }, 30000));
  engine.setIsCancelCopy(true);
  engine.stopMakeDmg();
  const int reports = recorder.progress.size();
  ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
  settle();
  EXPECT_EQ(recorder.progress.size(), reports);
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/big.zip")));
  QStringList leftovers = QDir(world.host("/Volumes/Data")).entryList({"zi*"}, QDir::Files);
  EXPECT_TRUE(leftovers.isEmpty()) << qPrintable(leftovers.join(", "));
}

// The clean-up of a failed or cancelled archive removes only what zip left at
// its path: whatever else stands there when the job ends stays.
TEST_F(ImageEngine, OnlyTheArchiveZipLeftIsRemoved) {
  write("/Volumes/Data/x.txt");
  const QString root = platform::shellQuote(world.root());
  struct Case {
    const char* what;
    QString zipScript;
    bool plant;         // a file put at the archive's path while the entries are counted
    uid_t plantOwner;
    bool cancelAtCount;
    bool stays;
  };
  const Case cases[] = {
      {"put there while counting, job cancelled", QString(), true, ::geteuid(), true, true},
      {"another user's, put there before zip failed", "exit 12\n", true, 65534, false, true},
      {"zip's own partial archive, zip failed", ": > " + root + "\"$3\"\nexit 12\n", false, 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.failures = 0;
    recorder.progress.clear();
    installZip(c.zipScript);
    const QString archive = QString("/Volumes/Data/partial%1.zip").arg(++n);
    platform::gates::arm("makeDmg.counting");
    engine.doZipWithPath(bound_test::boundVolumeOf(archive), archive, {node("/Volumes/Data/x.txt", false)});
    ASSERT_TRUE(platform::gates::waitReached("makeDmg.counting", 30000));
    if (c.plant) {
      write(archive, "not zip's");
      ASSERT_EQ(::chown(QFile::encodeName(world.host(archive)).constData(), c.plantOwner, c.plantOwner), 0);
    }
    if (c.cancelAtCount) {
      engine.setIsCancelCopy(true);
      engine.stopMakeDmg();
    }
    platform::gates::release("makeDmg.counting");
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
    platform::waitForGlobalQueue();
    settle();
    EXPECT_EQ(recorder.failures, c.cancelAtCount ? 0 : 1);
    EXPECT_EQ(QFileInfo::exists(world.host(archive)), c.stays);
  }
}

// Without Full Disk Access a protected folder cannot be listed and its files
// cannot be read: a job that met one would hold less than it says, so it fails
// naming the entry and leaves nothing, whether the entry is met inside a chosen
// folder or chosen itself, for an image and for an archive.
TEST_F(ImageEngine, AnEntryThatCannotBeListedOrReadFailsTheJobByName) {
  knob(world::knob::kFullDiskAccess, false);
  const QString marker = installZip(QString());
  struct Case {
    const char* what;
    bool zip;
    QString item;
    QString unreadable;
  };
  const Case cases[] = {
      {"image of a folder holding one", false, "/Users/alex/Library", "/Users/alex/Library/Safari"},
      {"image of a protected file", false, "/Users/alex/Library/Safari/History.db", "/Users/alex/Library/Safari/History.db"},
      {"archive of a folder holding one", true, "/Users/alex/Library", "/Users/alex/Library/Safari"},
      {"archive of a protected file", true, "/Users/alex/Library/Safari/History.db", "/Users/alex/Library/Safari/History.db"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.errors.clear();
    recorder.failures = 0;
    recorder.progress.clear();
    const QString name = QString("QuorvanDiskClone(private%1)").arg(++n);
    const QString made = "/Volumes/Data/" + name + (c.zip ? ".zip" : ".dmg");
    if (c.zip) {
      engine.doZipWithPath(bound_test::boundVolumeOf(made), made, {node(c.item, QFileInfo(world.host(c.item)).isDir())});
    } else {
      recorder.files = {c.item};
      engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", name, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    settle();
    EXPECT_EQ(recorder.errors, QList<int>{MakeDmgDelegate::kUnreadableItem});
    EXPECT_EQ(engine.unreadableItem(), c.unreadable);
    EXPECT_EQ(recorder.hundreds(), 0);
    EXPECT_FALSE(QFileInfo::exists(world.host(made)));
    EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
    EXPECT_FALSE(QFileInfo::exists(marker)) << "zip was started";
  }
  // With the access granted the same folder is packed whole.
  knob(world::knob::kFullDiskAccess, true);
  recorder.files = {"/Users/alex/Library"};
  recorder.progress.clear();
  recorder.failures = 0;
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(granted)", 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_TRUE(imageContents("/Volumes/Data/QuorvanDiskClone(granted).dmg").contains("Library/Safari/History.db"));
}

// The archive's entries are counted on a worker: the call comes back at once,
// the event loop is served while the count is held, and a cancel meanwhile
// means no zip is ever started.
TEST_F(ImageEngine, AnArchiveIsCountedOffTheMainThreadAndACancelThenStartsNoZip) {
  const QString marker = installZip(QString());
  for (int i = 0; i < 50; ++i) write(QString("/Volumes/Data/many/f%1").arg(i));
  platform::gates::arm("makeDmg.counting");
  engine.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data/many.zip"), "/Volumes/Data/many.zip", {node("/Volumes/Data/many", true)});
  EXPECT_TRUE(engine.findChildren<QProcess*>().isEmpty()) << "zip was started before its entries were counted";
  bool served = false;
  QTimer::singleShot(0, &engine, [&] { served = true; });
  ASSERT_TRUE(platform::gates::waitReached("makeDmg.counting", 30000));
  EXPECT_TRUE(waitUntil([&] { return served; }, 30000));
  EXPECT_TRUE(engine.isRunning());
  engine.setIsCancelCopy(true);
  engine.stopMakeDmg();
  EXPECT_FALSE(engine.isRunning());
  platform::gates::release("makeDmg.counting");
  platform::waitForGlobalQueue();
  settle();
  EXPECT_TRUE(engine.findChildren<QProcess*>().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(marker)) << "zip was started after the cancel";
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/many.zip")));
  EXPECT_TRUE(recorder.progress.isEmpty());
  EXPECT_EQ(recorder.failures, 0);
}

// "/QuorvanDiskClone_dmg" is open to every user. Whatever one planted there
// (a link to a file or folder of someone else, a hard link to such a file, a
// file of their own, or a folder swapped for a link while the modes are set)
// keeps what it leads to as it was.
TEST_F(ImageEngine, TheRootFoldersModesNeverReachWhereALinkLeads) {
  const QString own = world.host(MakeDmg::kRootFolder);
  const QString secretDir = world.host("/Users/alex/secret");
  const QString secretFile = secretDir + "/key.txt";
  write("/Users/alex/secret/key.txt", "k");
  write(QString(MakeDmg::kRootFolder) + "/sub/x.txt", "x");
  write(QString(MakeDmg::kRootFolder) + "/top.txt", "t");
  ASSERT_EQ(::chmod(QFile::encodeName(secretDir).constData(), 0700), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(secretFile).constData(), 0600), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(own + "/top.txt").constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(secretFile, own + "/to-file"));
  ASSERT_TRUE(QFile::link(secretDir, own + "/to-folder"));
  // A hard link opens as the file it shares, wherever that lives; another
  // user's file is theirs.
  const QString shared = world.host("/etc/shared.conf");
  write("/etc/shared.conf", "s");
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0644), 0);
  ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(own + "/hard").constData()), 0);
  write(QString(MakeDmg::kRootFolder) + "/theirs.txt", "o");
  ASSERT_EQ(::chmod(QFile::encodeName(own + "/theirs.txt").constData(), 0640), 0);
  ASSERT_EQ(::chown(QFile::encodeName(own + "/theirs.txt").constData(), 65534, 65534), 0);
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  platform::gates::arm("makeDmg.rootModes");
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/"), "/", "QuorvanDiskClone(root)", 1);
  // Held at "sub", the one folder below the top, once it is open: it is
  // swapped for a link to the secret folder before its mode is set.
  ASSERT_TRUE(platform::gates::waitReached("makeDmg.rootModes", 30000));
  ASSERT_TRUE(QDir(own + "/sub").removeRecursively());
  ASSERT_TRUE(QFile::link(secretDir, own + "/sub"));
  platform::gates::release("makeDmg.rootModes");
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  EXPECT_EQ(recorder.failures, 0);
  const auto mode = [](const QString& host) {
    struct stat st;
    return ::stat(QFile::encodeName(host).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
  };
  EXPECT_EQ(mode(secretDir), 0700u);
  EXPECT_EQ(mode(secretFile), 0600u);
  EXPECT_EQ(mode(own), 01777u);
  EXPECT_EQ(mode(own + "/top.txt"), 0777u);
  EXPECT_EQ(mode(shared), 0644u);
  EXPECT_EQ(mode(own + "/theirs.txt"), 0640u);
  EXPECT_TRUE(QFileInfo::exists(own + "/QuorvanDiskClone(root).dmg"));
}

// An entry put at the image's path after the engine found it free and before
// hdiutil made the image: the create fails, and the clean-up leaves it alone.
TEST_F(ImageEngine, WhatStoodAtTheImagePathBeforeTheCreateIsNeverRemoved) {
  struct Case {
    const char* what;
    std::function<void(const QString& host)> plant;
  };
  const Case cases[] = {
      {"a file", [&](const QString& host) {
         QFile f(host);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("precious");
       }},
      {"a folder", [&](const QString& host) {
         ASSERT_TRUE(QDir().mkpath(host));
         QFile f(host + "/inside.txt");
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.failures = 0;
    write("/Volumes/Data/x.txt");
    recorder.files = {"/Volumes/Data/x.txt"};
    const QString name = QString("QuorvanDiskClone(taken%1)").arg(++n);
    const QString host = world.host("/Volumes/Data/" + name + ".dmg");
    platform::gates::arm("makeDmg.beforeCreate");
    engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", name, 1);
    ASSERT_TRUE(platform::gates::waitReached("makeDmg.beforeCreate", 30000));
    c.plant(host);
    platform::gates::release("makeDmg.beforeCreate");
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    settle();
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_TRUE(QFileInfo::exists(host));
    if (QFileInfo(host).isDir()) {
      EXPECT_TRUE(QFileInfo::exists(host + "/inside.txt"));
    } else {
      QFile f(host);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), "precious");
    }
  }
}

// ---- what an image keeps -----------------------------------------------------

struct Kept {
  mode_t type = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  qint64 atime = 0, mtime = 0;
  QByteArray target;
};

std::optional<Kept> keptAt(const QString& host) {
  struct stat st;
  if (::lstat(QFile::encodeName(host).constData(), &st) != 0) return std::nullopt;
  Kept k{st.st_mode & S_IFMT, st.st_mode & 07777, st.st_uid, st.st_atim.tv_sec, st.st_mtim.tv_sec, {}};
  if (S_ISLNK(st.st_mode)) {
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(host).constData(), buf.data(), buf.size());
    k.target = buf.left(n < 0 ? 0 : n);
  }
  return k;
}

// A stick whose files date from 2001: attached, the image shows each file,
// folder and link with its own dates, modes and owner, a link as the link
// (here one leading to another volume, whose files stay out), and leaves out a
// pipe, which it names in the log.
TEST_F(ImageEngine, AnImageKeepsDatesModesOwnersAndLinks) {
  const QString top = "/Volumes/USB Stick/old";
  write(top + "/letter.txt", "dear");
  write(top + "/sub/deep.txt", "deep");
  write("/Volumes/Data/secret/inside", "away");
  QDir().mkpath(world.host(top + "/empty"));
  ASSERT_EQ(::symlink("letter.txt", QFile::encodeName(world.host(top + "/alias")).constData()), 0);
  ASSERT_EQ(::symlink("/Volumes/Data/secret", QFile::encodeName(world.host(top + "/away")).constData()), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(world.host(top + "/pipe")).constData(), 0644), 0);
  const auto enc = [&](const QString& rel) { return QFile::encodeName(world.host(top + rel)); };
  ASSERT_EQ(::chmod(enc("/letter.txt").constData(), 0640), 0);
  ASSERT_EQ(::chmod(enc("/sub").constData(), 0750), 0);
  ASSERT_EQ(::chmod(enc("/empty").constData(), 0700), 0);
  ASSERT_EQ(::lchown(enc("/sub/deep.txt").constData(), 65534, 65534), 0);
  // 2001-02-03 and the next day; each entry a minute apart, so a swap shows.
  const qint64 base = 981158400;
  const QStringList entries{"", "/letter.txt", "/sub", "/sub/deep.txt", "/empty", "/alias", "/away"};
  const auto date = [&] {
    for (int i = entries.size() - 1; i >= 0; --i) {
      const struct timespec times[2] = {{time_t(base + 86400 + 60 * i), 0}, {time_t(base + 60 * i), 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, enc(entries[i]).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
  };
  date();
  std::map<QString, Kept> before;
  for (const QString& e : entries) before[e] = *keptAt(world.host(top + e));
  date();  // reading a link's target touched its access time

  KVUninitLog();  // the log opens in this world
  recorder.files = {top};
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(2001)", 10000);
  ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
  settle();
  ASSERT_EQ(recorder.failures, 0);
  attached("/Volumes/Data/QuorvanDiskClone(2001).dmg", [&](const QString& volume) {
    for (const QString& e : entries) {
      SCOPED_TRACE(qPrintable("old" + e));
      const std::optional<Kept> k = keptAt(volume + "/old" + e);
      ASSERT_TRUE(k.has_value());
      const Kept& was = before[e];
      EXPECT_EQ(k->type, was.type);
      if (was.type != S_IFLNK) EXPECT_EQ(k->mode, was.mode);
      EXPECT_EQ(k->owner, was.owner);
      EXPECT_EQ(k->mtime, was.mtime);
      EXPECT_EQ(k->atime, was.atime);
      EXPECT_EQ(k->target, was.target);
    }
    EXPECT_FALSE(QFileInfo::exists(volume + "/old/pipe"));
    EXPECT_FALSE(QFileInfo(volume + "/old/away").isDir() && !QFileInfo(volume + "/old/away").isSymLink());
  });
  const QStringList log = logLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.endsWith(top + "/pipe"); }))
      << qPrintable(log.join('\n'));
}

// An entry swapped after it was looked at and before it is opened: a link is
// copied as the link, never read through to the root-only file it names; a
// pipe is left out, without waiting for a writer, and the job ends.
TEST_F(ImageEngine, AnEntrySwappedDuringTheWalkIsNeverReadThrough) {
  const QString secret = world.host("/Users/alex/secret.txt");
  write("/Users/alex/secret.txt", "root only");
  ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void(const QString& host)> swap;
    mode_t inImage;  // 0: left out
  };
  const Case cases[] = {
      {"a link to a root-only file",
       [&](const QString& host) {
         ASSERT_TRUE(QFile::remove(host));
         ASSERT_TRUE(QFile::link(secret, host));
       },
       S_IFLNK},
      {"a pipe",
       [&](const QString& host) {
         ASSERT_TRUE(QFile::remove(host));
         ASSERT_EQ(::mkfifo(QFile::encodeName(host).constData(), 0666), 0);
       },
       0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.progress.clear();
    recorder.failures = 0;
    const QString item = QString("/Volumes/Data/swap%1.txt").arg(++n);
    write(item, "plain");
    recorder.files = {item};
    const QString name = QString("QuorvanDiskClone(swap%1)").arg(n);
    platform::gates::arm("makeDmg.copyEntry");
    engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", name, 1);
    ASSERT_TRUE(platform::gates::waitReached("makeDmg.copyEntry", 60000));
    c.swap(world.host(item));
    platform::gates::release("makeDmg.copyEntry");
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000)) << "the copy hangs";
    settle();
    EXPECT_EQ(recorder.failures, 0);
    attached("/Volumes/Data/" + name + ".dmg", [&](const QString& volume) {
      const std::optional<Kept> k = keptAt(volume + "/" + QFileInfo(item).fileName());
      EXPECT_EQ(k ? k->type : 0, c.inImage);
      QDirIterator it(volume, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile f(it.next());
        if (QFileInfo(f.fileName()).isSymLink() || !f.open(QIODevice::ReadOnly)) continue;
        EXPECT_NE(f.readAll(), "root only") << qPrintable(f.fileName());
      }
    });
  }
}

// Cancel reaches a file being copied: between its chunks, not only between entries.
TEST_F(ImageEngine, CancelReachesALargeFileBetweenChunks) {
  QByteArray data(4 * 1024 * 1024, 'x');
  write("/Volumes/Data/large.bin", data);
  const QString into = world.tempPath() + "/into";
  ASSERT_TRUE(QDir().mkpath(into));
  std::atomic<bool> cancelled{false};
  platform::gates::arm("makeDmg.copyChunk");
  dmg::CopyEnd end;
  std::thread copy([&] { end = dmg::copyItemInto("/Volumes/Data/large.bin", into, "large.bin", cancelled); });
  const bool reached = platform::gates::waitReached("makeDmg.copyChunk", 30000);
  cancelled = true;
  platform::gates::release("makeDmg.copyChunk");
  copy.join();
  ASSERT_TRUE(reached);
  EXPECT_EQ(end.kind, dmg::CopyEnd::Kind::Cancelled);
  EXPECT_LT(QFileInfo(into + "/large.bin").size(), data.size());
}

// A cancel while the finished image is ejected: the screen says stopped, so
// nothing of the job stays.
TEST_F(ImageEngine, CancelDuringTheFinalEjectLeavesNoImage) {
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  platform::gates::arm("makeDmg.eject");
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(late)", 1);
  ASSERT_TRUE(platform::gates::waitReached("makeDmg.eject", 60000));
  engine.setIsCancelCopy(true);
  engine.stopMakeDmg();
  platform::gates::release("makeDmg.eject");
  ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }, 30000));
  platform::waitForGlobalQueue();
  settle();
  EXPECT_EQ(recorder.hundreds(), 0);
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/Data/QuorvanDiskClone(late).dmg")));
  EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
}

// The job's image taken away at "/QuorvanDiskClone_dmg" and another image of
// the same volume name put in its place, before the check or between the
// check and the attach: that image is never filled, and the job fails.
TEST_F(ImageEngine, AnImageSwappedBeforeTheMountIsNeverFilled) {
  write("/Volumes/Data/x.txt", "mine");
  recorder.files = {"/Volumes/Data/x.txt"};
  struct Case {
    const char* gate;
    bool attached;  // past the check, the swapped image is attached (and so written anew when ejected)
  };
  int n = 0;
  for (const Case& c : {Case{"makeDmg.beforeMount", false}, Case{"makeDmg.mountChecked", true}}) {
    const char* gate = c.gate;
    SCOPED_TRACE(gate);
    recorder.failures = 0;
    recorder.begins = 0;
    recorder.progress.clear();
    const QString name = QString("QuorvanDiskClone(swapped%1)").arg(++n);
    const QString image = QString(MakeDmg::kRootFolder) + "/" + name + ".dmg";
    platform::gates::arm(gate);
    engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/"), "/", name, 1);
    ASSERT_TRUE(platform::gates::waitReached(gate, 60000));
    ASSERT_EQ(::rename(QFile::encodeName(world.host(image)).constData(),
                       QFile::encodeName(world.host(image + ".moved")).constData()),
              0);
    makeOtherImage(image, "planted.txt");
    struct stat plantedSt;
    ASSERT_EQ(::stat(QFile::encodeName(world.host(image)).constData(), &plantedSt), 0);
    platform::gates::release(gate);
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    settle();
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.begins, 0);
    EXPECT_EQ(recorder.hundreds(), 0);
    EXPECT_FALSE(QFileInfo::exists(world.host("/Volumes/QuorvanDiskCloneDmg")));
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(world.host(image)).constData(), &after), 0)
        << "the planted image is not the job's to remove";
    if (!c.attached) EXPECT_EQ(after.st_ino, plantedSt.st_ino) << "the planted image was attached";
    EXPECT_EQ(imageContents(image), QStringList{"planted.txt"});
  }
}

// A chain of folders deeper than the open-file limit, planted in the scratch
// folder and in the image's folder at "/": the job still runs.
TEST_F(ImageEngine, APlantedChainDeeperThanTheOpenFileLimitStopsNoJob) {
  const int open = int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
  const rlim_t limit = rlim_t(open + 64);
  const int depth = int(limit) + 50;
  for (const char* place : {MakeDmg::kScratchFolder, MakeDmg::kRootFolder}) {
    QByteArray path = QFile::encodeName(world.host(place));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path)));
    for (int i = 0; i < depth; ++i) {
      path += "/d";
      ASSERT_EQ(::mkdir(path.constData(), 0777), 0);
    }
  }
  // Not the process user's own empty folder: it must go before the job uses it.
  ASSERT_EQ(::chmod(QFile::encodeName(world.host(MakeDmg::kScratchFolder)).constData(), 0777), 0);
  write("/Volumes/Data/x.txt");
  recorder.files = {"/Volumes/Data/x.txt"};
  struct rlimit was;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit low = was;
  low.rlim_cur = std::min(limit, was.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  engine.makeTmpDmgWithPath(bound_test::boundVolumeOf("/"), "/", "QuorvanDiskClone(deep)", 1);
  const bool ended = waitUntil([&] { return recorder.ended(); }, 60000);
  ::setrlimit(RLIMIT_NOFILE, &was);
  ASSERT_TRUE(ended);
  settle();
  EXPECT_EQ(recorder.failures, 0);
  EXPECT_EQ(recorder.hundreds(), 1);
  EXPECT_EQ(imageContents(QString(MakeDmg::kRootFolder) + "/QuorvanDiskClone(deep).dmg"), QStringList{"x.txt"});
  EXPECT_FALSE(QFileInfo::exists(world.host(MakeDmg::kScratchFolder)));
}

}  // namespace

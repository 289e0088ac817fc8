// asr, hdiutil, createinstallmedia, killall and the wrappers of the world.
#include "world/ToolRun.h"

#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/plist/PropertyList.h"
#include "support/TestWorld.h"
#include "world/lib/Disks.h"
#include "world/lib/Layout.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Builds the diskutil command as one shell line for the given arguments, for callers that take a
// line (dictionaryOf, runLine) rather than a program and an argument list.
QString diskutil(const QStringList& args) { return platform::shellLine("/usr/sbin/diskutil", args); }

// Reads a child's standard output chunk by chunk, as the engines' pipe handlers do.
QStringList chunksOf(QProcess& p, int timeoutMs) {
  QStringList chunks;
  QDeadlineTimer deadline(timeoutMs);
  // Each wait gives up after 200 ms, so the deadline is checked several times a second even when
  // the child prints nothing; the loop ends when the child exits or the deadline passes.
  while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    if (p.waitForReadyRead(200)) chunks << QString::fromUtf8(p.readAllStandardOutput());
  }
  // Output written just before the child exited may not have produced a ready read inside the
  // loop, so one last read collects it.
  const QByteArray rest = p.readAllStandardOutput();
  if (!rest.isEmpty()) chunks << QString::fromUtf8(rest);
  return chunks;
}

TEST(Asr, RestoresTheStartupVolumeWithPromptAndMarks) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  // The erase gives the restore a target: disk3 becomes an APFS volume named NewCloneSystem, which
  // the asr call below reaches through /Volumes/NewCloneSystem.
  ASSERT_EQ(runTool("/usr/sbin/diskutil", {"eraseDisk", "APFS", "NewCloneSystem", "disk3"}).status, 0);
  QProcess p;
  // Started by hand rather than through runTool, because the confirmation prompt must be answered
  // while the child runs.
  platform::prepareProcess(p, "/usr/sbin/asr",
                           {"restore", "--source", "/", "--target", "/Volumes/NewCloneSystem", "--erase"});
  p.start();
  ASSERT_TRUE(p.waitForStarted());
  QString all;
  QDeadlineTimer deadline(60000);
  bool answered = false;
  while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    // No data within 200 ms: loop again so the child's state and the deadline are checked once
    // more.
    if (!p.waitForReadyRead(200)) continue;
    const QString c = QString::fromUtf8(p.readAllStandardOutput());
    all += c;
    // The prompt is searched in the accumulated text because one read can end inside "[ny]". It is
    // answered once; closing the write channel then gives the child end of input after the "y".
    if (!answered && all.contains("[ny]")) {
      p.write("y");
      p.closeWriteChannel();
      answered = true;
    }
  }
  // Waits for the exit so that exitCode below refers to the finished process.
  p.waitForFinished();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(all.contains("Validating target...done"));
  EXPECT_TRUE(all.contains("Validating source...done"));
  EXPECT_TRUE(all.contains("Restoring"));
  EXPECT_TRUE(all.contains("Verifying"));
  // One exact "100" per pass. How the pipe cuts the output into reads depends on
  // the machine's load, so the marks are counted in the whole text.
  const QStringList marks = all.split(QRegularExpression("[.\\s]+"), Qt::SkipEmptyParts);
  // For example "Restoring ....10....100" splits into "Restoring", "10" and "100", so a "100"
  // glued to dots still counts as one mark.
  EXPECT_EQ(marks.count("100"), 2) << all.toStdString();
  // The copy holds the system and the user's files, not the other volumes.
  const QString target = w.host("/Volumes/Macintosh HD 1");
  EXPECT_TRUE(QFileInfo::exists(target + "/Users/alex/Documents/Report 2023.pdf"));
  EXPECT_TRUE(QFileInfo::exists(target + "/System/Library/CoreServices/SystemVersion.plist"));
  // The other mounted volume and the Preboot Cryptexes must stay out of the copy.
  EXPECT_FALSE(QFileInfo::exists(target + "/Volumes/Data"));
  EXPECT_FALSE(QFileInfo::exists(target + "/System/Volumes/Preboot/Cryptexes"));

  // The Preboot repair after a clone, line by line as the clone screen runs it:
  // from the chosen whole disk to its container, to the last "Preboot" volume,
  // mounted with plain-text output, then the system's Cryptexes copied onto it.
  const auto disk = dictionaryOf(diskutil({"list", "-plist", "/dev/disk3"}));
  ASSERT_TRUE(disk);
  QString container;
  // The loop stops at the first identifier on the disk whose info names an APFS container.
  for (const QString& id : disk->value("AllDisks").toStringList()) {
    const auto info = diskInfo("/dev/" + id);
    if (info && info->contains("APFSContainerReference")) {
      container = info->value("APFSContainerReference").toString();
      break;
    }
  }
  ASSERT_FALSE(container.isEmpty());
  // The container reached from the whole disk must be the same one the restored volume reports.
  EXPECT_EQ(container, diskInfo("/Volumes/Macintosh HD 1")->value("APFSContainerReference").toString());
  const auto list = dictionaryOf(diskutil({"list", "-plist", "/dev/" + container}));
  ASSERT_TRUE(list);
  QStringList names;
  QString preboot;
  // Only the first entry of AllDisksAndPartitions is read, and its APFSVolumes list is walked; a
  // later "Preboot" overwrites an earlier one, so the last one wins.
  for (const QVariant& v : list->value("AllDisksAndPartitions").toList().value(0).toMap().value("APFSVolumes").toList()) {
    names << v.toMap().value("VolumeName").toString();
    if (names.last() == "Preboot") preboot = v.toMap().value("DeviceIdentifier").toString();
  }
  EXPECT_TRUE(names.contains("Recovery") && names.contains("VM"));
  ASSERT_FALSE(preboot.isEmpty());
  // A plain-text reply to mountDisk gives no dictionary, so dictionaryOf is expected to return
  // nothing.
  EXPECT_FALSE(dictionaryOf(diskutil({"mountDisk", "/dev/" + preboot})));
  const ToolRun info = runTool("/usr/sbin/diskutil", {"info", "-plist", preboot});
  ASSERT_EQ(info.status, 0);
  // A reply that fails to parse becomes an empty map, so the name check below fails instead of
  // reading an empty optional.
  const QString name = plist::dictionaryFromData(info.out).value_or(QVariantMap()).value("VolumeName").toString();
  EXPECT_EQ(name, "Preboot");
  // The folder is made from the name diskutil reports, giving /Volumes/Preboot/Preboot, as the
  // clone screen does before copying.
  ASSERT_EQ(runTool("/bin/mkdir", {"-p", "/Volumes/" + name + "/Preboot"}).status, 0);
  // cp -av puts the Cryptexes folder inside /Volumes/Preboot, giving /Volumes/Preboot/Cryptexes.
  const ToolRun cp = runTool("/bin/cp", {"-av", "/System/Volumes/Preboot/Cryptexes", "/Volumes/Preboot"});
  EXPECT_EQ(cp.status, 0) << cp.err.toStdString();
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/Preboot/Cryptexes/App/System/Library/Frameworks/Safari.txt")).isFile());
  // diskInfo on a path inside a volume is expected to name the volume holding it, which proves the
  // copy landed on the Preboot volume found above.
  EXPECT_EQ(diskInfo("/Volumes/Preboot/Cryptexes")->value("DeviceIdentifier").toString(), preboot);
}

TEST(Asr, RefusesTheStartupDiskAndFailsOnTheKnob) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  // The startup data volume is refused even with --noprompt, and the home files on it stay in
  // place.
  const ToolRun startup = runTool("/usr/sbin/asr", {"restore", "--source", "/", "--target", "/System/Volumes/Data",
                                                    "--erase", "--noprompt"});
  EXPECT_NE(startup.status, 0);
  EXPECT_FALSE(startup.err.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(w.host("/Users/alex/Documents/Report 2023.pdf")));
  // An "n" on standard input declines the erase: the status is nonzero and the stick's readme is
  // still there.
  const ToolRun declined = runTool("/usr/sbin/asr", {"restore", "--source", "/", "--target", "/Volumes/USB Stick",
                                                     "--erase"}, "n\n");
  EXPECT_NE(declined.status, 0);
  EXPECT_TRUE(QFileInfo::exists(w.host("/Volumes/USB Stick/readme.txt")));
  // With "asr" in the fail-tools knob the restore fails outright and, as checked below, prints no
  // progress mark.
  world::writeKnob(w.layout(), world::knob::kFailTools, QStringList{"asr"});
  const ToolRun failing = runTool("/usr/sbin/asr", {"restore", "--source", "/", "--target", "/Volumes/USB Stick",
                                                    "--erase", "--noprompt"});
  EXPECT_NE(failing.status, 0);
  EXPECT_EQ(QString::fromUtf8(failing.out).count("100"), 0);
}

// A held tool waits at its point, its held file present, until its knob entry
// goes (then does its work) or a SIGTERM ends it (then changes nothing).
TEST(HeldTools, WaitForTheirReleaseOrTheirEnd) {
  // One held step: tool and verb make up the knob entry and the held file's name; made is the path
  // the finished work creates, and kept is a path the work would remove, or empty when it replaces
  // nothing.
  struct Case {
    const char* tool;
    const char* verb;
    QString program;
    QStringList args;
    QString made;  // what the work makes
    QString kept;  // what it would have replaced
  };
  // Three cases: creating an image, erasing the USB stick's disk, and writing installer media over
  // the USB stick.
  const QList<Case> cases = {
      {"hdiutil", "create", "/usr/bin/hdiutil",
       {"create", "/Users/alex/Desktop/Held.dmg", "-volname", "Held", "-size", "50000000", "-fs", "HFS+", "-format",
        "UDRW", "-srcfolder", "/tmp/com.quorvan.clone"},
       "/Users/alex/Desktop/Held.dmg", ""},
      {"diskutil", "eraseDisk", "/usr/sbin/diskutil", {"eraseDisk", "JHFS+", "Held", "disk3"}, "/Volumes/Held",
       "/Volumes/USB Stick/readme.txt"},
      {"createinstallmedia", "erase", "/Applications/Install macOS Sonoma.app/Contents/Resources/createinstallmedia",
       {"--volume", "/Volumes/USB Stick", "--nointeraction"}, "/Volumes/Install macOS Sonoma",
       "/Volumes/USB Stick/readme.txt"},
  };
  for (const Case& c : cases) {
    // Each case runs twice in a fresh world, once released through the knob and once ended by
    // SIGTERM.
    for (const bool released : {true, false}) {
      SCOPED_TRACE(QString("%1 %2, %3").arg(c.tool, c.verb, released ? "released" : "terminated").toStdString());
      TestWorld w(TestWorld::demo());
      ASSERT_TRUE(w.ok());
      // The hdiutil case copies this folder into its image, so the folder must exist.
      QDir().mkpath(w.host("/tmp/com.quorvan.clone"));
      // Holding is keyed by "tool verb", such as "diskutil eraseDisk"; if this write failed, the
      // tool would run straight through.
      ASSERT_TRUE(world::writeKnob(w.layout(), world::knob::kHoldTools, QStringList{QString("%1 %2").arg(c.tool, c.verb)}));
      QProcess p;
      platform::prepareProcess(p, c.program, c.args);
      p.start();
      ASSERT_TRUE(p.waitForStarted());
      const QString held = world::heldFile(w.layout(), c.tool, c.verb);
      // The held file's appearance shows that the tool reached its hold point; up to 30 s is
      // allowed for start-up.
      ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(held); }, 30000));
      EXPECT_EQ(p.state(), QProcess::Running);
      // Emptying the knob's list is the release; the other branch sends SIGTERM through
      // QProcess::terminate.
      if (released)
        ASSERT_TRUE(world::writeKnob(w.layout(), world::knob::kHoldTools, QStringList{}));
      else
        p.terminate();
      ASSERT_TRUE(p.waitForFinished(60000));
      // Only a released run ends normally with status 0; a terminated run counts as not released
      // whether it ends by the signal or with an error code.
      EXPECT_EQ(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, released);
      // The product exists only when the run was released; in the same way, the replaced path
      // survives only when the run was terminated. The hdiutil case has no kept path and skips
      // that check.
      EXPECT_EQ(QFileInfo::exists(w.host(c.made)), released);
      if (!c.kept.isEmpty()) EXPECT_EQ(QFileInfo::exists(w.host(c.kept)), !released);
      // Either way the tool removes its held file as it ends.
      EXPECT_FALSE(QFileInfo::exists(held));
    }
  }
}

TEST(Hdiutil, ImageRoundTrip) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  QDir().mkpath(w.host("/tmp/com.quorvan.clone"));
  const QString image = "/Users/alex/Desktop/Backup.dmg";
  const ToolRun created = runTool("/usr/bin/hdiutil", {"create", image, "-volname", "QuorvanDiskCloneDmg", "-size",
                                                       "50000000", "-fs", "HFS+", "-format", "UDRW", "-srcfolder",
                                                       "/tmp/com.quorvan.clone"});
  ASSERT_EQ(created.status, 0) << created.err.toStdString();
  EXPECT_TRUE(QFileInfo(w.host(image)).isFile());
  // A second create on an existing path is refused even with different options.
  EXPECT_NE(runTool("/usr/bin/hdiutil", {"create", image, "-size", "1m"}).status, 0);  // exists
  ASSERT_EQ(runTool("/usr/bin/hdiutil", {"mount", image}).status, 0);
  // Looked up by volume name after mounting; TotalSize must equal the bytes given to -size,
  // unrounded.
  const auto info = diskInfo("QuorvanDiskCloneDmg");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->value("TotalSize").toLongLong(), 50000000);
  EXPECT_EQ(info->value("VirtualOrPhysical").toString(), "Virtual");
  const QString uuid = info->value("VolumeUUID").toString();
  ASSERT_FALSE(uuid.isEmpty());
  // A file written through the mounted volume's host path goes into the image and must survive
  // eject and reattach.
  ASSERT_TRUE(QFile::copy(w.host("/Users/alex/Documents/Report 2023.pdf"),
                          w.host("/Volumes/QuorvanDiskCloneDmg/Report 2023.pdf")));
  // Ejected by volume UUID through diskutil rather than hdiutil; the mount point then disappears.
  ASSERT_EQ(runLine(diskutil({"eject", uuid})).status, 0);
  EXPECT_FALSE(QFileInfo::exists(w.host("/Volumes/QuorvanDiskCloneDmg")));
  // Resizing works while the image is detached; 80m is read in binary units, 80 × 1024 × 1024 =
  // 83886080 bytes, as the check after attaching shows.
  EXPECT_EQ(runTool("/usr/bin/hdiutil", {"resize", "-size", "80m", image}).status, 0);
  ASSERT_EQ(runTool("/usr/bin/hdiutil", {"attach", image}).status, 0);
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/QuorvanDiskCloneDmg/Report 2023.pdf")).size() > 0);
  // Detaching, resizing and attaching again keep the volume UUID.
  EXPECT_EQ(diskInfo("QuorvanDiskCloneDmg")->value("VolumeUUID").toString(), uuid);
  EXPECT_EQ(diskInfo("QuorvanDiskCloneDmg")->value("TotalSize").toLongLong(), 80LL * 1024 * 1024);
  // The same kind of resize is refused while the image is attached.
  EXPECT_NE(runTool("/usr/bin/hdiutil", {"resize", "-size", "90m", image}).status, 0);  // attached
  EXPECT_EQ(runTool("/usr/bin/hdiutil", {"detach", "/Volumes/QuorvanDiskCloneDmg"}).status, 0);
  // A file that is no image fails to attach and prints nothing on standard output.
  const ToolRun bogus = runTool("/usr/bin/hdiutil", {"attach", "/Users/alex/Documents/Report 2023.pdf"});
  EXPECT_NE(bogus.status, 0);
  EXPECT_TRUE(bogus.out.isEmpty());
}

TEST(Createinstallmedia, WritesTheInstallerWithThatReleasesOutput) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  const QString tool = "/Applications/Install macOS Ventura.app/Contents/Resources/createinstallmedia";
  QProcess p;
  // Merging standard error into standard output keeps progress and messages in the order the tool
  // wrote them.
  p.setProcessChannelMode(QProcess::MergedChannels);
  platform::prepareProcess(p, tool, {"--volume", "/Volumes/USB Stick", "--nointeraction"});
  p.start();
  ASSERT_TRUE(p.waitForStarted());
  // The chunks are joined before matching, so a fragment split across two reads still matches.
  const QString out = chunksOf(p, 60000).join(QString());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  // The copy progress is checked only at its start and its end, leaving the steps in between
  // unchecked.
  for (const char* fragment : {"Erasing disk: 0%... 10%... 20%... 30%... 100%", "Copying essential files...",
                               "Copying the macOS RecoveryOS...", "Making disk bootable...",
                               "Copying to disk: 0%... 10%... 20%... 30%...", " 90%... 100%...",
                               "Install media now available at \"/Volumes/Install macOS Ventura\""})
    EXPECT_TRUE(out.contains(fragment)) << fragment;
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/Install macOS Ventura/Install macOS Ventura.app/Contents/Info.plist")).isFile());
  // The erase renames the stick, so its old mount point no longer exists.
  EXPECT_FALSE(QFileInfo::exists(w.host("/Volumes/USB Stick")));
  // The installer volume is expected as the second slice of the stick's disk, after the EFI slice,
  // reformatted as Journaled HFS+.
  EXPECT_EQ(diskInfo("disk3s2")->value("FilesystemName").toString(), "Journaled HFS+");

  const ToolRun notVolume = runTool(tool, {"--volume", "/Volumes/Nothing", "--nointeraction"});
  EXPECT_NE(notVolume.status, 0);
  // A path that is no mount point fails with this message on standard error; the root volume is
  // refused as well.
  EXPECT_TRUE(notVolume.err.contains("is not a valid volume mount point."));
  EXPECT_NE(runTool(tool, {"--volume", "/", "--nointeraction"}).status, 0);
}

TEST(Createinstallmedia, FailsOnTheKnobsAndEndsOnSigterm) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  const QString tool = "/Applications/Install macOS Sonoma.app/Contents/Resources/createinstallmedia";
  // A fail entry names a tool and a step; failing the erase step gives the erase error message.
  world::writeKnob(w.layout(), world::knob::kFailTools, QStringList{"createinstallmedia erase"});
  ToolRun r = runTool(tool, {"--volume", "/Volumes/SD CARD", "--nointeraction"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE((r.out + r.err).contains("An error occurred erasing the disk."));
  // Failing the copy step instead: the erase succeeds, so its error is absent, and the run never
  // reports the media as ready.
  world::writeKnob(w.layout(), world::knob::kFailTools, QStringList{"createinstallmedia copy"});
  r = runTool(tool, {"--volume", "/Volumes/SD CARD", "--nointeraction"});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE((r.out + r.err).contains("An error occurred erasing the disk."));
  EXPECT_FALSE(r.out.contains("Install media now available at"));

  // A null QVariant clears the fail list before the run that is to be interrupted.
  world::writeKnob(w.layout(), world::knob::kFailTools, QVariant());
  world::writeKnob(w.layout(), world::knob::kPace, 1.0);
  QProcess p;
  platform::prepareProcess(p, tool, {"--volume", "/Volumes/USB Stick", "--nointeraction"});
  p.start();
  ASSERT_TRUE(p.waitForStarted());
  const qint64 pid = p.processId();
  // The 300 ms pause lets the tool get under way before SIGTERM arrives.
  QThread::msleep(300);
  p.terminate();
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(p.waitForFinished(3000));
  // The tool must stop within 2 s of SIGTERM, well inside the 3 s wait.
  EXPECT_LT(t.elapsed(), 2000);
  // Nothing of it keeps running.
  EXPECT_NE(::kill(pid_t(pid), 0), 0);
  // pgrep -P lists children of the ended pid; "|| true" keeps the line's status zero when it finds
  // none, and the output must be empty.
  const ToolRun children = runLine(QString("/usr/bin/pgrep -P %1 || true").arg(pid));
  EXPECT_TRUE(children.out.trimmed().isEmpty());
}

TEST(Wrappers, MapPathsAndSpeakMacPaths) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok());
  // zip names members from "/" without its slash, as on a Mac.
  const ToolRun zip = runTool("/usr/bin/zip", {"-r", "/Users/alex/Desktop/out.zip", "/Volumes/Data/Shared Docs",
                                               "/Users/alex/Documents/Projects"});
  ASSERT_EQ(zip.status, 0) << zip.err.toStdString();
  // Member names drop the leading slash and keep shell characters such as $( ) and backquotes as
  // literal text.
  EXPECT_TRUE(zip.out.contains("adding: Volumes/Data/Shared Docs/Meeting $(date) `notes`.txt"));
  // No host root path may appear in the tool's output.
  EXPECT_FALSE(zip.out.contains(w.root().toUtf8()));
  // unzip runs on the host path, shell-quoted, and must list members from the second source folder
  // too.
  const ToolRun list = runLine("/usr/bin/unzip -l " + platform::shellQuote(w.host("/Users/alex/Desktop/out.zip")));
  EXPECT_TRUE(list.out.contains("Users/alex/Documents/Projects/App/src/main.cpp"));

  // rsync -av as the copy engine runs it; its output holds no host path.
  const ToolRun rs = runTool("/usr/bin/rsync", {"-av", "/Users/alex/Pictures/Holiday 2023", "/Volumes/USB Stick"});
  ASSERT_EQ(rs.status, 0) << rs.err.toStdString();
  EXPECT_TRUE(rs.out.contains("Holiday 2023/IMG_0001.jpg"));
  // The copy has the same size as the seeded file the world wrote.
  EXPECT_EQ(QFileInfo(w.host("/Volumes/USB Stick/Holiday 2023/IMG_0001.jpg")).size(), 2000000);

  // cp -av prints Mac paths.
  const ToolRun cp = runTool("/bin/cp", {"-av", "/System/Volumes/Preboot/Cryptexes", "/Volumes/Data/Preboot"});
  ASSERT_EQ(cp.status, 0);
  // cp's verbose line shows Mac paths for both the source and the destination.
  EXPECT_TRUE(cp.out.contains("'/System/Volumes/Preboot/Cryptexes' -> '/Volumes/Data/Preboot'"));
  EXPECT_FALSE(cp.out.contains(w.root().toUtf8()));
  // A shell line with Mac paths: mkdir and chmod act on the mapped host folders.
  ASSERT_EQ(runLine("mkdir -p '/Volumes/Data/a b/c' && chmod 777 '/Volumes/Data/a b'").status, 0);
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/Data/a b/c")).isDir());
  EXPECT_TRUE(QFileInfo(w.host("/Volumes/Data/a b")).permissions() & QFile::WriteOther);

  // Read-only and full volumes refuse writes, as on a Mac.
  const ToolRun ntfs = runTool("/usr/bin/rsync", {"-av", "/Users/alex/Documents/Empty.txt", "/Volumes/Windows Backup"});
  // The NTFS volume is read-only, so rsync exits with status 23 and writes nothing.
  EXPECT_EQ(ntfs.status, 23);
  EXPECT_FALSE(QFileInfo::exists(w.host("/Volumes/Windows Backup/Empty.txt")));
  // A volume named in the full-volumes knob reports zero free space, and rsync then exits with 11
  // and the no-space message.
  world::writeKnob(w.layout(), world::knob::kFullVolumes, QStringList{"SD CARD"});
  EXPECT_EQ(diskInfo("/Volumes/SD CARD")->value("FreeSpace").toLongLong(), 0);
  const ToolRun full = runTool("/usr/bin/rsync", {"-av", "/Users/alex/Documents/Report 2023.pdf", "/Volumes/SD CARD"});
  EXPECT_EQ(full.status, 11);
  EXPECT_TRUE(full.err.contains("No space left on device"));

  // A tool the world lacks is an error, never the host's tool.
  EXPECT_NE(runLine("tar -cf /tmp/qdc-world-test.tar /Users").status, 0);
  EXPECT_NE(runTool("/usr/bin/tar", {"-cf", "/tmp/qdc-world-test.tar", "/Users"}).status, 0);
  EXPECT_FALSE(QFileInfo::exists("/tmp/qdc-world-test.tar"));
  // killall finds the world's system processes only.
  EXPECT_EQ(runLine("killall mds_stores").status, 0);
  const ToolRun none = runLine("killall NoSuchDaemon");
  EXPECT_NE(none.status, 0);
  EXPECT_TRUE(none.err.contains("No matching processes"));
}

}  // namespace

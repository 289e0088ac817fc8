// Where a copy goes: the destination the screen hands the engine, and the
// engine's dated folder made on the volume the user chose, in a demo world.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

#include "copy/CopyFolder.h"
#include "support/BoundVolumes.h"
#include "support/TestWorld.h"
#include "world/lib/Tools.h"

using namespace copyscreen;

namespace {

// The fixed clock passed to every call, so the folder names below are known in advance.
const QDateTime kNow(QDate(2026, 12, 10), QTime(16, 5, 9));
// The folder name kNow yields: the prefix, then the local date and the time to the second in
// brackets.
const QString kStamp = "QuorvanDiskClone(2026-12-10 16:05:09)";

// Runs the world's qdc-world tool with the command, the world's directory and then the args;
// returns its exit code, or -1 if it runs past 60 seconds or does not exit normally.
int worldCommand(const TestWorld& world, const QString& command, const QStringList& args) {
  QProcess p;
  p.start(world::defaultToolsDir() + "/qdc-world", QStringList{command, world.dir()} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

TEST(CopyFolderTest, NamesCarryTheLocalTime) {
  // The root mount point gets no doubled slash; any other mount point is joined to the name with
  // one "/".
  EXPECT_EQ(copyFolderPath("/", kNow), "/" + kStamp);
  EXPECT_EQ(copyFolderPath("/Volumes/USB Stick", kNow), "/Volumes/USB Stick/" + kStamp);
  // The Desktop path is built from the user name under /Users.
  EXPECT_EQ(desktopFolderPath("alex", kNow), "/Users/alex/Desktop/" + kStamp);
}

TEST(CopyFolderTest, TheDesktopIsTheFallbackOfTheStartupVolumeOnlyWhenTheCopyFits) {
  const BoundVolume startup{"/", {}};
  const BoundVolume stick{"/Volumes/USB Stick", {}};
  struct Case {
    const char* name;
    BoundVolume volume;
    qint64 need;
    QString user;
    QString fallback;
  };
  // Free space is 1000 in every case, so a need of 10 fits, 1001 does not and the fallback is
  // empty, while -1 keeps it; a user name such as "../root" also clears it.
  const QList<Case> cases = {
      {"the startup volume", startup, 10, "alex", "/Users/alex/Desktop"},
      {"... a need not known yet", startup, -1, "alex", "/Users/alex/Desktop"},
      {"... more than its free space", startup, 1001, "alex", ""},
      {"... a console user that is no plain name", startup, 10, "../root", ""},
      {"an external volume has none", stick, 10, "alex", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder name and mount point are expected unchanged in every case; only the fallback
    // differs.
    const CopyDestination d = copyDestination(c.volume, {1000, c.need, c.user, kNow});
    EXPECT_EQ(d.folderName, kStamp);
    EXPECT_EQ(d.volume.mountPoint, c.volume.mountPoint);
    EXPECT_EQ(d.fallbackParent, c.fallback);
  }
}

// The engine's folder on the real file system of a world: made only inside the
// volume that was bound, never through a link or into someone else's folder.
TEST(CopyFolderTest, MadeOnlyInsideTheBoundVolume) {
  using Outcome = DestinationFolder::Outcome;
  struct Case {
    const char* name;
    QString volume;
    std::function<void(TestWorld&)> meanwhile;  // after the binding, before the folder
    QString fallback;
    Outcome outcome;
    QString folder;
  };
  // The folder no case may write into; its listing is taken before each case and compared after
  // it.
  const QString elsewhere = "/Users/alex/Documents";
  const QList<Case> cases = {
      {"an external volume", "/Volumes/USB Stick", nullptr, "", Outcome::Opened, "/Volumes/USB Stick/" + kStamp},
      {"the startup volume", "/", nullptr, "/Users/alex/Desktop", Outcome::Opened, "/" + kStamp},
      {"the startup volume's top refusing it: the Desktop", "/",
       [](TestWorld& w) { QFile f(w.host("/" + kStamp)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); },
       "/Users/alex/Desktop", Outcome::Opened, "/Users/alex/Desktop/" + kStamp},
      {"a read-only volume", "/Volumes/Windows Backup", nullptr, "", Outcome::NotMade, ""},
      {"unplugged", "/Volumes/USB Stick", [](TestWorld& w) { ASSERT_EQ(worldCommand(w, "detach", {"disk3"}), 0); },
       "", Outcome::VolumeChanged, ""},
      // Nothing is mounted on the folder: writing into it would copy onto the startup disk.
      {"unplugged, a leftover folder of its name", "/Volumes/USB Stick",
       [](TestWorld& w) {
         ASSERT_EQ(worldCommand(w, "detach", {"disk3"}), 0);
         // Recreates the mount point as an ordinary folder on the startup disk, with no volume
         // behind it.
         ASSERT_TRUE(QDir().mkpath(w.host("/Volumes/USB Stick")));
       },
       "", Outcome::VolumeChanged, ""},
      {"another stick of the same name plugged in", "/Volumes/USB Stick",
       [](TestWorld& w) {
         ASSERT_EQ(worldCommand(w, "detach", {"disk3"}), 0);
         // The new stick takes the same mount point as the old one.
         ASSERT_EQ(worldCommand(w, "attach", {"--new", "usb", "USB Stick", "16G", "JHFS+"}), 0);
         ASSERT_TRUE(QFileInfo(w.host("/Volumes/USB Stick")).isDir());
       },
       "", Outcome::VolumeChanged, ""},
      {"a link planted at the folder's name", "/Volumes/USB Stick",
       [elsewhere](TestWorld& w) {
         // The link leads into elsewhere, so the final listing check shows nothing went through
         // it.
         ASSERT_TRUE(QFile::link(w.host(elsewhere), w.host("/Volumes/USB Stick/" + kStamp)));
       },
       "", Outcome::NotMade, ""},
      {"a folder of another user at the folder's name", "/Volumes/USB Stick",
       [](TestWorld& w) {
         const QString planted = w.host("/Volumes/USB Stick/" + kStamp);
         ASSERT_TRUE(QDir().mkpath(planted));
         // Gives the folder a user id one above the test's own, so it belongs to someone else.
         ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), ::geteuid() + 1, ::getegid()), 0);
       },
       "", Outcome::NotMade, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh demo world for each case, so a detach or a planted item does not carry into the next
    // case.
    TestWorld world(TestWorld::demo());
    ASSERT_TRUE(world.ok()) << world.error().toStdString();
    const QStringList before = QDir(world.host(elsewhere)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // The binding is taken before meanwhile runs, so open must notice changes made after it.
    CopyDestination d{bound_test::boundVolumeOf(c.volume), kStamp, c.fallback};
    // The bound identity must carry at least one uuid for a swapped volume to be told apart.
    ASSERT_FALSE(d.volume.identity.uuids.isEmpty());
    if (c.meanwhile) c.meanwhile(world);
    DestinationFolder folder;
    EXPECT_EQ(folder.open(d), c.outcome);
    EXPECT_EQ(folder.macPath(), c.folder);
    if (c.outcome == Outcome::Opened) {
      EXPECT_GE(folder.fd(), 0);
      EXPECT_TRUE(QFileInfo(world.host(c.folder)).isDir());
      // Expected in every opened case, the Desktop fallback included.
      EXPECT_EQ(folder.place(), DestinationFolder::Place::Same);
    } else {
      EXPECT_LT(folder.fd(), 0);
      // In the planted cases the planted item still sits at the name, so its absence is checked
      // only when the volume changed or nothing was planted.
      if (c.outcome == Outcome::VolumeChanged || !c.meanwhile)
        EXPECT_FALSE(QFileInfo::exists(world.host(c.volume + "/" + kStamp)));
    }
    // Holds for every case: elsewhere gains and loses nothing.
    EXPECT_EQ(QDir(world.host(elsewhere)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
  }
}

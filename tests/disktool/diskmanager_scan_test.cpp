// The disk manager's volume scan in a world: which entries of /Volumes become
// rows, and that a volume reached twice is listed once.
#include "disktool/DiskManagerDisks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "support/TestWorld.h"
#include "world/lib/Tools.h"

TEST(DiskManagerScan, AVolumeIsListedOncePerNameAndDeviceNode) {
  TestWorld w(TestWorld::demo());
  ASSERT_TRUE(w.ok()) << qPrintable(w.error());
  // A leftover folder in /Volumes belongs to the startup volume, which its link
  // there reaches as well: one name, one device node, two entries.
  ASSERT_TRUE(QDir().mkpath(w.host("/Volumes/Leftover")));
  // A second stick named like the first mounts beside it: one name, two nodes.
  ASSERT_EQ(QProcess::execute(world::defaultToolsDir() + "/qdc-world",
                              {"attach", w.dir(), "--new", "usb", "USB Stick", "8G"}),
            0);
  ASSERT_TRUE(QDir(w.host("/Volumes/USB Stick 1")).exists());

  const QList<VolumeObjPtr> found = diskmanager::scanVolumes();
  struct Case {
    const char* name;
    int rows;
  } cases[] = {
      {"Macintosh HD", 1},
      {"USB Stick", 2},
      {"Leftover", 0},
  };
  for (const Case& c : cases) {
    QStringList nodes;
    for (const VolumeObjPtr& v : found)
      if (v->volumeName == QLatin1String(c.name)) nodes << v->volumePath;
    EXPECT_EQ(nodes.size(), c.rows) << c.name << ": " << qPrintable(nodes.join(", "));
    EXPECT_EQ(nodes.removeDuplicates(), 0) << c.name;
  }
}

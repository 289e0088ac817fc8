#include "platform/NoFollowTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/Gate.h"

namespace {

void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
}

// A folder of the tree moved elsewhere while the removal holds it: coming back
// up through ".." would land in the folder it was moved to, and the names of
// the tree's own folder would then be removed there. The walk notices that ".."
// is no longer the folder it left and finds its way back from the top; what
// lives elsewhere stays.
TEST(NoFollowTree, AFolderMovedAwayDuringTheRemovalTakesNothingWhereItWent) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString tree = temp.filePath("tree"), elsewhere = temp.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  // Whatever order the folder is read in, some of these come after "sub".
  for (int i = 0; i < 10; ++i) {
    touch(tree + QString("/e%1").arg(i));
    touch(elsewhere + QString("/e%1").arg(i));
  }
  const int parent = ::open(QFile::encodeName(temp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  platform::gates::arm("tree.folder");
  bool removed = true;
  std::thread walk([&] { removed = platform::removeTreeAt(parent, "tree", "tree.folder"); });
  const bool held = platform::gates::waitReached("tree.folder", 30000);
  if (held)
    EXPECT_EQ(std::rename(QFile::encodeName(tree + "/sub").constData(),
                          QFile::encodeName(elsewhere + "/sub").constData()),
              0);
  platform::gates::release("tree.folder");
  walk.join();
  ::close(parent);
  ASSERT_TRUE(held);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(QFileInfo::exists(tree));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(QFileInfo::exists(elsewhere + QString("/e%1").arg(i))) << i;
  EXPECT_TRUE(QFileInfo::exists(elsewhere + "/sub"));
}

// A folder removed while the removal holds it, a link to elsewhere put in its
// place: the link goes, not what it leads to.
TEST(NoFollowTree, AFolderSwappedForALinkWhileHeldTakesOnlyTheLink) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  ASSERT_TRUE(QDir().mkpath(temp.filePath("tree/d/e")));
  const QString outside = temp.filePath("outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  touch(outside + "/kept");
  const int parent = ::open(QFile::encodeName(temp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  platform::gates::arm("tree.folder");
  bool removed = false;
  std::thread walk([&] { removed = platform::removeTreeAt(parent, "tree", "tree.folder"); });
  const bool held = platform::gates::waitReached("tree.folder", 30000);
  if (held) {
    EXPECT_TRUE(QDir(temp.filePath("tree/d")).removeRecursively());
    EXPECT_TRUE(QFile::link(outside, temp.filePath("tree/d")));
  }
  platform::gates::release("tree.folder");
  walk.join();
  ::close(parent);
  ASSERT_TRUE(held);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(QFileInfo::exists(temp.filePath("tree")));
  EXPECT_TRUE(QFileInfo::exists(outside + "/kept"));
}

// A chain of folders far deeper than the open-file limit comes down whole.
TEST(NoFollowTree, AChainDeeperThanTheOpenFileLimitIsRemoved) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  int fd = ::open(QFile::encodeName(temp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const char* name = "chain";
  for (int i = 0; i < 2100; ++i) {  // deeper than a path may be long, too
    ASSERT_EQ(::mkdirat(fd, name, 0700), 0);
    const int down = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(down, 0);
    fd = down;
    name = "d";
  }
  ::close(fd);
  const int open = int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
  struct rlimit was;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit low = was;
  low.rlim_cur = std::min<rlim_t>(rlim_t(open + 32), was.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool removed = platform::removeTree(temp.filePath("chain"));
  ::setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(QFileInfo::exists(temp.filePath("chain")));
}

}  // namespace

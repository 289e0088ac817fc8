// The file tree: node paths, the root scan's order and end, folder expansion,
// the tick rules and the system-item list.
#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <mutex>

#include "VolumesTestHelpers.h"
#include "support/TestWorld.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "services/Controller.h"
#include "services/EumeRoot.h"
#include "services/FileNode.h"
#include "services/SystemFolder.h"

using namespace volumes_test;

namespace {

// Counts each delegate callback the controller makes, so a test can check how often the tree was
// redrawn, how often the select-all button was refreshed, and which of the two scan-end calls
// came.
struct Recorder : QObject, ControllerDelegate {
  int reloads = 0, buttons = 0, endScanFiles_ = 0, copyFileScanFiles_ = 0;
  void reloadTreeList() override { ++reloads; }
  void changeSelectAllButtonState() override { ++buttons; }
  void endScanFiles() override { ++endScanFiles_; }
  void copyFileScanFiles() override { ++copyFileScanFiles_; }
};

// Names of a folder in the order the file system lists them.
QStringList listingOrder(const QString& folder) {
  QStringList names;
  // Reads the folder with readdir directly, so the names come in the file system's raw listing
  // order. That is the order the scan meets them in, and it decides ties between equal sizes and
  // the order of folders.
  DIR* dir = opendir(folder.toUtf8().constData());
  while (struct dirent* e = readdir(dir)) {
    const QString n = QString::fromUtf8(e->d_name);
    if (n != "." && n != "..") names << n;
  }
  closedir(dir);
  return names;
}

// The order the root list must have: every entry put in one by one, files
// before the first node not larger than themselves, folders at the end.
QStringList expectedRootOrder(const QString& folder) {
  // Rebuilds the expected order apart from the scanner. Folders carry -1, which qMax reads as 0,
  // so a file of size s stops at the first entry of size ≤ s and always lands before every folder.
  // Example with listing p(5), A, q(10), B, r(10): [p], [p,A], [q,p,A], [q,p,A,B], then r stops at
  // q because 10 is not larger than 10, giving r, q, p, A, B.
  QList<QPair<QString, qint64>> list;  // size -1 marks a folder (size 0 in the list)
  for (const QString& n : listingOrder(folder)) {
    // Uses the scanner's own skip test, so the expectation leaves out exactly the names the root
    // scan leaves out.
    if (EumeRoot::isSkippedName(n.toUtf8().constData())) continue;
    const QFileInfo info(folder + "/" + n);
    if (info.isDir()) {
      // Folders are never compared by size, and appending keeps them in listing order at the end.
      list.append({n, -1});
      continue;
    }
    qsizetype i = 0;
    while (i < list.size() && qMax<qint64>(list[i].second, 0) > info.size()) ++i;
    list.insert(i, {n, info.size()});
  }
  QStringList names;
  for (const auto& e : list) names << e.first;
  return names;
}

QStringList names(const FileNodeList& list) {
  QStringList out;
  for (const FileNodePtr& n : list) out << n->name();
  return out;
}

// Starts a scan through the controller into a fresh list and blocks until the controller reports
// the scan finished. A timeout fails the test but still returns whatever the list holds. Both
// flags default to true, the combination that ends with one copyFileScanFiles call.
FileNodeListRef scan(Controller& c, const QString& root, bool copyAll = true, bool copyFiles = true) {
  auto list = std::make_shared<FileNodeList>();
  c.eumeAllRootFileNodeWithRootArr(list, root, copyAll, copyFiles);
  EXPECT_TRUE(waitFor([&] { return c.isScanFinished(); }));
  return list;
}

}  // namespace

TEST(FileNodeTest, PathsFollowTheFatherAndSurviveIt) {
  // The third argument marks a folder, and the fourth is the father, left out for a root.
  FileNodePtr root = FileNode::initWithPath("/Volumes/Data/Docs", "Docs", true);
  FileNodePtr child = FileNode::initWithPath("/Volumes/Data/Docs/a.txt", "a.txt", false, root.data());
  FileNodePtr grand = FileNode::initWithPath("/Volumes/Data/Docs/a.txt/x", "x", false, child.data());
  root->children().append(child);
  child->children().append(grand);
  // A child's path is its father's path joined with its name, here two levels deep.
  EXPECT_EQ(child->path(), "/Volumes/Data/Docs/a.txt");
  EXPECT_EQ(grand->path(), "/Volumes/Data/Docs/a.txt/x");
  // A new node starts Selected with size 0, and its display name is the plain name.
  EXPECT_EQ(child->state(), FileNode::Selected);
  EXPECT_EQ(child->size(), 0u);
  EXPECT_EQ(child->displayName(), "a.txt");

  // A child whose path is not the father's path + name keeps its own.
  FileNodePtr self = FileNode::initWithPath("/Volumes/Data/Docs", "Docs", false, root.data());
  EXPECT_EQ(self->path(), "/Volumes/Data/Docs");
  FileNodePtr underSlash = FileNode::initWithPath("/", "/", true);
  // Under "/" the child's path is "/Applications", without a second slash from joining the root
  // path and the name.
  FileNodePtr app = FileNode::initWithPath("/Applications", "Applications", true, underSlash.data());
  EXPECT_EQ(app->path(), "/Applications");

  // A child still held elsewhere keeps its full path when its father goes.
  root.reset();
  // Freeing the root clears the child's father link. The paths below were fixed before that, so
  // neither the child nor the grandchild loses its prefix.
  EXPECT_EQ(child->father(), nullptr);
  EXPECT_EQ(child->path(), "/Volumes/Data/Docs/a.txt");
  EXPECT_EQ(grand->path(), "/Volumes/Data/Docs/a.txt/x");

  FileNodePtr other = FileNode::initWithPath("/Other", "Other", true);
  // Giving a node a new father does not rebuild its path, which stays under the old folder and not
  // under "/Other".
  child->setFather(other.data());
  EXPECT_EQ(child->path(), "/Volumes/Data/Docs/a.txt");
  // Non-ASCII names pass through unchanged as both name and display name.
  FileNodePtr utf = FileNode::initWithPath("/V/é 文件", "é 文件", false);
  EXPECT_EQ(utf->name(), "é 文件");
  EXPECT_EQ(utf->displayName(), "é 文件");
}

// A node held elsewhere keeps its full path when every node above it is freed,
// also when the nodes between it and the freed one go with it.
TEST(FileNodeTest, ADescendantHeldElsewhereKeepsItsPath) {
  // Each case lists the depths that get an extra holder, on a chain four nodes deep from the root
  // at depth 0 down to depth 3.
  struct Case {
    const char* name;
    QList<int> held;  // depths held besides the tree (1 child, 2 grandchild, 3 great-grandchild)
  };
  const Case cases[] = {
      {"grandchild alone", {2}},
      {"great-grandchild alone", {3}},
      {"child and great-grandchild", {1, 3}},
      {"grandchild and great-grandchild", {2, 3}},
  };
  const QStringList paths = {"/Volumes/Data", "/Volumes/Data/a", "/Volumes/Data/a/b", "/Volumes/Data/a/b/c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scanner-made nodes: below the root only names are stored.
    const auto make = [&](int depth, FileNode* father) {
      // Builds a node the way the scanner does: path and name as UTF-8 bytes with their lengths,
      // always a folder. The last flag is true exactly when there is a father.
      const QByteArray path = paths[depth].toUtf8();
      const QByteArray name = QFileInfo(paths[depth]).fileName().toUtf8();
      return FileNode::fromUtf8(path.constData(), uint32_t(path.size()), name.constData(), uint32_t(name.size()),
                                true, father, father != nullptr);
    };
    FileNodePtr root = make(0, nullptr);
    QMap<int, FileNodePtr> kept;
    FileNode* father = root.data();
    for (int depth = 1; depth < paths.size(); ++depth) {
      // Each new node becomes the only child of the one before, and the loop walks down to it, so
      // the tree is a single chain.
      father->children().append(make(depth, father));
      father = father->children().last().data();
      // Takes a second holder on the node at a held depth, besides the tree's own.
      if (c.held.contains(depth)) kept.insert(depth, FileNodePtr(father));
    }
    // Dropping the root releases the chain, and a node survives only if it or a node above it on
    // the chain is held. With held {1, 3}, depth 2 lives on as the child of depth 1.
    root.reset();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
      EXPECT_EQ(it.value()->path(), paths[it.key()]) << it.key();
      // Deeper held nodes still have a living father, so only the shallowest one is checked for a
      // null father.
      if (it.key() == kept.firstKey()) EXPECT_EQ(it.value()->father(), nullptr) << it.key();  // nothing above it is left
    }
  }
}

TEST(EumeRootTest, RootOrderIsFilesBySizeThenFoldersInListingOrder) {
  // The cases of the order rule, each as a folder layout: size -1 is a folder.
  struct Case {
    const char* name;
    QList<QPair<QString, qint64>> entries;
  };
  QList<Case> cases = {
      {"equal sizes", {{"e1", 7}, {"e2", 7}, {"e3", 7}, {"e4", 7}}},
      {"empty files before folders", {{"F", -1}, {"z1", 0}, {"z2", 0}, {"G", -1}}},
      {"skip list", {{".DS_Store", 3}, {".Trashes", -1}, {".fseventsd", -1}, {".hidden", 2}, {"keep", 1}}},
  };
  // Many entries: the scan hands them over in several batches.
  Case many{"many", {}};
  // A fixed seed keeps the layout the same on every run: 5000 entries, each 97th a folder, files
  // of 0 to 19 bytes. Many sizes repeat, so the tie rule is used often.
  QRandomGenerator rng(42);
  for (int i = 0; i < 5000; ++i)
    many.entries.append({QString("n%1").arg(i), i % 97 == 0 ? -1 : qint64(rng.bounded(20))});
  cases.append(many);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so the layouts do not mix.
    QTemporaryDir dir;
    for (const auto& [name, size] : c.entries) {
      if (size < 0)
        QDir(dir.path()).mkdir(name);
      else
        ASSERT_TRUE(writeFile(dir.path() + "/" + name, size));
    }
    Controller controller;
    Recorder rec;
    controller.setADelegate(&rec);
    FileNodeListRef list = scan(controller, dir.path());
    // The expectation is worked out from the folder's actual listing, since the raw order that
    // decides ties can differ between file systems.
    EXPECT_EQ(names(*list), expectedRootOrder(dir.path()));
    for (const FileNodePtr& n : *list) {
      // Root nodes hold their full path and no father, start Selected, and files carry their size
      // on disk.
      EXPECT_EQ(n->path(), dir.path() + "/" + n->name());
      EXPECT_EQ(n->father(), nullptr);
      EXPECT_EQ(n->state(), FileNode::Selected);
      if (!n->isDirectory()) EXPECT_EQ(n->size(), quint64(QFileInfo(n->path()).size()));
    }
    // A scan with both flags set ends through exactly one copyFileScanFiles call, and once it has
    // finished progress reads 100.
    EXPECT_EQ(rec.copyFileScanFiles_, 1);
    EXPECT_FLOAT_EQ(controller.getProgress(), 100.0f);
  }
}

// Worked by hand: p is placed, then q goes before p, then r before the equal q. The folders keep
// listing order after all files.
TEST(EumeRootTest, EqualSizedFilesComeLaterListedFirstThenFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.path() + "/p", 5));
  QDir(dir.path()).mkdir("A");
  ASSERT_TRUE(writeFile(dir.path() + "/q", 10));
  QDir(dir.path()).mkdir("B");
  ASSERT_TRUE(writeFile(dir.path() + "/r", 10));
  Controller controller;
  FileNodeListRef list = scan(controller, dir.path());
  const QStringList order = listingOrder(dir.path());
  // Which of q and r comes first depends on the listing: the one listed later goes first, since it
  // stops at the equal-sized earlier one.
  const bool qFirstListed = order.indexOf("q") < order.indexOf("r");
  const QStringList folders = order.indexOf("A") < order.indexOf("B") ? QStringList{"A", "B"}
                                                                       : QStringList{"B", "A"};
  QStringList expected = qFirstListed ? QStringList{"r", "q"} : QStringList{"q", "r"};
  expected << "p" << folders;
  EXPECT_EQ(names(*list), expected);
}

TEST(EumeRootTest, InsertionKeepsTheScansOrder) {
  // A scanned root of "big" (10 bytes), "small" (5) and folder "A"; each case
  // inserts one node into a fresh copy of it.
  struct Case {
    const char* name;
    qint64 size;  // -1: a folder
    QStringList order;
  };
  const Case cases[] = {
      {"between two sizes", 7, {"big", "new", "small", "A"}},
      {"before an equal size", 5, {"big", "new", "small", "A"}},
      {"the largest first", 11, {"new", "big", "small", "A"}},
      {"an empty file before the folders", 0, {"big", "small", "new", "A"}},
      {"a folder at the end", -1, {"big", "small", "A", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path() + "/big", 10));
    ASSERT_TRUE(writeFile(dir.path() + "/small", 5));
    QDir(dir.path()).mkdir("A");
    // Uses the root scanner directly, without a controller, and inserts only after the scan
    // finished, so the list is already in its final order.
    EumeRoot root;
    auto list = std::make_shared<FileNodeList>();
    root.eumeAllRootFileNodeWithRootArr(list, dir.path());
    ASSERT_TRUE(waitFor([&] { return root.isScanFinished(); }));
    // The new node has no father, like a root node, and only a file gets a size. A folder keeps
    // size 0 but still goes to the end.
    FileNodePtr node = FileNode::initWithPath(dir.path() + "/new", "new", c.size < 0, nullptr);
    if (c.size >= 0) node->setSize(quint64(c.size));
    // Insertion follows the scan's rule of going before the first node that is not larger, so a
    // 5-byte node goes in front of "small" (5).
    root.insertFileInRootArrWithFile(node);
    EXPECT_EQ(names(*list), c.order);
  }
}

TEST(EumeRootTest, EveryScanEndsAndReportsByItsFlags) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.path() + "/single.bin", 42));
  QDir(dir.path()).mkdir("empty");
  struct Case {
    const char* name;
    QString root;
    bool copyAll, copyFiles;
    int nodes, endScanFiles, copyFileScanFiles;
  };
  // A missing or empty root with copyFiles off ends through endScanFiles. A single-file root with
  // both flags on ends through copyFileScanFiles. With copyAll off, neither end call comes.
  const QList<Case> cases = {
      {"single file", dir.path() + "/single.bin", true, true, 1, 0, 1},
      {"missing root", dir.path() + "/missing", true, false, 0, 1, 0},
      {"empty folder", dir.path() + "/empty", true, false, 0, 1, 0},
      {"browser scan reports no end call", dir.path(), false, false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Controller controller;
    Recorder rec;
    controller.setADelegate(&rec);
    FileNodeListRef list = scan(controller, c.root, c.copyAll, c.copyFiles);
    EXPECT_TRUE(drain());
    // Node counts: a file root yields itself, a missing or empty folder nothing, and the full
    // folder its file and its subfolder.
    EXPECT_EQ(list->size(), c.nodes);
    EXPECT_EQ(rec.endScanFiles_, c.endScanFiles);
    EXPECT_EQ(rec.copyFileScanFiles_, c.copyFileScanFiles);
    EXPECT_GE(rec.reloads, 1);  // the browser learns the end through its redraw
  }
  Controller controller;
  // A file given as root becomes one node of itself, with its own name and size, marked as a file.
  FileNodeListRef list = scan(controller, dir.path() + "/single.bin");
  ASSERT_EQ(list->size(), 1);
  EXPECT_EQ((*list)[0]->name(), "single.bin");
  EXPECT_EQ((*list)[0]->size(), 42u);
  EXPECT_FALSE((*list)[0]->isDirectory());
}

TEST(EumeRootTest, SupersededScanIsDropped) {
  QTemporaryDir a, b;
  // Many files make the first scan long, so the second call comes while it is still running.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(writeFile(a.path() + QString("/f%1").arg(i), i % 10));
  ASSERT_TRUE(writeFile(b.path() + "/only", 1));
  Controller controller;
  Recorder rec;
  controller.setADelegate(&rec);
  auto first = std::make_shared<FileNodeList>();
  auto second = std::make_shared<FileNodeList>();
  controller.eumeAllRootFileNodeWithRootArr(first, a.path(), true, true);
  // The second call replaces the first scan. The first list gets no nodes, and only one end call
  // is reported, for the second.
  controller.eumeAllRootFileNodeWithRootArr(second, b.path(), true, true);
  ASSERT_TRUE(waitFor([&] { return controller.isScanFinished(); }));
  EXPECT_TRUE(drain());
  EXPECT_TRUE(first->isEmpty());
  EXPECT_EQ(names(*second), QStringList{"only"});
  EXPECT_EQ(rec.copyFileScanFiles_, 1);
}

namespace {

// A reader that stops at the `gate`-th file until released.
struct GateReader : FileSizeReader {
  explicit GateReader(int gate) : gate(gate) {}
  const int gate;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Atomic because the scanning thread increments it while the test thread polls it.
  std::atomic<int> calls{0};
  quint64 sizeOfEntry(int fd, const char* name, const QString& path) override {
    // Only the call that brings the count to gate waits, and later calls go on normally.
    if (++calls == gate) {
      std::unique_lock<std::mutex> lock(m);
      // The predicate covers spurious wakeups and a release that came before the wait began.
      cv.wait(lock, [&] { return open; });
    }
    // The real size still comes from the default reader, so the scan's result is unchanged.
    return FileSizeReader::sizeOfEntry(fd, name, path);
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m);
      // Setting the flag under the mutex before notifying means a waiting thread either sees it
      // set or is woken.
      open = true;
    }
    cv.notify_all();
  }
};

}  // namespace

TEST(EumeRootTest, ProgressCountsNodesMadeOfEntriesListed) {
  QTemporaryDir dir;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(writeFile(dir.path() + QString("/f%1").arg(i), 1));
  // With a gate of 41, 40 sizes return and the 41st call is held.
  auto reader = std::make_shared<GateReader>(41);
  EumeRoot root;
  EXPECT_FLOAT_EQ(root.getProgress(), 0.0f);
  // Every reader the root asks for is this one shared instance, so the gate counts calls across
  // the whole scan.
  root.setFileSizeReaderFactory([reader] { return reader; });
  auto list = std::make_shared<FileNodeList>();
  root.eumeAllRootFileNodeWithRootArr(list, dir.path());
  ASSERT_TRUE(waitFor([&] { return reader->calls >= 41; }));
  // Progress is nodes made over entries listed: 40 of 200 gives 20 percent, and the scan is
  // unfinished while the reader is held.
  EXPECT_FLOAT_EQ(root.getProgress(), 20.0f);
  EXPECT_FALSE(root.isScanFinished());
  reader->release();
  ASSERT_TRUE(waitFor([&] { return root.isScanFinished(); }));
  // After release all 200 files arrive.
  EXPECT_EQ(list->size(), 200);
}

TEST(EumeRootTest, NodesArriveInOrderWhileTheScanRuns) {
  QTemporaryDir dir;
  QRandomGenerator rng(3);
  for (int i = 0; i < 3000; ++i) {
    if (i % 50 == 0)
      QDir(dir.path()).mkdir(QString("d%1").arg(i));
    else
      ASSERT_TRUE(writeFile(dir.path() + QString("/f%1").arg(i), rng.bounded(30)));
  }
  // Held at the last file: what the main thread has by then came in batches.
  auto reader = std::make_shared<GateReader>(3000 - 60);
  EumeRoot root;
  root.setFileSizeReaderFactory([reader] { return reader; });
  auto list = std::make_shared<FileNodeList>();
  root.eumeAllRootFileNodeWithRootArr(list, dir.path());
  // Waits for the first batch to reach the list while the scan is still held.
  ASSERT_TRUE(waitFor([&] { return !list->isEmpty(); }));
  EXPECT_FALSE(root.isScanFinished());
  // Copies the list as it stands mid-scan, to check it after the scan has moved on.
  const FileNodeList partial = *list;
  reader->release();
  ASSERT_TRUE(waitFor([&] { return root.isScanFinished(); }));
  // Each state of the list is already in the final order: files largest first, then folders.
  for (const FileNodeList* seen : {&partial, static_cast<const FileNodeList*>(list.get())}) {
    bool inFolders = false;
    for (qsizetype i = 0; i < seen->size(); ++i) {
      const FileNodePtr& n = (*seen)[i];
      if (n->isDirectory()) inFolders = true;
      EXPECT_FALSE(inFolders && !n->isDirectory()) << n->name().toStdString();
      // Size order is checked only against the entry before, which the folder check has already
      // shown to be a file.
      if (i > 0 && !n->isDirectory()) EXPECT_GE((*seen)[i - 1]->size(), n->size());
    }
  }
  // The snapshot is strictly shorter, showing that nodes reached the list in more than one batch.
  EXPECT_LT(partial.size(), list->size());
  EXPECT_EQ(names(*list), expectedRootOrder(dir.path()));
}

TEST(EumeRootTest, RootOfTheSystemGivesSlashPaths) {
  TestWorld world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  // A .fseventsd folder is made so the test can see it left out at the root of the system.
  QDir(world.root()).mkpath("Applications");
  QDir(world.root()).mkpath(".fseventsd");
  // Larger than any link at the top ("/tmp", "/var", "/etc"), which counts as itself.
  ASSERT_TRUE(writeFile(world.host("/mach_kernel"), 300));
  Controller controller;
  FileNodeListRef list = scan(controller, "/");
  QStringList paths;
  for (const FileNodePtr& n : *list) paths << n->path();
  // At 300 bytes it outsizes every top-level link, each counted by its own size, so it must come
  // first.
  EXPECT_EQ(paths.first(), "/mach_kernel");  // the largest file
  EXPECT_TRUE(paths.contains("/Applications"));
  EXPECT_FALSE(paths.contains("/.fseventsd"));
  // Child paths of "/" are built without a doubled slash.
  for (const QString& p : paths) EXPECT_FALSE(p.startsWith("//")) << p.toStdString();
  // The count is one fewer than the root's entries, because .fseventsd is left out.
  EXPECT_EQ(paths.size(), QDir(world.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                      QDir::NoDotAndDotDot).size() - 1);
}

TEST(EumeRootTest, ExpansionListsEverythingAndInheritsState) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/F";
  ASSERT_TRUE(writeFile(folder + "/.DS_Store", 4));
  ASSERT_TRUE(writeFile(folder + "/a", 9));
  QDir().mkpath(folder + "/sub");
  // The father's state of 0, 1 or 2 is tried in turn.
  for (int fatherState : {0, 1, 2}) {
    SCOPED_TRACE(fatherState);
    Controller controller;
    Recorder rec;
    controller.setADelegate(&rec);
    FileNodePtr node = FileNode::initWithPath(folder, "F", true);
    node->setState(fatherState);
    // Lists the folder synchronously into the node's children and redraws once.
    controller.getNodeListWithFaterNode(node.data());
    EXPECT_EQ(rec.reloads, 1);
    ASSERT_EQ(node->children().size(), 3);  // no skip list below the root
    for (const FileNodePtr& child : node->children()) {
      // Children take 0 from a father at 0 and 1 otherwise, so a father at 2 gives 1.
      EXPECT_EQ(child->state(), fatherState == 0 ? 0 : 1);
      EXPECT_EQ(child->father(), node.data());
      EXPECT_EQ(child->path(), folder + "/" + child->name());
      if (child->name() == "a") EXPECT_EQ(child->size(), 9u);
      if (child->name() == "sub") EXPECT_TRUE(child->isDirectory());
    }
  }
  // A father that is a file lists itself once; a missing one nothing.
  Controller controller;
  FileNodePtr file = FileNode::initWithPath(folder + "/a", "a", false);
  controller.getNodeListWithFaterNode(file.data());
  // A file given as father gets one child, a node for itself with its path and size.
  ASSERT_EQ(file->children().size(), 1);
  EXPECT_EQ(file->children()[0]->path(), folder + "/a");
  EXPECT_EQ(file->children()[0]->size(), 9u);
  FileNodePtr gone = FileNode::initWithPath(folder + "/gone", "gone", true);
  controller.getNodeListWithFaterNode(gone.data());
  EXPECT_TRUE(gone->children().isEmpty());
}

namespace {

// root{ x(folder){ y(folder){ z(file) } , w(file) } }
struct Tree {
  // Builds a fixed four-level tree for the tick tests, with x holding both a folder and a file.
  // Every node starts in its default state.
  FileNodePtr root, x, y, z, w;
  Tree() {
    root = FileNode::initWithPath("/r", "r", true);
    x = FileNode::initWithPath("/r/x", "x", true, root.data());
    y = FileNode::initWithPath("/r/x/y", "y", true, x.data());
    z = FileNode::initWithPath("/r/x/y/z", "z", false, y.data());
    w = FileNode::initWithPath("/r/x/w", "w", false, x.data());
    root->children() << x;
    x->children() << y << w;
    y->children() << z;
  }
};

}  // namespace

TEST(ControllerTest, DownwardReachesOnlyThroughExpandedFolders) {
  struct Case {
    const char* name;
    bool rootExpanded, xExpanded;
    int x, y, z, w;
  };
  const QList<Case> cases = {
      {"collapsed root: listed children only", false, false, 0, 1, 1, 1},
      {"expanded root, collapsed x: x's children, not y's", true, false, 0, 0, 1, 0},
      {"all expanded: every listed descendant", true, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    t.root->setIsExpand(c.rootExpanded);
    t.x->setIsExpand(c.xExpanded);
    t.y->setIsExpand(true);
    Controller controller;
    Recorder rec;
    controller.setADelegate(&rec);
    // Setting root to 0 sets each listed child of a node, and goes on into those children only
    // when that node is expanded. A collapsed root reaches only x. An expanded root with a
    // collapsed x reaches x, y and w but not z. With both expanded, every node is reached.
    controller.changeSelectWithNode(t.root.data(), 0);
    EXPECT_EQ(t.root->state(), 0);
    EXPECT_EQ(t.x->state(), c.x);
    EXPECT_EQ(t.y->state(), c.y);
    EXPECT_EQ(t.z->state(), c.z);
    EXPECT_EQ(t.w->state(), c.w);
    // Each redraw comes with a select-all button refresh.
    EXPECT_EQ(rec.buttons, rec.reloads);
    EXPECT_GE(rec.reloads, 1);
  }
}

TEST(ControllerTest, UpwardGivesOneTwoOrZeroAndClimbs) {
  struct Case {
    QList<int> children;
    int father;
  };
  // A father's state follows its children: all 1 gives 1, all 0 gives 0, and a mix of 0 and 1 or
  // any 2 gives 2.
  const QList<Case> cases = {{{1, 1, 1}, 1}, {{1, 0}, 2}, {{2, 0}, 2}, {{0, 0}, 0}};
  for (const Case& c : cases) {
    FileNodePtr top = FileNode::initWithPath("/t", "t", true);
    FileNodePtr father = FileNode::initWithPath("/t/f", "f", true, top.data());
    top->children() << father;
    for (int i = 0; i < c.children.size(); ++i) {
      FileNodePtr k = FileNode::initWithPath(QString("/t/f/%1").arg(i), QString::number(i), false,
                                             father.data());
      k->setState(c.children[i]);
      father->children() << k;
    }
    Controller controller;
    Recorder rec;
    controller.setADelegate(&rec);
    // Starting from the first child, the rule is applied to its father and then once more one
    // level up.
    controller.changeFatherNodeSelectStateWithFileNode(father->children()[0].data(), 0);
    EXPECT_EQ(father->state(), c.father);
    EXPECT_EQ(top->state(), c.father);  // its only child is `father`
    EXPECT_EQ(rec.reloads, 2);                         // one per level
  }
}

TEST(ControllerTest, SelectAllSetsRootsAndExpandedDescendants) {
  Tree t;
  FileNodePtr other = FileNode::initWithPath("/o", "o", false);
  t.root->setIsExpand(true);
  // Two roots: the tree's root, expanded, and a single file.
  auto roots = std::make_shared<FileNodeList>(FileNodeList{t.root, other});
  Controller controller;
  QTemporaryDir empty;
  // Scans a missing root with both flags off only to hand the controller this list as its root
  // list. The scan adds nothing, so the two roots stay.
  controller.eumeAllRootFileNodeWithRootArr(roots, empty.path() + "/none", false, false);
  ASSERT_TRUE(waitFor([&] { return controller.isScanFinished(); }));
  // Sets every root, then walks the expanded ones by the same rule as a downward tick.
  controller.selectAllFileNode(0);
  EXPECT_EQ(t.root->state(), 0);
  EXPECT_EQ(other->state(), 0);
  EXPECT_EQ(t.x->state(), 0);
  EXPECT_EQ(t.y->state(), 0);  // listed child of x, which the expanded root walks
  EXPECT_EQ(t.z->state(), 1);  // below the collapsed x
}

TEST(SystemFolderTest, ExactPathsOnly) {
  QTemporaryDir bundle;
  const QString resources = bundle.path() + "/Contents/Resources";
  QDir().mkpath(resources);
  QFile f(resources + "/SystemFile.plist");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Writes a property list into a temporary bundle: keys 0 and 1 hold two system paths, and key 5
  // lies past the entry count.
  f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>0</key><string>/System</string><key>1</key><string>/Library</string>
<key>5</key><string>/beyond-count</string></dict></plist>)");
  f.close();
  // Keeps the real bundle path so it can be restored at the end for the tests that run after.
  const QString old = platform::Bundle::mainBundle().bundlePath();
  platform::Bundle::setMainBundlePath(bundle.path());
  EXPECT_TRUE(SystemFolder::isSystemFileWithFilePath("/System"));
  EXPECT_TRUE(SystemFolder::isSystemFileWithFilePath("/Library"));
  // Only exact matches count, so a trailing slash or a path below does not.
  EXPECT_FALSE(SystemFolder::isSystemFileWithFilePath("/System/"));
  EXPECT_FALSE(SystemFolder::isSystemFileWithFilePath("/System/Library"));
  EXPECT_FALSE(SystemFolder::isSystemFileWithFilePath("/beyond-count"));  // keys run 0…count−1
  FileNodePtr node = FileNode::initWithPath("/System", "System", true);
  // A node made for a listed path reports itself as a system item.
  EXPECT_TRUE(node->isSystemFile());
  platform::Bundle::setMainBundlePath(old);
}

// The file browser on a small folder of a world: ticks and Done wait for the
// listing, the header check box, bundles, and what reaches the screen.
#include <gtest/gtest.h>

#include "support/BoundVolumes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "copy/CopyChoice.h"
#include "copy/DiskListWC.h"
#include "copy/SelectValueView.h"
#include "image/DmgRules.h"
#include "platform/Paths.h"
#include "services/Controller.h"
#include "services/DoCopyFiles.h"
#include "services/Selection.h"
#include "platform/Gate.h"
#include "platform/Queue.h"
#include "support/DarkDesktop.h"
#include "support/TestWorld.h"
#include "support/WindowSystem.h"
#include "uikit/ModalSession.h"
#include "uikit/ImageButtons.h"
#include "uikit/TCImageWindow.h"
#include "uikit/TCWindowButton.h"
#include "world/lib/Flags.h"
#include "world/lib/Layout.h"

namespace {

const QString kFolder = "/Volumes/USB Stick/Pick";

struct Screen : DiskListWCDelegate {
  int reports = 0;
  FileNodeList roots;
  quint64 size = 0;
  void closeWindowWithSelect(const FileNodeList& r, quint64 s) override {
    ++reports;
    roots = r;
    size = s;
  }
};

// A browser of its own showing roots the screen hands it again (an earlier
// selection, or dropped items), as the copy screen opens it.
struct ShownAgain {
  ShownAgain(const FileNodeList& roots, const QString& path, bool dropped) {
    wc.setDelegate(&got);
    wc.window()->show();
    list = wc.listFileVC();
    list->setArrForListWithArr(roots, path, dropped);
  }
  DiskListWC wc;
  Screen got;
  ListFileViewController* list = nullptr;
};

void writeFile(const QString& host, int bytes) {
  QFile f(host);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(bytes, 'x'));
}

FileNode* childNamed(FileNode* father, const QString& name) {
  for (const FileNodePtr& n : father->children())
    if (n->name() == name) return n.data();
  return nullptr;
}

// Opens a row as a user does (its triangle): its children are listed.
void openRow(ListFileViewController* vc, FileNode* node) {
  ASSERT_NE(node, nullptr);
  vc->outlineView()->expand(vc->model()->indexOf(node));
  ASSERT_FALSE(node->children().isEmpty()) << qPrintable(node->path());
}

// Bytes of everything below a host folder that is not a folder, links as themselves.
qint64 bytesBelow(const QString& host) {
  qint64 sum = 0;
  QDirIterator it(host, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    struct stat st;
    if (::lstat(QFile::encodeName(it.filePath()).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) sum += st.st_size;
  }
  return sum;
}

FileNode* rootNamed(ListFileViewController* vc, const QString& name) {
  for (const FileNodePtr& n : *vc->rootNodeArr())
    if (n->name() == name) return n.data();
  return nullptr;
}

// A real click in the middle of a node's cell in `column`.
void clickCell(ListFileViewController* vc, FileNode* node, int column) {
  NewOutlineView* outline = vc->outlineView();
  const QModelIndex idx = vc->model()->indexOf(node, column);
  ASSERT_TRUE(idx.isValid());
  outline->scrollTo(idx);
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(idx).center());
}

// A copy of `roots` run to its end into the Mac folder `dest`; the names at its top.
struct CopyEnd : QObject, DoCopyFilesDelegate {
  std::atomic<bool> finished{false};
  void copyFilesFinished(CopyOutcome) override { finished = true; }
};
QStringList copiedTop(const FileNodeList& roots, CopyItems items, const QString& dest) {
  QDir().mkpath(platform::hostPath(dest));
  CopyEnd end;
  DoCopyFiles engine;
  engine.setDelegate(&end);
  engine.doCopyFilesWithArr(roots, bound_test::copyInto(dest), items);
  EXPECT_TRUE(waitUntil([&] { return bool(end.finished); }, 60000));
  QStringList names = QDir(platform::hostPath(dest)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

QStringList pathsOf(const FileNodeList& nodes) {
  QStringList paths;
  for (const FileNodePtr& n : nodes) paths << n->path();
  return paths;
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << qPrintable(world.error());
    const QString dir = world.host(kFolder);
    ASSERT_TRUE(QDir().mkpath(dir + "/Album/Inner"));
    ASSERT_TRUE(QDir().mkpath(dir + "/Tool.app/Contents"));
    ASSERT_TRUE(QDir().mkpath(dir + "/Kit.framework/Versions"));
    ASSERT_TRUE(QDir().mkpath(dir + "/Empty"));
    writeFile(dir + "/a.txt", 1000);
    writeFile(dir + "/b.txt", 200);
    writeFile(dir + "/Album/c.jpg", 3000);
    writeFile(dir + "/Album/Inner/d.jpg", 40);
    wc.setDelegate(&screen);
    wc.window()->show();
    vc = wc.listFileVC();
  }
  void TearDown() override {
    platform::gates::releaseAll();
    platform::waitForGlobalQueue();
    QCoreApplication::processEvents();
  }
  bool listed() {
    return waitUntil([&] { return !vc->isScan(); });
  }

  TestWorld world{TestWorld::demo()};
  Screen screen;
  DiskListWC wc;
  ListFileViewController* vc = nullptr;
};

}  // namespace

TEST_F(Browser, TicksAndDoneWaitUntilTheListingEnds) {
  platform::gates::arm("EumeRoot.beforeEnd");
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(platform::gates::waitReached("EumeRoot.beforeEnd"));
  // Every node is in the list, yet the listing has not ended.
  ASSERT_TRUE(waitUntil([&] { return vc->rootNodeArr()->size() == 6; }));
  // The once-a-second refresh shows them while the listing still runs.
  ASSERT_TRUE(waitUntil([&] { return vc->model()->rowCount() == 6; }, 3000));
  EXPECT_TRUE(vc->isScan());
  EXPECT_FALSE(vc->doneButton()->buttonEnabled());
  EXPECT_FALSE(vc->refeshButton()->buttonEnabled());
  FileNode* a = rootNamed(vc, "a.txt");
  clickCell(vc, a, browser::CheckBox);
  EXPECT_EQ(a->state(), FileNode::Selected);
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);
  EXPECT_EQ(a->state(), FileNode::Selected);
  QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
  EXPECT_FALSE(vc->isTotalling());

  platform::gates::release("EumeRoot.beforeEnd");
  ASSERT_TRUE(listed());
  EXPECT_TRUE(vc->doneButton()->buttonEnabled());
  EXPECT_TRUE(vc->refeshButton()->buttonEnabled());
  clickCell(vc, a, browser::CheckBox);
  EXPECT_EQ(a->state(), FileNode::NotSelected);
}

TEST_F(Browser, AnEmptyFolderEndsItsListing) {
  wc.showDetailWithPath(kFolder + "/Empty");
  ASSERT_TRUE(listed());
  EXPECT_EQ(vc->model()->rowCount(), 0);
  EXPECT_TRUE(vc->doneButton()->buttonEnabled());
  EXPECT_EQ(vc->selectAllButSt(), 0);
  EXPECT_EQ(vc->selectAllImage(), "checkbox_unsel");
}

TEST_F(Browser, HeaderFollowsTheRoots) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  EXPECT_EQ(vc->selectAllImage(), "checkbox_sel");
  const FileNodeList roots = *vc->rootNodeArr();
  // Unticking one of several: some; every one: none; the header box: all again.
  clickCell(vc, roots.first().data(), browser::CheckBox);
  EXPECT_EQ(vc->selectAllImage(), "checkbox_halfsel");
  for (const FileNodePtr& r : roots.mid(1)) clickCell(vc, r.data(), browser::CheckBox);
  EXPECT_EQ(vc->selectAllImage(), "checkbox_unsel");
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);
  EXPECT_EQ(vc->selectAllImage(), "checkbox_sel");
  for (const FileNodePtr& r : roots) EXPECT_EQ(r->state(), FileNode::Selected) << qPrintable(r->name());

  struct Case {
    QList<int> states;
    int header;
  };
  const Case cases[] = {{{}, 0}, {{1, 1}, 1}, {{1, 0}, 2}, {{0, 2}, 2}, {{0, 0}, 0}, {{2}, 2}};
  for (const Case& c : cases) {
    FileNodeList list;
    for (int s : c.states) {
      list << FileNode::initWithPath("/x", "x", false);
      list.last()->setState(s);
    }
    EXPECT_EQ(browser::headerState(list), c.header) << c.states.size();
  }
  // Rows without a check box ("/Library", ".hidden") count for nothing, in any state.
  struct Row {
    const char* path;
    int state;
  };
  struct Mixed {
    QList<Row> rows;
    int header;
  };
  const Mixed mixed[] = {
      {{{"/Library", 1}}, 0},
      {{{"/Library", 1}, {"/x", 0}}, 0},
      {{{"/Library", 0}, {"/x", 1}, {"/y", 1}}, 1},
      {{{"/x", 1}, {"/.hidden", 0}, {"/y", 1}}, 1},
      {{{"/x", 1}, {"/Library", 2}, {"/y", 0}}, 2},
      {{{"/Library", 2}, {"/x", 0}}, 0},
  };
  for (const Mixed& m : mixed) {
    FileNodeList list;
    QString trace;
    for (const Row& r : m.rows) {
      list << FileNode::initWithPath(r.path, QString(r.path).mid(1), true);
      list.last()->setState(r.state);
      trace += QString(" %1=%2").arg(r.path).arg(r.state);
    }
    EXPECT_EQ(browser::headerState(list), m.header) << qPrintable(trace);
  }
}

TEST_F(Browser, BundlesAreNotExpandableAndAFolderListsOnDemand) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  struct Case {
    const char* name;
    bool expandable;
  };
  for (const Case& c : {Case{"Tool.app", false}, Case{"Kit.framework", false}, Case{"Album", true},
                        Case{"a.txt", false}}) {
    FileNode* n = rootNamed(vc, c.name);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(vc->model()->hasChildren(vc->model()->indexOf(n)), c.expandable) << c.name;
  }
  FileNode* album = rootNamed(vc, "Album");
  clickCell(vc, album, browser::CheckBox);  // unticked before it is listed
  vc->outlineView()->expand(vc->model()->indexOf(album));
  ASSERT_EQ(album->children().size(), 2);
  EXPECT_EQ(vc->model()->rowCount(vc->model()->indexOf(album)), 2);
  for (const FileNodePtr& c : album->children()) EXPECT_EQ(c->state(), FileNode::NotSelected);
  // Ticking one child makes the folder partly ticked.
  clickCell(vc, album->children().first().data(), browser::CheckBox);
  EXPECT_EQ(album->state(), FileNode::PartlySelected);
  // Ticking a partly ticked folder ticks it wholly.
  clickCell(vc, album, browser::CheckBox);
  EXPECT_EQ(album->state(), FileNode::Selected);
  for (const FileNodePtr& c : album->children()) EXPECT_EQ(c->state(), FileNode::Selected);
}

// The node at a path below the listed folder ("Album/Inner/d.jpg").
FileNode* nodeAt(ListFileViewController* vc, const QString& relative) {
  const QStringList parts = relative.split('/');
  FileNode* node = rootNamed(vc, parts.first());
  for (const QString& part : parts.mid(1)) {
    FileNode* next = nullptr;
    for (const FileNodePtr& c : node ? node->children() : FileNodeList())
      if (c->name() == part) next = c.data();
    node = next;
  }
  return node;
}

TEST_F(Browser, SelectAllReachesWhatIsListedBelowExpandedRootsOnly) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  // Album open with its folder Inner listed but closed again.
  vc->outlineView()->expand(vc->model()->indexOf(rootNamed(vc, "Album")));
  ASSERT_NE(nodeAt(vc, "Album/Inner"), nullptr);
  vc->outlineView()->expand(vc->model()->indexOf(nodeAt(vc, "Album/Inner")));
  ASSERT_NE(nodeAt(vc, "Album/Inner/d.jpg"), nullptr);
  vc->outlineView()->collapse(vc->model()->indexOf(nodeAt(vc, "Album/Inner")));

  // The same tree shown again as an earlier selection, in a browser of its own.
  DiskListWC again;
  Screen second;
  again.setDelegate(&second);
  again.window()->show();
  ListFileViewController* shown = again.listFileVC();
  shown->setArrForListWithArr(browser::copyTree(*vc->rootNodeArr()), kFolder);

  const QStringList below = {"Album/c.jpg", "Album/Inner", "Album/Inner/d.jpg"};
  struct Case {
    const char* name;
    ListFileViewController* list;
  };
  for (const Case& c : {Case{"listing", vc}, Case{"earlier selection", shown}}) {
    SCOPED_TRACE(c.name);
    ListFileViewController* list = c.list;
    ASSERT_TRUE(nodeAt(list, "Album")->isExpand());
    ASSERT_EQ(list->selectAllImage(), "checkbox_sel");
    // Everything ticked: the header clears the roots and, through the open
    // Album, every node listed below it, closed Inner's child too.
    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(list->selectAllImage(), "checkbox_unsel");
    EXPECT_EQ(list->selectAllButSt(), 0);
    for (const FileNodePtr& r : *list->rootNodeArr())
      EXPECT_EQ(r->state(), FileNode::NotSelected) << qPrintable(r->name());
    for (const QString& path : below) EXPECT_EQ(nodeAt(list, path)->state(), FileNode::NotSelected) << qPrintable(path);

    // Album closed: the header ticks the roots and leaves what lies below Album.
    list->outlineView()->collapse(list->model()->indexOf(nodeAt(list, "Album")));
    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(list->selectAllImage(), "checkbox_sel");
    EXPECT_EQ(list->selectAllButSt(), 1);
    for (const FileNodePtr& r : *list->rootNodeArr())
      EXPECT_EQ(r->state(), FileNode::Selected) << qPrintable(r->name());
    for (const QString& path : below) EXPECT_EQ(nodeAt(list, path)->state(), FileNode::NotSelected) << qPrintable(path);
  }
}

TEST_F(Browser, DoneHandsBackTheTickedRootsAndTheirSize) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  for (const FileNodePtr& r : *vc->rootNodeArr())
    if (r->name() != "a.txt" && r->name() != "Album") clickCell(vc, r.data(), browser::CheckBox);
  QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.reports == 1; }));
  EXPECT_EQ(screen.size, quint64(1000 + 3000 + 40));
  ASSERT_EQ(screen.roots.size(), 6);
  // Every root comes back, each in the state the user left it in.
  for (const FileNodePtr& r : screen.roots) {
    const bool ticked = r->name() == "a.txt" || r->name() == "Album";
    EXPECT_EQ(r->state(), ticked ? FileNode::Selected : FileNode::NotSelected) << qPrintable(r->name());
  }
  ASSERT_TRUE(waitUntil([&] { return !wc.window()->isVisible(); }));
}

// Whether a root is hidden is found out once per listing, on the scan's worker,
// before the root reaches the list: ticks, the header, Done, the count and a
// copy-all read that answer, and none of them runs the test again on the
// screen's thread. A flag changed after the listing therefore moves no row in
// or out of the selection behind the user's back; a Refresh or a new listing
// asks again.
TEST_F(Browser, TheHiddenItemTestIsAnsweredOncePerListing) {
  const QString a = kFolder + "/a.txt", b = kFolder + "/b.txt";
  ASSERT_TRUE(world::setHiddenFlag(world.layout(), b, true));
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser::checkBoxImage(*rootNamed(vc, "b.txt")), QString());

  // The flags change under the listing: a.txt hidden, b.txt no longer.
  ASSERT_TRUE(world::setHiddenFlag(world.layout(), a, true));
  ASSERT_TRUE(world::setHiddenFlag(world.layout(), b, false));
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);
  EXPECT_EQ(vc->selectAllImage(), "checkbox_sel");
  EXPECT_EQ(browser::checkBoxImage(*rootNamed(vc, "a.txt")), "checkbox_sel");
  EXPECT_EQ(browser::checkBoxImage(*rootNamed(vc, "b.txt")), QString());
  QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.reports == 1; }));
  EXPECT_EQ(screen.size, quint64(1000 + 3000 + 40));
  copyscreen::CopyChoice choice;
  choice.browserResult(screen.roots, qint64(screen.size));
  EXPECT_EQ(choice.shownCount, 5) << "every root but b.txt";

  // A copy-all listing's roots likewise: what its scan found.
  Controller listing;
  auto roots = std::make_shared<FileNodeList>();
  listing.eumeAllRootFileNodeWithRootArr(roots, kFolder, true, true);
  ASSERT_TRUE(waitUntil([&] { return listing.isScanFinished(); }));
  for (const FileNodePtr& r : *roots) {  // nothing has asked about them yet
    EXPECT_GE(r->hiddenMark(), 0) << qPrintable(r->name()) << ": not judged by the scan";
    EXPECT_GE(r->tickableMark(), 0) << qPrintable(r->name()) << ": not judged by the scan";
  }
  ASSERT_TRUE(world::setHiddenFlag(world.layout(), a, false));
  ASSERT_TRUE(world::setHiddenFlag(world.layout(), b, true));
  QStringList taken;
  for (const FileNodePtr& r : takenRoots(*roots, CopyItems::CopyAllListing)) taken << r->name();
  taken.sort();
  EXPECT_EQ(taken, (QStringList{"Album", "Empty", "Kit.framework", "Tool.app", "b.txt"}));

  // Refresh asks again: now b.txt is hidden and a.txt is not.
  QTest::mouseClick(vc->refeshButton(), Qt::LeftButton);
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser::checkBoxImage(*rootNamed(vc, "a.txt")), "checkbox_sel");
  EXPECT_EQ(browser::checkBoxImage(*rootNamed(vc, "b.txt")), QString());
}

TEST_F(Browser, CancelAndRefreshLeaveTheScreensSelection) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.reports == 1; }));
  const FileNodeList earlier = screen.roots;  // what the screen keeps
  FileNode* b = nullptr;
  for (const FileNodePtr& r : earlier)
    if (r->name() == "b.txt") b = r.data();
  ASSERT_NE(b, nullptr);
  b->setState(FileNode::NotSelected);

  for (const char* leave : {"cancel", "refresh"}) {
    DiskListWC again;
    Screen second;
    again.setDelegate(&second);
    again.window()->show();
    ListFileViewController* list = again.listFileVC();
    list->setArrForListWithArr(earlier, kFolder);
    FileNode* a = rootNamed(list, "a.txt");
    ASSERT_NE(a, nullptr);
    clickCell(list, a, browser::CheckBox);
    clickCell(list, rootNamed(list, "b.txt"), browser::CheckBox);
    EXPECT_EQ(a->state(), FileNode::NotSelected) << leave;
    if (QString(leave) == "refresh") {
      writeFile(world.host(kFolder + "/new.txt"), 5);
      QTest::mouseClick(list->refeshButton(), Qt::LeftButton);
      ASSERT_TRUE(waitUntil([&] { return !list->isScan(); }));
      // Listed afresh: the new file is there, and every row ticked again.
      EXPECT_NE(rootNamed(list, "new.txt"), nullptr);
      EXPECT_EQ(list->model()->rowCount(), 7);
      for (const FileNodePtr& r : *list->rootNodeArr())
        EXPECT_EQ(r->state(), FileNode::Selected) << qPrintable(r->name());
      EXPECT_EQ(list->selectAllImage(), "checkbox_sel");
    } else {
      QTest::mouseClick(list->cancelButton(), Qt::LeftButton);
      EXPECT_FALSE(again.window()->isVisible());
    }
    EXPECT_EQ(second.reports, 0) << leave;
    for (const FileNodePtr& r : earlier)
      EXPECT_EQ(r->state(), r->name() == "b.txt" ? FileNode::NotSelected : FileNode::Selected)
          << leave << " " << qPrintable(r->name());
  }
}

TEST_F(Browser, EveryClosePathIsRefusedWhileTheTotalRuns) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  TCImageWindow* w = wc.window();
  struct Path {
    const char* what;
    std::function<void()> take;
  } paths[] = {
      {"close button", [&] { w->standardWindowButton(TCImageWindow::CloseButton)->click(); }},
      {"cancel button", [&] { QTest::mouseClick(vc->cancelButton(), Qt::LeftButton); }},
      {"close from the window system", [&] { windowSystemClose(w); }},
  };
  platform::gates::arm("GetFilesSize.beforeReport");
  QObject scope;
  bool totalling = false;
  QStringList refused;
  QTimer::singleShot(0, &scope, [&] {
    QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
    totalling = platform::gates::waitReached("GetFilesSize.beforeReport") && vc->isTotalling();
    for (const Path& path : paths) {
      path.take();
      QCoreApplication::sendPostedEvents();  // what the window queued for itself
      if (w->isVisible() && uikit::isRunningModal(w) && screen.reports == 0) refused << path.what;
    }
    platform::gates::release("GetFilesSize.beforeReport");
  });
  QTimer::singleShot(10000, &scope, [&] { uikit::stopModalForWindow(w, -1); });
  EXPECT_EQ(wc.runModal(), 0);
  EXPECT_TRUE(totalling);
  EXPECT_EQ(refused, (QStringList{"close button", "cancel button", "close from the window system"}));
  EXPECT_EQ(screen.reports, 1) << "the total's end closes the window";
  EXPECT_FALSE(w->isVisible());

  // Once no total runs, a close from the window system is the close button's.
  QTimer::singleShot(0, &scope, [&] { windowSystemClose(w); });
  EXPECT_EQ(wc.runModal(), 0);
  EXPECT_EQ(screen.reports, 1);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(Browser, OpenInFolderRevealsTheItemItself) {
  wc.showDetailWithPath(kFolder);
  ASSERT_TRUE(listed());
  clickCell(vc, rootNamed(vc, "b.txt"), browser::OpenFinder);
  EXPECT_TRUE(world::openedRecords(world.layout()).contains("reveal\t" + kFolder + "/b.txt"))
      << qPrintable(world::openedRecords(world.layout()).join(" | "));
}

TEST(BrowserLook, StaysLightOnADarkDesktop) {
  TestWorld world{TestWorld::demo()};
  ASSERT_TRUE(world.ok());
  DarkDesktop dark;
  DiskListWC wc;
  wc.window()->show();
  ListFileViewController* list = wc.listFileVC();
  list->getRootNodeListWithPath("/Users/alex");
  ASSERT_TRUE(waitUntil([&] { return !list->isScan(); }));
  NewOutlineView* outline = list->outlineView();
  for (QWidget* widget : std::initializer_list<QWidget*>{wc.window(), list, outline, outline->viewport(), outline->header()})
    EXPECT_EQ(notLight(widget->palette()), std::string()) << widget->metaObject()->className();
  // The rows themselves: nothing of the dark theme shows through.
  QImage rows = outline->viewport()->grab().toImage();
  EXPECT_GT(rows.pixelColor(rows.width() - 4, rows.height() - 4).lightnessF(), 0.85);
}

TEST(BrowserLifetime, TheScreenMayDropTheBrowserWhenTheSelectionArrives) {
  TestWorld world{TestWorld::demo()};
  ASSERT_TRUE(world.ok());
  struct Dropper : DiskListWCDelegate {
    std::unique_ptr<DiskListWC> browser;
    FileNodeList roots;
    void closeWindowWithSelect(const FileNodeList& r, quint64) override {
      browser.reset();  // as a screen that keeps only the latest browser
      roots = r;
    }
  } screen;
  screen.browser = std::make_unique<DiskListWC>();
  screen.browser->setDelegate(&screen);
  screen.browser->window()->show();
  ListFileViewController* list = screen.browser->listFileVC();
  list->getRootNodeListWithPath("/Users/alex");
  ASSERT_TRUE(waitUntil([&] { return !list->isScan(); }));
  const qsizetype count = list->rootNodeArr()->size();
  QTest::mouseClick(list->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !screen.browser; }));
  EXPECT_EQ(screen.roots.size(), count);
  for (const FileNodePtr& r : screen.roots) EXPECT_FALSE(r->name().isEmpty());
}

// A row shown without a check box (a system row of the startup volume, a
// top-level "Library" or hidden folder of another volume) is never chosen
// itself: below it nothing is ticked until the user ticks it, and what the user
// ticks there is what the total, the count, a copy and an image take.
TEST_F(Browser, BelowARowWithoutACheckBoxOnlyTheUsersTicksAreChosen) {
  const QString stick = "/Volumes/USB Stick";
  for (const QString& folder : {QString("/Library"), stick + "/Library", stick + "/.stash"}) {
    ASSERT_TRUE(QDir().mkpath(world.host(folder + "/Picked")));
    ASSERT_TRUE(QDir().mkpath(world.host(folder + "/Other")));
    writeFile(world.host(folder + "/Picked/p.bin"), 700);
    writeFile(world.host(folder + "/Other/o.bin"), 500);
  }
  struct Case {
    const char* name;
    QString volume;
    QString row;
    bool open;
    bool tick;
  };
  const Case cases[] = {
      {"startup volume, system row untouched", "/", "Library", false, false},
      {"startup volume, system row opened, nothing ticked below", "/", "Library", true, false},
      {"startup volume, system row opened, one child ticked", "/", "Library", true, true},
      {"data volume, top-level Library, one child ticked", stick, "Library", true, true},
      {"data volume, hidden top-level folder, one child ticked", stick, ".stash", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskListWC browserWindow;
    Screen got;
    browserWindow.setDelegate(&got);
    browserWindow.window()->show();
    ListFileViewController* list = browserWindow.listFileVC();
    list->getRootNodeListWithPath(c.volume);
    ASSERT_TRUE(waitUntil([&] { return !list->isScan(); }));
    // Every row the user can tick is unticked.
    for (const FileNodePtr& r : *list->rootNodeArr())
      if (!browser::checkBoxImage(*r).isEmpty() && r->state() != FileNode::NotSelected)
        clickCell(list, r.data(), browser::CheckBox);
    EXPECT_EQ(list->selectAllImage(), "checkbox_unsel");
    FileNode* row = rootNamed(list, c.row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(browser::checkBoxImage(*row), QString());
    FileNode* picked = nullptr;
    FileNode* other = nullptr;
    if (c.open) {
      // Opened, closed and opened again: the row's own state reaches nothing below it.
      const QModelIndex at = list->model()->indexOf(row);
      list->outlineView()->expand(at);
      list->outlineView()->collapse(at);
      list->outlineView()->expand(at);
      ASSERT_GE(row->children().size(), 2);
      for (const FileNodePtr& child : row->children()) {
        EXPECT_EQ(child->state(), FileNode::NotSelected) << qPrintable(child->path());
        EXPECT_EQ(browser::checkBoxImage(*child), "checkbox_unsel") << qPrintable(child->path());
        if (child->name() == "Picked") picked = child.data();
        if (child->name() == "Other") other = child.data();
      }
      ASSERT_NE(picked, nullptr);
      ASSERT_NE(other, nullptr);
    }
    if (c.tick) {
      clickCell(list, picked, browser::CheckBox);
      // The header box ticks and unticks the rows it can tick, not what lies below this row.
      QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
      EXPECT_EQ(list->selectAllImage(), "checkbox_sel");
      QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
      EXPECT_EQ(list->selectAllImage(), "checkbox_unsel");
      EXPECT_EQ(picked->state(), FileNode::Selected);
      EXPECT_EQ(other->state(), FileNode::NotSelected);
    }
    QTest::mouseClick(list->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return got.reports == 1; }));

    // Totalled.
    EXPECT_EQ(got.size, c.tick ? 700u : 0u);
    // Counted ("N items selected"), or refused as no selection.
    copyscreen::CopyChoice choice;
    auto volume = std::make_shared<VolumeObj>();
    volume->volumePath = volume->volumeMountPoint = c.volume;
    choice.chooseSource(volume);
    choice.browserResult(got.roots, qint64(got.size));
    EXPECT_EQ(choice.shownCount, c.tick ? 1 : 0);
    EXPECT_EQ(copyscreen::CopyChoice::refusalToCopy(got.roots, CopyItems::BrowserSelection).has_value(), !c.tick);
    // Copied: the ticked child arrives at the top of the new folder.
    const QString dest = QString("/Users/alex/Desktop/out%1").arg(n++);
    const QStringList top = copiedTop(got.roots, CopyItems::BrowserSelection, dest);
    EXPECT_EQ(top, c.tick ? QStringList{"Picked"} : QStringList{});
    if (c.tick) EXPECT_TRUE(QFileInfo::exists(platform::hostPath(dest + "/Picked/p.bin")));
    // Packed into an image.
    dmg::PackPlace place;
    place.browserSelection = true;
    place.destinationFolder = "/Users/alex/Desktop";
    const dmg::Packed packed = dmg::packedPaths(got.roots, dmg::Kind::Image, place);
    EXPECT_EQ(packed.sources, c.tick ? QStringList{picked->path()} : QStringList{});
    EXPECT_EQ(packed.targets, c.tick ? QStringList{"Picked"} : QStringList{});
  }
}

// A dropped set shown again: Refresh lists the dropped items afresh, whatever
// volume (if any) is chosen, and Done hands back those items and nothing else,
// totalled and counted as the copy takes them (a hidden one too).
TEST_F(Browser, RefreshOfDroppedItemsListsThemAgain) {
  writeFile(world.host(kFolder + "/.dot"), 10);
  const QStringList droppedPaths = {kFolder + "/a.txt", kFolder + "/Album", kFolder + "/.dot"};
  int n = 0;
  for (const QString& volume : {QString("/Volumes/USB Stick"), QString()}) {
    SCOPED_TRACE(qPrintable("volume: " + volume));
    copyscreen::CopyChoice choice;
    ASSERT_FALSE(choice.drop(eumeArr(droppedPaths)).has_value());
    ShownAgain again(*choice.copyArr, volume, true);
    ListFileViewController* list = again.list;
    Screen& got = again.got;
    clickCell(list, rootNamed(list, "a.txt"), browser::CheckBox);
    QTest::mouseClick(list->refeshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !list->isScan(); }));
    QStringList listed = pathsOf(*list->rootNodeArr());
    listed.sort();
    QStringList expected = droppedPaths;
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const FileNodePtr& r : *list->rootNodeArr()) {
      EXPECT_EQ(r->state(), FileNode::Selected) << qPrintable(r->path());
      EXPECT_EQ(browser::checkBoxImage(*r), "checkbox_sel") << qPrintable(r->path());
    }
    QTest::mouseClick(list->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return got.reports == 1; }));
    QStringList handed = pathsOf(got.roots);
    handed.sort();
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(got.size, quint64(1000 + 3000 + 40 + 10));
    choice.browserResult(got.roots, qint64(got.size));
    EXPECT_EQ(choice.shownCount, 3);
    EXPECT_EQ(copiedTop(*choice.copyArr, CopyItems::DroppedItems, QString("/Users/alex/Desktop/drop%1").arg(n++)),
              (QStringList{".dot", "Album", "a.txt"}));
  }
}

// The startup volume in the browser: "/Volumes" holds the other volumes and the
// startup volume's own link back to "/". Its entries show no check box and no
// tick reaches them; a link anywhere is listed as the link. Whatever the user
// ticks, the copy (real rsync) holds no other volume and not itself, and the
// total is what it writes.
TEST_F(Browser, OnTheStartupVolumeNothingTickableBringsOtherVolumesIntoTheCopy) {
  ASSERT_TRUE(QDir().mkpath(world.host("/Users/alex/Documents/Inner")));
  writeFile(world.host("/Users/alex/Documents/Inner/n.txt"), 30);
  ASSERT_EQ(::symlink("Documents", QFile::encodeName(world.host("/Users/alex/Docs link")).constData()), 0);
  ASSERT_EQ(::symlink("/", QFile::encodeName(world.host("/Users/alex/Whole disk")).constData()), 0);
  for (const char* never : {"Cryptexes", "iOSSupport", "DriverKit"})
    writeFile(world.host(QString("/System/") + never), 10);
  const QString dest = "/Volumes/USB Stick/QuorvanDiskClone(test)";
  ASSERT_TRUE(QDir().mkpath(world.host(dest)));

  wc.showDetailWithPath("/");
  ASSERT_TRUE(listed());
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);  // everything unticked
  ASSERT_EQ(vc->selectAllImage(), "checkbox_unsel");

  // "/Volumes": its entries (other volumes, the link back to "/") have no box.
  FileNode* volumes = rootNamed(vc, "Volumes");
  openRow(vc, volumes);
  FileNode* startup = childNamed(volumes, "Macintosh HD");
  ASSERT_NE(startup, nullptr);
  EXPECT_FALSE(startup->isDirectory());
  EXPECT_FALSE(browser::isExpandable(*startup));
  FileNode* data = childNamed(volumes, "Data");
  ASSERT_NE(data, nullptr);
  openRow(vc, data);  // below an entry of /Volumes nothing can be ticked either
  const QList<FileNode*> below = {startup, data, childNamed(volumes, "USB Stick"), childNamed(data, "Shared Docs")};
  for (FileNode* n : below) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(browser::checkBoxImage(*n), QString()) << qPrintable(n->path());
    clickCell(vc, n, browser::CheckBox);
    EXPECT_EQ(n->state(), FileNode::NotSelected) << qPrintable(n->path());
  }
  // "/System": what a copy never takes has no box.
  FileNode* system = rootNamed(vc, "System");
  openRow(vc, system);
  for (const char* never : {"Library", "Cryptexes", "iOSSupport", "DriverKit", "Volumes"}) {
    FileNode* n = childNamed(system, never);
    ASSERT_NE(n, nullptr) << never;
    EXPECT_EQ(browser::checkBoxImage(*n), QString()) << never;
  }
  // Links in a home folder are listed as links, with a box; ticked, they go as links.
  FileNode* users = rootNamed(vc, "Users");
  clickCell(vc, users, browser::CheckBox);  // ticked, then opened: its state goes down
  openRow(vc, users);
  FileNode* alex = childNamed(users, "alex");
  openRow(vc, alex);
  for (const char* name : {"Docs link", "Whole disk"}) {
    FileNode* link = childNamed(alex, name);
    ASSERT_NE(link, nullptr) << name;
    EXPECT_FALSE(browser::isExpandable(*link)) << name;
    EXPECT_EQ(browser::checkBoxImage(*link), "checkbox_sel") << name;
  }
  // The header box ticks every row it can: still nothing below "/Volumes".
  ASSERT_EQ(vc->selectAllImage(), "checkbox_halfsel");
  QTest::mouseClick(vc->selectAllButton(), Qt::LeftButton);
  ASSERT_EQ(vc->selectAllImage(), "checkbox_sel");
  for (FileNode* n : below) EXPECT_EQ(n->state(), FileNode::NotSelected) << qPrintable(n->path());
  clickCell(vc, rootNamed(vc, "Applications"), browser::CheckBox);  // the walk: without Applications
  EXPECT_EQ(childNamed(system, "Library")->state(), FileNode::NotSelected);

  QTest::mouseClick(vc->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.reports == 1; }, 20000));
  copiedTop(screen.roots, CopyItems::BrowserSelection, dest);
  QStringList copied;
  QDirIterator it(world.host(dest), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) copied << it.next().mid(world.host(dest).size() + 1);
  EXPECT_TRUE(copied.contains("Users/alex/Documents/Inner/n.txt"));
  for (const QString& other : {"Shared Docs", "DCIM", "Tax 2022.pdf", "QuorvanDiskClone(test)", "IMG_1001.JPG"})
    EXPECT_TRUE(copied.filter(other).isEmpty()) << qPrintable(other) << " " << qPrintable(copied.filter(other).join(", "));
  EXPECT_TRUE(copied.filter(QRegularExpression("(^|/)(Volumes|Cryptexes|iOSSupport|DriverKit)(/|$)")).isEmpty());
  for (const char* link : {"Users/alex/Docs link", "Users/alex/Whole disk"})
    EXPECT_TRUE(QFileInfo(world.host(dest + "/" + link)).isSymLink()) << link;
  EXPECT_EQ(qint64(screen.size), bytesBelow(world.host(dest)));
}

// A dropped "/System" shows its never-taken entries without a box, totals and
// counts what its copy writes, and with only those left it is no selection.
TEST_F(Browser, ADroppedSystemFolderOffersWhatItsCopyTakes) {
  for (const char* never : {"Cryptexes", "iOSSupport", "DriverKit"}) {
    ASSERT_TRUE(QDir().mkpath(world.host(QString("/System/") + never)));
    writeFile(world.host(QString("/System/%1/f").arg(never)), 5000);
  }
  writeFile(world.host("/System/Extras"), 70);
  int n = 0;
  for (const bool untickAll : {false, true}) {
    SCOPED_TRACE(untickAll ? "only the never-taken entries left" : "as dropped");
    copyscreen::CopyChoice choice;
    ASSERT_FALSE(choice.drop(eumeArr({"/System"})).has_value());
    ShownAgain again(*choice.copyArr, QString(), true);
    ListFileViewController* list = again.list;
    Screen& got = again.got;
    FileNode* system = rootNamed(list, "System");
    openRow(list, system);
    for (const FileNodePtr& c : system->children()) {
      const bool never = QStringList{"Library", "Cryptexes", "iOSSupport", "DriverKit", "Volumes"}.contains(c->name());
      EXPECT_EQ(browser::checkBoxImage(*c).isEmpty(), never) << qPrintable(c->name());
      EXPECT_EQ(c->state(), never ? FileNode::NotSelected : FileNode::Selected) << qPrintable(c->name());
      if (untickAll && !never) clickCell(list, c.data(), browser::CheckBox);
    }
    if (!untickAll) {
      // Unticked and ticked again, one entry leaves its father wholly ticked:
      // the never-taken entries, always unticked, do not count.
      FileNode* apps = childNamed(system, "Applications");
      clickCell(list, apps, browser::CheckBox);
      EXPECT_EQ(system->state(), FileNode::PartlySelected);
      clickCell(list, apps, browser::CheckBox);
      // A tick of the father, off and on, never reaches them.
      clickCell(list, system, browser::CheckBox);
      clickCell(list, system, browser::CheckBox);
      for (const char* never : {"Library", "Cryptexes", "Volumes"})
        EXPECT_EQ(childNamed(system, never)->state(), FileNode::NotSelected) << never;
    }
    EXPECT_EQ(system->state(), untickAll ? FileNode::NotSelected : FileNode::Selected);
    QTest::mouseClick(list->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return got.reports == 1; }));
    choice.browserResult(got.roots, qint64(got.size));
    EXPECT_EQ(choice.shownCount, untickAll ? 0 : 1);
    const auto refusal = copyscreen::CopyChoice::refusalToCopy(got.roots, CopyItems::DroppedItems);
    if (untickAll) {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal->key, "DISK_COPY_NO_Select");
      EXPECT_EQ(got.size, 0u);
      continue;
    }
    EXPECT_FALSE(refusal.has_value());
    const QString dest = QString("/Users/alex/Desktop/system%1").arg(n++);
    const QStringList top = copiedTop(got.roots, CopyItems::DroppedItems, dest);
    EXPECT_TRUE(top.contains("Applications"));
    for (const char* never : {"Library", "Cryptexes", "iOSSupport", "DriverKit", "Volumes"})
      EXPECT_FALSE(top.contains(never)) << never;
    EXPECT_EQ(qint64(got.size), bytesBelow(world.host(dest)));
  }
}

// A volumes folder dropped under another spelling is judged by where it leads,
// never by its name: no box, no count, nothing of it totalled or copied.
TEST_F(Browser, ADroppedVolumesFolderIsJudgedByItsRealPath) {
  ASSERT_TRUE(QDir().mkpath(world.host("/System/Volumes/Data")));
  int n = 0;
  for (const QString& path : {QString("/Volumes/."), QString("/Volumes/"), QString("/System/Volumes/."),
                              QString("/Volumes/USB Stick/../../Volumes"), QString("/Volumes/Macintosh HD/Volumes")}) {
    SCOPED_TRACE(qPrintable(path));
    copyscreen::CopyChoice choice;
    ASSERT_FALSE(choice.drop(eumeArr({path, kFolder + "/a.txt"})).has_value());
    ASSERT_EQ(choice.copyArr->size(), 2);
    ShownAgain again(*choice.copyArr, QString(), true);
    ListFileViewController* list = again.list;
    Screen& got = again.got;
    const FileNodePtr volumes = list->rootNodeArr()->first();
    EXPECT_EQ(browser::checkBoxImage(*volumes), QString());
    QTest::mouseClick(list->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return got.reports == 1; }));
    EXPECT_EQ(got.size, 1000u);
    choice.browserResult(got.roots, qint64(got.size));
    EXPECT_EQ(choice.shownCount, 1);
    EXPECT_EQ(copiedTop(*choice.copyArr, CopyItems::DroppedItems, QString("/Users/alex/Desktop/vols%1").arg(n++)),
              QStringList{"a.txt"});
  }
}

// The startup volume's root itself is refused as a drop, whichever path names it.
TEST_F(Browser, ADroppedStartupRootIsRefused) {
  for (const QString& path : {QString("/"), QString("/Volumes/Macintosh HD/.")}) {
    copyscreen::CopyChoice choice;
    const auto said = choice.drop(eumeArr({path}));
    ASSERT_TRUE(said.has_value()) << qPrintable(path);
    EXPECT_EQ(said->key, "DISK_COPY_Drop_root");
    EXPECT_FALSE(choice.copyArr.has_value());
  }
  // The link in "/Volumes" dropped is one item, copied as the link.
  copyscreen::CopyChoice choice;
  EXPECT_FALSE(choice.drop(eumeArr({"/Volumes/Macintosh HD"})).has_value());
  EXPECT_EQ(copiedTop(*choice.copyArr, CopyItems::DroppedItems, "/Users/alex/Desktop/link"),
            QStringList{"Macintosh HD"});
  EXPECT_TRUE(QFileInfo(world.host("/Users/alex/Desktop/link/Macintosh HD")).isSymLink());
}

// Side-by-side figures for the file tree, the size totaller, the copy engine,
// the file browser, the image screen's drop, the archive engine, the disk
// manager's rescan and the main window's first paint. Each figure runs our code and its reference alternately,
// several times, in this one process, and compares the medians.
//
//   qdc-bench WORKDIR [figure ...]     figures: scan browser choose drop total nodes copy big zip zipstart rescan paint
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "copy/CopyChoice.h"
#include "copy/DiskListWC.h"
#include "disktool/DiskManagerDisks.h"
#include "platform/Paths.h"
#include "uikit/TCImageWindow.h"
#include "platform/Queue.h"
#include "services/Controller.h"
#include "services/DoCopyFiles.h"
#include "services/EumeRoot.h"
#include "services/FileNode.h"
#include "services/GetFilesSize.h"
#include "image/DmgViewController.h"
#include "image/MakeDmg.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Sleeps in the event loop (no polling, which would take a core from rsync);
// every awaited report arrives as, or is followed by, a main-thread event.
void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double seconds(const std::function<void()>& body) {
  QElapsedTimer t;
  t.start();
  body();
  return double(t.nsecsElapsed()) / 1e9;
}

// A shell line as the reference side runs it; output discarded.
double shell(const QString& line) {
  return seconds([&] {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start("/bin/sh", {"-c", line});
    p.waitForFinished(-1);
  });
}

QString q(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

void writeSmall(const QByteArray& path, int bytes) {
  static const QByteArray data(1 << 16, 'q');
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (bytes > 0 && ::write(fd, data.constData(), size_t(bytes)) < 0) perror("write");
  ::close(fd);
}

bool makeFlat(const QString& dir, int files) {
  if (QFileInfo::exists(dir + "/.done")) return true;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QRandomGenerator rng(7);
  for (int i = 0; i < files; ++i)
    writeSmall(QString("%1/file%2.dat").arg(dir).arg(i).toUtf8(), int(rng.bounded(600)));
  writeSmall((dir + "/.done").toUtf8(), 0);
  return true;
}

// 20,000 folders (20 top folders, each 10 × 100 folders deep two levels) holding 10 files each.
bool makeTree(const QString& dir) {
  if (QFileInfo::exists(dir + "/.done")) return true;
  QDir(dir).removeRecursively();
  QRandomGenerator rng(11);
  int folders = 0;
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 10; ++b)
      for (int c = 0; c < 100; ++c) {
        const QString f = QString("%1/top%2/mid%3/leaf%4").arg(dir).arg(a).arg(b).arg(c);
        QDir().mkpath(f);
        ++folders;
        for (int i = 0; i < 10; ++i)
          writeSmall(QString("%1/f%2.txt").arg(f).arg(i).toUtf8(), int(rng.bounded(300)));
      }
  writeSmall((dir + "/.done").toUtf8(), 0);
  return folders > 0;
}

void report(const char* name, double ours, double reference, const char* unit) {
  std::printf("%s: %.4g%s vs %.4g%s = %.2fx\n", name, ours, unit, reference, unit, ours / reference);
  std::fflush(stdout);
}

FileNodeListRef scanRoot(const QString& dir) {
  Controller c;
  auto list = std::make_shared<FileNodeList>();
  c.eumeAllRootFileNodeWithRootArr(list, dir, true, true);
  waitUntil([&] { return c.isScanFinished(); });
  return list;
}

void figureScan(const QString& work, int reps) {
  const QString dir = work + "/flat";
  makeFlat(dir, 100000);
  shell("find " + q(dir) + " -maxdepth 1 -printf '%s\\n'");  // warm the caches
  std::vector<double> ours, ref;
  const QString findLine = "find " + q(dir) + " -maxdepth 1 -printf '%s\\n'";
  for (int i = 0; i < reps; ++i) {
    if (i % 2) ref.push_back(shell(findLine));
    ours.push_back(seconds([&] { scanRoot(dir); }));
    if (i % 2 == 0) ref.push_back(shell(findLine));
  }
  report("scan", median(ours), median(ref), "s");
}

// The longest the event loop was held since it was made, in ms: a 5 ms timer
// notes the gap between its ticks.
class LoopHold {
 public:
  LoopHold() {
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      note();
      sinceTick_.restart();
    });
    ticker_.start();
    sinceTick_.start();
  }
  double longest() {
    note();
    return longest_;
  }

 private:
  void note() { longest_ = std::max(longest_, double(sinceTick_.nsecsElapsed()) / 1e6); }
  QElapsedTimer sinceTick_;
  QTimer ticker_;
  double longest_ = 0;
};

// The file browser lists the flat folder through its real outline (offscreen):
// from the start until the listing has ended with every entry a row of the
// outline's model. Meanwhile a 5 ms timer measures the longest the event loop
// was held; it is set against the 100 ms a user would notice.
void figureBrowser(const QString& work, int reps) {
  const QString dir = work + "/flat";
  makeFlat(dir, 100000);
  const QString findLine = "find " + q(dir) + " -maxdepth 1 -printf '%s\\n'";
  shell(findLine);
  const int entries = int(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size());
  std::vector<double> ours, ref, stalls;
  for (int i = 0; i < reps; ++i) {
    if (i % 2) ref.push_back(shell(findLine));
    DiskListWC browser;
    browser.window()->show();
    QCoreApplication::processEvents();
    ListFileViewController* list = browser.listFileVC();
    LoopHold hold;
    ours.push_back(seconds([&] {
      list->getRootNodeListWithPath(dir);
      waitUntil([&] { return !list->isScan() && list->model()->rowCount() == entries; });
    }));
    // The rows on screen are drawn too.
    list->outlineView()->viewport()->repaint();
    QCoreApplication::processEvents();
    stalls.push_back(hold.longest());
    if (i % 2 == 0) ref.push_back(shell(findLine));
  }
  report("browser list", median(ours), median(ref), "s");
  report("browser stall", *std::max_element(stalls.begin(), stalls.end()), 100.0, "ms");
}

// What a user does with the flat folder once the browser has listed it, each
// step measured on its own by the 5 ms ticker against the 100 ms a user would
// notice: the header check box (off, then on again), Done until the screen
// has the selection, and the "N items selected" count the copy screen makes of
// it. None of them may run the hidden-item test per root on the event loop.
void figureBrowserChoice(const QString& work, int reps) {
  const QString dir = work + "/flat";
  makeFlat(dir, 100000);
  struct Screen : DiskListWCDelegate {
    bool done = false;
    FileNodeList roots;
    quint64 size = 0;
    void closeWindowWithSelect(const FileNodeList& r, quint64 s) override {
      roots = r;
      size = s;
      done = true;
    }
  };
  std::vector<double> selectAll, done, count;
  int shown = 0;
  for (int i = 0; i < reps; ++i) {
    Screen screen;
    DiskListWC browser;
    browser.setDelegate(&screen);
    browser.window()->show();
    ListFileViewController* list = browser.listFileVC();
    list->getRootNodeListWithPath(dir);
    waitUntil([&] { return !list->isScan(); });
    QCoreApplication::processEvents();
    {
      LoopHold hold;
      for (int click = 0; click < 2; ++click) {
        list->setAllSelectOrNoSelect();
        QCoreApplication::processEvents();
      }
      selectAll.push_back(hold.longest());
    }
    {
      LoopHold hold;
      list->doneButtonAction();
      waitUntil([&] { return screen.done; });
      done.push_back(hold.longest());
    }
    {
      LoopHold hold;
      copyscreen::CopyChoice choice;
      choice.browserResult(screen.roots, qint64(screen.size));
      QCoreApplication::processEvents();
      count.push_back(hold.longest());
      shown = choice.shownCount;
    }
  }
  if (shown != 100000) std::fprintf(stderr, "browser count: %d items, not 100000\n", shown);
  report("browser select-all stall", *std::max_element(selectAll.begin(), selectAll.end()), 100.0, "ms");
  report("browser done stall", *std::max_element(done.begin(), done.end()), 100.0, "ms");
  report("browser count stall", *std::max_element(count.begin(), count.end()), 100.0, "ms");
}

// The flat folder dropped on the image screen's source box: from the drop until
// its total has come. A 5 ms timer measures the longest the event loop was held
// meanwhile, set against the 100 ms a user would notice, as for the browser.
void figureImageDrop(const QString& work, int reps) {
  const QString dir = work + "/flat";
  makeFlat(dir, 100000);
  shell("find " + q(dir) + " -printf '%s\\n'");  // warm the caches
  std::vector<double> stalls;
  DmgViewController screen;
  screen.show();
  QCoreApplication::processEvents();
  for (int i = 0; i < reps; ++i) {
    LoopHold hold;
    screen.viewDragAction({FileNode::initWithPath(dir, QStringLiteral("flat"), true)});
    waitUntil([&] { return !screen.choice().dropPending(); });
    QCoreApplication::processEvents();
    stalls.push_back(hold.longest());
  }
  report("image drop stall", *std::max_element(stalls.begin(), stalls.end()), 100.0, "ms");
}

struct SizeWaiter : GetFilesSizeDelegate {
  std::atomic<bool> done{false};
  std::atomic<qint64> total{0};
  void allCopyFilesSize(qint64 s) override {  // on the worker: wake the main thread
    total = s;
    platform::dispatchMain([this] { done = true; });
  }
};

void figureTotal(const QString& work, int reps) {
  const QString dir = work + "/tree";
  makeTree(dir);
  FileNodeListRef roots = scanRoot(dir);  // the top folders, ticked
  shell("du -sb " + q(dir));
  std::vector<double> ours, ref;
  for (int i = 0; i < reps; ++i) {
    ours.push_back(seconds([&] {
      SizeWaiter w;
      auto g = GetFilesSize::create();
      g->setDelegate(&w);
      g->getAllFilesSizeWithArr(*roots);
      waitUntil([&] { return w.done.load(); });
    }));
    ref.push_back(shell("du -sb " + q(dir)));
  }
  report("total", median(ours), median(ref), "s");
}

void expandAll(Controller& c, FileNode* node, size_t& count) {
  ++count;
  if (!node->isDirectory()) return;
  c.getNodeListWithFaterNode(node);
  node->setIsExpand(true);
  for (const FileNodePtr& child : node->children()) expandAll(c, child.data(), count);
}

void figureNodes(const QString& work) {
  const QString dir = work + "/tree";
  makeTree(dir);
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;
  size_t count = 0;
  {
    Controller c;
    auto list = std::make_shared<FileNodeList>();
    c.eumeAllRootFileNodeWithRootArr(list, dir, false, false);
    waitUntil([&] { return c.isScanFinished(); });
    for (const FileNodePtr& root : *list) expandAll(c, root.data(), count);
    const size_t after = mallinfo2().uordblks;
    report("node bytes", double(after - before) / double(count), 160.0, "");
    std::fprintf(stderr, "(%zu nodes)\n", count);
  }
}

// A program of this build's bin folder, run to its end; false when it failed.
bool runTool(const QString& name, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QCoreApplication::applicationDirPath() + "/" + name, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Uses the world at `root` for the platform calls of this process until the scope ends.
struct InWorld {
  explicit InWorld(const QString& root) {
    qputenv("QDC_ROOT", QFile::encodeName(root));
    platform::resetPathsForTesting();
  }
  ~InWorld() {
    qunsetenv("QDC_ROOT");
    platform::resetPathsForTesting();
  }
};

// The simulated Mac the copy and archive figures write in. Their engines bind
// the volume they write into and describe it again through the disk tool just
// before writing; only a world has one here. The host fixtures are hard-linked
// (the same files, made once) into /Users/Shared/Bench of its startup volume, so
// the reference runs the host's tool on the very files the engine reads, and
// everything is written to its stick "Bench", bound once as a screen binds the
// volume the user chose.
class BenchWorld {
 public:
  static std::unique_ptr<BenchWorld> open(const QString& work) {
    const QString dir = work + "/copyworld";
    if (!QFileInfo::exists(dir + "/.done")) {
      QDir(dir).removeRecursively();
      if (!runTool("qdc-world", {"create", dir}) ||
          !runTool("qdc-world", {"attach", dir, "--new", "usb", "Bench", "8G"}))
        return nullptr;
      writeSmall((dir + "/.done").toUtf8(), 0);
    }
    std::unique_ptr<BenchWorld> w(new BenchWorld(dir + "/root"));
    const std::optional<BoundVolume> bound = describeMountedVolume(QStringLiteral("/Volumes/Bench"));
    if (!bound) {
      std::fprintf(stderr, "the world's volume \"Bench\" could not be described\n");
      return nullptr;
    }
    w->volume = *bound;
    return w;
  }

  // The Mac path of a host fixture (file or folder) linked into the world; empty
  // when it could not be.
  QString fixture(const QString& host) {
    const QString mac = "/Users/Shared/Bench/" + QFileInfo(host).fileName();
    const QString linked = platform::hostPath(mac);
    if (!QFileInfo::exists(linked)) {
      QDir().mkpath(QFileInfo(linked).path());
      // Linked under another name first: a run stopped halfway leaves no half fixture.
      const QString part = linked + ".part";
      shell("rm -rf " + q(part) + "; (cp -al " + q(host) + " " + q(part) + " || cp -a " + q(host) + " " + q(part) +
            ") && mv " + q(part) + " " + q(linked));
      if (!QFileInfo::exists(linked)) {
        std::fprintf(stderr, "%s could not be linked into the world\n", qPrintable(host));
        return QString();
      }
    }
    return mac;
  }

  QString host(const QString& mac) const { return platform::hostPath(mac); }

  BoundVolume volume;

 private:
  explicit BenchWorld(const QString& root) : in_(root) {}
  InWorld in_;
};

struct CopyWaiter : DoCopyFilesDelegate {
  bool done = false;
  CopyOutcome outcome = CopyOutcome::Failed;
  void copyFilesFinished(CopyOutcome o) override {
    outcome = o;
    done = true;
  }
};

// The engine's copy of `items` into the folder "dest" at the top of the world's
// volume, emptied first; `dest` is its host path.
double engineCopy(const BenchWorld& world, const FileNodeList& items, const QString& dest) {
  QDir(dest).removeRecursively();
  return seconds([&] {
    DoCopyFiles engine;
    CopyWaiter w;
    engine.setDelegate(&w);
    CopyDestination into;
    into.volume = world.volume;
    into.folderName = QFileInfo(dest).fileName();
    engine.doCopyFilesWithArr(items, into, CopyItems::DroppedItems);
    waitUntil([&] { return w.done; });
    if (w.outcome != CopyOutcome::AllCopied) std::fprintf(stderr, "copy did not succeed\n");
  });
}

double shellCopy(const QString& line, const QString& dest) {
  QDir(dest).removeRecursively();
  QDir().mkpath(dest);
  return shell(line);
}

void figureCopyItems(const QString& work, int reps) {
  const QString made = work + "/items";
  if (!QFileInfo::exists(made + "/.done")) {
    for (int d = 0; d < 100; ++d) {
      QDir().mkpath(QString("%1/folder%2").arg(made).arg(d));
      for (int f = 0; f < 20; ++f)
        writeSmall(QString("%1/folder%2/file%3.txt").arg(made).arg(d).arg(f).toUtf8(), 200 + f);
    }
    writeSmall((made + "/.done").toUtf8(), 0);
  }
  const std::unique_ptr<BenchWorld> world = BenchWorld::open(work);
  if (!world) return;
  const QString src = world->fixture(made);
  if (src.isEmpty()) return;
  FileNodeList items;
  QString all, allMac;
  for (int d = 0; d < 100; ++d) {
    const QString path = QString("%1/folder%2").arg(src).arg(d);
    items << FileNode::initWithPath(path, QFileInfo(path).fileName(), true);
    all += " " + q(world->host(path));
    allMac += " " + q(path);
  }
  const QString macDest = world->volume.mountPoint + "/dest";
  const QString dest = world->host(macDest);
  const QString loop = "for d in " + all + "; do /usr/bin/rsync -av \"$d\" " + q(dest) + "; done";
  const QString one = "/usr/bin/rsync -a" + all + " " + q(dest);
  // The same loop through the world's stand-in rsync, which every run of the
  // engine's pays for and a Mac's does not: the engine's own share is the
  // difference.
  const QString worldLoop = "for d in " + allMac + "; do " + q(platform::toolPath("/usr/bin/rsync")) +
                            " -av \"$d\" " + q(macDest) + "; done";
  std::vector<double> ours, refLoop, refOne, refWorld;
  for (int i = 0; i < reps; ++i) {
    // Alternate who goes first, so neither side always follows the other's clean-up.
    if (i % 2) refLoop.push_back(shellCopy(loop, dest));
    ours.push_back(engineCopy(*world, items, dest));
    if (i % 2 == 0) refLoop.push_back(shellCopy(loop, dest));
    refOne.push_back(shellCopy(one, dest));
    refWorld.push_back(shellCopy(worldLoop, dest));
  }
  QDir(dest).removeRecursively();
  report("copy items", median(ours), median(refLoop), "s");
  report("copy one-rsync", median(ours), median(refOne), "s");
  report("copy items vs the world's rsync loop", median(ours), median(refWorld), "s");
}

void figureCopyBig(const QString& work, int reps) {
  const QString made = work + "/big/one.bin";
  if (QFileInfo(made).size() != (qint64(1) << 30)) {
    QDir().mkpath(work + "/big");
    shell("head -c 1073741824 /dev/urandom > " + q(made));
  }
  const std::unique_ptr<BenchWorld> world = BenchWorld::open(work);
  if (!world) return;
  const QString file = world->fixture(made);
  if (file.isEmpty()) return;
  FileNodeList items{FileNode::initWithPath(file, "one.bin", false)};
  items[0]->setSize(quint64(1) << 30);
  const QString dest = world->host(world->volume.mountPoint + "/dest");
  const QString hostFile = world->host(file);
  std::vector<double> ours, refRsync, refCp;
  const QString rsyncLine = "/usr/bin/rsync -av " + q(hostFile) + " " + q(dest);
  for (int i = 0; i < reps; ++i) {
    if (i % 2) refRsync.push_back(shellCopy(rsyncLine, dest));
    ours.push_back(engineCopy(*world, items, dest));
    if (i % 2 == 0) refRsync.push_back(shellCopy(rsyncLine, dest));
    refCp.push_back(shellCopy("cp " + q(hostFile) + " " + q(dest) + "/", dest));
  }
  QDir(dest).removeRecursively();
  report("copy big", median(ours), median(refRsync), "s");
  report("copy big cp", median(ours), median(refCp), "s");
}

// 200 MB of mixed files: incompressible blocks, text and many small files.
bool makeMixed(const QString& dir) {
  if (QFileInfo::exists(dir + "/.done")) return true;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir + "/media");
  QDir().mkpath(dir + "/text");
  for (int i = 0; i < 18; ++i)
    shell(QString("head -c 6000000 /dev/urandom > %1").arg(q(QString("%1/media/clip%2.bin").arg(dir).arg(i))));
  QRandomGenerator rng(5);
  for (int i = 0; i < 12; ++i) {
    QFile f(QString("%1/text/log%2.txt").arg(dir).arg(i));
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray line;
    for (int n = 0; n < 100000; ++n) {
      line = QByteArray::number(rng.generate()) + " event " + QByteArray::number(n) + " status ok\n";
      f.write(line);
    }
  }
  for (int d = 0; d < 40; ++d) {
    const QString sub = QString("%1/small/d%2").arg(dir).arg(d);
    QDir().mkpath(sub);
    for (int i = 0; i < 50; ++i) writeSmall(QString("%1/f%2.txt").arg(sub).arg(i).toUtf8(), int(rng.bounded(60000)));
  }
  writeSmall((dir + "/.done").toUtf8(), 0);
  return true;
}

struct ZipWaiter : MakeDmgDelegate {
  bool done = false;
  bool ok = false;
  void makeDmgFailWithError(int) override { done = true; }
  void copyFileToDmgWithFileName(const QString&, float p) override {
    if (p >= 100) ok = done = true;
  }
};

// The engine's ZIP of `folder` (Mac path) into `archive` (Mac path) on the world's volume.
double engineZip(const BenchWorld& world, const QString& folder, const QString& archive) {
  QFile::remove(world.host(archive));
  return seconds([&] {
    MakeDmg engine;
    ZipWaiter w;
    engine.setMakeDmgDelegate(&w);
    engine.doZipWithPath(world.volume, archive, {FileNode::initWithPath(folder, QFileInfo(folder).fileName(), true)});
    waitUntil([&] { return w.done; });
    if (!w.ok) std::fprintf(stderr, "zip did not succeed\n");
  });
}

struct ZipStartWaiter : MakeDmgDelegate {
  bool reported = false;
  bool failed = false;
  void makeDmgFailWithError(int) override { failed = true; }
  void copyFileToDmgWithFileName(const QString&, float) override { reported = true; }
};

// A ZIP of the flat folder starting: from the call until zip's first report
// (its entries counted, zip running), then it is cancelled. A 5 ms timer
// measures the longest the event loop was held meanwhile, set against the 100 ms
// a user would notice, as for the drop.
void figureZipStart(const QString& work, int reps) {
  makeFlat(work + "/flat", 100000);
  const std::unique_ptr<BenchWorld> world = BenchWorld::open(work);
  if (!world) return;
  const QString dir = world->fixture(work + "/flat");
  if (dir.isEmpty()) return;
  shell("find " + q(world->host(dir)) + " -printf '%s\\n'");  // warm the caches
  const QString archive = world->volume.mountPoint + "/flat.zip";
  std::vector<double> stalls;
  for (int i = 0; i < reps; ++i) {
    QFile::remove(world->host(archive));
    MakeDmg engine;
    ZipStartWaiter w;
    engine.setMakeDmgDelegate(&w);
    LoopHold hold;
    engine.doZipWithPath(world->volume, archive, {FileNode::initWithPath(dir, QStringLiteral("flat"), true)});
    waitUntil([&] { return w.reported || w.failed; });
    if (w.failed) std::fprintf(stderr, "zip did not start\n");
    stalls.push_back(hold.longest());
    engine.setIsCancelCopy(true);
    engine.stopMakeDmg();
    waitUntil([&] { return !engine.isRunning(); });
  }
  QFile::remove(world->host(archive));
  report("zip start stall", *std::max_element(stalls.begin(), stalls.end()), 100.0, "ms");
}

void figureZip(const QString& work, int reps) {
  if (!makeMixed(work + "/mixed")) return;
  const std::unique_ptr<BenchWorld> world = BenchWorld::open(work);
  if (!world) return;
  const QString src = world->fixture(work + "/mixed");
  if (src.isEmpty()) return;
  const QString archive = world->volume.mountPoint + "/mixed.zip";
  const QString hostArchive = world->host(archive);
  const QString line = "/usr/bin/zip -r " + q(hostArchive) + " " + q(world->host(src));
  std::vector<double> ours, ref;
  for (int i = 0; i < reps; ++i) {
    if (i % 2) ref.push_back(seconds([&] { QFile::remove(hostArchive); shell(line); }));
    ours.push_back(engineZip(*world, src, archive));
    if (i % 2 == 0) ref.push_back(seconds([&] { QFile::remove(hostArchive); shell(line); }));
  }
  QFile::remove(hostArchive);
  report("zip folder", median(ours), median(ref), "s");
}

}  // namespace

// The disk manager's rescan of 30 mounted volumes against the same 30
// "diskutil info -plist" lines run one after another by one shell.
void figureRescan(const QString& work, int reps) {
  const QString dir = work + "/world30";
  if (!QFileInfo::exists(dir + "/.done")) {
    QDir(dir).removeRecursively();
    if (!runTool("qdc-world", {"create", dir})) return;
    // The startup volume and 29 sticks.
    for (int i = 1; i < 30; ++i)
      if (!runTool("qdc-world", {"attach", dir, "--new", "usb", QString("Stick %1").arg(i), "64M", "ExFAT"})) return;
    writeSmall((dir + "/.done").toUtf8(), 0);
  }
  InWorld world(dir + "/root");
  const QList<VolumeObjPtr> found = diskmanager::scanVolumes();
  if (found.size() != 30) std::fprintf(stderr, "rescan lists %d volumes, not 30\n", int(found.size()));
  QString line;
  for (const VolumeObjPtr& v : found)
    line += q(platform::toolPath("/usr/sbin/diskutil")) + " info -plist " + q(QString(v->volumePath).remove("/dev/")) +
            " >/dev/null; ";
  const QProcessEnvironment env = platform::toolEnvironment();
  auto reference = [&] {
    return seconds([&] {
      QProcess p;
      p.setProcessEnvironment(env);
      p.setStandardOutputFile(QProcess::nullDevice());
      p.start("/bin/sh", {"-c", line});
      p.waitForFinished(-1);
    });
  };
  std::vector<double> ours, theirs;
  for (int i = 0; i < reps; ++i) {
    ours.push_back(seconds([] { diskmanager::scanVolumes(); }));
    theirs.push_back(reference());
  }
  report("disk manager rescan, 30 volumes (scan vs diskutil info lines)", median(ours), median(theirs), "s");
}

// Start to first paint: the main window with its five screens against a bare
// window of the same size, in the same run. On an X server when Xvfb is there
// (a display connection, as the program has in `./dev run`), and on Qt's
// offscreen platform, which has none and so makes the bare window far cheaper.
void figurePaint(const QString& work, int reps) {
  const QString dir = work + "/demo";
  if (!QFileInfo::exists(dir + "/.done")) {
    QDir(dir).removeRecursively();
    if (!runTool("qdc-world", {"create", dir, "--demo"})) return;
    writeSmall((dir + "/.done").toUtf8(), 0);
  }
  auto measure = [&](const QProcessEnvironment& env, const char* name) {
    // From the start of the process to its line at the first paint; its exit is not counted.
    auto firstPaint = [&](const QString& program) {
      QProcess p;
      p.setProcessEnvironment(env);
      QElapsedTimer t;
      t.start();
      p.start(QCoreApplication::applicationDirPath() + "/" + program, QStringList());
      QByteArray out;
      while (p.state() != QProcess::NotRunning && !out.contains("painted")) {
        p.waitForReadyRead(-1);
        out += p.readAllStandardOutput();
      }
      const double elapsed = double(t.nsecsElapsed()) / 1e9;
      p.waitForFinished(-1);
      if (!out.contains("painted")) std::fprintf(stderr, "%s did not paint\n", qPrintable(program));
      return elapsed;
    };
    firstPaint("qdc-bench-paint-bare");  // warm the caches
    firstPaint("qdc-bench-paint-main");
    std::vector<double> ours, theirs;
    for (int i = 0; i < reps; ++i) {
      ours.push_back(firstPaint("qdc-bench-paint-main"));
      theirs.push_back(firstPaint("qdc-bench-paint-bare"));
    }
    report(name, median(ours), median(theirs), "s");
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QDC_ROOT", dir + "/root");

  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (!xvfb.isEmpty()) {
    // Xvfb picks a free display and writes its number once it accepts clients.
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    QByteArray number;
    while (server.state() != QProcess::NotRunning && !number.contains('\n') && server.waitForReadyRead(10000))
      number += server.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
      std::fprintf(stderr, "Xvfb did not start; the first paint is measured offscreen only\n");
    } else {
      QProcessEnvironment x = env;
      x.insert("QT_QPA_PLATFORM", "xcb");
      x.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
      measure(x, "first paint, main window with five screens vs bare window (X server, Xvfb)");
    }
    server.terminate();
    server.waitForFinished(5000);
  }
  env.insert("QT_QPA_PLATFORM", "offscreen");
  measure(env, "first paint, main window with five screens vs bare window (offscreen)");
}

int main(int argc, char** argv) {
  qputenv("QT_LOGGING_RULES", "qdc.system=false");
  // The fixtures are host folders: with no world, both sides of every figure run
  // the host's tools on the same paths. The figures that need a world's disk
  // tool (copy, big, zip, zipstart) make their own and link the fixtures in.
  qunsetenv("QDC_ROOT");
  // The browser figure draws its window without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: qdc-bench WORKDIR [scan|browser|choose|drop|total|nodes|copy|big|zip|zipstart|rescan|paint ...]\n");
    return 2;
  }
  const QString work = QDir(args.takeFirst()).absolutePath();
  QDir().mkpath(work);
  if (args.isEmpty()) args = {"scan", "browser", "choose", "drop", "total", "nodes", "copy", "big", "zip", "zipstart", "rescan", "paint"};
  const int reps = qEnvironmentVariableIsSet("QDC_BENCH_REPS") ? qEnvironmentVariableIntValue("QDC_BENCH_REPS") : 5;
  for (const QString& figure : args) {
    if (figure == "scan") figureScan(work, reps);
    else if (figure == "browser") figureBrowser(work, reps);
    else if (figure == "choose") figureBrowserChoice(work, reps);
    else if (figure == "drop") figureImageDrop(work, reps);
    else if (figure == "total") figureTotal(work, reps);
    else if (figure == "nodes") figureNodes(work);
    else if (figure == "copy") figureCopyItems(work, reps);
    else if (figure == "big") figureCopyBig(work, reps);
    else if (figure == "zip") figureZip(work, reps);
    else if (figure == "zipstart") figureZipStart(work, reps);
    else if (figure == "rescan") figureRescan(work, reps);
    else if (figure == "paint") figurePaint(work, reps);
  }
  return 0;
}

// Closing the main window while an engine's tool runs: the job is stopped as its
// Cancel does, its child processes are gone, and the run loop ends with 0.
#include <gtest/gtest.h>

#include "support/BoundVolumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <vector>
#include <future>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "ScreenDriver.h"
#include "WindowSystem.h"
#include "clone/KVBootable.h"
#include "disktool/RepairDiskViewController.h"
#include "image/MakeDmg.h"
#include "installer/MacOSInstaller.h"
#include "platform/Gate.h"
#include "platform/Jobs.h"
#include "platform/Queue.h"
#include "platform/QuitSignals.h"
#include "services/DoCopyFiles.h"
#include "services/FileNode.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "shell/MainMenu.h"
#include "shell/MainWindowController.h"
#include "shell/MyNSApplication.h"
#include "shell/Startup.h"
#include "uikit/TCImageWindow.h"
#include "world/lib/Flags.h"
#include "world/lib/Layout.h"

// Keys reach the menu's Quit through the program's own application object.
QApplication* makeTestApplication(int& argc, char** argv) { return new MyNSApplication(argc, argv); }

namespace {

// The lines the program writes to the system log while it lives.
class SystemLogLines {
 public:
  SystemLogLines() {
    instance_ = this;
    previous_ = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
          SystemLogLines* self = instance_.load();
          if (!self) return;
          if (QLatin1String(context.category) == QLatin1String("qdc.system")) {
            QMutexLocker lock(&self->mutex_);
            self->lines_ << message;
          }
          if (self->previous_) self->previous_(type, context, message);
        });
  }
  ~SystemLogLines() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
  }
  // Whether a quit had to end a stopped job's children itself: the job was not
  // stopped as its Cancel stops it.
  bool quitEndedChildrenItself() {
    QMutexLocker lock(&mutex_);
    return !lines_.filter(QStringLiteral("quit: ")).isEmpty();
  }

 private:
  static inline std::atomic<SystemLogLines*> instance_{nullptr};
  QtMessageHandler previous_ = nullptr;
  QMutex mutex_;
  QStringList lines_;
};

// Every alert that comes up is counted and closed, so that a test fails on it
// instead of waiting for an answer.
struct AlertCount {
  QStringList seen;
  QTimer timer;
  AlertCount() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen << box->text() + " / " + box->informativeText();
        box->reject();
      }
    });
    timer.start(20);
  }
};

// "pid command line" of every process that runs in the world at `root` (the
// world's tools carry its root in their environment), or that is still an
// unreaped child of ours.
QStringList processesOf(const QString& root) {
  const QByteArray mark = "QDC_ROOT=" + QFile::encodeName(root);
  QStringList out;
  const QString self = QString::number(::getpid());
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    if (pid.toInt() <= 0 || pid == self) continue;
    QFile stat("/proc/" + pid + "/stat");
    QFile env("/proc/" + pid + "/environ");
    QFile cmd("/proc/" + pid + "/cmdline");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray st = stat.readAll();
    const QList<QByteArray> fields = st.mid(st.lastIndexOf(')') + 2).split(' ');
    const bool ourChild = fields.size() > 1 && fields[1] == self.toLatin1();
    const bool inWorld = env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(mark);
    if (!ourChild && !inWorld) continue;
    cmd.open(QIODevice::ReadOnly);
    out << pid + " " + QString::fromLocal8Bit(cmd.readAll().replace('\0', ' ')).trimmed();
  }
  return out;
}

bool runs(const QString& root, const QString& what) {
  return !processesOf(root).filter(what).isEmpty();
}

FileNodePtr ticked(const QString& path, bool dir) {
  return FileNode::initWithPath(path, path.mid(path.lastIndexOf('/') + 1), dir);
}

// A file that takes a tool a while to read, without filling the disk.
bool bigSparseFile(const QString& hostPath) {
  QDir().mkpath(hostPath.left(hostPath.lastIndexOf('/')));
  QFile f(hostPath);
  return f.open(QIODevice::WriteOnly) && f.resize(qint64(2) << 30);
}

struct CopyReceiver : QObject, DoCopyFilesDelegate {
  CopyOutcome outcome = CopyOutcome::AllCopied;
  bool finished = false;
  void copyFilesFinished(CopyOutcome o) override {
    outcome = o;
    finished = true;
  }
};

struct CloneReceiver : QObject, KVBootableDelegate {
  int lastError = 0;
  void KVUINotify(_tagBootableProgress* p) override { lastError = p->iErrCode; }
};

struct InstallerReceiver : MacOSInstallerProgress {
  std::atomic<int> lastError{0};
  void MacOSInstallerProgressCB(const MacOSInstallerProgressinfoPtr& info) override {
    lastError = info->numError;
  }
};

struct DmgReceiver : MakeDmgDelegate {
  int failures = 0;
  void makeDmgFailWithError(int) override { ++failures; }
};

struct Engines {
  DoCopyFiles copy;
  CopyReceiver copyReceiver;
  MakeDmg image;
  DmgReceiver imageReceiver;
  CloneReceiver cloneReceiver;
  InstallerReceiver installerReceiver;
  std::atomic<bool> installerDone{false};
};

VolumeObjPtr wholeDisk(const QString& bsd) {
  auto v = std::make_shared<VolumeObj>();
  v->volumeName = "SanDisk Ultra";
  v->volumePath = bsd;
  return v;
}

void startClone(ScreenDriver&, Engines& e) {
  KVBootable::KVShareInstance()->KVInit();
  KVBootable::KVShareInstance()->KVSetDelegate(&e.cloneReceiver);
  const std::optional<DiskIdentity> stick = describeDisk("disk3");
  ASSERT_TRUE(stick);
  ASSERT_EQ(KVBootable::KVShareInstance()->KVStart(wholeDisk("disk3"), *stick), 0);
}

void startCopy(ScreenDriver& d, Engines& e) {
  ASSERT_TRUE(bigSparseFile(d.host("/Users/alex/big/data")));
  e.copy.setDelegate(&e.copyReceiver);
  e.copy.doCopyFilesWithArr({ticked("/Users/alex/big", true)}, bound_test::copyInto("/Volumes/USB Stick/quit"), CopyItems::DroppedItems);
}

bool copyCancelled(ScreenDriver&, Engines& e) {
  return e.copyReceiver.finished && e.copyReceiver.outcome == CopyOutcome::Cancelled;
}

// A cancelled image or archive job reports no failure and leaves nothing behind.
std::function<bool(ScreenDriver&, Engines&)> imageCancelled(const QString& made) {
  return [made](ScreenDriver& d, Engines& e) {
    return e.imageReceiver.failures == 0 && !QFile::exists(d.host(made));
  };
}

// How the user quits: the main window's close button, Ctrl+Q with the
// program's menu in the window's bar, or a kill (SIGTERM) from outside.
enum class Quit { CloseButton, CtrlQ, Sigterm };

void pressCtrlQ(ScreenDriver& d) { QTest::keyClick(d.window(), Qt::Key_Q, Qt::ControlModifier); }

struct Case {
  const char* name;
  double pace;              // world pace for the stand-in tools, 0 for none
  QString tool;             // what the running child's command line holds
  std::function<void(ScreenDriver&, Engines&)> start;
  std::function<bool(Engines&)> idle;
  std::function<bool(ScreenDriver&, Engines&)> stoppedAsCancel;
  Quit quit = Quit::CloseButton;
};

}  // namespace

TEST(QuitWhileAJobRuns, TheJobStopsItsChildrenAreGoneAndTheRunEndsWithZero) {
  const QList<Case> cases = {
      {"copy (rsync)", 0, "rsync", startCopy, [](Engines& e) { return !e.copy.isRunning(); }, copyCancelled},
      {"copy (rsync), Ctrl+Q", 0, "rsync", startCopy, [](Engines& e) { return !e.copy.isRunning(); },
       copyCancelled, Quit::CtrlQ},
      {"copy (rsync), SIGTERM", 0, "rsync", startCopy, [](Engines& e) { return !e.copy.isRunning(); },
       copyCancelled, Quit::Sigterm},
      {"image (hdiutil)", 1.0, "hdiutil",
       [](ScreenDriver&, Engines& e) {
         e.image.setMakeDmgDelegate(&e.imageReceiver);
         e.image.makeTmpDmgWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data", "QuorvanDiskClone(quit)", 1);
       },
       [](Engines& e) { return !e.image.isRunning(); }, imageCancelled("/Volumes/Data/QuorvanDiskClone(quit).dmg")},
      {"archive (zip)", 0, "zip",
       [](ScreenDriver& d, Engines& e) {
         ASSERT_TRUE(bigSparseFile(d.host("/Volumes/Data/big/data")));
         e.image.setMakeDmgDelegate(&e.imageReceiver);
         e.image.doZipWithPath(bound_test::boundVolumeOf("/Volumes/Data"), "/Volumes/Data/big.zip", {ticked("/Volumes/Data/big", true)});
       },
       [](Engines& e) { return !e.image.isRunning(); }, imageCancelled("/Volumes/Data/big.zip")},
      {"clone restore (asr)", 0.3, "asr",
       startClone,
       [](Engines&) { return !KVBootable::KVShareInstance()->isRunning(); },
       [](ScreenDriver&, Engines& e) { return e.cloneReceiver.lastError != KVBootable::kOK; }},
      {"installer (createinstallmedia)", 0.3, "createinstallmedia",
       [](ScreenDriver&, Engines& e) {
         auto* engine = MacOSInstaller::GetInstall();
         MacOSInstallerAppInfoPtr app;
         for (const auto& k : engine->getSelectOSVersion())
           if (k->strOSName == "Sonoma") app = k->copy();
         ASSERT_TRUE(app);
         app->setStrOSPath("/Applications/Install macOS Sonoma.app", 0);
         // The stick's partition as the engine lists it: it erases only a listed medium.
         MacOSInstallerDiskInfoPtr disk;
         for (const auto& whole : engine->getInstallerDiskInfo())
           for (const auto& part : whole->arrChildren.value_or(QList<MacOSInstallerDiskInfoPtr>()))
             if (part->strVolumeName == "/Volumes/USB Stick") disk = part;
         ASSERT_TRUE(disk);
         platform::dispatchGlobal([&e, engine, app, disk] {
           engine->setInstallerAppInfo(app, disk);
           engine->startCreateInstall(&e.installerReceiver);
           e.installerDone = true;
         });
       },
       [](Engines& e) { return e.installerDone && !MacOSInstaller::GetInstall()->isRunning(); },
       // A cancelled creation ends as a failure of kind 2, whatever its output says.
       [](ScreenDriver&, Engines& e) {
         return e.installerReceiver.lastError.load() == MacOSInstallerProgressinfo::OtherFailure;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenDriver d;
    MainMenu menu;
    menu.attachToTitleBar(d.main().titleBar(), 16);
    if (c.pace > 0) ASSERT_EQ(d.worldCommand("pace", {QString::number(c.pace)}), 0);
    SystemLogLines log;
    Engines e;
    c.start(d, e);
    ASSERT_TRUE(waitUntil([&] { return runs(d.world().root(), c.tool); }, 60000))
        << qPrintable(processesOf(d.world().root()).join("\n"));

    QElapsedTimer clock;
    clock.start();
    // The program's own wiring: a signal takes the menu's Quit.
    platform::installQuitSignals([&menu] { menu.quitMenuItemAction(); });
    QTimer::singleShot(0, &d.main(), [&d, &c] {
      if (c.quit == Quit::CtrlQ) pressCtrlQ(d);
      else if (c.quit == Quit::Sigterm) ::raise(SIGTERM);  // on the main thread, as in the signal test
      else d.main().closeWindow();
    });
    const int status = QCoreApplication::exec();
    platform::removeQuitSignals();

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(d.window()->isVisible());
    // Within the bound that closing keeps (5 s, then 2 s twice), with room for a loaded machine.
    EXPECT_LT(clock.elapsed(), 30000);
    const QStringList left = processesOf(d.world().root());
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join("\n"));
    EXPECT_TRUE(c.idle(e));
    EXPECT_TRUE(c.stoppedAsCancel(d, e));
    // Stopped by the quit's Cancel, not ended after the bound by the quit's signals.
    EXPECT_FALSE(log.quitEndedChildrenItself());
    platform::waitForGlobalQueue();
    KVBootable::KVShareInstance()->KVSetDelegate(nullptr);
  }
}

// A job whose child ignores its stop (SIGINT and SIGTERM, ignored across exec)
// must not hold the quit: the child is ended after the bound and the run ends with 0.
TEST(QuitWhileAJobRuns, AChildThatIgnoresItsStopIsEndedWithinTheBound) {
  ScreenDriver d;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", "trap '' INT TERM; exec sleep 600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::atomic<bool> reaped{false};
  std::atomic<int> stops{0};
  platform::dispatchGlobal([child, &reaped] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  });
  platform::JobOwnerRegistration job([&reaped] { return !reaped.load(); },
                                     [child, &stops] {
                                       ++stops;
                                       ::kill(child, SIGINT);
                                     });
  // The shell has set its traps once `sleep` runs in its place.
  ASSERT_TRUE(waitUntil([&] {
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(child));
    return cmd.open(QIODevice::ReadOnly) && cmd.readAll().startsWith("sleep");
  }));

  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(0, &d.main(), [&d] { d.main().closeWindow(); });
  const int status = QCoreApplication::exec();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(reaped.load());
  // The bound (5 s) and one grace (2 s), with room for a loaded machine.
  EXPECT_LT(clock.elapsed(), 30000);
  platform::waitForGlobalQueue();
}

// Ctrl+Q while the format panel covers the main window is held as the close
// button under the panel is: the erase runs to its end and the program stays.
namespace {

// The disk manager's row of the volume named `name`, chosen with a click once
// the scan has listed it.
bool chooseDiskManagerRow(ScreenDriver& d, const QString& name) {
  RepairDiskViewController* screen = d.main().diskToolScreen();
  int row = -1;
  const bool listed = waitUntil([&] {
    row = -1;
    for (int r = 0; r < screen->rows().count() && !screen->isScanning(); ++r)
      if (auto v = screen->rows().volumeAt(r); v && v->volumeName == name) row = r;
    return row >= 0;
  }, 30000);
  return listed && ScreenDriver::click(screen->cellAt(row), QPoint(300, 20)) &&
         waitUntil([&] { return screen->selectedRow() == row; });
}

}  // namespace

TEST(QuitWhileAPanelCoversTheWindow, CtrlQIsHeldAndTheEraseEnds) {
  // Once the erase runs under its progress panel, and at once after Continue,
  // before that panel shows: neither quit may cut the erase. Nor may a Ctrl+C in
  // the program's terminal, which the terminal sends to the program's whole
  // process group: it reaches the program's quit, which is held, and never the
  // erase's own tool.
  struct Way {
    const char* what;
    bool beforeThePanel;
    bool interrupt;
  } const ways[] = {{"under the progress panel", false, false},
                    {"right after Continue", true, false},
                    {"SIGINT to the process group under the progress panel", false, true}};
  for (const Way& way : ways) {
    const bool beforeThePanel = way.beforeThePanel;
    SCOPED_TRACE(way.what);
    ScreenDriver d;
    MainMenu menu;
    menu.attachToTitleBar(d.main().titleBar(), 16);
    int quits = 0;
    QObject::connect(menu.menuExit, &QAction::triggered, [&quits] { ++quits; });
    // As a terminal started it: the program leads its own process group.
    if (way.interrupt && ::getpgid(0) != ::getpid()) ASSERT_EQ(::setpgid(0, 0), 0);
    platform::installQuitSignals([&menu, &quits] {
      ++quits;
      menu.quitMenuItemAction();
    });
    ASSERT_EQ(d.worldCommand("pace", {"1.0"}), 0);
    ASSERT_TRUE(d.chooseTab(4));
    ASSERT_TRUE(chooseDiskManagerRow(d, "USB Stick"));
    ASSERT_TRUE(d.click("format") && d.waitShown("MakeSureFormatViewController"));
    auto* field = d.find<QLineEdit>("nameTextFiled");
    ASSERT_TRUE(field && waitUntil([&] { return !field->isReadOnly(); }));
    ASSERT_TRUE(d.type("nameTextFiled", "Kept"));
    ASSERT_TRUE(d.click("okButton"));
    // The run loop is the program's own: a quit that went through would end it.
    if (beforeThePanel) {
      ASSERT_FALSE(d.isShown("FormatingViewController"));
      pressCtrlQ(d);
    } else {
      d.when([&] { return d.isShown("FormatingViewController") && runs(d.world().root(), "eraseVolume"); },
             [&] {
               if (way.interrupt) ::kill(0, SIGINT);
               else pressCtrlQ(d);
             }, 30000);
    }
    d.when([&] { return d.isShown("FormatEndViewController"); }, [] { QCoreApplication::exit(7); }, 90000);
    QTimer guard;  // ends the loop if neither comes
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    guard.start(120000);
    const int status = QCoreApplication::exec();
    platform::removeQuitSignals();

    EXPECT_EQ(status, 7) << "9: no completion panel; 0: the program quit";
    EXPECT_EQ(quits, 1) << "the key or the signal reached the menu's Quit";
    EXPECT_TRUE(d.window()->isVisible());
    EXPECT_EQ(d.find("FormatEndViewController")->findChild<QLabel*>("titleLabel")->text(),
              getLocalizedString("Format_complet"));
    EXPECT_TRUE(QFile::exists(d.host("/Volumes/Kept")));
    EXPECT_FALSE(QFile::exists(d.host("/Volumes/USB Stick/readme.txt")));
  }
}

namespace {

// How a quit reaches the program: Ctrl+Q through the menu, or a close from the
// window system.
struct QuitWay {
  const char* name;
  std::function<void(ScreenDriver&)> send;
};
const QuitWay kQuitWays[] = {
    {"Ctrl+Q", pressCtrlQ},
    {"the window system's close", [](ScreenDriver& d) { windowSystemClose(d.window()); }},
};
// A quit the system asks of the application (logout, a quit from outside): Qt
// closes every window itself, then ends the loop; the start-up code's wait follows.
const QuitWay kSystemQuit = {"a quit the system asks for", [](ScreenDriver&) { QCoreApplication::quit(); }};

// The main window with the program's menu in its bar, where Ctrl+Q finds Quit;
// no alert answered yet.
struct WindowWithMenu {
  ScreenDriver d;
  MainMenu menu;
  WindowWithMenu() {
    KVPublicUtilities::clearAnsweredAlerts();
    menu.attachToTitleBar(d.main().titleBar(), 16);
  }
};

void holdTools(ScreenDriver& d, const QStringList& tools) {
  ASSERT_TRUE(world::writeKnob(d.world().layout(), world::knob::kHoldTools, tools));
}

bool held(ScreenDriver& d, const QString& tool, const QString& verb) {
  return QFile::exists(world::heldFile(d.world().layout(), tool, verb));
}

// The installer screen with the first installer and the SD card chosen, and
// Create confirmed (`beforeConfirm` just before the click). The card's FAT volume
// is none the installer can use, so the whole card is erased first.
void confirmInstallerOntoTheSdCard(ScreenDriver& d, const std::function<void()>& beforeConfirm = {}) {
  ASSERT_TRUE(d.chooseTab(3));
  ASSERT_TRUE(d.waitShown("appRow_1", 30000));
  ASSERT_TRUE(d.waitShown("diskRow_disk5", 30000));
  ASSERT_TRUE(d.click("appRow_0"));
  ASSERT_TRUE(d.click("diskRow_disk5"));
  ASSERT_TRUE(waitUntil([&] { return d.isUsable("createBut"); }));
  if (beforeConfirm) beforeConfirm();
  KVPublicUtilities::setNextAnswer(1);
  ASSERT_TRUE(d.click("createBut"));
}

// The mount points of the volumes named as the installer names a volume it
// erased the whole disk for (a fresh UUID).
QStringList uuidVolumes(ScreenDriver& d) {
  static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
  return QDir(d.host("/Volumes")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(uuid);
}

// Once "diskutil eraseDisk" is held, sends `way`; at the next turn, when a quit
// that went through would have hidden the window, `quitHeld` tells whether it
// was held (the window shown, no quit under way, the erase still held), and
// the tools held become `next`, so the erase goes on.
void quitWhileTheEraseIsHeld(ScreenDriver& d, const QuitWay& way, const QStringList& next, bool& quitHeld) {
  d.when([&d] { return held(d, "diskutil", "eraseDisk"); },
         [&d, &way, next, &quitHeld] {
           way.send(d);
           d.when([] { return true; },
                  [&d, next, &quitHeld] {
                    quitHeld = d.window()->isVisible() && !platform::quitUnderWay() &&
                               held(d, "diskutil", "eraseDisk");
                    holdTools(d, next);
                  });
         },
         60000);
}

// The program's run loop and the start-up code's wait after it; 9 when the
// loop had not ended 120 s later.
int runUntilTheQuit() {
  QTimer guard;  // ends the loop if the quit never comes through
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
  guard.start(120000);
  const int status = QCoreApplication::exec();
  afterRunLoop();
  return status;
}

}  // namespace

// A quit while the installer erases the whole card is held, as the close button
// is: the erase runs to its end and the card holds the erase's new volume. A quit
// once the installer's tool runs stops it as its Cancel does: no alert, the
// failed pane, and the program ends.
TEST(QuitDuringAnErase, TheInstallersEraseEndsAndALaterQuitStopsTheTool) {
  std::vector<QuitWay> ways(std::begin(kQuitWays), std::end(kQuitWays));
  ways.push_back(kSystemQuit);
  for (const QuitWay& way : ways) {
    SCOPED_TRACE(way.name);
    WindowWithMenu program;
    ScreenDriver& d = program.d;
    SystemLogLines log;
    holdTools(d, {"diskutil eraseDisk", "createinstallmedia erase"});
    confirmInstallerOntoTheSdCard(d);
    AlertCount alerts;

    bool quitDuringEraseHeld = false, toolReached = false;
    QStringList volumesAfterErase;
    quitWhileTheEraseIsHeld(d, way, {"createinstallmedia erase"}, quitDuringEraseHeld);
    // The tool has started on the erased card: the window no longer holds the quit.
    d.when([&] { return held(d, "createinstallmedia", "erase") && !d.window()->closeHeld(); },
           [&] {
             toolReached = true;
             volumesAfterErase = uuidVolumes(d);
             way.send(d);
           },
           60000);
    const int status = runUntilTheQuit();

    EXPECT_EQ(status, 0) << "9: the program did not end";
    EXPECT_TRUE(quitDuringEraseHeld) << "the quit during the erase went through";
    EXPECT_TRUE(toolReached);
    EXPECT_EQ(volumesAfterErase.size(), 1) << qPrintable(volumesAfterErase.join(", "));
    EXPECT_FALSE(volumesAfterErase.contains("SD CARD"));
    EXPECT_FALSE(d.window()->isVisible());
    EXPECT_EQ(alerts.seen, QStringList());
    EXPECT_EQ(KVPublicUtilities::answeredAlerts().size(), 1) << "only the confirmation was asked";
    EXPECT_TRUE(d.find("failedView")->isVisibleTo(d.window()));
    EXPECT_FALSE(log.quitEndedChildrenItself()) << "the tool was not stopped as its Cancel stops it";
    EXPECT_FALSE(MacOSInstaller::GetInstall()->isRunning());
    const QStringList left = processesOf(d.world().root());
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join("\n"));
    ASSERT_TRUE(ScreenDriver::settle());
  }
}

// A quit while the clone erases the stick is held, as the close button is: the
// erase runs to its end and the program stays. A quit once asr restores stops
// the clone as its Stop does: no alert, the failure pane, and the program ends.
TEST(QuitDuringAnErase, TheClonesEraseEndsAndALaterQuitStopsTheClone) {
  std::vector<QuitWay> ways(std::begin(kQuitWays), std::end(kQuitWays));
  ways.push_back(kSystemQuit);
  for (const QuitWay& way : ways) {
    SCOPED_TRACE(way.name);
    WindowWithMenu program;
    ScreenDriver& d = program.d;
    SystemLogLines log;
    ASSERT_EQ(d.worldCommand("pace", {"0.3"}), 0);
    holdTools(d, {"diskutil eraseDisk"});
    ASSERT_TRUE(d.chooseTab(1));
    ASSERT_TRUE(d.click("selectDiskBut2") && d.click("diskRow:SanDisk Ultra Media", 20000));
    ASSERT_TRUE(waitUntil([&] { return d.isUsable("cloneButton"); }, 20000));
    ASSERT_TRUE(d.click("cloneButton") && d.click("MakeSureToCloneSystemVC.doneButton"));
    AlertCount alerts;

    bool quitDuringEraseHeld = false, restoreReached = false, erased = false;
    quitWhileTheEraseIsHeld(d, way, {}, quitDuringEraseHeld);
    // asr restores onto the erased stick: the window no longer holds the quit.
    d.when([&] { return runs(d.world().root(), "asr") && !d.window()->closeHeld(); },
           [&] {
             restoreReached = true;
             erased = QFile::exists(d.host("/Volumes/NewCloneSystem"));
             way.send(d);
           },
           60000);
    const int status = runUntilTheQuit();

    EXPECT_EQ(status, 0) << "9: the program did not end";
    EXPECT_TRUE(quitDuringEraseHeld) << "the quit during the erase went through";
    EXPECT_TRUE(restoreReached);
    EXPECT_TRUE(erased) << "the erase did not end with its new volume";
    EXPECT_FALSE(d.window()->isVisible());
    EXPECT_EQ(alerts.seen, QStringList());
    EXPECT_TRUE(d.find("failView")->isVisibleTo(d.window()));
    EXPECT_FALSE(log.quitEndedChildrenItself()) << "asr was not stopped as the clone's Stop stops it";
    EXPECT_FALSE(KVBootable::KVShareInstance()->isRunning());
    const QStringList left = processesOf(d.world().root());
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join("\n"));
    ASSERT_TRUE(ScreenDriver::settle());
  }
}

// A quit that comes after Create was confirmed, while the disks are looked at
// once more, goes through; the look's end, during the quit's wait, begins no
// creation, so nothing is erased and nothing asks.
TEST(QuitDuringAnErase, NoEraseBeginsOnceAQuitIsUnderWay) {
  for (const QuitWay& way : kQuitWays) {
    SCOPED_TRACE(way.name);
    WindowWithMenu program;
    ScreenDriver& d = program.d;
    MacOSInstaller* engine = MacOSInstaller::GetInstall();
    const int runsBefore = engine->runsBegun();
    // The disks' look after the confirmation waits here, so the quit comes first.
    confirmInstallerOntoTheSdCard(d, [] { platform::gates::arm("installer.diskList"); });
    ASSERT_TRUE(platform::gates::waitReached("installer.diskList", 30000));
    AlertCount alerts;
    QTimer::singleShot(0, &d.main(), [&] { way.send(d); });
    d.when([] { return platform::quitUnderWay(); }, [] { platform::gates::release("installer.diskList"); }, 30000);
    const int status = QCoreApplication::exec();
    afterRunLoop();
    ASSERT_TRUE(ScreenDriver::settle());

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(d.window()->isVisible());
    EXPECT_EQ(engine->runsBegun(), runsBefore) << "a creation began during the quit";
    EXPECT_TRUE(QFile::exists(d.host("/Volumes/SD CARD/")));
    EXPECT_EQ(uuidVolumes(d), QStringList());
    EXPECT_EQ(alerts.seen, QStringList());
    platform::gates::releaseAll();
    ASSERT_TRUE(ScreenDriver::settle());
  }
}

// A quit the system asks for (Qt closing every window itself) passes a shown
// panel no more than the close button does: the confirmation stays, the
// program runs on.
TEST(QuitWhileAPanelCoversTheWindow, ASystemQuitIsHeldByAShownPanel) {
  WindowWithMenu program;
  ScreenDriver& d = program.d;
  ASSERT_TRUE(d.chooseTab(4));
  ASSERT_TRUE(chooseDiskManagerRow(d, "USB Stick"));
  ASSERT_TRUE(d.click("format") && d.waitShown("MakeSureFormatViewController"));

  bool heldAfterQuit = false;
  QTimer::singleShot(0, &d.main(), [&] {
    kSystemQuit.send(d);
    d.when([] { return true; },
           [&] {
             heldAfterQuit = d.window()->isVisible() && d.isShown("MakeSureFormatViewController");
             QCoreApplication::exit(7);
           });
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
  guard.start(60000);
  const int status = QCoreApplication::exec();
  EXPECT_EQ(status, 7) << "0: the system's quit ended the program under the panel";
  EXPECT_TRUE(heldAfterQuit);
  EXPECT_TRUE(QFile::exists(d.host("/Volumes/USB Stick/readme.txt")));
  ASSERT_TRUE(ScreenDriver::settle());
}

// A job that its stop cannot end (its worker is stuck, no child to signal)
// holds a quit only for the one bound: the start-up code's wait after the run
// loop is the same quit's, so it neither stops the job again nor waits anew.
TEST(QuitWhileAJobRuns, TheWholeWaitOfAQuitIsTheOneBound) {
  using namespace std::chrono_literals;
  constexpr auto kBound = 2000ms, kGrace = 1000ms;  // long beside the overhead of a loaded machine
  WindowWithMenu program;
  ScreenDriver& d = program.d;
  platform::setJobEndBounds(kBound, kGrace);
  std::promise<void> unstick;
  std::shared_future<void> stuck = unstick.get_future().share();
  std::atomic<bool> ended{false};
  platform::dispatchGlobal([stuck, &ended] {
    stuck.wait();
    ended = true;
  });
  std::atomic<int> stops{0};
  {
    platform::JobOwnerRegistration job([&ended] { return !ended.load(); }, [&stops] { ++stops; });
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &d.main(), [&d] { pressCtrlQ(d); });
    const int status = QCoreApplication::exec();
    afterRunLoop();
    const qint64 took = clock.elapsed();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(stops.load(), 1);
    // One wait is the bound and two graces; a second one would take as long again.
    const auto oneWait = std::chrono::milliseconds(kBound + 2 * kGrace).count();
    EXPECT_GE(took, oneWait) << "the quit did not wait for the job";
    EXPECT_LT(took, 2 * oneWait);
  }
  unstick.set_value();
  platform::setJobEndBounds(5s, 2s);
  ASSERT_TRUE(waitUntil([&] { return ended.load(); }));
  platform::waitForGlobalQueue();
}

// Notification centre, queues, defaults, bundle lookup, workspace and power over a world.
#include "TestWorld.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/Power.h"
#include "platform/Queue.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/plist/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(NotificationCenter, ObserversRunInOrderAndEndWithTheirOwner) {
  auto& center = platform::NotificationCenter::defaultCenter();
  QStringList seen;
  auto* owner = new QObject;
  center.addObserver(owner, "T1", [&](const QVariant&) { seen << "a"; });
  const int token = center.addObserver(nullptr, "T1", [&](const QVariant& v) { seen << v.toString(); });
  center.addObserver(owner, "T2", [&](const QVariant&) { seen << "other"; });
  center.postNotificationName("T1", "b");
  EXPECT_EQ(seen, (QStringList{"a", "b"}));
  delete owner;
  seen.clear();
  center.postNotificationName("T1", "c");
  center.postNotificationName("T2");
  EXPECT_EQ(seen, (QStringList{"c"}));
  center.removeObserver(token);
  EXPECT_EQ(center.observerCount("T1"), 0);
}

TEST(Queue, GlobalWorkReportsOnTheMainThread) {
  std::atomic<bool> workerOffMain{false};
  bool reportOnMain = false;
  bool done = false;
  platform::dispatchGlobal([&] {
    workerOffMain = !platform::isMainThread();
    platform::dispatchMain([&] {
      reportOnMain = platform::isMainThread();
      done = true;
    });
  });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_TRUE(workerOffMain);
  EXPECT_TRUE(reportOnMain);
}

TEST(Queue, BlockingWorkersDoNotStarveTheGlobalQueue) {
  // More blocked blocks than cores: the last one still runs.
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  const int n = QThread::idealThreadCount() + 4;
  for (int i = 0; i < n; ++i)
    platform::dispatchGlobal([&] {
      ++started;
      while (!release) QThread::msleep(5);
    });
  EXPECT_TRUE(waitUntil([&] { return started == n; }, 5000));
  release = true;
  platform::waitForGlobalQueue();
}

TEST(UserDefaults, LiveInTheUsersPreferencesOfTheWorld) {
  TestWorld w;
  qputenv("QDC_PROCESS_USER", "root");
  platform::UserDefaults::resetForTesting();
  auto& d = platform::UserDefaults::standard();
  d.setObject("AppleLanguages", QStringList{"ja"});
  ASSERT_TRUE(d.synchronize());
  auto file = plist::readDictionary(w.host("/private/var/root/Library/Preferences/com.quorvan.clone.plist"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->value("AppleLanguages").toStringList(), QStringList{"ja"});
  // Only a change is written: the same value again leaves the file as it is.
  const QString path = w.host("/private/var/root/Library/Preferences/com.quorvan.clone.plist");
  const QDateTime written = QFileInfo(path).lastModified(), changed = written.addSecs(-3600);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(changed, QFileDevice::FileModificationTime));
  }
  d.setObject("AppleLanguages", QStringList{"ja"});
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(QFileInfo(path).lastModified(), changed);
  d.setObject("AppleLanguages", QStringList{"tr"});
  ASSERT_TRUE(d.synchronize());
  EXPECT_NE(QFileInfo(path).lastModified(), changed);
  EXPECT_EQ(plist::readDictionary(path)->value("AppleLanguages").toStringList(), QStringList{"tr"});
  // Another user's global domain is read for the launcher.
  plist::writeFile(w.host("/Users/alex/Library/Preferences/.GlobalPreferences.plist"),
                   QVariantMap{{"AppleLanguages", QStringList{"de-DE", "en"}}});
  EXPECT_EQ(platform::UserDefaults::valueForUser("alex", "AppleLanguages").toStringList().value(0), "de-DE");
  EXPECT_EQ(platform::systemPreferredLanguages(), QStringList{"en-US"});
  qunsetenv("QDC_PROCESS_USER");
}

TEST(SystemInfo, VersionAndUsersComeFromTheWorld) {
  world::CreateOptions options;
  options.productVersion = "14.1.2";
  options.consoleUser = "maria";
  TestWorld w(options);
  int major = 0, minor = 0, bug = 0;
  ASSERT_TRUE(platform::systemVersion(&major, &minor, &bug));
  EXPECT_EQ(major, 14);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(bug, 2);
  EXPECT_EQ(platform::consoleUserName(), "maria");
  EXPECT_EQ(platform::homeFolderForUser("root"), "/private/var/root");
  EXPECT_EQ(platform::homeFolderForUser("maria"), "/Users/maria");
  QFile::remove(w.host("/System/Library/CoreServices/SystemVersion.plist"));
  EXPECT_FALSE(platform::systemVersion(&major, &minor, &bug));
}

TEST(Bundle, FindsResourcesAndLooksTextsUp) {
  TestWorld w;
  const QString copy = w.copyBundle();
  auto& bundle = platform::Bundle::mainBundle();
  EXPECT_EQ(bundle.bundlePath(), copy);
  EXPECT_EQ(bundle.bundleIdentifier(), "com.quorvan.clone");
  EXPECT_FALSE(bundle.pathForResource("PrivateData", "plist").isEmpty());
  EXPECT_TRUE(bundle.pathForResource("Missing", "plist").isEmpty());
  QDir().mkpath(copy + "/Contents/Resources/xx.lproj");
  plist::writeFile(copy + "/Contents/Resources/xx.lproj/Localizable.strings", QVariantMap{{"K", "Wert"}});
  bundle.setLocalizationFolder(copy + "/Contents/Resources/xx.lproj");
  EXPECT_EQ(bundle.localizedStringForKey("K"), "Wert");
  EXPECT_EQ(bundle.localizedStringForKey("Unknown"), "Unknown");
  EXPECT_EQ(bundle.localizedStringForKey("Unknown", "fallback"), "fallback");
}

TEST(Workspace, OpensAreRecordedAndApplicationsFoundByIdentifier) {
  TestWorld w;
  auto& ws = platform::Workspace::shared();
  EXPECT_TRUE(ws.openURL(QUrl("https://example.org/a%20b")));
  QDir().mkpath(w.host("/Users/alex/Desktop/out"));
  EXPECT_TRUE(ws.openFile("/Users/alex/Desktop/out"));
  EXPECT_FALSE(ws.openFile("/Users/alex/Desktop/missing"));
  const QStringList opened = world::openedRecords(w.layout());
  EXPECT_EQ(opened, (QStringList{"url\thttps://example.org/a%20b", "file\t/Users/alex/Desktop/out"}));

  EXPECT_TRUE(ws.runningApplicationsWithBundleIdentifier("com.quorvan.test").isEmpty());
  int activations = 0;
  ws.registerCurrentApplication("com.quorvan.test", w.tempPath(), [&] { ++activations; });
  const auto running = ws.runningApplicationsWithBundleIdentifier("com.quorvan.test");
  ASSERT_EQ(running.size(), 1);
  EXPECT_EQ(running.first().processIdentifier, platform::Workspace::currentProcessIdentifier());
  // A stale entry of a process that has ended is not reported.
  plist::writeFile(w.layout().runningDir() + "/999999.plist",
                   QVariantMap{{"pid", 999999999}, {"bundleIdentifier", "com.quorvan.test"}, {"bundlePath", "/x"}});
  EXPECT_EQ(ws.runningApplicationsWithBundleIdentifier("com.quorvan.test").size(), 1);
  // Nor one that has ended but is not reaped yet (a zombie still answers kill(pid, 0)).
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_GT(zombie, 0);
  siginfo_t info{};
  ::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT);  // ended, left unreaped
  plist::writeFile(w.layout().runningDir() + "/zombie.plist",
                   QVariantMap{{"pid", qint64(zombie)}, {"bundleIdentifier", "com.quorvan.test"}, {"bundlePath", "/x"}});
  EXPECT_EQ(ws.runningApplicationsWithBundleIdentifier("com.quorvan.test").size(), 1);
  ::waitpid(zombie, nullptr, 0);

  // A quit withdraws the registration: a start from then on finds no instance.
  ws.unregisterCurrentApplication();
  EXPECT_TRUE(ws.runningApplicationsWithBundleIdentifier("com.quorvan.test").isEmpty());
  EXPECT_FALSE(QFile::exists(w.layout().runningDir() + QString("/%1.plist").arg(::getpid())));
}

// Outside a world, revealing an item asks the desktop's file manager over the
// session bus, which may take seconds to answer: the call returns at once, the
// fallback (its folder opened) still follows when the bus says no, and as root
// both run as the console user, never as root. Stand-ins for dbus-send and
// xdg-open are found first on PATH; a root test plays the user's side in a
// child that has become "nobody".
TEST(Workspace, RevealOutsideAWorldNeverWaitsForTheFileManager) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString dir = tmp.path();
  const QString bin = dir + "/bin";
  ASSERT_TRUE(QDir().mkpath(bin));
  // The stand-ins run as whoever the reveal runs as: everyone may use the folder.
  ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 01777), 0);
  auto script = [&](const QString& name, const QByteArray& body) {
    QFile f(bin + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                     QFile::ReadGroup | QFile::ExeGroup);
  };
  const QByteArray d = QFile::encodeName(dir);
  // The bus answers "no file manager" once the test lets it (or after 10 s).
  script("dbus-send", "id -un > '" + d + "/asker'\nprintf '%s\\n' \"$@\" > '" + d + "/asked'\ni=0\n"
                      "while [ ! -e '" + d + "/release' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                      ": > '" + d + "/answered'\nexit 1\n");
  script("xdg-open", "printf '%s' \"$1\" > '" + d + "/opened.part' && mv '" + d + "/opened.part' '" + d + "/opened'\n");
  const QString item = dir + "/it's here/a b.txt";
  ASSERT_TRUE(QDir().mkpath(dir + "/it's here"));
  QFile(item).open(QIODevice::WriteOnly);

  const QByteArray oldPath = qgetenv("PATH"), oldRoot = qgetenv("QDC_ROOT");
  const bool hadRoot = qEnvironmentVariableIsSet("QDC_ROOT");
  qunsetenv("QDC_ROOT");
  qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
  bool started = false;
  QString expectedUser;
  if (::geteuid() == 0) {
    // As root the reveal runs as the console user, with that user's own PATH:
    // here a child that is "nobody" and finds the stand-ins first.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    expectedUser = "nobody";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
      ::_exit(platform::Workspace::shared().selectFile(item) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } else {
    started = platform::Workspace::shared().selectFile(item);
  }
  qputenv("PATH", oldPath);
  if (hadRoot) qputenv("QDC_ROOT", oldRoot);

  EXPECT_FALSE(QFileInfo::exists(dir + "/answered")) << "the call waited for the bus";
  EXPECT_TRUE(started);
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir + "/asked"); }));
  QFile asked(dir + "/asked");
  ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
  EXPECT_TRUE(asked.readAll().contains("array:string:" + QUrl::fromLocalFile(item).toEncoded()));
  if (!expectedUser.isEmpty()) {
    QFile asker(dir + "/asker");
    ASSERT_TRUE(asker.open(QIODevice::ReadOnly));
    EXPECT_EQ(asker.readAll().trimmed(), expectedUser.toUtf8());
  }

  QFile(dir + "/release").open(QIODevice::WriteOnly);
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir + "/opened"); }));
  QFile opened(dir + "/opened");
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(opened.readAll()), dir + "/it's here");
}

// As root, with no console user to open for, nothing is revealed at all: never
// a file manager started as root.
TEST(Workspace, RevealAsRootWithoutAConsoleUserOpensNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root drops to the console user";
  const QByteArray oldRoot = qgetenv("QDC_ROOT"), oldSudo = qgetenv("SUDO_USER"), oldPk = qgetenv("PKEXEC_UID");
  const bool hadRoot = qEnvironmentVariableIsSet("QDC_ROOT"), hadSudo = qEnvironmentVariableIsSet("SUDO_USER"),
             hadPk = qEnvironmentVariableIsSet("PKEXEC_UID");
  qunsetenv("QDC_ROOT");
  qunsetenv("SUDO_USER");
  qunsetenv("PKEXEC_UID");
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString item = tmp.path() + "/x.txt";
  QFile(item).open(QIODevice::WriteOnly);
  EXPECT_FALSE(platform::Workspace::shared().selectFile(item));
  if (hadRoot) qputenv("QDC_ROOT", oldRoot);
  if (hadSudo) qputenv("SUDO_USER", oldSudo);
  if (hadPk) qputenv("PKEXEC_UID", oldPk);
}

TEST(Power, AssertionIsHeldInTheWorldUntilReleased) {
  TestWorld w;
  uint32_t id = 0;
  ASSERT_TRUE(platform::IOPMAssertionCreateWithName("PreventUserIdleDisplaySleep", 255,
                                                    "PreventUserIdleDisplaySleep", &id));
  const QStringList held = QDir(w.layout().powerDir()).entryList(QDir::Files);
  ASSERT_EQ(held.size(), 1);
  EXPECT_EQ(plist::readDictionary(w.layout().powerDir() + "/" + held.first())->value("type").toString(),
            "PreventUserIdleDisplaySleep");
  platform::IOPMAssertionRelease(id);
  EXPECT_TRUE(QDir(w.layout().powerDir()).entryList(QDir::Files).isEmpty());
}

namespace {

// A child of this test process: the same program file, its own start time.
// It only waits, and is ended with the object, however the test ends.
struct WaitingChild {
  pid_t pid = ::fork();
  WaitingChild() {
    if (pid == 0) {
      for (;;) ::pause();
    }
  }
  ~WaitingChild() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;
};

bool writeEntry(const QString& folder, const QString& file, qint64 pid, const QVariant& startTime) {
  QVariantMap entry{{"pid", pid}, {"bundleIdentifier", "com.quorvan.entries"}, {"bundlePath", "/x/Planted.app"}};
  if (startTime.isValid()) entry.insert("startTime", startTime);
  return plist::writeFile(folder + "/" + file, entry);
}

}  // namespace

// An entry counts only while its process runs this program and started when the
// entry says: a pid that a killed run left and another process took over, or
// that now runs another program, is stale and removed.
TEST(Workspace, OnlyLiveRunsOfThisProgramCount) {
  TestWorld w;
  const QString folder = w.layout().runningDir();
  const WaitingChild child;
  const pid_t same = child.pid;
  ASSERT_GT(same, 0);
  QProcess other;
  other.start("sleep", {"60"});
  ASSERT_TRUE(other.waitForStarted());
  const qint64 otherPid = other.processId();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(QString("/proc/%1/exe").arg(otherPid)).symLinkTarget().endsWith("sleep"); }));

  struct Row {
    const char* file;
    qint64 pid;
    QVariant startTime;
    bool counts;
  } const rows[] = {
      {"same.plist", same, platform::processStartTime(same), true},
      {"same-later-start.plist", same, platform::processStartTime(same) + 1, false},
      {"same-no-start.plist", same, QVariant(), false},
      {"another-program.plist", otherPid, platform::processStartTime(otherPid), false},
      {"pid-1.plist", 1, platform::processStartTime(1), false},
  };
  for (const Row& row : rows) ASSERT_TRUE(writeEntry(folder, row.file, row.pid, row.startTime)) << row.file;

  const auto running = platform::Workspace::shared().runningApplicationsWithBundleIdentifier("com.quorvan.entries");
  ASSERT_EQ(running.size(), 1);
  EXPECT_EQ(running.first().processIdentifier, same);
  for (const Row& row : rows) EXPECT_EQ(QFile::exists(folder + "/" + row.file), row.counts) << row.file;
  other.kill();
  other.waitForFinished();
}

// The running programs' folder is trusted only when this user alone owns it and
// may write in it, and the folder above it too; otherwise nothing in it counts
// and nothing is written there.
TEST(Workspace, ARegistryAnotherUserCouldChangeIsNotUsed) {
  struct Row {
    const char* what;
    std::function<bool(const world::Layout&, const QString& elsewhere)> spoil;
  } const rows[] = {
      {"owned by another user",
       [](const world::Layout& l, const QString&) {
         return ::geteuid() == 0 && ::chown(QFile::encodeName(l.runningDir()).constData(), 12345, 12345) == 0;
       }},
      {"others may write in it",
       [](const world::Layout& l, const QString&) {
         return ::chmod(QFile::encodeName(l.runningDir()).constData(), 0777) == 0;
       }},
      {"its group may write in it",
       [](const world::Layout& l, const QString&) {
         return ::chmod(QFile::encodeName(l.runningDir()).constData(), 0770) == 0;
       }},
      {"a link in its place",
       [](const world::Layout& l, const QString& elsewhere) {
         return QDir(l.runningDir()).removeRecursively() && QFile::link(elsewhere, l.runningDir());
       }},
      {"others may write in the folder above it",
       [](const world::Layout& l, const QString&) {
         return ::chmod(QFile::encodeName(l.state()).constData(), 0777) == 0;
       }},
  };
  const WaitingChild child;
  const pid_t same = child.pid;
  ASSERT_GT(same, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestWorld w;
    const QString elsewhere = w.tempPath() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(w.layout().runningDir()));
    if (!row.spoil(w.layout(), elsewhere)) {
      ASSERT_NE(::geteuid(), 0u);  // only the change of owner needs root
      continue;
    }
    ASSERT_TRUE(writeEntry(w.layout().runningDir(), "planted.plist", same, platform::processStartTime(same)));
    EXPECT_TRUE(platform::Workspace::shared().runningApplicationsWithBundleIdentifier("com.quorvan.entries").isEmpty());
    { const platform::ApplicationRegistryLock lock; }
    EXPECT_FALSE(QFile::exists(w.layout().runningDir() + "/.lock"));
    EXPECT_TRUE(QFile::exists(w.layout().runningDir() + "/planted.plist"));
  }
}

// Links open for the person at the screen: as root, only as the console user,
// in a clean environment of their session; never as root.
TEST(Workspace, LinksOpenAsTheConsoleUserNeverAsRoot) {
  QProcessEnvironment ours;
  ours.insert("DISPLAY", ":1");
  ours.insert("XAUTHORITY", "/home/alex/.Xauthority");
  ours.insert("HOME", "/root");
  ours.insert("LD_PRELOAD", "/tmp/evil.so");
  const platform::SessionUser alex{"alex", "/home/alex", "/run/user/1000", "unix:path=/run/user/1000/bus"};
  const platform::SessionUser bare{"sam", "/home/sam", "", ""};
  const QString url = "https://example.org/help?lang=de&x=1";
  const QStringList clean{"HOME=/home/alex", "USER=alex", "LOGNAME=alex", "PATH=/usr/local/bin:/usr/bin:/bin",
                          "DISPLAY=:1", "XAUTHORITY=/home/alex/.Xauthority"};
  struct Row {
    const char* what;
    bool asRoot;
    std::optional<platform::SessionUser> user;
    std::optional<QStringList> command;
  } const rows[] = {
      {"not root: as always", false, std::nullopt, QStringList{"xdg-open", url}},
      {"root with a console user",
       true,
       alex,
       QStringList{"runuser", "-u", "alex", "--", "env", "-i"} + clean +
           QStringList{"XDG_RUNTIME_DIR=/run/user/1000", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                       "xdg-open", url}},
      {"root, a user without a session folder",
       true,
       bare,
       QStringList{"runuser", "-u", "sam", "--", "env", "-i", "HOME=/home/sam", "USER=sam", "LOGNAME=sam",
                   "PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=:1", "XAUTHORITY=/home/alex/.Xauthority",
                   "xdg-open", url}},
      {"root without a console user", true, std::nullopt, std::nullopt},
      {"root whose console user is root", true, platform::SessionUser{"root", "/root", "", ""}, std::nullopt},
  };
  for (const Row& row : rows) {
    const auto command = platform::openCommandFor(url, row.asRoot, row.user, ours);
    ASSERT_EQ(command.has_value(), row.command.has_value()) << row.what;
    if (command) EXPECT_EQ(QStringList{command->program} + command->arguments, *row.command) << row.what;
  }
}


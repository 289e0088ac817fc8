#include "TestWorld.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "services/KVPublicUtilities.h"
#include "services/Settings.h"
#include "shell/Startup.h"
#include "platform/Power.h"
#include "platform/Workspace.h"
#include "shell/AppDelegate.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Row {
  const char* what;
  QStringList arguments;
  QString stored;          // "CurLanguage" before the start ("" none)
  bool loaderOpens;        // what the hand-over answers
  int status;              // -1: goes on into the run loop
  QString appleLanguage;   // "" unset
  QString storedAfter;
  int loaderCalls;
};

QString nameFor(const QString& code) {
  const QVariantMap table = bundleSettings().value("mainlanguage").toMap();
  for (auto it = table.cbegin(); it != table.cend(); ++it)
    if (it.value().toString() == code) return it.key();
  return QString();
}

}  // namespace

TEST(StartUp, LanguageDecision) {
  const QString hant = "zh-Hant";
  const Row rows[] = {
      {"marker alone, nothing stored", {"*loaderflag*"}, "", false, -1, "en", "", 0},
      {"stored choice wins over the launcher's code", {"de*loaderflag*"}, "fr", false, -1, "fr", "fr", 0},
      {"launcher code recorded", {"en-US*loaderflag*"}, "", false, -1, "en", "en", 0},
      {"-JP dropped", {"ja-JP*loaderflag*"}, "", false, -1, "ja", "ja", 0},
      {"-CN dropped", {"zh-Hant-CN*loaderflag*"}, "", false, -1, hant, hant, 0},
      {"zh-HK is traditional Chinese", {"zh-HK*loaderflag*"}, "", false, -1, hant, hant, 0},
      {"zh-Hant-TW is traditional Chinese", {"zh-Hant-TW*loaderflag*"}, "", false, -1, hant, hant, 0},
      {"zh-MO is traditional Chinese", {"zh-MO*loaderflag*"}, "", false, -1, hant, hant, 0},
      {"-US dropped from any language", {"tr-US*loaderflag*"}, "", false, -1, "tr", "tr", 0},
      {"pt is Brazilian", {"pt*loaderflag*"}, "", false, -1, "pt-BR", "pt-BR", 0},
      {"other region matches nothing", {"fr-CA*loaderflag*"}, "", false, -1, "en", "", 0},
      {"markers in the middle removed too", {"d*loaderflag*e*loaderflag*"}, "", false, -1, "de", "de", 0},
      {"plain code with -JP", {"ja-JP"}, "", false, -1, "ja", "", 0},
      {"plain code unchanged", {"tr"}, "", false, -1, "tr", "", 0},
      {"a code is never a path", {"../../etc"}, "", false, -1, "en", "", 0},
      {"empty argument changes nothing", {""}, "", true, -1, "", "", 0},
      {"no argument hands over", {}, "", true, 0, "", "", 1},
      {"no argument, hand-over fails", {}, "", false, -1, "", "", 1},
  };
  for (const Row& row : rows) {
    TestWorld w;
    w.copyBundle();
    if (!row.stored.isEmpty()) KVPublicUtilities::setLangauage(nameFor(row.stored));
    int calls = 0;
    const int status = runStartSequence(row.arguments, [&] {
      ++calls;
      return row.loaderOpens;
    });
    EXPECT_EQ(status, row.status) << row.what;
    EXPECT_EQ(calls, row.loaderCalls) << row.what;
    const QStringList langs = platform::UserDefaults::standard().objectForKey("AppleLanguages").toStringList();
    EXPECT_EQ(langs.value(0), row.appleLanguage) << row.what;
    if (!row.appleLanguage.isEmpty()) {
      EXPECT_EQ(langs.size(), 1) << row.what;
      // The stored default survives the process.
      EXPECT_EQ(plist::readDictionary(platform::UserDefaults::standard().filePath())
                    ->value("AppleLanguages").toStringList(), langs) << row.what;
      EXPECT_EQ(QFileInfo(platform::Bundle::mainBundle().localizationFolder()).fileName(),
                row.appleLanguage + ".lproj") << row.what;
    }
    EXPECT_EQ(KVPublicUtilities::getLangauage(), row.storedAfter.isEmpty() ? QString() : nameFor(row.storedAfter))
        << row.what;
    // The per-user settings file is installed first, whatever the argument.
    EXPECT_TRUE(QFileInfo::exists(w.host(QVGetInfoPlistPath()))) << row.what;
    // The display stays awake only in a run that goes on.
    EXPECT_EQ(QDir(w.layout().powerDir()).entryList(QDir::Files).size(), status == -1 ? 1 : 0) << row.what;
    platform::IOPMAssertionRelease(assertionID);
  }
}

TEST(StartUp, LauncherBundleIsThreeComponentsUp) {
  TestWorld w;
  platform::Bundle::setMainBundlePath("/x/NfrLoader.app/Contents/MacOS/Quorvan Disk Clone.app");
  EXPECT_EQ(launcherBundlePath(), "/x/NfrLoader.app");
}

namespace {

// Another run of this program as the registry sees it: a child of this test
// process (the same program file) with its own start time, listening on its
// activation socket. It ends with 0 once asked to come forward.
struct OtherInstance {
  pid_t pid = -1;
  OtherInstance(const QString& registry, const QString& bundle) {
    const QString temp = registry + "/listening.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(temp).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
      return;
    pid = ::fork();
    if (pid == 0) {
      const int peer = ::accept(fd, nullptr, nullptr);
      char buffer[16] = {};
      const ssize_t n = peer >= 0 ? ::read(peer, buffer, sizeof buffer - 1) : -1;
      ::_exit(n > 0 && ::strncmp(buffer, "activate", 8) == 0 ? 0 : 1);
    }
    ::close(fd);
    // The socket file keeps its listener when renamed to the child's own name.
    QFile::rename(temp, platform::activationSocketPath(registry, pid));
    plist::writeFile(registry + QString("/%1.plist").arg(pid),
                     QVariantMap{{"pid", qint64(pid)}, {"startTime", platform::processStartTime(pid)},
                                 {"bundleIdentifier", kAppBundleIdentifier}, {"bundlePath", bundle}});
  }
  ~OtherInstance() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  OtherInstance(const OtherInstance&) = delete;
  OtherInstance& operator=(const OtherInstance&) = delete;
  // Whether it was asked to come forward; it is ended either way.
  bool wasAsked() {
    int status = 0;
    bool ended = false;
    waitUntil([&] { return ended = ::waitpid(pid, &status, WNOHANG) == pid; }, 5000);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

// A bundle whose executable leaves a marker if anything ever starts it.
QString plantedBundle(const QString& where, const QString& marker) {
  const QString bundle = where + "/Planted.app";
  QDir().mkpath(bundle + "/Contents/MacOS");
  plist::writeFile(bundle + "/Contents/Info.plist",
                   QVariantMap{{"CFBundleExecutable", "Planted"}, {"CFBundleIdentifier", kAppBundleIdentifier}});
  QFile exe(bundle + "/Contents/MacOS/Planted");
  exe.open(QIODevice::WriteOnly);
  exe.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
  exe.close();
  exe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOther);
  return bundle;
}

}  // namespace

// Every other running instance is asked, through its socket, to come forward;
// an entry of any other process (pid 1, a pid another program took over) is no
// instance, and no path read from the registry is ever started.
TEST(StartUp, EveryOtherRunningInstanceIsAskedToComeForward) {
  TestWorld w;
  const QString registry = w.layout().runningDir();
  QDir().mkpath(registry);
  const QString marker = w.tempPath() + "/planted-ran";
  const QString planted = plantedBundle(w.tempPath(), marker);
  AppDelegate delegate;
  ASSERT_TRUE(plist::writeFile(registry + QString("/%1.plist").arg(platform::Workspace::currentProcessIdentifier()),
                               QVariantMap{{"pid", platform::Workspace::currentProcessIdentifier()},
                                           {"startTime", platform::processStartTime(::getpid())},
                                           {"bundleIdentifier", kAppBundleIdentifier},
                                           {"bundlePath", planted}}));
  ASSERT_TRUE(plist::writeFile(registry + "/1.plist",
                               QVariantMap{{"pid", 1}, {"startTime", platform::processStartTime(1)},
                                           {"bundleIdentifier", kAppBundleIdentifier}, {"bundlePath", planted}}));
  EXPECT_FALSE(delegate.checkAppDuplicateAndBringToFrontWithBundle(kAppBundleIdentifier));  // only itself

  OtherInstance others[] = {{registry, planted}, {registry, planted}};
  for (const OtherInstance& o : others) ASSERT_GT(o.pid, 0);
  EXPECT_TRUE(delegate.checkAppDuplicateAndBringToFrontWithBundle(kAppBundleIdentifier));
  for (OtherInstance& o : others) {
    const pid_t pid = o.pid;
    EXPECT_TRUE(o.wasAsked()) << pid;
  }
  EXPECT_TRUE(world::openedRecords(w.layout()).isEmpty());
  EXPECT_FALSE(QFile::exists(marker));
}

namespace {

// Whether `pid` has its handler for SIGTERM, which the program installs once its
// window is up: it then runs, past the check for another instance.
bool catchesSigterm(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

}  // namespace

// The real program in a world whose registry was planted: whatever the entries
// say, nothing of them runs and the program starts; SIGTERM then takes the quit,
// which ends the run with 0 and withdraws its registration.
TEST(StartUp, APlantedOrStaleRegistryNeverStopsAStartNorRunsAnything) {
  QProcess sleeper;
  sleeper.start("sleep", {"120"});
  ASSERT_TRUE(sleeper.waitForStarted());
  struct Row {
    const char* what;
    std::function<bool(const world::Layout&)> spoil;  // false: not possible here
    qint64 pid;
    bool registers;
  } const rows[] = {
      {"a killed run's entry whose pid another program took over", [](const world::Layout&) { return true; },
       sleeper.processId(), true},
      {"pid 1 in a folder another user owns",
       [](const world::Layout& l) {
         return ::geteuid() == 0 && ::chown(QFile::encodeName(l.runningDir()).constData(), 12345, 12345) == 0;
       },
       1, false},
      {"pid 1 in a folder others may write in",
       [](const world::Layout& l) { return ::chmod(QFile::encodeName(l.runningDir()).constData(), 0777) == 0; }, 1,
       false},
  };
  const QString exe = QStringLiteral(QDC_BUILD_APP_BUNDLE "/Contents/MacOS/Quorvan Disk Clone");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestWorld w;
    const QString registry = w.layout().runningDir();
    QDir().mkpath(registry);
    const QString marker = w.tempPath() + "/planted-ran";
    const QString planted = plantedBundle(w.tempPath(), marker);
    ASSERT_TRUE(plist::writeFile(registry + QString("/%1.plist").arg(row.pid),
                                 QVariantMap{{"pid", row.pid}, {"startTime", platform::processStartTime(row.pid)},
                                             {"bundleIdentifier", kAppBundleIdentifier}, {"bundlePath", planted}}));
    if (!row.spoil(w.layout())) {
      ASSERT_NE(::geteuid(), 0u);  // only the change of owner needs root
      continue;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QDC_ROOT", w.root());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(exe, {"en*loaderflag*"});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    EXPECT_TRUE(waitUntil([&] { return program.state() != QProcess::Running || catchesSigterm(pid); }, 60000));
    ASSERT_EQ(program.state(), QProcess::Running) << "the program handed over and ended";
    const QString own = registry + QString("/%1.plist").arg(pid);
    EXPECT_EQ(QFile::exists(own), row.registers);

    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal ended the program at once";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(world::openedRecords(w.layout()).filter("Planted").isEmpty());
  }
  sleeper.kill();
  sleeper.waitForFinished();
}

// A stored language name that the language table does not hold gives English,
// whatever the launcher's code.
TEST(StartUp, AStoredNameMissingFromTheTableGivesEnglish) {
  TestWorld w;
  w.copyBundle();
  KVPublicUtilities::setLangauage("Klingon");
  EXPECT_EQ(GetLoaderLanguage("de"), "en");
  EXPECT_EQ(runStartSequence({"de*loaderflag*"}, [] { return false; }), -1);
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey("AppleLanguages").toStringList(), QStringList{"en"});
  EXPECT_EQ(KVPublicUtilities::getLangauage(), "Klingon");
  platform::IOPMAssertionRelease(assertionID);
}

// The real program started twice in one world: the second start hands over to the
// first and exits with 0, and only the running program holds the display awake.
TEST(StartUp, ASecondStartLeavesOneProgramAndOneAssertion) {
  TestWorld w;
  const QString exe = QStringLiteral(QDC_BUILD_APP_BUNDLE "/Contents/MacOS/Quorvan Disk Clone");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QDC_ROOT", w.root());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  const auto registered = [&] { return QDir(w.layout().runningDir()).entryList({"*.plist"}, QDir::Files); };
  const auto assertions = [&] { return QDir(w.layout().powerDir()).entryList(QDir::Files); };

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(exe, {"en*loaderflag*"});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return registered().size() == 1; }, 60000)) << qPrintable(first.readAllStandardError());

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(exe, {"en*loaderflag*"});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(registered(), QStringList{QString::number(first.processId()) + ".plist"});
  const QStringList held = assertions();
  ASSERT_EQ(held.size(), 1) << qPrintable(held.join(", "));
  EXPECT_TRUE(held[0].startsWith(QString::number(first.processId()) + "-"));
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}

// Root writes the bundle's settings file at the first start and at every
// language change: through the bundle's own folders, so a link put in place of
// one of them, or of the file, never leads the write elsewhere.
TEST(StartUp, TheBundlesSettingsFileIsNeverWrittenThroughALink) {
  struct Row {
    const char* what;
    QString linked;  // below the bundle; "" for none
  } const rows[] = {
      {"no link", ""},
      {"a link in place of the file", "Contents/Resources/PrivateData.plist"},
      {"a link in place of Resources", "Contents/Resources"},
      {"a link in place of Contents", "Contents"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestWorld w;
    const QString bundle = w.copyBundle();
    const QString file = bundle + "/Contents/Resources/PrivateData.plist";
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
    if (row.linked.isEmpty()) {
      KVPublicUtilities::setLangauage("Deutsch");
      EXPECT_EQ(plist::readDictionary(file)->value("CurLanguage").toString(), "Deutsch");
      struct stat st;
      ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0664u) << "the file keeps its mode";
      continue;
    }
    const QString linked = bundle + "/" + row.linked;
    const QString outside = w.tempPath() + "/elsewhere/" + QFileInfo(linked).fileName();
    const QString outsideFile = outside + file.mid(linked.size());
    QDir().mkpath(w.tempPath() + "/elsewhere");
    ASSERT_TRUE(QFile::rename(linked, outside));
    ASSERT_TRUE(QFile::link(outside, linked));
    const auto contents = [&] {
      QFile f(outsideFile);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    const QDir outsideFolder(QFileInfo(outsideFile).absolutePath());
    const QByteArray before = contents();
    const QStringList entriesBefore = outsideFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    KVPublicUtilities::setLangauage("Deutsch");
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(outsideFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
  }
}

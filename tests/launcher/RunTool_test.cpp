// The launcher against the world's authorisation: a grant starts exactly one
// program with the single language argument, a refusal or cancel starts none.
#include "launcher/RunScript.h"

#include "platform/Authorization.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "support/TestWorld.h"
#include "world/lib/Layout.h"

#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <functional>
#include <poll.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Fixture shared by the RunTool tests; each test gets its own TestWorld and temporary folder, and
// SetUp leaves an executable script there plus the console user's languages, so RunTool has a
// program to start and a language to hand it.
class LauncherRunTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in main program records each start: argument count, the
    // arguments, the user it runs as and its world.
    program = dir.filePath("Quorvan Disk Clone");
    log = dir.filePath("starts.log");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Each start appends one line "count|arguments|user|root" to the log, so a grant run in the
    // world appears as "1|ja*loaderflag*|root|" followed by the world's root, and a second start
    // would add a second line.
    script.write("#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$#\" \"$*\" \"$QDC_PROCESS_USER\" \"$QDC_ROOT\" >> '" +
                 log.toLocal8Bit() + "'\n");
    script.close();
    // Owner read, write and execute only; the script must carry the execute bit to be run as a
    // program.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // ja-JP first is what makes the grant test expect an argument beginning with "ja".
    setUserLanguages({"ja-JP", "en-US"});
  }

  // Changes only AppleLanguages in the console user's .GlobalPreferences inside the world and
  // keeps any other keys, creating the preferences folder first so the write cannot fail for lack
  // of it.
  void setUserLanguages(const QStringList& languages) {
    const QString user = platform::consoleUserName();
    const QString path = platform::preferencesFileForUser(user, ".GlobalPreferences");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A missing or unreadable file starts from an empty dictionary instead of failing.
    QVariantMap prefs = plist::readDictionary(path).value_or(QVariantMap());
    prefs.insert("AppleLanguages", languages);
    ASSERT_TRUE(plist::writeFile(path, prefs));
  }

  // Runs `launch` with the write end of a pipe open, which every program it
  // starts inherits; the read end reaches its end once the last of them has
  // exited. So when this returns true, every start it made is in the log.
  bool startsEnded(const std::function<void()>& launch) {
    int ends[2];
    // The pipe is made before launch so every program launch starts inherits the write end;
    // without that, reaching the end of the read side would say nothing about them.
    if (::pipe(ends) != 0) return false;
    launch();
    ::close(ends[1]);
    bool ended = false;
    QDeadlineTimer deadline(10000);
    // Ten seconds in all; a poll that times out or fails just loops back to the deadline check,
    // and a byte read instead of end-of-file keeps waiting.
    while (!ended && !deadline.hasExpired()) {
      pollfd watch{ends[0], POLLIN, 0};
      if (::poll(&watch, 1, int(deadline.remainingTime())) <= 0) continue;
      char byte;
      ended = ::read(ends[0], &byte, 1) == 0;
    }
    ::close(ends[0]);
    // False on a failed pipe or an expired deadline; callers assert on it, so a hung program fails
    // the test instead of leaving a partial log.
    return ended;
  }

  QStringList starts() const {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // SkipEmptyParts drops the empty piece after the final newline, so two starts give exactly two
    // entries; no log file means no start and an empty list.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  TestWorld world;
  QTemporaryDir dir;
  QString program;
  QString log;
};

TEST_F(LauncherRunTool, AGrantStartsOneProgramWithTheLanguageArgumentAsRoot) {
  world::writeKnob(world.layout(), world::knob::kAuthorization, "grant");
  // Wrapped in startsEnded so the log is complete before it is counted.
  ASSERT_TRUE(startsEnded([&] { EXPECT_EQ(RunScript::RunTool(program), 0); }));
  ASSERT_EQ(starts().size(), 1);
  // One argument: the language from ja-JP reduced to "ja" with "*loaderflag*" appended, run as
  // root with QDC_ROOT set to this world.
  EXPECT_EQ(starts().first(), "1|ja*loaderflag*|root|" + world.root());
}

TEST_F(LauncherRunTool, RefusalAndCancelStartNothing) {
  // Each knob value is paired with the exact status RunTool must return for it.
  struct Case { const char* knob; int status; };
  const Case cases[] = {{"deny", platform::errAuthorizationDenied},
                        {"cancel", platform::errAuthorizationCanceled}};
  for (const Case& c : cases) {
    world::writeKnob(world.layout(), world::knob::kAuthorization, c.knob);
    // Waiting for starts to end even here means a start that a refusal failed to prevent would
    // already be in the log when it is checked.
    ASSERT_TRUE(startsEnded([&] { EXPECT_EQ(RunScript::RunTool(program), c.status) << c.knob; }));
    EXPECT_TRUE(starts().isEmpty()) << c.knob;
  }
}

TEST_F(LauncherRunTool, AMissingProgramIsAFailureNotAStart) {
  world::writeKnob(world.layout(), world::knob::kAuthorization, "grant");
  // A path that was never created: even with a grant the result is the execute failure status.
  EXPECT_EQ(RunScript::RunTool(dir.filePath("nothing here")), platform::errAuthorizationToolExecuteFailure);
}

TEST_F(LauncherRunTool, TheLanguageComesFromTheConsoleUsersPreferences) {
  setUserLanguages({"zh-Hant-TW"});
  // The region is dropped and the script kept: zh-Hant-TW gives zh-Hant.
  EXPECT_EQ(RunScript::GetCurrentLanaguage(), "zh-Hant");
  setUserLanguages({});
  // Nothing recorded for the user: the system's first preferred language.
  EXPECT_EQ(RunScript::GetCurrentLanaguage(), platform::systemPreferredLanguages().value(0));
}

TEST(Authorization, RightsAreCheckedBeforeAnythingRuns) {
  TestWorld world;
  using namespace platform;
  AuthorizationRef ref = nullptr;
  ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &ref), errAuthorizationSuccess);
  // A rights set of one item asking for the execute right.
  AuthorizationItem item{kAuthorizationRightExecute, 0, nullptr, 0};
  AuthorizationRights rights{1, &item};

  world::writeKnob(world.layout(), world::knob::kAuthorization, "grant");
  // Without the right to ask, nothing is granted.
  EXPECT_EQ(AuthorizationCopyRights(ref, &rights, nullptr, kAuthorizationFlagDefaults, nullptr),
            errAuthorizationDenied);
  // Only interaction allowed together with extend rights obtains the right under "grant".
  EXPECT_EQ(AuthorizationCopyRights(ref, &rights, nullptr,
                                    kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights, nullptr),
            errAuthorizationSuccess);
  // Held once granted, whatever the knob says now.
  world::writeKnob(world.layout(), world::knob::kAuthorization, "deny");
  EXPECT_EQ(AuthorizationCopyRights(ref, &rights, nullptr, kAuthorizationFlagExtendRights, nullptr),
            errAuthorizationSuccess);
  // No tool path: the execute call reports an internal error.
  EXPECT_EQ(AuthorizationExecuteWithPrivileges(ref, nullptr, 0, nullptr, nullptr), errAuthorizationInternal);
  EXPECT_EQ(AuthorizationFree(ref, kAuthorizationFlagDefaults), errAuthorizationSuccess);

  // A null place for the reference is rejected before anything is created.
  EXPECT_EQ(AuthorizationCreate(nullptr, nullptr, 0, nullptr), errAuthorizationInvalidRef);
  AuthorizationItem unnamed{nullptr, 0, nullptr, 0};
  AuthorizationRights bad{1, &unnamed};
  // An item without a name makes the whole rights set invalid.
  EXPECT_EQ(AuthorizationCreate(&bad, nullptr, 0, &ref), errAuthorizationInvalidSet);
}

TEST(Authorization, PkexecKeepsTheDisplayAndAParentThatWaits) {
  QProcessEnvironment env;
  env.insert("DISPLAY", ":5");
  env.insert("XAUTHORITY", "/home/u/.Xauthority");
  env.insert("WAYLAND_DISPLAY", "wayland-0");
  env.insert("SECRET", "not handed on");
  const platform::PrivilegedCommand command =
      platform::pkexecCommand("/opt/App/Quorvan Disk Clone", {"en*loaderflag*"}, env);
  // An empty program means no pkexec was found on this host.
  if (command.program.isEmpty()) GTEST_SKIP() << "no pkexec on this host";
  EXPECT_EQ(command.program, "/bin/sh");
  ASSERT_GE(command.arguments.size(), 4);
  EXPECT_EQ(command.arguments[0], "-c");
  // The shell runs a script given as arguments[1]; arguments[2] is the pkexec path it is handed.
  EXPECT_TRUE(command.arguments[2].endsWith("pkexec"));
  EXPECT_TRUE(command.arguments.contains("DISPLAY=:5"));
  EXPECT_TRUE(command.arguments.contains("XAUTHORITY=/home/u/.Xauthority"));
  EXPECT_TRUE(command.arguments.contains("WAYLAND_DISPLAY=wayland-0"));
  // Checked on the joined line, so SECRET is absent both as a name and inside any value.
  EXPECT_FALSE(command.arguments.join(' ').contains("SECRET"));
  // The program path and its single argument come last, each as its own element, spaces included.
  EXPECT_EQ(command.arguments.mid(command.arguments.size() - 2),
            (QStringList{"/opt/App/Quorvan Disk Clone", "en*loaderflag*"}));
}

// The command run for real, with a pkexec that only runs what it is given: the
// program starts from any bundle path (one holding "=" is no assignment for
// env) with its one argument and the display handed on.
TEST(Authorization, PkexecCommandStartsTheProgramFromAnyBundlePath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto writeScript = [](const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  };
  // This pkexec only executes what it is given, so the wrapping command itself is what the test
  // exercises.
  ASSERT_TRUE(writeScript(dir.filePath("bin/pkexec"), "exec \"$@\"\n"));
  const QByteArray oldPath = qgetenv("PATH");
  // Put first on PATH so pkexecCommand finds this pkexec before the host's.
  qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ":" + oldPath);
  const struct { const char* what; QString bundle; } cases[] = {
      {"plain", "Apps/NfrLoader.app"},
      {"spaces", "My Apps/NfrLoader.app"},
      {"an equals sign", "a=b/NfrLoader.app"},
      {"an equals sign first", "=x/Nfr=Loader.app"},
  };
  for (const auto& c : cases) {
    const QString program = mainProgramPathInBundle(dir.filePath(c.bundle));
    const QString started = dir.filePath("started");
    // Removed each round so a record left by an earlier case cannot pass this one.
    QFile::remove(started);
    ASSERT_TRUE(writeScript(program, "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$DISPLAY\" > \"" +
                                         QFile::encodeName(started) + "\"\n")) << c.what;
    QProcessEnvironment env;
    env.insert("DISPLAY", ":5");
    const platform::PrivilegedCommand command = platform::pkexecCommand(program, {"en*loaderflag*"}, env);
    ASSERT_FALSE(command.program.isEmpty()) << c.what;
    QProcess run;
    run.start(command.program, command.arguments);
    ASSERT_TRUE(run.waitForFinished(10000)) << c.what;
    EXPECT_EQ(run.exitCode(), 0) << c.what << ": " << run.readAllStandardError().toStdString();
    QFile record(started);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << c.what << ": the program did not start";
    // One argument, arriving whole, and DISPLAY passed on to the program.
    EXPECT_EQ(record.readAll(), "1|en*loaderflag*|:5\n") << c.what;
  }
  qputenv("PATH", oldPath);
}

}  // namespace

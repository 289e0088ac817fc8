#pragma once
// NSWorkspace and NSRunningApplication. In a world every open is recorded in the
// world's state (tests read it); URLs and documents are handed to xdg-open only
// outside a world.
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace platform {

struct RunningApplication {
  qint64 processIdentifier = 0;
  QString bundleIdentifier;
  QString bundlePath;  // host path of the .app
};

class Workspace {
 public:
  static Workspace& shared();

  bool openURL(const QUrl& url);
  bool openFile(const QString& macPath);
  // Shows the item at the Mac path selected in the file viewer (NSWorkspace
  // selectFile:inFileViewerRootedAtPath:). A world records it as "reveal";
  // outside one the desktop's file manager shows it, else its folder is opened,
  // by a detached process: the call never waits for either.
  bool selectFile(const QString& macPath);
  // Opens an application bundle (host path): brings a running instance of that
  // bundle to the front, else runs its executable detached. YES when it worked.
  bool launchApplication(const QString& bundlePath);

  // Registers this process as running `bundle` (identifier and path), so
  // runningApplications finds it and another start can ask it to come forward.
  // `activate` is called on the main thread when another process asks, unless a
  // quit is under way. The registry is a folder only this user owns and may
  // write (checked through its descriptor); without one the run stays unregistered.
  void registerCurrentApplication(const QString& bundleIdentifier, const QString& bundlePath,
                                  std::function<void()> activate);
  // Withdraws the registration (a quit has begun): a start from now on finds
  // no running instance and is not handed over to one that is ending.
  void unregisterCurrentApplication();
  // The registered instances of this program (same program file, same start
  // time as registered); entries of ended runs are removed on the way.
  QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& identifier) const;
  // Asks a running instance, through its socket in the registry, to come to
  // the front. Nothing read from the registry is ever started. YES when asked.
  bool activateApplication(const RunningApplication& app);
  static qint64 currentProcessIdentifier();
};

// The person at the screen, as far as their session can be found.
struct SessionUser {
  QString name;
  QString home;
  QString runtimeDir;  // their own runtime folder, "" when none
  QString busAddress;  // their session bus, "" when none
};
// The console user outside a world (who started the launcher); nothing when
// there is none or it is root.
std::optional<SessionUser> consoleSessionUser();

struct OpenCommand {
  QString program;
  QStringList arguments;
};
// How a link or document is opened outside a world. Not root: xdg-open, as
// always. Root: xdg-open as `user` (runuser), in a clean environment of their
// session (home, display, runtime folder, bus), so that no browser runs with
// root's rights; nothing when there is no such user. `ours` is this process's
// environment, which the launcher handed the display on in.
std::optional<OpenCommand> openCommandFor(const QString& target, bool asRoot, const std::optional<SessionUser>& user,
                                          const QProcessEnvironment& ours);

// The start time of `pid` (clock ticks after boot, from /proc), -1 when unknown:
// with the pid it names one process, whatever later takes the pid over.
qint64 processStartTime(qint64 pid);
// Where the instance `pid` registered in `registryFolder` listens.
QString activationSocketPath(const QString& registryFolder, qint64 pid);

// Held while a start looks for a running instance and registers itself, so two
// starts close together cannot both find none and both stay.
class ApplicationRegistryLock {
 public:
  ApplicationRegistryLock();
  ~ApplicationRegistryLock();
  ApplicationRegistryLock(const ApplicationRegistryLock&) = delete;
  ApplicationRegistryLock& operator=(const ApplicationRegistryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform

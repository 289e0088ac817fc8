#include "platform/Workspace.h"

#include "platform/Bundle.h"
#include "platform/FileAt.h"
#include "platform/Jobs.h"
#include "platform/SystemInfo.h"
#include "platform/SystemLog.h"
#include "platform/Paths.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "platform/plist/PropertyList.h"
#include "world/lib/Layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// The running programs' folder: the world's, else a folder that only this
// user owns in a place only it (or root) can write: root's below /run, any
// other user's in their own runtime folder. Never a name in a shared folder,
// where another user could make the folder first and fill it.
struct RegistryPlace {
  QString parent, name;
};

std::optional<RegistryPlace> registryPlace() {
  if (auto world = world::Layout::current()) return RegistryPlace{world->state(), QStringLiteral("running")};
  if (::geteuid() == 0) return RegistryPlace{QStringLiteral("/run"), QStringLiteral("quorvan-disk-clone")};
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return std::nullopt;
  return RegistryPlace{runtime, QStringLiteral("qdc-running")};
}

// The folder, open and checked; closed with the object.
class RegistryFolder {
 public:
  RegistryFolder() {
    if (auto place = registryPlace()) {
      fd_ = openPrivateFolder(place->parent, place->name);
      if (fd_ >= 0) path_ = place->parent + '/' + place->name;
    }
  }
  ~RegistryFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegistryFolder(const RegistryFolder&) = delete;
  RegistryFolder& operator=(const RegistryFolder&) = delete;
  int fd() const { return fd_; }
  const QString& path() const { return path_; }
  bool usable() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  QString path_;
};

QString entryName(qint64 pid) { return QString::number(pid) + QStringLiteral(".plist"); }

// The fields of /proc/<pid>/stat after the name, which may hold blanks and ')'.
QList<QByteArray> statFields(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = stat.readAll();
  const qsizetype end = line.lastIndexOf(')');
  if (end < 0) return {};
  return line.mid(end + 2).split(' ');
}

// A process that has ended but is not reaped yet (a zombie) counts as gone.
bool alive(qint64 pid) {
  if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM)) return false;
  const QList<QByteArray> fields = statFields(pid);
  return !fields.isEmpty() && fields.first() != "Z";
}

// Whether `pid` runs the same program file as this process.
bool runsThisProgram(qint64 pid) {
  struct stat self, other;
  if (::stat("/proc/self/exe", &self) != 0) return false;
  const QByteArray exe = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
  return ::stat(exe.constData(), &other) == 0 && self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

struct Registration {
  QString folder;  // the checked folder's path, for the socket and the withdrawal
  QString file;
  QLocalServer* server = nullptr;
  std::function<void()> activate;
};
Registration* g_registration = nullptr;

void withdraw() {
  if (!g_registration || g_registration->file.isEmpty()) return;
  RegistryFolder folder;
  if (folder.usable() && folder.path() == g_registration->folder)
    ::unlinkat(folder.fd(), QFile::encodeName(g_registration->file).constData(), 0);
  g_registration->file.clear();
}

void unregister() { withdraw(); }

// The registered instances of this program. An entry counts only while its
// process runs this program's file and started when the entry says: a pid
// that a killed run left behind and another process took over is stale.
QList<RunningApplication> registeredApplications() {
  QList<RunningApplication> out;
  RegistryFolder folder;
  if (!folder.usable()) return out;
  DIR* dir = ::fdopendir(::dup(folder.fd()));
  if (!dir) return out;
  QList<QByteArray> names;
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray name(e->d_name);
    if (name.endsWith(".plist") && !name.startsWith('.')) names << name;
  }
  ::closedir(dir);
  for (const QByteArray& name : names) {
    const auto d = plist::dictionaryFromData(readAt(folder.fd(), name.constData()).value_or(QByteArray()));
    RunningApplication app;
    qint64 startTime = -1;
    if (d) {
      app.processIdentifier = d->value("pid").toLongLong();
      app.bundleIdentifier = d->value("bundleIdentifier").toString();
      app.bundlePath = d->value("bundlePath").toString();
      startTime = d->value("startTime", -1).toLongLong();
    }
    const bool self = app.processIdentifier == Workspace::currentProcessIdentifier();
    if (!d || !alive(app.processIdentifier) || startTime < 0 ||
        startTime != processStartTime(app.processIdentifier) || (!self && !runsThisProgram(app.processIdentifier))) {
      ::unlinkat(folder.fd(), name.constData(), 0);  // a run that ended without unregistering
      continue;
    }
    out.append(app);
  }
  return out;
}

// `argv` started detached as the user's session would run it: as root, as the
// console user with their environment, as `openCommandFor` runs xdg-open.
bool startInSession(const QStringList& argv, const QString& what) {
  const bool asRoot = ::geteuid() == 0;
  const auto command =
      openCommandFor(what, asRoot, asRoot ? consoleSessionUser() : std::nullopt, QProcessEnvironment::systemEnvironment());
  if (!command) {
    SystemLog("open: no console user to open %s for; not opened as root", qUtf8Printable(what));
    return false;
  }
  // The command ends with "xdg-open" and the target; the same user and
  // environment run `argv` instead.
  QStringList all = QStringList{command->program} + command->arguments;
  all.resize(all.size() - 2);
  all += argv;
  const QString program = all.takeFirst();
  return QProcess::startDetached(program, all);
}

bool openOutsideWorld(const QString& target) {
  return startInSession({QStringLiteral("xdg-open"), target}, target);
}

bool askToActivate(qint64 pid) {
  RegistryFolder folder;
  if (!folder.usable()) return false;
  QLocalSocket socket;
  socket.connectToServer(activationSocketPath(folder.path(), pid));
  if (!socket.waitForConnected(2000)) return false;
  socket.write("activate\n");
  socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace

Workspace& Workspace::shared() {
  static Workspace* workspace = new Workspace;
  return *workspace;
}

qint64 Workspace::currentProcessIdentifier() { return qint64(::getpid()); }

bool Workspace::openURL(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return false;
  if (auto world = world::Layout::current()) {
    if (world::urlShouldFailToOpen(*world, url.scheme())) return false;
    world::recordOpened(*world, "url", url.toString(QUrl::FullyEncoded));
    return true;
  }
  return openOutsideWorld(url.toString());
}

bool Workspace::openFile(const QString& macPath) {
  if (macPath.isEmpty() || !QFileInfo::exists(hostPath(macPath))) return false;
  if (auto world = world::Layout::current()) {
    world::recordOpened(*world, "file", macPath);
    return true;
  }
  return openOutsideWorld(macPath);
}

bool Workspace::selectFile(const QString& macPath) {
  if (macPath.isEmpty() || !QFileInfo::exists(hostPath(macPath))) return false;
  if (auto world = world::Layout::current()) {
    world::recordOpened(*world, "reveal", macPath);
    return true;
  }
  // The freedesktop file-manager interface selects the item; without a session
  // bus or a file manager that serves it, the folder that holds it is opened.
  // The bus may take seconds to answer: the choice is made by a detached shell,
  // so the caller (a click in the browser) never waits and no child is left
  // for it to reap; as root, that shell runs as the console user.
  const QString host = hostPath(macPath);
  const QString uri = QUrl::fromLocalFile(host).toString(QUrl::FullyEncoded);
  QStringList ask = {"dbus-send", "--session", "--print-reply", "--reply-timeout=2000",
                     "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"};
  for (QString& a : ask) a = shellQuote(a);
  const QString line = ask.join(' ') + " >/dev/null 2>&1 || exec xdg-open " +
                       shellQuote(QFileInfo(host).absolutePath()) + " >/dev/null 2>&1";
  return startInSession({QStringLiteral("/bin/sh"), QStringLiteral("-c"), line}, macPath);
}

bool Workspace::launchApplication(const QString& bundlePath) {
  const QString abs = QDir(bundlePath).absolutePath();
  if (!QFileInfo(abs).isDir()) return false;
  if (auto world = world::Layout::current()) world::recordOpened(*world, "application", abs);
  // Already running: bring that instance to the front.
  for (const RunningApplication& app : registeredApplications()) {
    if (QDir(app.bundlePath).absolutePath() == abs && app.processIdentifier != currentProcessIdentifier())
      if (askToActivate(app.processIdentifier)) return true;
  }
  const QString exe = Bundle(abs).executablePath();
  if (!QFileInfo(exe).isExecutable()) return false;
  return QProcess::startDetached(exe, {}, QFileInfo(exe).absolutePath());
}

void Workspace::registerCurrentApplication(const QString& bundleIdentifier, const QString& bundlePath,
                                           std::function<void()> activate) {
  if (g_registration) return;
  RegistryFolder folder;
  if (!folder.usable()) {
    SystemLog("no private folder for the running programs; this run is not registered");
    return;
  }
  g_registration = new Registration;
  g_registration->folder = folder.path();
  g_registration->activate = std::move(activate);
  const qint64 pid = currentProcessIdentifier();
  const QVariantMap entry{{"pid", pid},
                          {"startTime", processStartTime(pid)},
                          {"bundleIdentifier", bundleIdentifier},
                          {"bundlePath", QDir(bundlePath).absolutePath()}};
  if (replaceAt(folder.fd(), QFile::encodeName(entryName(pid)).constData(), plist::toXml(entry), 0600))
    g_registration->file = entryName(pid);
  std::atexit(unregister);
  if (QCoreApplication::instance()) {
    auto* server = new QLocalServer(QCoreApplication::instance());
    const QString socketPath = activationSocketPath(folder.path(), pid);
    ::unlinkat(folder.fd(), QFile::encodeName(QFileInfo(socketPath).fileName()).constData(), 0);
    if (server->listen(socketPath)) {
      QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
          QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
          // A quit under way keeps its window hidden; the program is ending.
          if (g_registration && g_registration->activate && !quitUnderWay()) g_registration->activate();
        }
      });
    } else {
      SystemLog("running programs: cannot listen on %s", qUtf8Printable(socketPath));
    }
    g_registration->server = server;
  }
}

void Workspace::unregisterCurrentApplication() {
  if (!g_registration) return;
  withdraw();
  if (g_registration->server) g_registration->server->close();
}

bool Workspace::activateApplication(const RunningApplication& app) {
  if (app.processIdentifier == currentProcessIdentifier()) return false;
  return askToActivate(app.processIdentifier);
}

qint64 processStartTime(qint64 pid) {
  // Field 22 of /proc/<pid>/stat, the 20th after the name.
  const QList<QByteArray> fields = statFields(pid);
  bool ok = false;
  const qint64 start = fields.value(19).toLongLong(&ok);
  return ok ? start : -1;
}

QString activationSocketPath(const QString& registryFolder, qint64 pid) {
  return registryFolder + '/' + QString::number(pid) + QStringLiteral(".sock");
}

ApplicationRegistryLock::ApplicationRegistryLock() {
  RegistryFolder folder;
  if (!folder.usable()) return;
  fd_ = ::openat(folder.fd(), ".lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ApplicationRegistryLock::~ApplicationRegistryLock() {
  if (fd_ >= 0) ::close(fd_);
}

QList<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(const QString& identifier) const {
  QList<RunningApplication> out;
  for (const RunningApplication& app : registeredApplications())
    if (app.bundleIdentifier == identifier) out.append(app);
  return out;
}

std::optional<SessionUser> consoleSessionUser() {
  const QString name = consoleUserName();
  if (name.isEmpty() || name == QLatin1String("root")) return std::nullopt;
  const passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
  if (!pw || pw->pw_uid == 0) return std::nullopt;
  SessionUser user{name, QString::fromLocal8Bit(pw->pw_dir), {}, {}};
  // Their runtime folder counts only while it is theirs.
  const QByteArray runtime = "/run/user/" + QByteArray::number(pw->pw_uid);
  struct stat st;
  if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == pw->pw_uid) {
    user.runtimeDir = QString::fromLocal8Bit(runtime);
    if (::lstat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == pw->pw_uid)
      user.busAddress = "unix:path=" + user.runtimeDir + "/bus";
  }
  return user;
}

std::optional<OpenCommand> openCommandFor(const QString& target, bool asRoot, const std::optional<SessionUser>& user,
                                          const QProcessEnvironment& ours) {
  if (!asRoot) return OpenCommand{QStringLiteral("xdg-open"), {target}};
  if (!user || user->name.isEmpty() || user->name == QLatin1String("root")) return std::nullopt;
  QStringList environment{"HOME=" + user->home, "USER=" + user->name, "LOGNAME=" + user->name,
                          QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
    if (ours.contains(QLatin1String(name))) environment << QLatin1String(name) + '=' + ours.value(QLatin1String(name));
  if (!user->runtimeDir.isEmpty()) environment << "XDG_RUNTIME_DIR=" + user->runtimeDir;
  if (!user->busAddress.isEmpty()) environment << "DBUS_SESSION_BUS_ADDRESS=" + user->busAddress;
  // `env -i` leaves nothing of root's environment; every word before xdg-open
  // holds "=", and the target comes after it, so it is never taken for one.
  return OpenCommand{QStringLiteral("runuser"),
                     QStringList{"-u", user->name, "--", "env", "-i"} + environment +
                         QStringList{QStringLiteral("xdg-open"), target}};
}

}  // namespace platform

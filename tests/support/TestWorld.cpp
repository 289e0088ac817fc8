/*
 * Gives each test its own world and undoes it afterwards: the constructor builds the world in a
 * temporary folder, points QDC_ROOT at its root and clears the cached platform answers so later
 * lookups see that root, and the destructor restores QDC_ROOT's former value or absence and clears
 * them again. The rest are helpers built on that world or used beside it: running the qdc-world
 * tool on it, copying the built bundle so a test may write its settings, copying a folder tree,
 * and waiting on a condition while events run.
 */
#include "TestWorld.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/Settings.h"
#include "services/Localization.h"
#include "world/lib/Tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

// The last step points the main bundle back at the built bundle, which undoes any copyBundle()
// made by the world that just ended.
void resetPlatformCaches() {
  platform::resetPathsForTesting();
  platform::UserDefaults::resetForTesting();
  resetSettingsForTesting();
  platform::Bundle::setMainBundlePath(QStringLiteral(QDC_BUILD_APP_BUNDLE));
}

TestWorld::TestWorld(const world::CreateOptions& options) {
  // Recorded separately because qgetenv() gives an empty array both for an unset variable and for
  // one set to empty, and the destructor must tell these apart.
  hadRoot_ = qEnvironmentVariableIsSet("QDC_ROOT");
  oldRoot_ = qgetenv("QDC_ROOT");
  // When the temporary folder is not valid, createWorld() is never called and ok_ stays false;
  // QDC_ROOT is still pointed at the root either way.
  ok_ = temp_.isValid() && world::createWorld(dir(), options, &error_);
  qputenv("QDC_ROOT", QFile::encodeName(root()));
  resetPlatformCaches();
}

TestWorld::~TestWorld() {
  if (hadRoot_)
    qputenv("QDC_ROOT", oldRoot_);
  else
    qunsetenv("QDC_ROOT");
  resetPlatformCaches();
}

world::CreateOptions TestWorld::demo() {
  world::CreateOptions options;
  options.demo = true;
  return options;
}

QString TestWorld::host(const QString& macPath) const { return root() + macPath; }

int TestWorld::command(const QString& command, const QStringList& args, QString* output) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(world::defaultToolsDir() + "/qdc-world", QStringList{command, dir()} + args);
  // Sixty seconds at most; a run still going is killed and reaped, and the call answers -1.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (output) *output = QString::fromUtf8(p.readAll());
  // A crash also answers -1, so -1 never tells a timeout from an abnormal end.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The part of the path below `from` is joined to `to`: from "/a" with path "/a/b/c" gives to +
    // "/b/c".
    const QString target = to + path.mid(from.size());
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink()) {
      // The link gets the target that symLinkTarget() reports, not a copy of the linked item; a
      // failed link or mkpath does not stop the copy, and only a failed file copy makes the result
      // false.
      QFile::link(info.symLinkTarget(), target);
    } else if (info.isDir()) {
      QDir().mkpath(target);
    } else {
      QDir().mkpath(QFileInfo(target).absolutePath());
      if (!QFile::copy(path, target)) return false;
      QFile(target).setPermissions(QFile(path).permissions());
    }
  }
  return true;
}

QString TestWorld::copyBundle() {
  const QString target = temp_.path() + "/bundle/Quorvan Disk Clone.app";
  copyTree(QStringLiteral(QDC_BUILD_APP_BUNDLE), target);
  // A run of the program writes its choices into the built bundle's settings;
  // a test starts from the settings file as shipped.
  const QString settings = target + "/Contents/Resources/PrivateData.plist";
  QFile::remove(settings);
  QFile::copy(QStringLiteral(QDC_SOURCE_DIR) + "/resources/PrivateData.plist", settings);
  QFile(settings).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther);
  platform::Bundle::setMainBundlePath(target);
  return target;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is checked before the deadline, so one that already holds answers true even with
  // a timeout of zero; between checks events run for up to 20 ms and the thread sleeps 2 ms.
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

/*
 * Maps between Mac paths and host paths under a world root read once from QDC_ROOT and cached,
 * with one mutex guarding both that root and the process's temporary folder. hostPath adds the
 * root in front of a Mac path and macPathFromHost strips it off again. realMacPath resolves links
 * one component at a time through hostPath, so a link's absolute target starts again at the
 * world's root. toolPath and toolEnvironment point child processes at the world's tools, and
 * resetPathsForTesting clears the cached root so the next systemRoot call reads QDC_ROOT again.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
bool g_rootKnown = false;
QString g_root;
QString g_temp;

QString computeRoot() {
  const QString env = QString::fromLocal8Bit(qgetenv("QDC_ROOT"));
  // An empty value or "/" means there is no world, so every later mapping leaves paths unchanged.
  if (env.isEmpty() || env == "/") return QString();
  QString abs = QDir(env).absolutePath();
  while (abs.size() > 1 && abs.endsWith('/')) abs.chop(1);
  return abs;
}

void removeTemp() {
  if (!g_temp.isEmpty()) QDir(g_temp).removeRecursively();
}

}  // namespace

QString systemRoot() {
  std::lock_guard lock(g_mutex);
  if (!g_rootKnown) {
    g_root = computeRoot();
    g_rootKnown = true;
  }
  return g_root;
}

bool inWorld() { return !systemRoot().isEmpty(); }

QString hostPath(const QString& macPath) {
  const QString root = systemRoot();
  if (root.isEmpty() || !macPath.startsWith('/')) return macPath;
  if (macPath == "/") return root;
  return root + macPath;
}

QString macPathFromHost(const QString& host) {
  const QString root = systemRoot();
  const QString abs = QFileInfo(host).absoluteFilePath();
  if (root.isEmpty()) return abs;
  if (abs == root) return "/";
  // The slash after the root is required, so "/w2/x" is not taken as inside root "/w", while
  // "/w/a" gives "/a".
  if (abs.startsWith(root + '/')) return abs.mid(root.size());
  return QString();
}

// A link "/a/l" to "/x" turns "/a/l/b" into "/x/b", because an absolute target clears what was
// already resolved. A relative target "y" instead gives "/a/y/b". A ".." at the top stays at "/".
QString realMacPath(const QString& macPath, bool followLast) {
  if (!macPath.startsWith('/')) return macPath;
  QStringList pending = macPath.split('/', Qt::SkipEmptyParts);
  QStringList done;
  int hops = 0;
  bool resolving = true;
  while (!pending.isEmpty()) {
    const QString part = pending.takeFirst();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (!done.isEmpty()) done.removeLast();
      continue;
    }
    if (!resolving || (pending.isEmpty() && !followLast)) {
      done << part;
      continue;
    }
    // lstat is called on the host form of the prefix resolved so far, so each link is read where
    // it stands in the world.
    const QByteArray host = hostPath('/' + (QStringList(done) << part).join('/')).toUtf8();
    struct stat st;
    if (::lstat(host.constData(), &st) != 0) {
      resolving = false;  // no link below a missing entry
      done << part;
      continue;
    }
    // From the 41st link on, a link is kept as a plain component. A target that cannot be read (n
    // <= 0) is kept the same way.
    if (S_ISLNK(st.st_mode) && ++hops <= 40) {
      QByteArray target(4096, 0);
      const ssize_t n = ::readlink(host.constData(), target.data(), target.size());
      if (n > 0) {
        const QString to = QString::fromUtf8(target.constData(), n);
        if (to.startsWith('/')) done.clear();
        pending = to.split('/', Qt::SkipEmptyParts) + pending;
        continue;
      }
    }
    done << part;
  }
  return '/' + done.join('/');
}

QString toolPath(const QString& macToolPath) {
  if (macToolPath == "/bin/sh" || macToolPath == "/bin/bash") return macToolPath;
  return hostPath(macToolPath);
}

QProcessEnvironment toolEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString root = systemRoot();
  if (!root.isEmpty()) {
    // Only the world's tools: a tool it lacks is not found, never the host's.
    env.insert("PATH", QStringList{root + "/usr/bin", root + "/bin", root + "/usr/sbin",
                                   root + "/sbin"}.join(':'));
    env.insert("QDC_ROOT", root);
  }
  return env;
}

QString temporaryDirectory() {
  std::lock_guard lock(g_mutex);
  // The folder is made again if it has vanished. removeTemp is registered with atexit only when
  // the first folder is made. If mkdtemp fails, the shared temporary path is used instead.
  if (g_temp.isEmpty() || !QFileInfo(g_temp).isDir()) {
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + "/qdc-XXXXXX");
    if (::mkdtemp(pattern.data())) {
      const bool first = g_temp.isEmpty();
      g_temp = QFile::decodeName(pattern);
      if (first) std::atexit(removeTemp);
    } else {
      g_temp = QDir::tempPath();
    }
  }
  return g_temp;
}

void resetPathsForTesting() {
  std::lock_guard lock(g_mutex);
  g_rootKnown = false;
  g_root.clear();
}

}  // namespace platform

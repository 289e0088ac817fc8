/*
 * Marks chosen folders under a home's Library as privacy-protected, and refuses to list or open
 * them unless the world's Full Disk Access knob grants access. With no system world, access is
 * always granted. A Privacy object reads the knob once, when it is constructed, so each free
 * wrapper function reads it afresh on every call. Paths are cleaned and mapped to host paths
 * before the file system is touched.
 */
#include "platform/Privacy.h"

#include "platform/Paths.h"
#include "platform/SystemWorld.h"
#include "world/lib/Layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

const QStringList& protectedLibraryFolders() {
  static const QStringList list{"Safari", "Mail", "Messages", "Cookies", "HomeKit", "Suggestions",
                                "Application Support/com.apple.TCC", "Containers/com.apple.Safari"};
  return list;
}

QString normalized(const QString& macPath) {
  QString p = QDir::cleanPath(macPath);
  // "/var/..." is rewritten as "/private/var/...", so root's home is matched in either spelling.
  if (p == "/var" || p.startsWith("/var/")) p = "/private" + p;
  return p;
}

}  // namespace

bool fullDiskAccessGranted() {
  auto layout = systemWorld();
  if (!layout) return true;
  return world::readKnob(*layout, world::knob::kFullDiskAccess, true).toBool();
}

bool isPrivacyProtected(const QString& macPath) {
  const QString p = normalized(macPath);
  QString home;
  const QStringList parts = p.split('/', Qt::SkipEmptyParts);
  // Any path two levels under /Users names a home. For example, "/Users/ann/Library/Mail/x" gives
  // the home "/Users/ann", which then matches "Mail".
  if (parts.size() >= 2 && parts[0] == "Users")
    home = "/Users/" + parts[1];
  else if (p.startsWith("/private/var/root"))
    home = "/private/var/root";
  if (home.isEmpty()) return false;
  for (const QString& f : protectedLibraryFolders()) {
    const QString dir = home + "/Library/" + f;
    // Only the folder itself or a path past a slash matches, so "Library/Mailbox" is not taken for
    // "Library/Mail".
    if (p == dir || p.startsWith(dir + "/")) return true;
  }
  return false;
}

std::optional<QStringList> contentsOfDirectoryAtPath(const QString& macPath, QString* error) {
  return Privacy().contentsOfDirectoryAtPath(macPath, error);
}

bool isReadableFileAtPath(const QString& macPath, QString* error) {
  return Privacy().isReadableFileAtPath(macPath, error);
}

Privacy::Privacy() : granted_(fullDiskAccessGranted()) {}

bool Privacy::refuses(const QString& macPath) const { return !granted_ && isPrivacyProtected(macPath); }

std::optional<QStringList> Privacy::contentsOfDirectoryAtPath(const QString& macPath, QString* error) const {
  const QString host = hostPath(QDir::cleanPath(macPath));
  // Existence is checked before refusal, so a missing protected folder reports "No such file or
  // directory".
  if (!QFileInfo(host).isDir()) {
    if (error) *error = "No such file or directory";
    return std::nullopt;
  }
  if (refuses(macPath)) {
    if (error) *error = "Operation not permitted";
    return std::nullopt;
  }
  // A folder the process may not open lists as empty in QDir: asked first.
  DIR* dir = ::opendir(QFile::encodeName(host).constData());
  if (!dir) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  ::closedir(dir);
  return QDir(host).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool Privacy::isReadableFileAtPath(const QString& macPath, QString* error) const {
  if (refuses(macPath)) {
    if (error) *error = "Operation not permitted";
    return false;
  }
  // O_NOFOLLOW makes a link at the last component fail, and O_NONBLOCK keeps the open from waiting
  // on a pipe. The file is only opened to test access, then closed.
  const int fd = ::open(QFile::encodeName(hostPath(QDir::cleanPath(macPath))).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ::close(fd);
  return true;
}

bool fileExistsAtPath(const QString& macPath) {
  // A dangling link still counts as existing: exists follows the link, while isSymLink looks at
  // the entry itself.
  return QFileInfo::exists(hostPath(QDir::cleanPath(macPath))) || QFileInfo(hostPath(macPath)).isSymLink();
}

}  // namespace platform

/*
 * Builds the name and path of a copy's destination folder from a timestamp, and the destination
 * record that pairs a bound volume with that name and, on the startup volume only, a Desktop
 * fallback.
 */
#include "copy/CopyFolder.h"

namespace copyscreen {

QString copyFolderName(const QDateTime& now) {
  return QStringLiteral("QuorvanDiskClone(%1)").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString copyFolderPath(const QString& volumePath, const QDateTime& now) {
  // At "/" the plain join would give a double slash, so the root gets a single one.
  if (volumePath == QLatin1String("/")) return QLatin1Char('/') + copyFolderName(now);
  return volumePath + QLatin1Char('/') + copyFolderName(now);
}

QString desktopFolderPath(const QString& consoleUser, const QDateTime& now) {
  return QStringLiteral("/Users/%1/Desktop/").arg(consoleUser) + copyFolderName(now);
}

CopyDestination copyDestination(const BoundVolume& volume, const CopyFolderRequest& r) {
  CopyDestination d;
  d.volume = volume;
  d.folderName = copyFolderName(r.now);
  // A need of zero or below (unknown) always fits. Otherwise it must not exceed the free bytes: 5
  // GB into 4 GB free gives no fallback.
  const bool fits = r.need <= 0 || r.need <= r.volumeFree;
  // A name that is not one folder of /Users leads nowhere of the user's.
  const bool plainName = !r.consoleUser.isEmpty() && !r.consoleUser.contains(QLatin1Char('/')) &&
                         r.consoleUser != QLatin1String(".") && r.consoleUser != QLatin1String("..");
  // Other mount points always leave fallbackParent empty.
  if (volume.mountPoint == QLatin1String("/") && plainName && fits)
    d.fallbackParent = QStringLiteral("/Users/%1/Desktop").arg(r.consoleUser);
  return d;
}

}  // namespace copyscreen

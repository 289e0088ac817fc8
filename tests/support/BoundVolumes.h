#pragma once
// Destinations for engine tests: the volume that holds a Mac path of the test's
// world, bound as it is described now (a screen binds what its list showed).
#include <QDir>
#include <QFile>
#include <QString>

#include "platform/Paths.h"
#include "services/CopyDestination.h"
#include "services/DiskIdentity.h"

namespace bound_test {

// The mount point of the volume holding `macPath`: "/Volumes/<name>" or "/".
inline QString volumeOf(const QString& macPath) {
  const QStringList parts = QDir::cleanPath(macPath).split('/', Qt::SkipEmptyParts);
  if (parts.size() >= 2 && parts[0] == "Volumes") return "/Volumes/" + parts[1];
  return "/";
}

// The volume holding `macPath`; one that cannot be described binds to nothing
// that any check accepts.
inline BoundVolume boundVolumeOf(const QString& macPath) {
  const QString top = volumeOf(macPath);
  if (std::optional<BoundVolume> b = describeMountedVolume(top)) return *b;
  return BoundVolume{top, {}};
}

// A copy into the folder `macFolder`. Directly at a volume's top it is the
// copy's own folder there; deeper (a Desktop), the volume's top is made to
// refuse a folder of that name (a file stands there), so the copy falls back
// to the folder's parent as it does on a sealed startup volume.
inline CopyDestination copyInto(const QString& macFolder) {
  CopyDestination d;
  const QString parent = macFolder.section('/', 0, -2).isEmpty() ? "/" : macFolder.section('/', 0, -2);
  d.volume = boundVolumeOf(macFolder);
  d.folderName = macFolder.section('/', -1);
  if (parent != d.volume.mountPoint) {
    d.fallbackParent = parent;
    QFile blocker(platform::hostPath(QDir::cleanPath(d.volume.mountPoint + "/" + d.folderName)));
    if (blocker.open(QIODevice::WriteOnly)) blocker.close();
  }
  return d;
}

}  // namespace bound_test

#pragma once
// Where a copy goes: a new folder named after the product and the local time,
// made by the copy engine directly inside the top of the volume the user chose
// (services/CopyDestination.h). Never a folder with intermediate folders: a
// volume that has gone must not turn into a plain folder of that name on the
// startup disk.
#include <QDateTime>
#include <QString>

#include "services/CopyDestination.h"

namespace copyscreen {

// "QuorvanDiskClone(yyyy-MM-dd HH:mm:ss)" of `now`.
QString copyFolderName(const QDateTime& now);
// The folder for a copy onto the volume mounted at `volumePath` ("/" included).
QString copyFolderPath(const QString& volumePath, const QDateTime& now);
// The Desktop fallback of the startup volume, in the console user's home.
QString desktopFolderPath(const QString& consoleUser, const QDateTime& now);

struct CopyFolderRequest {
  qint64 volumeFree = -1;  // the chosen volume's free bytes
  qint64 need = -1;        // bytes to copy, -1 unknown
  QString consoleUser;
  QDateTime now;
};

// The destination of a copy onto `volume`. On the startup volume, whose sealed
// system part may refuse a folder at "/", the console user's Desktop is the
// fallback when the volume has room for what is to be copied.
CopyDestination copyDestination(const BoundVolume& volume, const CopyFolderRequest& request);

}  // namespace copyscreen

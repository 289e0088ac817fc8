#pragma once
// The copy into a mounted image, as the file manager copies: every file, folder
// and link keeps its mode, its owner (when root copies) and its access and
// modification times. The source is walked through descriptors: each entry is
// opened relative to its open folder without following a link and without
// waiting, its type is taken from what was opened, and its data is read from
// that descriptor. An entry swapped for a link after it was looked at is taken
// as the link, never read through; pipes, sockets and devices are never opened
// for reading and are left out (logged).
#include <QString>
#include <atomic>

namespace dmg {

struct CopyEnd {
  enum class Kind {
    Done,
    Cancelled,   // `cancelled` was set: between entries or between chunks of a file
    Unreadable,  // an entry could not be listed or read (privacy applied): `unreadable` names it
    Failed,      // the image's side refused: `error` says what
  };
  Kind kind = Kind::Done;
  QString unreadable;
  QString error;
};

// Copies the item at `fromMac` (the item itself when it is a link) with
// everything below it into the folder `toFolderHost` (a host path inside the
// image) under `toName`; a name that stands there already is refused.
CopyEnd copyItemInto(const QString& fromMac, const QString& toFolderHost, const QString& toName,
                     const std::atomic<bool>& cancelled);

// Gives the image's folder `imageFolderHost`, whose files are in place, the
// owner, mode and times of the folder at `fromMac`. For a folder that stands
// in the image for a source folder packed by its entries.
bool keepFolderOf(const QString& fromMac, const QString& imageFolderHost);

}  // namespace dmg

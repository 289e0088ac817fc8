#pragma once
// Where a copy writes: the volume the user chose, checked again just before
// anything is written, and the copy's dated folder at its top, made and opened
// once and then held by descriptor.
//
// The program runs as root, and the top of a volume is writable by its user: a
// path there may be swapped for a link at any moment. So the folder is made and
// opened from the volume's own descriptor without following a link, and every
// write goes through descriptors held from then on (rsync works in a folder it
// was handed as its working folder, never by path). Whether the path still
// names the folder is asked after each item and at the end: a folder moved or
// replaced fails the copy, so the user is never shown a link as the result.
#include <QString>
#include <sys/types.h>

#include "services/DiskIdentity.h"

struct CopyDestination {
  BoundVolume volume;  // the volume the user chose, as it was listed
  QString folderName;  // the dated folder made at its top
  // A folder of the startup volume where the dated folder goes when the
  // volume's top refuses one (the sealed system root); empty: nowhere else.
  QString fallbackParent;
};

class DestinationFolder {
 public:
  enum class Outcome {
    Opened,
    VolumeChanged,  // the chosen volume left, or another took its mount point
    NotMade,        // no folder of our own could be made and opened there
  };
  enum class Place {
    Same,      // the path names the open folder
    Missing,   // nothing is at the path any more (the volume left)
    Replaced,  // something else stands there
  };

  DestinationFolder() = default;
  ~DestinationFolder();
  DestinationFolder(const DestinationFolder&) = delete;
  DestinationFolder& operator=(const DestinationFolder&) = delete;

  // Checks the volume, then makes and opens the dated folder (runs the disk
  // tool: never on the main thread).
  Outcome open(const CopyDestination& destination);

  int fd() const { return fd_; }
  QString macPath() const { return macPath_; }
  bool onFallback() const { return onFallback_; }
  Place place() const;

  // The folder `name` in the open folder `parentFd`, made when missing (an
  // existing one is taken only when it is a folder of this process's user, not
  // a link), opened without following a link; -1 when refused.
  static int makeFolderAt(int parentFd, const QString& name, mode_t mode = 0755);
  // The folder at a Mac path, every level opened without following a link; -1
  // when one cannot be.
  static int openFolderNoFollow(const QString& macPath);

 private:
  int fd_ = -1;
  QString macPath_;
  bool onFallback_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

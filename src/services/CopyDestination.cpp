/*
 * Makes the copy's dated folder on the chosen volume and keeps it open, so that writing goes
 * through the descriptor rather than the path. open first holds the volume's top folder, then
 * checks that the bound volume still answers at that mount point and that the path still names the
 * folder held. It then makes the dated folder there or, failing that, under the fallback parent.
 * The device and inode recorded on success let place() tell later whether the path still leads to
 * that folder.
 */
#include "services/CopyDestination.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystemInfo.h"
#include "platform/Gate.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace {

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path names the folder held open by `fd` (a link along it may lead there).
bool pathNamesFolder(const QString& macPath, int fd) {
  struct stat atPath, held;
  return ::stat(QFile::encodeName(platform::hostPath(macPath)).constData(), &atPath) == 0 &&
         ::fstat(fd, &held) == 0 && sameEntry(atPath, held);
}

}  // namespace

DestinationFolder::~DestinationFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Starts at the host root and opens one component at a time with O_NOFOLLOW, closing each level
// once the next is open. For "/Volumes/Stick" it opens the root, then Volumes, then Stick.
// cleanPath folds ".." away before the split, and "/" returns the root itself.
int DestinationFolder::openFolderNoFollow(const QString& macPath) {
  int fd = ::open(QFile::encodeName(platform::hostPath(QStringLiteral("/"))).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const QString& part : QDir::cleanPath(macPath).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (fd < 0) break;
    const int next = ::openat(fd, QFile::encodeName(part).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

int DestinationFolder::makeFolderAt(int parentFd, const QString& name, mode_t mode) {
  if (parentFd < 0 || name.isEmpty() || name.contains(QLatin1Char('/'))) return -1;
  const QByteArray n = QFile::encodeName(name);
  // An existing entry is accepted at this point; whether it is a folder of our own is decided
  // below, on the opened descriptor. `mode` applies only when mkdirat creates the folder.
  if (::mkdirat(parentFd, n.constData(), mode) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parentFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // One planted by another user is not ours to fill: its owner could swap what
  // we write into it.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

DestinationFolder::Outcome DestinationFolder::open(const CopyDestination& d) {
  const QString& top = d.volume.mountPoint;
  // Held first, then the volume checked, then the path asked again: the folder
  // held is the top of the volume that answered for that mount point.
  const int volumeFd = openFolderNoFollow(top);
  if (volumeFd < 0) return Outcome::VolumeChanged;
  platform::gatePoint("CopyDestination.check");
  const VolumeCheck verdict = checkBoundVolume(d.volume);
  if (verdict != VolumeCheck::Same || !pathNamesFolder(top, volumeFd)) {
    SystemLog("the copy's destination %s is not the volume chosen", qUtf8Printable(top));
    ::close(volumeFd);
    return Outcome::VolumeChanged;
  }
  platform::FileSystemInfo info;
  // A volume whose info cannot be read is not treated as read-only, so making the folder is still
  // tried.
  const bool readOnly = platform::getFileSystemInfoForPath(top, &info) && !info.writable;
  int fd = readOnly ? -1 : makeFolderAt(volumeFd, d.folderName);
  ::close(volumeFd);
  // The root volume gives "/name" rather than "//name".
  QString path = top == QLatin1String("/") ? QLatin1Char('/') + d.folderName : top + QLatin1Char('/') + d.folderName;
  // On the fallback, path names the fallback folder whether or not it was made; onFallback_ is set
  // only when it was.
  if (fd < 0 && !d.fallbackParent.isEmpty()) {
    const int parentFd = openFolderNoFollow(d.fallbackParent);
    fd = makeFolderAt(parentFd, d.folderName);
    if (parentFd >= 0) ::close(parentFd);
    path = d.fallbackParent + QLatin1Char('/') + d.folderName;
    onFallback_ = fd >= 0;
  }
  if (fd < 0) {
    SystemLog("no folder of the copy could be made in %s", qUtf8Printable(top));
    return Outcome::NotMade;
  }
  struct stat st;
  ::fstat(fd, &st);
  fd_ = fd;
  macPath_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return Outcome::Opened;
}

DestinationFolder::Place DestinationFolder::place() const {
  struct stat st;
  if (::lstat(QFile::encodeName(platform::hostPath(macPath_)).constData(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Place::Missing : Place::Replaced;
  return st.st_dev == device_ && st.st_ino == inode_ ? Place::Same : Place::Replaced;
}

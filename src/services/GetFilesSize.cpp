/*
 * Totals the bytes of the ticked nodes on the global queue and reports the total once to the
 * delegate. addNodes walks the list: a Selected folder is measured on disk, a Selected file gives
 * its stored size, and a PartlySelected node is entered through its taken children.
 * getFileSizeWithPat works on the real path. It leaves out paths holding other volumes, walks a
 * folder entry by entry when that folder holds never-taken items, and otherwise measures it
 * through descriptors with folderSize.
 */
#include "services/GetFilesSize.h"
#include "services/PathRules.h"

#include <QDir>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Gate.h"
#include "platform/Paths.h"
#include "platform/Queue.h"
#include "services/KVPublicUtilities.h"
#include "services/Selection.h"
#include "platform/SystemLog.h"

namespace {

// Sum of the data sizes below the open folder `fd` (which it closes). Folders
// are entered through their descriptors, so no path is built or resolved again.
quint64 folderSize(int fd) {
  // On success the DIR owns fd and closedir closes it; on failure fd is closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  quint64 sum = 0;
  while (struct dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    // Skips "." and "..".
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // A d_type of DT_DIR saves a stat; any other type, DT_UNKNOWN included, goes to fstatat below.
    if (e->d_type == DT_DIR) {
      const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // O_NOFOLLOW keeps a link to a folder from being entered; the recursive call closes the
      // child descriptor, and a folder that cannot be opened adds 0.
      if (child >= 0) sum += folderSize(child);
      continue;
    }
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) sum += folderSize(child);
    } else {
      // Files, links (their own size, because fstatat does not follow them) and other entries add
      // st_size.
      sum += quint64(st.st_size);
    }
  }
  ::closedir(dir);
  return sum;
}

}  // namespace

std::shared_ptr<GetFilesSize> GetFilesSize::create() {
  struct Made : GetFilesSize {};
  return std::make_shared<Made>();
}

quint64 GetFilesSize::getFileSizeWithPat(const QString& path, quint64 totalSize) {
  // Judged by its real path, as the copy takes it; a link counts as itself.
  const QString real = platform::realMacPath(path);
  // A path that holds other volumes adds nothing: the total comes back unchanged.
  if (services::holdsOtherVolumes(real)) return totalSize;
  // A folder that holds what a copy never takes counts by the entries taken.
  if (holdsNeverTaken(real)) {
    const QDir dir(platform::hostPath(real));
    if (!dir.exists()) return totalSize;
    quint64 sum = totalSize;
    // The sum is threaded through each recursive call: starting at 100, taken entries of 10 and 20
    // bytes give 130; entries offered as Never are left out.
    for (const QString& name : dir.entryList(services::kEveryEntry, QDir::Unsorted))
      if (offerOfEntry(Offer::Tick, real, name) != Offer::Never)
        sum = getFileSizeWithPat(FileNode::childPath(real, name), sum);
    return sum;
  }
  const QByteArray host = platform::hostPath(real).toUtf8();
  struct stat st;
  if (::lstat(host.constData(), &st) != 0) return totalSize;
  // A file, or a link counted as itself, adds its st_size.
  if (!S_ISDIR(st.st_mode)) return totalSize + quint64(st.st_size);
  const int fd = ::open(host.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return totalSize;
  return totalSize + folderSize(fd);
}

void GetFilesSize::addNodes(const FileNodeList& arr) {
  for (const FileNodePtr& node : arr) {
    if (!node) continue;
    if (node->state() == FileNode::Selected) {
      // A folder is measured afresh from disk; a file uses the size already stored on the node.
      allFileSize_ += node->isDirectory() ? getFileSizeWithPat(node->path(), 0) : node->size();
    } else if (node->state() == FileNode::PartlySelected) {
      addNodes(takenChildren(*node));
    }
  }
}

void GetFilesSize::getAllFilesSizeWithArr(const FileNodeList& arr) {
  allFileSize_ = 0;
  // The captured shared pointer keeps the object alive until it has reported, and the list is
  // copied into the task.
  std::shared_ptr<GetFilesSize> self = shared_from_this();
  platform::dispatchGlobal([self, arr] {
    self->addNodes(arr);
    platform::gatePoint("GetFilesSize.beforeReport");  // tests hold a total here
    const quint64 total = self->allFileSize_;
    SystemLog("---%llu | %s", static_cast<unsigned long long>(total),
              qUtf8Printable(KVPublicUtilities::longlongDiskSize(qint64(total))));
    // The delegate is copied under the lock and called outside it, so setDelegate on the main
    // thread is not held up by the callback.
    DelegateRef<GetFilesSizeDelegate> receiver;
    {
      std::lock_guard lock(self->delegateMutex_);
      receiver = self->delegate_;
    }
    receiver.call([total](GetFilesSizeDelegate* d) { d->allCopyFilesSize(qint64(total)); });
  });
}

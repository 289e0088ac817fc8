#include "platform/NoFollowTree.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Gate.h"
#include "platform/Paths.h"

namespace platform {
namespace {

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// What a walk does with each entry.
struct Visit {
  // A folder, held open by `fd`, before its entries.
  std::function<bool(int fd)> folder;
  // The same folder after its entries; `entriesDone` is false when one of them failed.
  std::function<bool(int parentFd, const char* name, bool entriesDone)> folderDone;
  // An entry that is not a folder: a file, a link, anything else.
  std::function<bool(int parentFd, const char* name)> other;
};

// Walks the entry `name` of `parentFd` and, for a folder, everything below it.
// `gate` is passed at every folder below the top one, once it is held open: a
// test swaps entries there.
bool walkAt(int parentFd, const char* name, const Visit& visit, const char* gate, bool top) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (errno != ENOTDIR && errno != ELOOP) return false;
    return !visit.other || visit.other(parentFd, name);
  }
  if (!top && gate) gatePoint(gate);
  bool ok = !visit.folder || visit.folder(fd);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (isDotOrDotDot(e->d_name)) continue;
    ok = walkAt(::dirfd(dir), e->d_name, visit, gate, false) && ok;
  }
  ::closedir(dir);
  return visit.folderDone ? visit.folderDone(parentFd, name, ok) : ok;
}

const Visit& removal() {
  static const Visit visit{
      nullptr,
      [](int parentFd, const char* name, bool entriesDone) {
        if (!entriesDone) return false;
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        // Swapped for a link or a file after it was emptied: that goes itself.
        return errno == ENOTDIR && (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT);
      },
      [](int parentFd, const char* name) { return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT; },
  };
  return visit;
}

// Only what the process user owns is changed: another user's entry in the tree is
// theirs to keep. A file with more than one link may be one that lives elsewhere
// too, linked in by whoever may write here: it keeps its mode.
bool mayChangeMode(const struct stat& held) {
  return held.st_uid == ::geteuid() && (S_ISDIR(held.st_mode) || held.st_nlink == 1);
}

Visit modes(mode_t mode) {
  return Visit{
      [mode](int fd) {
        struct stat held;
        if (::fstat(fd, &held) != 0) return false;
        return !mayChangeMode(held) || ::fchmod(fd, mode) == 0;
      },
      nullptr,
      [mode](int parentFd, const char* name) {
        struct stat seen;
        if (::fstatat(parentFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!S_ISREG(seen.st_mode)) return true;
        // Opened without following a link and without waiting on a pipe swapped in;
        // changed only while it is still the file that was seen.
        const int fd = ::openat(parentFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ELOOP;
        struct stat held;
        bool ok = ::fstat(fd, &held) == 0;
        if (ok && S_ISREG(held.st_mode) && held.st_ino == seen.st_ino && held.st_dev == seen.st_dev &&
            mayChangeMode(held))
          ok = ::fchmod(fd, mode) == 0;
        ::close(fd);
        return ok;
      },
  };
}

// Runs `body` with the open folder holding `macPath` and the entry's name.
bool inParent(const QString& macPath, const std::function<bool(int parentFd, const QByteArray& name)>& body) {
  const QFileInfo info(hostPath(macPath));
  const int parent = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno == ENOENT;
  const bool done = body(parent, QFile::encodeName(info.fileName()));
  ::close(parent);
  return done;
}

}  // namespace

bool removeTreeAt(int parentFd, const char* name, const char* gate) {
  return walkAt(parentFd, name, removal(), gate, true);
}

bool setTreeModesAt(int parentFd, const char* name, mode_t mode, const char* gate) {
  return walkAt(parentFd, name, modes(mode), gate, true);
}

std::optional<FileIdentity> identityAt(const QString& macPath) {
  struct stat st;
  if (::lstat(QFile::encodeName(hostPath(macPath)).constData(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_uid, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
}

bool removeTree(const QString& macPath, const char* gate) {
  return inParent(macPath, [gate](int parent, const QByteArray& name) {
    return removeTreeAt(parent, name.constData(), gate);
  });
}

bool setTreeModes(const QString& macPath, mode_t mode, const char* gate) {
  return inParent(macPath, [mode, gate](int parent, const QByteArray& name) {
    return setTreeModesAt(parent, name.constData(), mode, gate);
  });
}

bool removeTreeIfStill(const QString& macPath, const FileIdentity& made, const char* gate) {
  return inParent(macPath, [&made, gate](int parent, const QByteArray& name) {
    struct stat st;
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (st.st_dev != made.device || st.st_ino != made.inode) return false;  // not what was made
    return removeTreeAt(parent, name.constData(), gate);
  });
}

}  // namespace platform

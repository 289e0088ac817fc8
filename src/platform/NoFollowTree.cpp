#include "platform/NoFollowTree.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>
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

// Opens the folder `name` of `fd` without following a link.
int openFolderAt(int fd, const char* name) {
  return ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One folder on the way down: what it was when it was entered and what of it
// is still to be walked.
struct Level {
  std::string name;  // its name in the folder above
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> names;
  size_t next = 0;
  bool ok = true;
};

bool isFolder(int fd, const Level& level) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == level.device && st.st_ino == level.inode;
}

// The folder of `levels.back()`, held anew: up through ".." from `held`, or, when
// that is gone or leads elsewhere (the folder was removed or moved meanwhile),
// down again from the top by the recorded names, each level checked. -1 when the
// way is no longer the one that was walked.
int climb(int top, int held, const std::vector<Level>& levels) {
  const int up = ::openat(held, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (up >= 0 && isFolder(up, levels.back())) return up;
  if (up >= 0) ::close(up);
  int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 1; fd >= 0 && i < levels.size(); ++i) {
    const int down = openFolderAt(fd, levels[i].name.c_str());
    ::close(fd);
    fd = down;
    if (fd >= 0 && !isFolder(fd, levels[i])) {
      ::close(fd);
      fd = -1;
    }
  }
  return fd;
}

// Walks the entry `name` of `parentFd` and, for a folder, everything below it.
// However deep the tree, only a few descriptors are held: the top folder and
// the one being walked. A folder's names are read when it is entered; the walk
// goes down by opening an entry relative to the folder it holds and comes back
// up through "..", checked against the folder it left (see climb). `gate` is
// passed at every folder below the top one, once it is held open: a test swaps
// entries there.
bool walkAt(int parentFd, const char* name, const Visit& visit, const char* gate) {
  const int top = openFolderAt(parentFd, name);
  if (top < 0) {
    if (errno == ENOENT) return true;
    if (errno != ENOTDIR && errno != ELOOP) return false;
    return !visit.other || visit.other(parentFd, name);
  }
  std::vector<Level> levels;
  // Enters the folder held by `fd`: its own visit, then its names.
  const auto enter = [&](int fd, const char* folderName) {
    Level level;
    level.name = folderName;
    struct stat st;
    level.ok = ::fstat(fd, &st) == 0;
    level.device = st.st_dev;
    level.inode = st.st_ino;
    level.ok = level.ok && (!visit.folder || visit.folder(fd));
    std::optional<std::vector<std::string>> names = namesAt(fd);
    if (names)
      level.names = std::move(*names);
    else
      level.ok = false;
    levels.push_back(std::move(level));
  };
  int held = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) {
    ::close(top);
    return false;
  }
  enter(held, name);
  for (;;) {
    Level& here = levels.back();
    if (here.next < here.names.size()) {
      const char* entry = here.names[here.next++].c_str();
      const int fd = openFolderAt(held, entry);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        if (errno != ENOTDIR && errno != ELOOP)
          here.ok = false;
        else if (visit.other && !visit.other(held, entry))
          here.ok = false;
        continue;
      }
      if (gate) gatePoint(gate);
      ::close(held);
      held = fd;
      enter(held, entry);
      continue;
    }
    Level done = std::move(levels.back());
    levels.pop_back();
    if (levels.empty()) {
      ::close(held);
      ::close(top);
      return visit.folderDone ? visit.folderDone(parentFd, name, done.ok) : done.ok;
    }
    const int up = climb(top, held, levels);
    ::close(held);
    held = up;
    if (held < 0) {
      ::close(top);
      return false;
    }
    const bool ok = visit.folderDone ? visit.folderDone(held, done.name.c_str(), done.ok) : done.ok;
    levels.back().ok = ok && levels.back().ok;
  }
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

Visit modes(mode_t folderMode, mode_t mode) {
  return Visit{
      [folderMode](int fd) {
        struct stat held;
        if (::fstat(fd, &held) != 0) return false;
        return !mayChangeMode(held) || ::fchmod(fd, folderMode) == 0;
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

std::optional<std::vector<std::string>> namesAt(int fd) {
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::nullopt;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(dir))
    if (!isDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
  // A folder removed while it is held reads as gone: it holds nothing.
  const bool listed = errno == 0 || errno == ENOENT;
  ::closedir(dir);
  if (!listed) return std::nullopt;
  return names;
}

bool removeTreeAt(int parentFd, const char* name, const char* gate) {
  return walkAt(parentFd, name, removal(), gate);
}

bool setTreeModesAt(int parentFd, const char* name, mode_t folderMode, mode_t fileMode, const char* gate) {
  return walkAt(parentFd, name, modes(folderMode, fileMode), gate);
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

bool setTreeModes(const QString& macPath, mode_t folderMode, mode_t fileMode, const char* gate) {
  return inParent(macPath, [=](int parent, const QByteArray& name) {
    return setTreeModesAt(parent, name.constData(), folderMode, fileMode, gate);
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

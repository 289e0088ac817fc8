/*
 * Helpers that reach files only through open folder descriptors. openFolderChain walks down one
 * folder at a time with openat, readAt and replaceAt work on names inside an open folder, and
 * openPrivateFolder checks owner and mode with fstat on descriptors it opened. Every descriptor
 * returned belongs to the caller, who must close it.
 */
#include "platform/FileAt.h"

#include "platform/SystemLog.h"

#include <QFile>
#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openFolderChain(int baseFd, const QStringList& relative, bool create, mode_t mode) {
  // The base is duplicated so the loop can close every descriptor it holds without closing the
  // caller's; an empty list returns that duplicate, and a failed dup gives -1.
  int fd = ::dup(baseFd);
  for (const QString& part : relative) {
    if (fd < 0) return -1;
    const QByteArray name = QFile::encodeName(part);
    int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing folder is made. The mkdirat result is ignored and the second open decides, so
    // a folder made meanwhile by someone else still works.
    if (next < 0 && errno == ENOENT && create) {
      ::mkdirat(fd, name.constData(), mode);
      next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

int openRegularAt(int dirFd, const char* name, int flags) {
  // O_NONBLOCK keeps the open of a FIFO from blocking before fstat rejects it.
  const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<QByteArray> readAt(int dirFd, const char* name) {
  const int fd = openRegularAt(dirFd, name, O_RDONLY);
  if (fd < 0) return std::nullopt;
  QFile f;
  std::optional<QByteArray> data;
  // QFile does not take over the descriptor, hence the explicit close; an empty file gives an
  // empty array, a failed open gives nullopt.
  if (f.open(fd, QIODevice::ReadOnly)) data = f.readAll();
  f.close();
  ::close(fd);
  return data;
}

bool replaceAt(int dirFd, const char* name, const QByteArray& data, mode_t mode) {
  // Two threads of this process may replace the same file: each its own temporary.
  static std::atomic<unsigned> serial{0};
  // E.g. name "state" in process 1234 gives ".state.1234.0.new": the process id keeps processes
  // apart, the serial keeps threads apart.
  const QByteArray temp = QByteArray(".") + name + "." + QByteArray::number(::getpid()) + "." +
                          QByteArray::number(serial++) + ".new";
  ::unlinkat(dirFd, temp.constData(), 0);
  // O_EXCL with O_NOFOLLOW never opens an existing file or link; mode 0600 holds until fchmod sets
  // the final one.
  const int fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // Short writes continue from where they stopped and EINTR is retried; a write returning 0 or an
  // error ends the loop with failure.
  for (qsizetype done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    done += ok ? n : 0;
  }
  ok = ::fchmod(fd, mode) == 0 && ok;
  ::close(fd);
  // The rename replaces `name` in one step; on any failure the temporary is removed and the old
  // file is left as it was.
  if (!ok || ::renameat(dirFd, temp.constData(), dirFd, name) != 0) {
    ::unlinkat(dirFd, temp.constData(), 0);
    return false;
  }
  return true;
}

namespace {

// Owned by `owner` (or, for a parent, by root) and writable by nobody else.
bool privateEnough(const struct stat& st, bool allowRootOwner) {
  const uid_t self = ::geteuid();
  // Both the group and the others write bits must be clear, and the owner must be this effective
  // user or, when allowed, root.
  const bool ownerOk = st.st_uid == self || (allowRootOwner && st.st_uid == 0);
  return S_ISDIR(st.st_mode) && ownerOk && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int openPrivateFolder(const QString& parent, const QString& name) {
  if (parent.isEmpty() || name.isEmpty() || name.contains('/')) return -1;
  const QByteArray parentPath = QFile::encodeName(parent);
  const int parentFd = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parentFd < 0) {
    SystemLog("private folder: %s cannot be opened", parentPath.constData());
    return -1;
  }
  struct stat st;
  if (::fstat(parentFd, &st) != 0 || !privateEnough(st, true)) {
    SystemLog("private folder: %s may be changed by another user; not used", parentPath.constData());
    ::close(parentFd);
    return -1;
  }
  const QByteArray leaf = QFile::encodeName(name);
  ::mkdirat(parentFd, leaf.constData(), 0700);
  const int fd = ::openat(parentFd, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(parentFd);
  if (fd < 0) {
    SystemLog("private folder: %s/%s cannot be opened", parentPath.constData(), leaf.constData());
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !privateEnough(st, false)) {
    SystemLog("private folder: %s/%s belongs to another user or others may write in it; not used",
              parentPath.constData(), leaf.constData());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform

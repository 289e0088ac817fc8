/*
 * Copies one chosen item, with everything below it, into a folder of a mounted image, and copies a
 * source folder's attributes onto an image folder. copyItemInto opens the item's parent and the
 * target folder, then Copier::entry looks at the entry and passes it to file, folder or link;
 * folder calls entry again for each child, in sorted order. Every helper that stops sets
 * Copier::end and returns false, so the first cancel, unreadable entry or refused write unwinds
 * the whole walk. keepOn gives each copy its source's attributes only after its contents are
 * written.
 */
#include "image/ImageCopy.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Gate.h"
#include "platform/NoFollowTree.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "services/KVLog.h"

namespace dmg {
namespace {

// Upper bound of the read buffer; a 300-byte file gets a 300-byte buffer, a 5 MB file gets
// 1,048,576 bytes.
constexpr size_t kChunk = 1 << 20;

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

// Owner (when root copies), mode and times of `st`, on the open copy `fd`. The
// owner goes first: a change of owner clears the set-id bits that the mode then gives.
bool keepOn(int fd, const struct stat& st) {
  // Only root may give a file away; for anyone else the copy keeps the copying user as owner. The
  // 07777 mask passes permission, set-id and sticky bits but not the file-type bits.
  if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) return false;
  if (::fchmod(fd, st.st_mode & 07777) != 0) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(fd, times) == 0;
}

// write may take fewer bytes than asked, so the loop moves on by what it took until nothing is
// left; any error but EINTR returns false with errno intact for failed() to report.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// One Copier serves one copyItemInto call; `end` stays Done unless a helper records why the walk
// stopped.
class Copier {
 public:
  explicit Copier(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}

  // The entry `name` of the open source folder `from` (Mac path `mac`) as
  // `toName` in the open image folder `to`.
  bool entry(int from, const QByteArray& name, const QString& mac, int to, const QByteArray& toName) {
    if (stopped()) return false;
    struct stat seen;
    // The first look does not follow a link, so a link is copied as a link before anything is
    // opened.
    if (::fstatat(from, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return unreadable(mac);
    if (S_ISLNK(seen.st_mode)) return link(from, name, mac, to, toName);
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return special(mac);
    // The privacy check comes before any open, so a refused path is never read.
    if (privacy_.refuses(mac)) return unreadable(mac);
    platform::gatePoint("makeDmg.copyEntry");  // tests swap the entry here
    // Never waits: a pipe swapped in opens at once and is seen for what it is.
    Fd fd(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
      if (errno == ELOOP) return link(from, name, mac, to, toName);  // swapped for a link: the link is copied
      if (errno == ENXIO) return special(mac);                       // a socket swapped in
      return unreadable(mac);
    }
    struct stat held;
    // The type is taken again from the opened descriptor, because the name may have been replaced
    // between fstatat and openat.
    if (::fstat(fd.fd, &held) != 0) return unreadable(mac);
    if (S_ISREG(held.st_mode)) return file(fd.fd, held, mac, to, toName);
    if (S_ISDIR(held.st_mode)) return folder(fd.fd, held, mac, to, toName);
    return special(mac);
  }

  CopyEnd end;

 private:
  bool stopped() {
    if (!cancelled_.load()) return false;
    end.kind = CopyEnd::Kind::Cancelled;
    return true;
  }
  bool unreadable(const QString& mac) {
    end.kind = CopyEnd::Kind::Unreadable;
    end.unreadable = mac;
    return false;
  }
  bool failed(const QString& what, const QString& path) {
    end.kind = CopyEnd::Kind::Failed;
    // errno is read here, so failed() must be called straight after the call that failed.
    end.error = what + ' ' + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // Returns true: the walk goes on past the skipped entry.
  static bool special(const QString& mac) {
    // Sockets, pipes and devices hold no data to copy.
    KVLog("skipped special file %s", qUtf8Printable(mac));
    return true;
  }

  bool file(int fd, const struct stat& held, const QString& mac, int to, const QByteArray& toName) {
    // O_EXCL with O_NOFOLLOW refuses any name already there, a link included; 0600 holds only
    // until keepOn sets the source's mode.
    Fd out(::openat(to, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return failed(QStringLiteral("cannot copy"), mac);
    std::vector<char> buffer(std::min<size_t>(kChunk, size_t(std::max<off_t>(held.st_size, 1))));
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unreadable(mac);
      // A read of 0 is the end of the file.
      if (n == 0) break;
      if (!writeAll(out.fd, buffer.data(), size_t(n))) return failed(QStringLiteral("cannot copy"), mac);
      platform::gatePoint("makeDmg.copyChunk");
      if (stopped()) return false;
    }
    // The times as they were before the data was read.
    if (!keepOn(out.fd, held)) return failed(QStringLiteral("cannot keep the attributes of"), mac);
    return true;
  }

  bool folder(int fd, const struct stat& held, const QString& mac, int to, const QByteArray& toName) {
    // Names are listed before the copy is made, so an unlistable folder leaves nothing behind it
    // in the image.
    std::optional<std::vector<std::string>> names = platform::namesAt(fd);
    if (!names) return unreadable(mac);
    std::sort(names->begin(), names->end());
    // Made 0700 so it stays writable while filled, even when the source folder has no write bit;
    // keepOn sets the real mode afterwards.
    if (::mkdirat(to, toName.constData(), 0700) != 0) return failed(QStringLiteral("cannot make"), mac);
    Fd made(::openat(to, toName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made) return failed(QStringLiteral("cannot open the copy of"), mac);
    // For "/" the base is empty, so a child becomes "/name" and not "//name".
    const QString base = mac == QLatin1String("/") ? QString() : mac;
    for (const std::string& n : *names) {
      const QByteArray name(n.data(), qsizetype(n.size()));
      if (!entry(fd, name, base + '/' + QFile::decodeName(name), made.fd, name)) return false;
    }
    // After its entries: making them changed its times.
    if (!keepOn(made.fd, held)) return failed(QStringLiteral("cannot keep the attributes of"), mac);
    return true;
  }

  bool link(int from, const QByteArray& name, const QString& mac, int to, const QByteArray& toName) {
    struct stat seen;
    // Checked again because entry also comes here after ELOOP, and the name may have changed once
    // more.
    if (::fstatat(from, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(seen.st_mode))
      return unreadable(mac);
    // One byte beyond the expected length: a read that fills the buffer means the target grew
    // meanwhile, and is treated as unreadable.
    QByteArray target(qsizetype(seen.st_size > 0 ? seen.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlinkat(from, name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) return unreadable(mac);
    target.truncate(n);
    if (::symlinkat(target.constData(), to, toName.constData()) != 0) return failed(QStringLiteral("cannot copy link"), mac);
    // AT_SYMLINK_NOFOLLOW makes owner and times apply to the link itself, never to what it points
    // at.
    if (::geteuid() == 0 && ::fchownat(to, toName.constData(), seen.st_uid, seen.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
      return failed(QStringLiteral("cannot keep the owner of"), mac);
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    if (::utimensat(to, toName.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return failed(QStringLiteral("cannot keep the times of"), mac);
    return true;
  }

  const std::atomic<bool>& cancelled_;
  const platform::Privacy privacy_;
};

// The folder holding `mac`, opened as the user chose it (links above the item
// are the way the user took to it).
int openParentOf(const QString& mac) {
  // The parent path is opened following links; only the item's own name is then opened without
  // following one.
  return ::open(QFile::encodeName(platform::hostPath(QFileInfo(mac).path())).constData(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

CopyEnd copyItemInto(const QString& fromMac, const QString& toFolderHost, const QString& toName,
                     const std::atomic<bool>& cancelled) {
  Copier copier(cancelled);
  const QString name = QFileInfo(fromMac).fileName();
  Fd from(openParentOf(fromMac));
  // A path such as "/" has an empty file name and is reported unreadable.
  if (name.isEmpty() || !from) {
    copier.end.kind = CopyEnd::Kind::Unreadable;
    copier.end.unreadable = fromMac;
    return copier.end;
  }
  // A target folder that cannot be opened is on the image's side, so it is Failed and not
  // Unreadable.
  Fd to(::open(QFile::encodeName(toFolderHost).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!to) {
    copier.end.kind = CopyEnd::Kind::Failed;
    copier.end.error = QStringLiteral("cannot open ") + toFolderHost;
    return copier.end;
  }
  // The return value is not needed: every way out of entry leaves its result in end.
  copier.entry(from.fd, QFile::encodeName(name), fromMac, to.fd, QFile::encodeName(toName));
  return copier.end;
}

bool keepFolderOf(const QString& fromMac, const QString& imageFolderHost) {
  Fd parent(openParentOf(fromMac));
  if (!parent) return false;
  // O_NOFOLLOW on both sides: a link at either place makes the call return false, and so does any
  // failed open or stat.
  Fd from(::openat(parent.fd, QFile::encodeName(QFileInfo(fromMac).fileName()).constData(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Fd to(::open(QFile::encodeName(imageFolderHost).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  return from && to && ::fstat(from.fd, &st) == 0 && keepOn(to.fd, st);
}

}  // namespace dmg

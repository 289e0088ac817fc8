/*
 * Packs a host folder into one file and unpacks it again. The file starts with an 8-byte magic and
 * a QDataStream-encoded XML plist header. A stream of entries follows, each tagged 'd', 'l' or 'f'
 * with a relative path and mode, and a 0 byte ends it. writeImage walks the tree with writeTree in
 * sorted order, so each folder's record comes before its contents. extractImage replays the stream
 * into a target folder, setting modes, and for version 2 images also owners and times. openImage
 * reads the header for both readImageHeader and extractImage and accepts either magic.
 */
#include "world/lib/ImageFile.h"

#include "platform/plist/PropertyList.h"
#include "world/lib/HostFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace world {

namespace {

// Version 2 keeps each entry's owner and times, as a disk image keeps them.
constexpr char kMagic[] = "QDCIMG2\n";
// Version 1 images have the same layout without the attribute block after each entry; they can
// still be read.
constexpr char kMagicV1[] = "QDCIMG1\n";
// Both magics are this many bytes, trailing newline included, and openImage compares exactly this
// many.
constexpr int kMagicSize = 8;

// Zero defaults fill in for version 1 entries, whose attributes are never applied.
struct Attributes {
  quint32 uid = 0, gid = 0;
  qint64 atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
};

void writeAttributes(QDataStream& out, const struct stat& st) {
  // The field order must match readAttributes: uid, gid, then access and modification seconds and
  // nanoseconds, 40 bytes per entry.
  out << quint32(st.st_uid) << quint32(st.st_gid) << qint64(st.st_atim.tv_sec) << qint64(st.st_atim.tv_nsec)
      << qint64(st.st_mtim.tv_sec) << qint64(st.st_mtim.tv_nsec);
}

Attributes readAttributes(QDataStream& in) {
  Attributes a;
  in >> a.uid >> a.gid >> a.atimeSec >> a.atimeNsec >> a.mtimeSec >> a.mtimeNsec;
  return a;
}

// Owner (where the process may give it) and times of an extracted entry.
void applyAttributes(const QByteArray& path, const Attributes& a) {
  // Only root can give a file away, so ownership is set only then and a failed chown is ignored.
  // lchown and AT_SYMLINK_NOFOLLOW act on a link itself, not on its target.
  if (::geteuid() == 0) (void)::lchown(path.constData(), a.uid, a.gid);
  // utimensat takes the access time first and the modification time second.
  const struct timespec times[2] = {{time_t(a.atimeSec), long(a.atimeNsec)}, {time_t(a.mtimeSec), long(a.mtimeNsec)}};
  ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A null error pointer means the caller only wants the bool result.
void fail(QString* error, const QString& text) {
  if (error) *error = text;
}

// Recursive: rel is the path below base, empty at the top. Only relative paths are stored, so an
// image does not depend on where its folder lay on the host.
bool writeTree(QDataStream& out, const QByteArray& base, const QByteArray& rel, QString* error) {
  const QByteArray dirPath = rel.isEmpty() ? base : base + "/" + rel;
  const auto names = sortedEntryNames(dirPath);
  // A folder whose entries cannot be listed contributes nothing rather than failing the write.
  if (!names) return true;
  for (const QByteArray& n : *names) {
    const QByteArray r = rel.isEmpty() ? n : rel + "/" + n;
    const QByteArray full = base + "/" + r;
    struct stat st;
    // An entry that vanished or cannot be stat'ed is skipped silently. Sockets, FIFOs and devices
    // fall through every branch and are left out too.
    if (::lstat(full.constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
      // file-type bits.
      out << quint8('d') << r << quint32(st.st_mode & 07777);
      writeAttributes(out, st);
      if (!writeTree(out, base, r, error)) return false;
    } else if (S_ISLNK(st.st_mode)) {
      const auto target = linkTarget(full);
      if (!target) continue;
      // Links get a fixed mode of 0777; extraction reads this field for links but never applies
      // it.
      out << quint8('l') << r << quint32(0777) << *target;
      writeAttributes(out, st);
    } else if (S_ISREG(st.st_mode)) {
      QFile f(QFile::decodeName(full));
      if (!f.open(QIODevice::ReadOnly)) {
        fail(error, "cannot read " + QFile::decodeName(full));
        return false;
      }
      out << quint8('f') << r << quint32(st.st_mode & 07777);
      writeAttributes(out, st);
      // The size goes before the data so the reader knows how many raw bytes follow. If the file
      // shrinks while being read, the empty read below reports it.
      out << quint64(f.size());
      QByteArray buf;
      qint64 left = f.size();
      while (left > 0) {
        // Chunks of at most 1 MiB keep memory bounded for large files.
        buf = f.read(std::min<qint64>(left, 1 << 20));
        if (buf.isEmpty()) {
          fail(error, "short read of " + QFile::decodeName(full));
          return false;
        }
        // Raw bytes carry no length prefix, unlike << QByteArray; the size written above delimits
        // them.
        out.writeRawData(buf.constData(), int(buf.size()));
        left -= buf.size();
      }
    }
  }
  return true;
}

// On success the stream is left at the first entry. withAttributes tells whether the magic was
// version 2.
bool openImage(QFile& f, QDataStream& in, ImageHeader* header, bool* withAttributes = nullptr) {
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray magic = f.read(kMagicSize);
  const bool v2 = magic == QByteArray(kMagic, kMagicSize);
  if (!v2 && magic != QByteArray(kMagicV1, kMagicSize)) return false;
  if (withAttributes) *withAttributes = v2;
  in.setDevice(&f);
  // Must match the version writeImage uses, or the encodings of integers and byte arrays would
  // disagree.
  in.setVersion(QDataStream::Qt_6_0);
  QByteArray xml;
  in >> xml;
  auto d = plist::dictionaryFromData(xml);
  if (!d || in.status() != QDataStream::Ok) return false;
  if (header) {
    header->volumeName = d->value("VolumeName").toString();
    header->personality = d->value("Personality").toString();
    header->volumeUUID = d->value("VolumeUUID").toString();
    header->format = d->value("Format").toString();
    // Missing header keys give empty strings and a capacity of 0.
    header->capacity = d->value("Capacity").toLongLong();
  }
  return true;
}

}  // namespace

bool writeImage(const QString& imageHostPath, const ImageHeader& h, const QString& fromHostDir, QString* error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any earlier image in place.
  QSaveFile f(imageHostPath);
  if (!f.open(QIODevice::WriteOnly)) {
    fail(error, f.errorString());
    return false;
  }
  // The magic is written raw, without a QDataStream length prefix, to match openImage's plain
  // f.read.
  f.write(kMagic, kMagicSize);
  QDataStream out(&f);
  out.setVersion(QDataStream::Qt_6_0);
  out << plist::toXml(QVariantMap{{"VolumeName", h.volumeName},
                                  {"Personality", h.personality},
                                  {"VolumeUUID", h.volumeUUID},
                                  {"Format", h.format},
                                  {"Capacity", h.capacity}});
  // An empty fromHostDir writes an image with no entries, only the header and terminator.
  if (!fromHostDir.isEmpty() &&
      !writeTree(out, QFile::encodeName(QDir::cleanPath(fromHostDir)), QByteArray(), error)) {
    f.cancelWriting();
    return false;
  }
  // The zero tag ends the entry stream; extractImage stops there.
  out << quint8(0);
  // QDataStream keeps its first write error, so one status check covers every write.
  if (out.status() != QDataStream::Ok || !f.commit()) {
    fail(error, "cannot write " + imageHostPath);
    return false;
  }
  return true;
}

std::optional<ImageHeader> readImageHeader(const QString& imageHostPath) {
  QFile f(imageHostPath);
  QDataStream in;
  ImageHeader h;
  if (!openImage(f, in, &h)) return std::nullopt;
  return h;
}

// Entries overwrite same-named files in the target; files already there but absent from the image
// are kept.
bool extractImage(const QString& imageHostPath, const QString& toHostDir, QString* error) {
  QFile f(imageHostPath);
  QDataStream in;
  bool withAttributes = false;
  if (!openImage(f, in, nullptr, &withAttributes)) {
    fail(error, "image not recognized");
    return false;
  }
  QDir().mkpath(toHostDir);
  const QByteArray base = QFile::encodeName(QDir::cleanPath(toHostDir));
  // A folder's mode and times are given once its entries are in place.
  QList<std::tuple<QByteArray, quint32, Attributes>> folders;
  const auto finishFolders = [&folders, withAttributes] {
    // Walking backwards sets each folder's mode after those of the folders inside it, so a parent
    // made unsearchable does not block chmod on its children.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
      const auto& [path, mode, attributes] = *it;
      if (withAttributes) applyAttributes(path, attributes);
      ::chmod(path.constData(), mode);
    }
  };
  for (;;) {
    quint8 type = 0;
    in >> type;
    // Running out of data before the 0 terminator counts as truncation.
    if (in.status() != QDataStream::Ok) {
      fail(error, "image truncated");
      return false;
    }
    // Folder modes and times are applied only here. On any error return the folders keep the modes
    // mkpath gave them.
    if (type == 0) {
      finishFolders();
      return true;
    }
    QByteArray rel;
    quint32 mode = 0;
    in >> rel >> mode;
    // The substring test only pre-filters; the split check decides. "a..b" passes it, while "../x"
    // and "a/../b" are rejected. Empty and absolute paths fail both checks.
    if (rel.isEmpty() || rel.startsWith('/') || rel.contains("..")) {
      // Only plain relative names; an entry never leaves the volume.
      const QList<QByteArray> parts = rel.split('/');
      if (rel.isEmpty() || rel.startsWith('/') || parts.contains("..")) {
        fail(error, "image corrupt");
        return false;
      }
    }
    const QByteArray full = base + "/" + rel;
    if (type == 'd') {
      QDir().mkpath(QFile::decodeName(full));
      // A folder's attributes follow its mode. They are read now to keep the stream aligned,
      // although they are applied only at the end.
      folders.append({full, mode, withAttributes ? readAttributes(in) : Attributes{}});
    } else if (type == 'l') {
      QByteArray target;
      in >> target;
      ::unlink(full.constData());
      // The path was unlinked first because symlink() will not replace an existing entry. A folder
      // at that path cannot be unlinked, and then this call fails.
      if (::symlink(target.constData(), full.constData()) != 0) {
        fail(error, "cannot create link " + QFile::decodeName(full));
        return false;
      }
      if (withAttributes) applyAttributes(full, readAttributes(in));
    } else if (type == 'f') {
      // For files the attributes come before the size, mirroring writeTree's order.
      const Attributes attributes = withAttributes ? readAttributes(in) : Attributes{};
      quint64 size = 0;
      in >> size;
      QFile out(QFile::decodeName(full));
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(error, "cannot write " + out.fileName());
        return false;
      }
      QByteArray buf;
      while (size > 0) {
        const int n = int(std::min<quint64>(size, 1 << 20));
        buf.resize(n);
        // Fewer bytes than asked means the image ended early; the partly written file stays on
        // disk.
        if (in.readRawData(buf.data(), n) != n) {
          fail(error, "image truncated");
          return false;
        }
        out.write(buf);
        size -= n;
      }
      out.close();
      // Times are set after close so no later write moves the modification time; chmod comes last.
      if (withAttributes) applyAttributes(full, attributes);
      ::chmod(full.constData(), mode);
    } else {
      // Unknown tag byte.
      fail(error, "image corrupt");
      return false;
    }
  }
}

}  // namespace world

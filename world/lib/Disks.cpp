/*
 * Keeps the program's disk records in a property-list file and offers lookups and changes on them.
 * Media converts each record to and from a map. DiskDatabase::load reads the file, reusing a
 * per-thread parse when the bytes are unchanged; modify takes an exclusive file lock, reloads,
 * applies a change and writes back through saveDatabase. Lookups resolve identifiers, device
 * nodes, UUIDs, mount points and paths, and follow parent and physicalStore links from volumes to
 * containers to partitions to whole disks. A volume's contents live as a host folder that mounting
 * moves under the root and unmounting moves back to a per-UUID store; sizes come from walking
 * these folders.
 */
#include "world/lib/Disks.h"

#include "platform/plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace world {

namespace {

// Inverse of kindFrom; the trailing return covers a kind value outside the switch.
const char* kindName(MediaKind k) {
  switch (k) {
    case MediaKind::Whole: return "whole";
    case MediaKind::Partition: return "partition";
    case MediaKind::Container: return "container";
    case MediaKind::Volume: return "volume";
  }
  return "whole";
}

// Any unrecognized or empty kind string reads back as a whole disk.
MediaKind kindFrom(const QString& s) {
  if (s == "partition") return MediaKind::Partition;
  if (s == "container") return MediaKind::Container;
  if (s == "volume") return MediaKind::Volume;
  return MediaKind::Whole;
}

// Uses lstat so a dangling symbolic link still counts as existing.
bool lexists(const QString& hostPath) {
  struct stat st;
  return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

// canonicalFilePath is empty for a path that does not exist, so a lexically cleaned path is used
// instead.
QString canonical(const QString& hostPath) {
  const QString c = QFileInfo(hostPath).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(hostPath) : c;
}

// Sums the sizes of regular files below dir. lstat keeps symbolic links from being followed or
// counted, skip entries must match the joined path exactly, and an unreadable directory or entry
// contributes zero.
qint64 walk(const QByteArray& dir, const QList<QByteArray>& skip) {
  DIR* d = ::opendir(dir.constData());
  if (!d) return 0;
  qint64 total = 0;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Skips the "." and ".." entries.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    QByteArray path = dir;
    if (!path.endsWith('/')) path += '/';
    path += n;
    if (skip.contains(path)) continue;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) continue;
    if (S_ISREG(st.st_mode))
      total += st.st_size;
    else if (S_ISDIR(st.st_mode))
      total += walk(path, skip);
  }
  ::closedir(d);
  return total;
}

}  // namespace

// Hardware fields are written only for whole disks, and file-system fields only when fs is
// non-empty; remount is stored only when true.
QVariantMap Media::toMap() const {
  QVariantMap m{{"id", id},
                {"kind", kindName(kind)},
                {"parent", parent},
                {"size", size},
                {"content", content},
                {"uuid", uuid}};
  if (kind == MediaKind::Whole) {
    m.insert("bus", bus);
    m.insert("internal", internal);
    m.insert("removable", removable);
    m.insert("ejectable", ejectable);
    m.insert("solidState", solidState);
    m.insert("virtual", virtualDisk);
    m.insert("writableMedia", writableMedia);
    m.insert("mediaName", mediaName);
    if (!imagePath.isEmpty()) m.insert("imagePath", imagePath);
    if (!devicePath.isEmpty()) m.insert("devicePath", devicePath);
  }
  if (!physicalStore.isEmpty()) m.insert("physicalStore", physicalStore);
  if (!fs.isEmpty()) {
    m.insert("fs", fs);
    m.insert("personality", personality);
    m.insert("volumeName", volumeName);
    m.insert("volumeUUID", volumeUUID);
    m.insert("role", role);
    m.insert("mountPoint", mountPoint);
    m.insert("fixedMountPoint", fixedMountPoint);
    m.insert("readOnly", readOnly);
    m.insert("startup", startup);
    if (remount) m.insert("remount", true);
    m.insert("mounts", mounts);
  }
  return m;
}

Media Media::fromMap(const QVariantMap& m) {
  Media x;
  x.id = m.value("id").toString();
  x.kind = kindFrom(m.value("kind").toString());
  x.parent = m.value("parent").toString();
  x.size = m.value("size").toLongLong();
  x.content = m.value("content").toString();
  x.uuid = m.value("uuid").toString();
  x.bus = m.value("bus").toString();
  x.internal = m.value("internal").toBool();
  x.removable = m.value("removable").toBool();
  x.ejectable = m.value("ejectable").toBool();
  x.solidState = m.value("solidState").toBool();
  x.virtualDisk = m.value("virtual").toBool();
  // A missing writableMedia key defaults to true, so partitions and volumes, whose maps omit it,
  // read back as writable media.
  x.writableMedia = m.value("writableMedia", true).toBool();
  x.mediaName = m.value("mediaName").toString();
  x.imagePath = m.value("imagePath").toString();
  x.devicePath = m.value("devicePath").toString();
  x.physicalStore = m.value("physicalStore").toString();
  x.fs = m.value("fs").toString();
  x.personality = m.value("personality").toString();
  x.volumeName = m.value("volumeName").toString();
  x.volumeUUID = m.value("volumeUUID").toString();
  x.role = m.value("role").toString();
  x.mountPoint = m.value("mountPoint").toString();
  x.fixedMountPoint = m.value("fixedMountPoint").toString();
  x.readOnly = m.value("readOnly").toBool();
  x.startup = m.value("startup").toBool();
  x.remount = m.value("remount").toBool();
  x.mounts = m.value("mounts").toInt();
  return x;
}

// Matching ignores case and surrounding blanks, e.g. " JHFS+ " gives Journaled HFS+. Fields are,
// in order, the file system, its name, its user-visible name and the partition type used when
// erasing a partition.
std::optional<Personality> personalityNamed(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == "apfs" || n == "apfsi") return Personality{"apfs", "APFS", "APFS", "Apple_APFS"};
  if (n == "jhfs+" || n == "journaled hfs+" || n == "hfs+j" || n == "mac os extended (journaled)")
    return Personality{"hfs", "Journaled HFS+", "Mac OS Extended (Journaled)", "Apple_HFS"};
  if (n == "hfs+" || n == "mac os extended")
    return Personality{"hfs", "HFS+", "Mac OS Extended", "Apple_HFS"};
  if (n == "ms-dos fat32" || n == "fat32" || n == "ms-dos" || n == "msdos" || n == "ms-dos (fat32)")
    return Personality{"msdos", "MS-DOS FAT32", "MS-DOS (FAT32)", "Microsoft Basic Data"};
  if (n == "exfat") return Personality{"exfat", "ExFAT", "ExFAT", "Microsoft Basic Data"};
  return std::nullopt;
}

// NTFS is recognized by the fs field alone; otherwise the stored personality is looked up, and an
// unknown one falls back to the record's own fields.
Personality personalityOf(const Media& v) {
  if (v.fs == "ntfs") return {"ntfs", "NTFS", "Windows NT File System (NTFS)", "Windows_NTFS"};
  if (auto p = personalityNamed(v.personality)) return *p;
  return {v.fs, v.personality, v.personality, v.content};
}

// A '/' in the name becomes ':', so the name stays a single path component; an empty name becomes
// "Untitled".
QString mountFolderName(const QString& volumeName) {
  QString n = volumeName;
  n.replace('/', ':');
  return n.isEmpty() ? QStringLiteral("Untitled") : n;
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Both the root and the skip paths are cleaned, so each skip entry matches walk's joined path
// exactly (no trailing slash).
qint64 folderBytes(const QString& hostDir, const QStringList& skip) {
  QList<QByteArray> s;
  for (const QString& p : skip) s << QFile::encodeName(QDir::cleanPath(p));
  return walk(QFile::encodeName(QDir::cleanPath(hostDir)), s);
}

// Orders BSD names numerically by disk, then slice, then sub-slice; a missing part counts as -1
// and sorts first. For example, disk1 < disk1s2 < disk1s10 < disk2 < disk10. Names that do not
// match sort after all disks, by their text among themselves.
bool bsdLess(const QString& a, const QString& b) {
  static const QRegularExpression re("^disk(\\d+)(?:s(\\d+))?(?:s(\\d+))?$");
  auto key = [](const QString& s) {
    auto m = re.match(s);
    if (!m.hasMatch()) return std::make_tuple(1 << 30, -1, -1, s);
    return std::make_tuple(m.captured(1).toInt(), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt(),
                           m.captured(3).isEmpty() ? -1 : m.captured(3).toInt(), QString());
  };
  return key(a) < key(b);
}

// Blocks until an exclusive lock is held, retrying when a signal interrupts the wait. If the file
// cannot be opened, no lock is taken and the object does nothing.
FileLock::FileLock(const QString& path) {
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

namespace {

// The program looks at its disks many times a second and each look reads the
// database again; parsing it is what costs. Each thread keeps its last parse
// with the exact bytes it came from, so a changed file is always parsed anew;
// per thread, as the parsed records share their text implicitly and must not
// be handed between threads.
struct LastParse {
  QString path;
  QByteArray bytes;
  QList<Media> media;
  QVariantList detached;
};
thread_local LastParse lastParse;

}  // namespace

// The lists are cleared first, so a failed open or parse leaves an empty database and returns
// false. A cache hit needs non-empty bytes and the same file name.
bool DiskDatabase::load() {
  media_.clear();
  detached_.clear();
  QFile file(layout_.disksFile());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (!bytes.isEmpty() && lastParse.path == file.fileName() && lastParse.bytes == bytes) {
    media_ = lastParse.media;
    detached_ = lastParse.detached;
    return true;
  }
  auto d = plist::dictionaryFromData(bytes);
  if (!d) return false;
  for (const QVariant& v : d->value("Media").toList()) media_ << Media::fromMap(v.toMap());
  detached_ = d->value("Detached").toList();
  // The cache is refreshed only after a successful parse.
  lastParse = LastParse{file.fileName(), bytes, media_, detached_};
  return true;
}

bool saveDatabase(const DiskDatabase& db) {
  QVariantList list;
  for (const Media& m : db.media_) list << m.toMap();
  return plist::writeFile(db.layout_.disksFile(), QVariantMap{{"Media", list}, {"Detached", db.detached_}});
}

// The state folder is created so the lock file can be opened. The lock is held from the reload
// through the save, which ends when lock is destroyed on return, so the change always sees other
// writers' latest data. If change returns false, nothing is written, but its in-memory edits
// remain.
bool DiskDatabase::modify(const std::function<bool(DiskDatabase&)>& change) {
  QDir().mkpath(layout_.state());
  FileLock lock(layout_.lockFile());
  load();
  if (!change(*this)) return false;
  return saveDatabase(*this);
}

// Linear search. The returned pointer points into media_ and is valid only until media_ is changed
// or reloaded.
Media* DiskDatabase::find(const QString& id) {
  for (Media& m : media_)
    if (m.id == id) return &m;
  return nullptr;
}

const Media* DiskDatabase::find(const QString& id) const {
  for (const Media& m : media_)
    if (m.id == id) return &m;
  return nullptr;
}

// Tries, in order: the identifier after stripping "/dev/r" or "/dev/" (e.g. "/dev/rdisk2s1"
// becomes "disk2s1"); a partition or volume UUID matched without regard to case; for other
// absolute paths, an exact mount point, then the volume holding an existing path; finally a
// mounted volume's name.
const Media* DiskDatabase::resolve(const QString& target) const {
  if (target.isEmpty()) return nullptr;
  QString t = target;
  if (t.startsWith("/dev/r")) t = t.mid(6);
  else if (t.startsWith("/dev/")) t = t.mid(5);
  if (const Media* m = find(t)) return m;
  for (const Media& m : media_) {
    if (!m.uuid.isEmpty() && m.uuid.compare(target, Qt::CaseInsensitive) == 0) return &m;
    if (!m.volumeUUID.isEmpty() && m.volumeUUID.compare(target, Qt::CaseInsensitive) == 0) return &m;
  }
  if (target.startsWith('/') && !target.startsWith("/dev/")) {
    const QString clean = QDir::cleanPath(target);
    for (const Media& m : media_)
      if (m.mounted() && m.mountPoint == clean) return &m;
    if (lexists(layout_.root() + clean)) return volumeForPath(clean);
    return nullptr;
  }
  for (const Media& m : media_)
    if (m.hasFileSystem() && m.mounted() && m.volumeName == target) return &m;
  return nullptr;
}

// The path is placed under the root and canonicalized; a result outside the root gives null. Among
// mounted volumes whose content folder contains it, the longest folder wins, so a path in
// "/Volumes/X" maps to X rather than to the volume mounted at "/".
const Media* DiskDatabase::volumeForPath(const QString& macPath) const {
  const QString root = canonical(layout_.root());
  QString host = canonical(layout_.root() + QDir::cleanPath("/" + macPath));
  if (host != root && !host.startsWith(root + "/")) return nullptr;
  const Media* best = nullptr;
  int bestLen = -1;
  for (const Media& m : media_) {
    if (!m.hasFileSystem() || !m.mounted()) continue;
    const QString dir = canonical(contentDir(m));
    if (host == dir || host.startsWith(dir + "/")) {
      if (dir.size() > bestLen) {
        best = &m;
        bestLen = dir.size();
      }
    }
  }
  return best;
}

// A record that names itself as parent is excluded; results are in BSD order.
QList<const Media*> DiskDatabase::children(const QString& id) const {
  QList<const Media*> out;
  for (const Media& m : media_)
    if (m.parent == id && m.id != id) out << &m;
  std::sort(out.begin(), out.end(), [](const Media* a, const Media* b) { return bsdLess(a->id, b->id); });
  return out;
}

// A whole disk is its own whole disk; anything else is resolved one step up, through its parent
// field.
const Media* DiskDatabase::wholeDisk(const Media& m) const {
  if (m.isWhole()) return &m;
  return find(m.parent);
}

// Follows each container to its physical store partition and on to that partition's whole disk,
// until a non-container is reached. A missing store gives null. After eight hops the current
// container is returned, so a loop of containers cannot run forever.
const Media* DiskDatabase::physicalDisk(const Media& m) const {
  const Media* w = wholeDisk(m);
  for (int guard = 0; w && w->kind == MediaKind::Container && guard < 8; ++guard) {
    const Media* store = find(w->physicalStore);
    if (!store) return nullptr;
    w = wholeDisk(*store);
  }
  return w;
}

const Media* DiskDatabase::containerOfStore(const QString& partitionId) const {
  for (const Media& m : media_)
    if (m.kind == MediaKind::Container && m.physicalStore == partitionId) return &m;
  return nullptr;
}

// If several records are marked startup, the last one's physical disk decides.
bool DiskDatabase::holdsStartup(const Media& m) const {
  const Media* startupDisk = nullptr;
  for (const Media& v : media_)
    if (v.startup) startupDisk = physicalDisk(v);
  if (!startupDisk) return false;
  const Media* pd = physicalDisk(m);
  return pd && pd->id == startupDisk->id;
}

// Returns the lowest "diskN" not used as an identifier or slice prefix. For example, with disk0
// and disk1s1 present it returns disk2. The "s" in the prefix test keeps disk10 from marking disk1
// as used.
QString DiskDatabase::nextDiskId() const {
  for (int n = 0;; ++n) {
    const QString id = QString("disk%1").arg(n);
    bool used = false;
    for (const Media& m : media_)
      if (m.id == id || m.id.startsWith(id + "s")) used = true;
    if (!used) return id;
  }
}

// Returns one past the highest numeric slice, e.g. disk2s1 and disk2s3 give disk2s4, and no slices
// give disk2s1. Deeper names such as disk2s1s2 fail the number parse and are ignored.
QString DiskDatabase::nextSliceId(const QString& wholeId) const {
  int maxSlice = 0;
  const QString prefix = wholeId + "s";
  for (const Media& m : media_) {
    if (!m.id.startsWith(prefix)) continue;
    bool ok = false;
    const int n = m.id.mid(prefix.size()).toInt(&ok);
    if (ok) maxSlice = std::max(maxSlice, n);
  }
  return prefix + QString::number(maxSlice + 1);
}

QStringList DiskDatabase::orderedIds() const {
  QStringList ids;
  for (const Media& m : media_) ids << m.id;
  std::sort(ids.begin(), ids.end(), bsdLess);
  return ids;
}

QStringList DiskDatabase::wholeDiskIds() const {
  QStringList ids;
  for (const Media& m : media_)
    if (m.isWhole()) ids << m.id;
  std::sort(ids.begin(), ids.end(), bsdLess);
  return ids;
}

// Mounted at "/" means the root itself; an unmounted volume's files live in its per-UUID store
// folder.
QString DiskDatabase::contentDir(const Media& v) const {
  if (v.mounted()) return v.mountPoint == "/" ? layout_.root() : layout_.root() + v.mountPoint;
  return layout_.volumesStore() + "/" + v.volumeUUID;
}

// The mounted startup volume counts the whole root minus /Volumes and /System/Volumes, so other
// mounted volumes are not counted twice.
qint64 DiskDatabase::usedBytes(const Media& v) const {
  if (!v.hasFileSystem()) return 0;
  if (v.startup && v.mounted())
    return folderBytes(layout_.root(), {layout_.root() + "/Volumes", layout_.root() + "/System/Volumes"});
  return folderBytes(contentDir(v));
}

qint64 DiskDatabase::containerUsed(const Media& c) const {
  qint64 used = 0;
  for (const Media* v : children(c.id)) used += usedBytes(*v);
  return used;
}

qint64 DiskDatabase::capacity(const Media& v) const {
  if (v.kind == MediaKind::Volume) {
    const Media* c = find(v.parent);
    return c ? c->size : 0;
  }
  return v.size;
}

// Zero when the volume's name, or its container's identifier, is marked full, or when a volume's
// container is missing. Otherwise free is size minus used, clamped at zero.
qint64 DiskDatabase::freeBytes(const Media& v) const {
  if (!v.hasFileSystem()) return 0;
  if (volumeIsFull(layout_, v.volumeName)) return 0;
  qint64 free = 0;
  if (v.kind == MediaKind::Volume) {
    const Media* c = find(v.parent);
    if (c) {
      if (volumeIsFull(layout_, c->id)) return 0;
      free = c->size - containerUsed(*c);
    }
  } else {
    free = v.size - usedBytes(v);
  }
  return std::max<qint64>(0, free);
}

// A volume is writable only if neither its flag nor the layout marks it read-only and its physical
// media, when one resolves, is writable.
bool DiskDatabase::writable(const Media& v) const {
  if (v.readOnly || volumeIsReadOnly(layout_, v.volumeName)) return false;
  const Media* pd = physicalDisk(v);
  return !pd || pd->writableMedia;
}

// The mount point is the fixed one if set, otherwise "/Volumes/<name>" with " 1", " 2"... appended
// until unused. For example, "Data" with /Volumes/Data taken gives "/Volumes/Data 1". The store
// folder is moved into place; without one, an empty target is created. Each success bumps the
// mount count.
bool DiskDatabase::mountVolume(Media& v, QString* error) {
  if (!v.hasFileSystem()) {
    if (error) *error = "no file system on " + v.id;
    return false;
  }
  if (v.mounted()) return true;
  QString mp = v.fixedMountPoint;
  if (mp.isEmpty()) {
    const QString base = "/Volumes/" + mountFolderName(v.volumeName);
    mp = base;
    for (int n = 1; lexists(layout_.root() + mp); ++n) mp = base + " " + QString::number(n);
  }
  const QString target = mp == "/" ? layout_.root() : layout_.root() + mp;
  const QString store = layout_.volumesStore() + "/" + v.volumeUUID;
  // The parent folder must exist for the rename below to succeed.
  QDir().mkpath(QFileInfo(target).absolutePath());
  if (QFileInfo(store).isDir()) {
    if (QFileInfo(target).isDir()) {
      // A mount point folder that is already there: empty, it makes way; a
      // filled one (the startup volume's "/") keeps its files when the store is empty.
      if (!QDir().rmdir(target) && QDir().rmdir(store)) {
        v.mountPoint = mp;
        ++v.mounts;
        return true;
      }
    }
    if (!QDir().rename(store, target)) {
      if (error) *error = "cannot mount " + v.id;
      return false;
    }
  } else if (!QDir().mkpath(target)) {
    if (error) *error = "cannot mount " + v.id;
    return false;
  }
  v.mountPoint = mp;
  ++v.mounts;
  return true;
}

// The startup volume is always refused. Other volumes on the startup disk mounted under
// /System/Volumes are refused unless forced. Otherwise the mounted content folder moves back to
// the store.
bool DiskDatabase::unmountVolume(Media& v, QString* error, bool force) {
  if (!v.mounted()) return true;
  if (v.startup || (!force && holdsStartup(v) && v.mountPoint.startsWith("/System/Volumes/"))) {
    if (error) *error = "dissented by PID 0 (kernel)";
    return false;
  }
  const QString from = contentDir(v);
  const QString store = layout_.volumesStore() + "/" + v.volumeUUID;
  QDir().mkpath(layout_.volumesStore());
  // A leftover store folder is deleted first, so the rename has a free destination.
  if (lexists(store)) QDir(store).removeRecursively();
  if (!QDir().rename(from, store)) {
    if (error) *error = "cannot move the files of " + v.id;
    return false;
  }
  if (v.mountPoint.startsWith("/System/Volumes/")) QDir().mkpath(from);  // the firmlink folder stays
  v.mountPoint.clear();
  return true;
}

bool DiskDatabase::eraseVolume(Media& v, const Personality& p, const QString& name, QString* error) {
  // A medium with no file system counts as mounted, so a freshly formatted partition gets mounted
  // after the erase.
  const bool wasMounted = v.mounted() || v.fs.isEmpty();
  if (v.mounted() && !unmountVolume(v, error, true)) return false;
  // The unmount has just moved the contents into this store, so deleting it discards the volume's
  // files.
  if (!v.volumeUUID.isEmpty()) QDir(layout_.volumesStore() + "/" + v.volumeUUID).removeRecursively();
  v.fs = p.fs;
  v.personality = p.name;
  v.volumeName = name;
  v.volumeUUID = newUuid();
  // Volumes share one UUID for disk and volume; a partition instead takes the new personality's
  // partition type as its content.
  if (v.kind == MediaKind::Volume)
    v.uuid = v.volumeUUID;
  else
    v.content = p.partitionType;
  v.readOnly = false;
  v.role.clear();
  v.fixedMountPoint.clear();
  QDir().mkpath(layout_.volumesStore() + "/" + v.volumeUUID);
  if (wasMounted) return mountVolume(v, error);
  return true;
}

// Collects the subtree breadth-first. The list grows while it is walked, taking records whose
// parent is already doomed and containers whose physical store is. For example, removing disk2
// takes disk2s2, then the container built on disk2s2, then that container's volumes; a single pass
// then deletes them all.
void DiskDatabase::removeMediaTree(const QString& id) {
  QStringList doomed{id};
  for (int i = 0; i < doomed.size(); ++i) {
    for (const Media& m : media_) {
      if (doomed.contains(m.id)) continue;
      if (m.parent == doomed[i] || (m.kind == MediaKind::Container && m.physicalStore == doomed[i]))
        doomed << m.id;
    }
  }
  media_.erase(std::remove_if(media_.begin(), media_.end(),
                              [&](const Media& m) { return doomed.contains(m.id); }),
               media_.end());
}

}  // namespace world

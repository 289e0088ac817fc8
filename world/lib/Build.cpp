/*
 * Builds and rearranges disk records in a DiskDatabase: whole disks, their partition maps,
 * partitions, APFS containers and volumes, each a Media entry linked to its parent by id or, for a
 * container, to its partition by physicalStore. addDisk plugs a new whole disk into a free port
 * and hands it to partitionDisk. partitionDisk drops the old tree and its files, adds an EFI slice
 * on GUID maps and shares the rest out through addPartition, which sends APFS specs on through
 * addContainer and addApfsVolume. Every volume gets a store folder named by its volume UUID, made
 * in finishVolume and removed in dropVolumeFiles. detachDisk serializes a disk's tree into the
 * database's detached list, and attachDisk rebuilds it under fresh ids, remounting the volumes
 * that were mounted.
 */
#include "world/lib/Build.h"

#include <QDir>

namespace world {

namespace {

// Picks the type recorded on a partition: APFS and HFS get their own types on any scheme. On an
// FDisk (MBR) map, FAT32 gets the FAT type and every other file system the NTFS type. Everything
// else gets the basic data type.
QString partitionType(const QString& scheme, const Personality& p) {
  if (p.fs == "apfs") return "Apple_APFS";
  if (p.fs == "hfs") return "Apple_HFS";
  if (scheme == "FDisk_partition_scheme") {
    if (p.fs == "msdos") return "DOS_FAT_32";
    return "Windows_NTFS";  // exFAT and NTFS share the MBR type
  }
  return "Microsoft Basic Data";
}

// Forgets a volume's contents: unmounts it with force, ignoring any error, then deletes the store
// folder named by its volume UUID. A record without a UUID has no store folder to delete.
void dropVolumeFiles(DiskDatabase& db, Media& v) {
  QString ignored;
  if (v.mounted()) db.unmountVolume(v, &ignored, true);
  if (!v.volumeUUID.isEmpty()) QDir(db.layout().volumesStore() + "/" + v.volumeUUID).removeRecursively();
}

// Builds the volume record that partitions and APFS volumes share. A given volume UUID is kept, so
// a reattached disk or an image finds its files again; otherwise a fresh UUID is made. NTFS is
// always read-only, and a fixed mount point of "/" marks the startup volume.
Media fileSystemMedia(const VolumeSpec& spec, const Personality& p) {
  Media m;
  m.fs = p.fs;
  m.personality = p.name;
  m.volumeName = spec.name;
  m.volumeUUID = spec.volumeUUID.isEmpty() ? newUuid() : spec.volumeUUID;
  m.role = spec.role;
  m.fixedMountPoint = spec.fixedMountPoint;
  m.readOnly = spec.readOnly || p.fs == "ntfs";
  m.startup = spec.fixedMountPoint == "/";
  return m;
}

// NTFS is matched case-insensitively and answered with a fixed personality; any other name goes to
// personalityNamed and may yield nothing.
std::optional<Personality> specPersonality(const VolumeSpec& spec) {
  if (spec.personality.compare("NTFS", Qt::CaseInsensitive) == 0)
    return Personality{"ntfs", "NTFS", "Windows NT File System (NTFS)", "Windows_NTFS"};
  return personalityNamed(spec.personality);
}

// Gives the record with this id its store folder and mounts it when asked. It returns false when
// no such record exists or when mounting fails.
bool finishVolume(DiskDatabase& db, const QString& id, bool mount, QString* error) {
  Media* m = db.find(id);
  if (!m) return false;
  QDir().mkpath(db.layout().volumesStore() + "/" + m->volumeUUID);
  return mount ? db.mountVolume(*m, error) : true;
}

}  // namespace

// Appends an APFS volume under its container's next slice id, with the record's uuid equal to the
// volume UUID. It returns an empty string when the record cannot be finished or mounted.
QString addApfsVolume(DiskDatabase& db, const QString& containerId, const VolumeSpec& spec, QString* error) {
  Media v = fileSystemMedia(spec, *personalityNamed("APFS"));
  v.id = db.nextSliceId(containerId);
  v.kind = MediaKind::Volume;
  v.parent = containerId;
  v.uuid = v.volumeUUID;
  v.content = kApfsVolumeContentName;
  db.media() << v;
  if (!finishVolume(db, v.id, spec.mount, error)) return QString();
  return v.id;
}

// The container is a record of its own with a disk id, linked to its partition by physicalStore
// rather than by parent, and sized like that partition. The first volume that fails stops the loop
// and makes the result empty.
QString addContainer(DiskDatabase& db, const QString& partitionId, const QList<VolumeSpec>& volumes,
                     QString* error) {
  const Media* store = db.find(partitionId);
  if (!store) return QString();
  Media c;
  c.id = db.nextDiskId();
  c.kind = MediaKind::Container;
  c.size = store->size;
  c.uuid = newUuid();
  c.physicalStore = partitionId;
  c.content = "";
  db.media() << c;
  for (const VolumeSpec& v : volumes)
    if (addApfsVolume(db, c.id, v, error).isEmpty()) return QString();
  return c.id;
}

// Walks breadth-first: parents starts with the whole disk and grows with each container stored on
// one of its slices. For example, once slice disk2s2 is seen to store container disk3, disk3 is
// queued and its volumes are collected too. A whole disk that has its own file system is put
// first.
QList<Media*> volumesOnDisk(DiskDatabase& db, const QString& wholeId) {
  QList<Media*> out;
  QStringList parents{wholeId};
  for (int i = 0; i < parents.size(); ++i) {
    for (Media& m : db.media()) {
      // The id check keeps a record that names itself as its parent from being counted.
      if (m.parent == parents[i] && m.id != parents[i]) {
        if (m.hasFileSystem()) out << &m;
        if (const Media* c = db.containerOfStore(m.id)) parents << c->id;
      }
    }
  }
  if (const Media* w = db.find(wholeId); w && w->hasFileSystem()) out.prepend(db.find(wholeId));
  return out;
}

bool partitionDisk(DiskDatabase& db, const QString& wholeId, const QString& scheme,
                   const QList<VolumeSpec>& volumes, QString* error) {
  Media* w = db.find(wholeId);
  if (!w) {
    if (error) *error = "no disk " + wholeId;
    return false;
  }
  // Volumes are unmounted and their files deleted while their records still exist, because
  // dropVolumeFiles reads them.
  for (Media* v : volumesOnDisk(db, wholeId)) dropVolumeFiles(db, *v);
  QStringList old;
  // The ids are collected first because removeMediaTree changes the media list.
  for (const Media* c : db.children(wholeId)) old << c->id;
  for (const QString& id : old) db.removeMediaTree(id);
  // The disk is looked up again because removing records can move entries in the media list, which
  // would leave the earlier pointer invalid.
  w = db.find(wholeId);
  w->content = scheme;
  const qint64 total = w->size;
  // One MiB is held back from the space that is shared out.
  qint64 remaining = total - 1048576;
  // A GUID map gets an unmounted EFI partition as its first slice, and its size comes off the
  // shared space.
  if (scheme == "GUID_partition_scheme") {
    Media efi = fileSystemMedia(VolumeSpec{"MS-DOS FAT32", "EFI", false}, *personalityNamed("MS-DOS FAT32"));
    efi.id = db.nextSliceId(wholeId);
    efi.kind = MediaKind::Partition;
    efi.parent = wholeId;
    efi.size = kEfiSize;
    efi.content = "EFI";
    efi.uuid = newUuid();
    db.media() << efi;
    finishVolume(db, efi.id, false, error);
    remaining -= kEfiSize;
  }
  // Each partition takes an equal share of what is left, so rounding leftovers land on the last
  // one. Example: 1000 bytes for three volumes gives 333, then 667 / 2 = 333, then 334.
  for (int i = 0; i < volumes.size(); ++i) {
    const qint64 size = remaining / (volumes.size() - i);
    remaining -= size;
    if (addPartition(db, wholeId, volumes[i], size, error).isEmpty()) return false;
  }
  return true;
}

QString addPartition(DiskDatabase& db, const QString& wholeId, const VolumeSpec& spec, qint64 size,
                     QString* error) {
  const Media* w = db.find(wholeId);
  auto p = specPersonality(spec);
  if (!w || !p) {
    // The error names whichever lookup failed, and the disk is checked first.
    if (error) *error = w ? "unknown file system " + spec.personality : "no disk " + wholeId;
    return QString();
  }
  Media part;
  // An APFS partition holds no file system itself; it only stores the container that addContainer
  // adds below with this one spec. Any other partition is the volume record itself, typed
  // according to the disk's scheme.
  if (p->fs == "apfs") {
    part.content = "Apple_APFS";
  } else {
    part = fileSystemMedia(spec, *p);
    part.content = partitionType(w->content, *p);
  }
  part.id = db.nextSliceId(wholeId);
  part.kind = MediaKind::Partition;
  part.parent = wholeId;
  part.size = size;
  part.uuid = newUuid();
  db.media() << part;
  if (p->fs == "apfs") {
    if (addContainer(db, part.id, {spec}, error).isEmpty()) return QString();
  } else if (!finishVolume(db, part.id, spec.mount, error)) {
    return QString();
  }
  return part.id;
}

namespace {

// The controller a bus's media hang off.
QString controllerPath(const QString& bus) {
  // Buses without a fixed path get one built from their name with the spaces removed.
  if (bus == "USB") return "IODeviceTree:/PCI0@0/XHC1@14";
  if (bus == "Secure Digital") return "IODeviceTree:/PCI0@0/RP01@1C/SDXC@0";
  if (bus == "Disk Image") return "IOService:/IOResources/IOHDIXController";
  return "IODeviceTree:/PCI0@0/" + QString(bus).remove(' ');
}

}  // namespace

// The ports in use are the device paths of the other whole disks with their last section cut off;
// the lowest free port number is taken. Example: with port 1 of the USB controller in use, a new
// USB disk gets ".../XHC1@14/PRT2@2" followed by its media name.
void plugIn(DiskDatabase& db, Media& whole) {
  const QString controller = controllerPath(whole.bus);
  QStringList taken;
  for (const Media& m : db.media())
    if (m.kind == MediaKind::Whole && m.id != whole.id) taken << m.devicePath.section('/', 0, -2);
  int port = 1;
  auto portPath = [&](int n) { return QString("%1/PRT%2@%2").arg(controller).arg(n); };
  while (taken.contains(portPath(port))) ++port;
  whole.devicePath = portPath(port) + "/" + (whole.mediaName.isEmpty() ? QString("Untitled") : whole.mediaName);
}

QString addDisk(DiskDatabase& db, const DiskSpec& spec, const QString& scheme,
                const QList<VolumeSpec>& volumes, QString* error) {
  Media w;
  w.id = db.nextDiskId();
  w.kind = MediaKind::Whole;
  w.size = spec.size;
  w.content = scheme;
  w.bus = spec.bus;
  w.internal = spec.internal;
  w.removable = spec.removable;
  w.ejectable = spec.ejectable;
  w.solidState = spec.solidState;
  w.virtualDisk = spec.virtualDisk;
  w.writableMedia = spec.writableMedia;
  w.mediaName = spec.mediaName;
  w.imagePath = spec.imagePath;
  // The record is plugged in before it is appended, and partitioning comes last because
  // partitionDisk looks the disk up by id.
  plugIn(db, w);
  db.media() << w;
  if (!partitionDisk(db, w.id, scheme, volumes, error)) return QString();
  return w.id;
}

bool detachDisk(DiskDatabase& db, const QString& wholeId, QString* error) {
  const Media* w = db.find(wholeId);
  if (!w || w->kind != MediaKind::Whole) {
    if (error) *error = "no whole disk " + wholeId;
    return false;
  }
  // The disk holding the startup volume is never detached.
  if (db.holdsStartup(*w)) {
    if (error) *error = "the startup disk cannot be detached";
    return false;
  }
  QVariantList maps;
  // Volumes are force-unmounted first, and each one records in remount whether it was mounted.
  // This runs before the records are serialized below, so the flag travels with them.
  for (Media* v : volumesOnDisk(db, wholeId)) {
    const bool wasMounted = v->mounted();
    if (!db.unmountVolume(*v, error, true)) return false;
    v->remount = wasMounted;
  }
  // Collects the tree breadth-first, following children by parent and containers by their physical
  // store, so container volumes are reached through their container.
  QStringList ids{wholeId};
  for (int i = 0; i < ids.size(); ++i)
    for (const Media& m : db.media())
      if (!ids.contains(m.id) &&
          (m.parent == ids[i] || (m.kind == MediaKind::Container && m.physicalStore == ids[i])))
        ids << m.id;
  for (const QString& id : ids) maps << db.find(id)->toMap();
  QString label = w->mediaName;
  const QStringList taken = detachedLabels(db);
  // The label starts as the media name and gets " 2", " 3" and so on until it is unused; a second
  // detached "Untitled" becomes "Untitled 2".
  for (int n = 2; taken.contains(label); ++n) label = w->mediaName + " " + QString::number(n);
  db.detached() << QVariantMap{{"Label", label}, {"Media", maps}};
  db.removeMediaTree(wholeId);
  return true;
}

QStringList detachedLabels(const DiskDatabase& db) {
  QStringList out;
  // Labels come back in the order the disks were detached.
  for (const QVariant& v : const_cast<DiskDatabase&>(db).detached()) out << v.toMap().value("Label").toString();
  return out;
}

QString attachDisk(DiskDatabase& db, const QString& label, QString* error) {
  int index = -1;
  // When several entries share a label, the last one is used.
  for (int i = 0; i < db.detached().size(); ++i)
    if (db.detached()[i].toMap().value("Label").toString() == label) index = i;
  if (index < 0) {
    if (error) *error = "no detached disk " + label;
    return QString();
  }
  const QVariantList maps = db.detached()[index].toMap().value("Media").toList();
  QList<Media> list;
  for (const QVariant& v : maps) list << Media::fromMap(v.toMap());
  QMap<QString, QString> rename;
  // Records new names for the old whole-disk id and for every id that starts with it plus "s". For
  // example, with disk3 becoming disk5, disk3s2 becomes disk5s2.
  auto remapPrefix = [&](const QString& oldWhole, const QString& newWhole) {
    rename[oldWhole] = newWhole;
    for (const Media& m : list)
      if (m.id.startsWith(oldWhole + "s")) rename[m.id] = newWhole + m.id.mid(oldWhole.size());
  };
  // Adds `top` (as `added`) under the next disk id, its children renamed along.
  auto addUnderNewId = [&](const Media& top, Media added) {
    const QString id = db.nextDiskId();
    remapPrefix(top.id, id);
    added.id = id;
    db.media() << added;
    for (const Media& child : list)
      if (child.parent == top.id) {
        Media y = child;
        y.id = rename[child.id];
        y.parent = id;
        db.media() << y;
      }
    return id;
  };
  QString newWhole;
  // The whole disk goes first and is plugged into a free port, so its slices have new names before
  // the containers look up their stores.
  for (const Media& m : list)
    if (m.kind == MediaKind::Whole) {
      Media plugged = m;
      plugIn(db, plugged);
      newWhole = addUnderNewId(m, plugged);
    }
  for (const Media& c : list)
    if (c.kind == MediaKind::Container) {
      Media x = c;
      // The container's store is pointed at the partition's new name; the container then gets a
      // fresh disk id, and its volumes are renamed to match.
      x.physicalStore = rename.value(c.physicalStore, c.physicalStore);
      addUnderNewId(c, x);
    }
  // The entry leaves the detached list before any remounting, so a failed mount still leaves the
  // disk attached.
  db.detached().removeAt(index);
  // Only volumes that were mounted when detached are mounted again, and their flag is cleared
  // first.
  for (Media* v : volumesOnDisk(db, newWhole)) {
    if (!v->remount) continue;
    v->remount = false;
    if (!db.mountVolume(*v, error)) return QString();
  }
  return newWhole;
}

}  // namespace world

/*
 * Builds the dictionaries a disk-listing tool reports, from the records held in a DiskDatabase.
 * infoDictionary describes one medium: it climbs to the whole disk and, through any APFS
 * container's store, to the physical disk, to fill bus, removability and virtualness, and asks the
 * database for capacity, usage and writability. listDictionary walks whole disks in identifier
 * order and nests under each either a container's volumes or a partition map's slices, collecting
 * every identifier and the names of mounted volumes. contentTypeName and registryName pick the
 * per-kind labels the info dictionary uses.
 */
#include "world/lib/DiskInfo.h"

namespace world {

// Volumes and containers report a fixed APFS content label whatever their stored content;
// partitions and whole disks pass their stored content string through unchanged.
QString contentTypeName(const Media& m) {
  if (m.kind == MediaKind::Volume) return kApfsVolumeContent;
  if (m.kind == MediaKind::Container) return kApfsContainerContent;
  return m.content;
}

// Picks the registry name by kind. A whole disk gets its media name plus " Media" (e.g. "Foo"
// gives "Foo Media"; an empty name gives "Untitled Media"). A partition prefers "EFI System
// Partition", then its volume name if it holds a file system, else its identifier. The trailing
// return covers a kind value outside the switch.
QString registryName(const DiskDatabase& db, const Media& m) {
  switch (m.kind) {
    case MediaKind::Whole: return m.mediaName.isEmpty() ? QString("Untitled Media") : m.mediaName + " Media";
    case MediaKind::Container: return "AppleAPFSMedia";
    case MediaKind::Volume: return m.volumeName;
    case MediaKind::Partition:
      if (m.content == "EFI") return "EFI System Partition";
      if (m.hasFileSystem()) return m.volumeName;
      if (const Media* w = db.wholeDisk(m)) return w->mediaName.isEmpty() ? m.id : m.id;
      return m.id;
  }
  return m.id;
}

QVariantMap infoDictionary(const DiskDatabase& db, const Media& m) {
  const Media* pd = db.physicalDisk(m);
  const Media* whole = db.wholeDisk(m);
  // A medium whose whole disk is a container sits on a synthesized disk and is always Virtual;
  // otherwise virtualness comes from the physical disk reached by following container stores.
  const bool synthesized = whole && whole->kind == MediaKind::Container;
  const bool isVirtual = synthesized || (pd && pd->virtualDisk);
  // capacity gives a volume its container's size, so a volume's Size, TotalSize and IOKitSize all
  // equal the container size.
  const qint64 size = db.capacity(m);
  QVariantMap d;
  d["DeviceIdentifier"] = m.id;
  d["DeviceNode"] = "/dev/" + m.id;
  d["WholeDisk"] = m.isWhole();
  d["ParentWholeDisk"] = whole ? whole->id : m.id;
  d["Size"] = size;
  d["TotalSize"] = size;
  d["IOKitSize"] = size;
  // Volumes and containers use 4096-byte blocks; whole disks and partitions use 512.
  d["DeviceBlockSize"] = (m.kind == MediaKind::Volume || m.kind == MediaKind::Container) ? 4096 : 512;
  d["Content"] = contentTypeName(m);
  d["MediaName"] = m.kind == MediaKind::Whole ? m.mediaName
                                             : (m.kind == MediaKind::Container ? QString("AppleAPFSMedia") : QString());
  d["IORegistryEntryName"] = registryName(db, m);
  d["MediaType"] = "Generic";
  d["OSInternalMedia"] = false;
  d["RAIDMaster"] = false;
  d["RAIDSlave"] = false;
  d["CoreStorageEncrypted"] = false;
  d["Fusion"] = false;
  d["PartitionMapPartition"] = m.kind == MediaKind::Partition;
  d["VirtualOrPhysical"] = isVirtual ? "Virtual" : "Physical";
  d["MountPoint"] = m.mountPoint;
  d["Bootable"] = m.startup;
  // Hardware fields appear only when a physical disk resolves; a container whose store record is
  // missing yields none of them.
  if (pd) {
    d["BusProtocol"] = pd->bus;
    if (!pd->devicePath.isEmpty()) d["DeviceTreePath"] = pd->devicePath;
    d["Internal"] = pd->internal;
    d["Removable"] = pd->removable;
    d["RemovableMedia"] = pd->removable;
    d["RemovableMediaOrExternalDevice"] = pd->removable || !pd->internal;
    d["Ejectable"] = pd->ejectable;
    d["EjectableOnly"] = pd->ejectable;
    d["EjectableMediaAutomaticUnderSoftwareControl"] = pd->ejectable;
    d["SolidState"] = pd->solidState;
    d["WritableMedia"] = pd->writableMedia;
    // Only internal, non-virtual disks report SMART as verified.
    d["SMARTStatus"] = (pd->internal && !pd->virtualDisk) ? "Verified" : "Not Supported";
    d["AESHardware"] = pd->internal && pd->bus == "PCI-Express";
  }
  // A medium with a file system uses the database's writability check (read-only flags and media).
  // Without one it takes the physical media's flag, and counts as writable when no physical disk
  // resolves.
  d["Writable"] = m.hasFileSystem() ? db.writable(m) : (!pd || pd->writableMedia);
  // An APFS partition points at the container that uses it as its physical store, if one exists.
  if (m.kind == MediaKind::Partition && m.content == "Apple_APFS") {
    if (const Media* c = db.containerOfStore(m.id)) d["APFSContainerReference"] = c->id;
  }
  if (m.kind == MediaKind::Container) {
    d["APFSPhysicalStores"] = QVariantList{QVariantMap{{"APFSPhysicalStore", m.physicalStore}}};
    d["APFSContainerSize"] = m.size;
    // Clamped at zero so volumes whose files exceed the container size never yield a negative free
    // figure.
    d["APFSContainerFree"] = std::max<qint64>(0, m.size - db.containerUsed(m));
  }
  if (m.hasFileSystem()) {
    const Personality p = personalityOf(m);
    // Unmounted file systems report zero free space.
    const qint64 free = m.mounted() ? db.freeBytes(m) : 0;
    d["VolumeName"] = m.volumeName;
    d["VolumeUUID"] = m.volumeUUID;
    // A volume's DiskUUID is its volume UUID; a partition keeps its own partition UUID.
    d["DiskUUID"] = m.kind == MediaKind::Volume ? m.volumeUUID : m.uuid;
    d["FilesystemType"] = p.fs;
    d["FilesystemName"] = p.name;
    d["FilesystemUserVisibleName"] = p.userVisible;
    // The sealed system volume reports no free space of its own.
    d["FreeSpace"] = (m.startup && m.readOnly) ? qint64(0) : free;
    d["VolumeSize"] = size;
    d["VolumeAllocationBlockSize"] = 4096;
    d["WritableVolume"] = db.writable(m);
    d["GlobalPermissionsEnabled"] = p.fs == "apfs" || p.fs == "hfs";
    d["Encryption"] = false;
    d["FileVault"] = false;
    d["Locked"] = false;
    if (m.kind == MediaKind::Volume) {
      const Media* c = db.find(m.parent);
      d["APFSContainerReference"] = m.parent;
      if (c) {
        d["APFSContainerSize"] = c->size;
        d["APFSContainerFree"] = std::max<qint64>(0, c->size - db.containerUsed(*c));
        // A volume marked full in the layout forces its container's free space to zero, overriding
        // the figure just computed.
        if (volumeIsFull(db.layout(), m.volumeName)) d["APFSContainerFree"] = qint64(0);
        d["APFSPhysicalStores"] = QVariantList{QVariantMap{{"APFSPhysicalStore", c->physicalStore}}};
      }
      d["APFSSnapshot"] = false;
      if (!m.role.isEmpty()) d["APFSVolumeRole"] = m.role;
    }
  } else if (!m.uuid.isEmpty() && m.kind == MediaKind::Partition) {
    d["DiskUUID"] = m.uuid;
  }
  return d;
}

// An empty disk argument lists every whole disk. Otherwise the argument is resolved and only its
// whole disk is listed; an unresolved argument yields empty lists.
QVariantMap listDictionary(const DiskDatabase& db, const QString& disk) {
  QStringList wholes;
  if (disk.isEmpty()) {
    wholes = db.wholeDiskIds();
  } else if (const Media* m = db.resolve(disk)) {
    if (const Media* w = db.wholeDisk(*m)) wholes << w->id;
  }
  QVariantList all, entries, wholeList;
  QStringList volumes;
  for (const QString& wid : wholes) {
    const Media* w = db.find(wid);
    if (!w) continue;
    wholeList << wid;
    all << wid;
    QVariantMap e{{"DeviceIdentifier", wid}, {"OSInternal", false}, {"Size", w->size}};
    if (w->kind == MediaKind::Container) {
      e["Content"] = "";
      e["APFSPhysicalStores"] = QVariantList{QVariantMap{{"DeviceIdentifier", w->physicalStore}}};
      QVariantList vols;
      for (const Media* v : db.children(wid)) {
        all << v->id;
        // Every volume reports the container's size, since the volumes share the container's
        // space.
        QVariantMap ve{{"CapacityInUse", db.usedBytes(*v)},
                       {"DeviceIdentifier", v->id},
                       {"DiskUUID", v->volumeUUID},
                       {"OSInternal", false},
                       {"Size", w->size},
                       {"VolumeName", v->volumeName},
                       {"VolumeUUID", v->volumeUUID}};
        if (v->mounted()) {
          ve["MountPoint"] = v->mountPoint;
          // VolumesFromDisks collects only the names of mounted volumes.
          volumes << v->volumeName;
        }
        vols << ve;
      }
      e["APFSVolumes"] = vols;
    } else {
      e["Content"] = w->content;
      QVariantList parts;
      for (const Media* p : db.children(wid)) {
        all << p->id;
        QVariantMap pe{{"Content", p->content}, {"DeviceIdentifier", p->id}, {"Size", p->size}};
        if (!p->uuid.isEmpty()) pe["DiskUUID"] = p->uuid;
        if (p->hasFileSystem()) {
          pe["VolumeName"] = p->volumeName;
          pe["VolumeUUID"] = p->volumeUUID;
          if (p->mounted()) {
            pe["MountPoint"] = p->mountPoint;
            volumes << p->volumeName;
          }
        }
        parts << pe;
      }
      e["Partitions"] = parts;
    }
    entries << e;
  }
  QVariantMap d;
  d["AllDisks"] = all;
  d["AllDisksAndPartitions"] = entries;
  d["VolumesFromDisks"] = volumes;
  d["WholeDisks"] = wholeList;
  return d;
}

}  // namespace world

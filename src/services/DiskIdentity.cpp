/*
 * Builds disk and volume identities from the disk tool's plist dictionaries and decides whether a
 * bound device is still the one that was chosen. Each check runs the tool again, then hands the
 * fresh description to a compare function that works on dictionaries and identities alone. Disks
 * are compared in full after binding, and by medium only after an erase; volumes are compared by
 * mount point and identity. runBoundErase takes the quit hold, runs the disk check and then the
 * erase, in that order.
 */
#include "services/DiskIdentity.h"

#include "services/DiskTools.h"
#include "services/WholeDisks.h"

#include "platform/Jobs.h"

namespace {

// Passed as the output name to every diskutilPlist call in this file.
const QString kOutput = QStringLiteral("DiskIdentityTemp.plist");

// Skips empty UUIDs and any already listed, so a UUID seen at two levels counts once.
void addUuids(const QVariantMap& entry, QStringList& uuids) {
  for (const char* key : {"DiskUUID", "VolumeUUID"}) {
    const QString uuid = entry.value(QLatin1String(key)).toString();
    if (!uuid.isEmpty() && !uuids.contains(uuid)) uuids.append(uuid);
  }
}

}  // namespace

DiskIdentity DiskIdentity::fromDescription(const QVariantMap& info, const QVariantMap& list) {
  DiskIdentity id;
  id.device = diskIdentifier(info.value(QStringLiteral("DeviceIdentifier")).toString());
  id.mediaName = info.value(QStringLiteral("MediaName")).toString();
  id.bus = info.value(QStringLiteral("BusProtocol")).toString();
  id.devicePath = info.value(QStringLiteral("DeviceTreePath")).toString();
  id.size = info.value(QStringLiteral("TotalSize")).toLongLong();
  addUuids(info, id.uuids);
  // Only a whole disk comes with a list. Each listed disk, its partitions and its APFS volumes add
  // their UUIDs, so content re-made on the disk changes its identity.
  for (const QVariant& disk : list.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
    const QVariantMap d = disk.toMap();
    addUuids(d, id.uuids);
    for (const char* held : {"Partitions", "APFSVolumes"})
      for (const QVariant& entry : d.value(QLatin1String(held)).toList()) addUuids(entry.toMap(), id.uuids);
  }
  // Sorting makes == independent of the order the tool lists entries in: {B, A} and {A, B} compare
  // equal.
  id.uuids.sort();
  return id;
}

std::optional<DiskIdentity> describeDisk(const QString& device, QVariantMap* infoOut) {
  if (device.isEmpty()) return std::nullopt;
  int status = -1;
  const auto info = disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), device}, kOutput, &status);
  if (!info || status != 0) return std::nullopt;
  QVariantMap list;
  // A partition or volume is identified from its info alone; a whole disk also needs the list of
  // what it holds.
  if (info->value(QStringLiteral("WholeDisk")).toBool()) {
    const QString node = QStringLiteral("/dev/") + diskIdentifier(device);
    const auto listed = disktools::diskutilPlist({QStringLiteral("list"), QStringLiteral("-plist"), node}, kOutput, &status);
    // Without the list the held volumes are unknown, and so is the disk.
    if (!listed || status != 0) return std::nullopt;
    list = *listed;
  }
  // infoOut is written only when an identity is returned.
  if (infoOut) *infoOut = *info;
  return DiskIdentity::fromDescription(*info, list);
}

QStringList disksHoldingStartup(const QVariantMap& startupInfo, const QVariantMap& containerList) {
  QStringList devices;
  auto add = [&](const QString& device) {
    const QString id = diskIdentifier(device);
    if (!id.isEmpty() && !devices.contains(id)) devices.append(id);
  };
  add(startupInfo.value(QStringLiteral("DeviceIdentifier")).toString());
  // An empty container reference makes the loop below skip every entry, so only the volume, its
  // stores and its whole disks are added.
  const QString container = diskIdentifier(startupInfo.value(QStringLiteral("APFSContainerReference")).toString());
  add(container);
  for (const QVariant& store : startupInfo.value(QStringLiteral("APFSPhysicalStores")).toList())
    add(store.toMap().value(QStringLiteral("APFSPhysicalStore")).toString());
  for (const QString& whole : wholeDisksOfVolume(startupInfo)) add(whole);
  // The system's other volumes share its container: erasing or renaming one of
  // them (Recovery, Preboot) harms the running system as much.
  for (const QVariant& disk : containerList.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
    const QVariantMap d = disk.toMap();
    // Only the list entry for the container itself adds its volumes; every other disk in the list
    // is skipped.
    if (container.isEmpty() || diskIdentifier(d.value(QStringLiteral("DeviceIdentifier")).toString()) != container)
      continue;
    for (const QVariant& volume : d.value(QStringLiteral("APFSVolumes")).toList())
      add(volume.toMap().value(QStringLiteral("DeviceIdentifier")).toString());
  }
  return devices;
}

std::optional<QStringList> disksHoldingStartup() {
  int status = -1;
  const auto info =
      disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("/")}, kOutput, &status);
  if (!info || status != 0) return std::nullopt;
  QVariantMap containerList;
  const QString container = diskIdentifier(info->value(QStringLiteral("APFSContainerReference")).toString());
  if (!container.isEmpty()) {
    const auto listed = disktools::diskutilPlist({QStringLiteral("list"), QStringLiteral("-plist"), container},
                                                 kOutput, &status);
    // Without the container's list its other volumes are unknown, and so is
    // what holds the system.
    if (!listed || status != 0) return std::nullopt;
    containerList = *listed;
  }
  const QStringList devices = disksHoldingStartup(*info, containerList);
  // An empty result is reported as unknown, which the compare functions treat as holding the
  // startup disk.
  if (devices.isEmpty()) return std::nullopt;
  return devices;
}

DiskCheck compareBoundDisk(const DiskIdentity& bound, const std::optional<DiskIdentity>& now,
                           const std::optional<QStringList>& startup) {
  // A system that cannot tell its own disk erases nothing.
  if (!startup || startup->contains(bound.device)) return DiskCheck::HoldsStartup;
  if (bound.device.isEmpty() || !now) return DiskCheck::Gone;
  if (startup->contains(now->device)) return DiskCheck::HoldsStartup;
  return *now == bound ? DiskCheck::Same : DiskCheck::Changed;
}

DiskCheck checkBoundDisk(const DiskIdentity& bound, QVariantMap* nowInfo) {
  // Startup is described before the device; between them this is up to four runs of the disk tool.
  const std::optional<QStringList> startup = disksHoldingStartup();
  return compareBoundDisk(bound, describeDisk(bound.device, nowInfo), startup);
}

DiskCheck compareErasedDisk(const DiskIdentity& bound, const std::optional<DiskIdentity>& now,
                            const std::optional<QStringList>& startup) {
  if (!startup || startup->contains(bound.device)) return DiskCheck::HoldsStartup;
  if (bound.device.isEmpty() || !now) return DiskCheck::Gone;
  if (startup->contains(now->device)) return DiskCheck::HoldsStartup;
  // UUIDs are left out here. A device whose name, model, bus, attachment path and size all match
  // reads Same, whatever its UUIDs.
  const bool sameMedium = now->device == bound.device && now->mediaName == bound.mediaName &&
                          now->bus == bound.bus && now->devicePath == bound.devicePath && now->size == bound.size;
  return sameMedium ? DiskCheck::Same : DiskCheck::Changed;
}

DiskCheck checkErasedDisk(const DiskIdentity& bound, QVariantMap* nowInfo) {
  const std::optional<QStringList> startup = disksHoldingStartup();
  return compareErasedDisk(bound, describeDisk(bound.device, nowInfo), startup);
}

EraseStart runBoundErase(const DiskIdentity& bound, const std::function<void()>& erase) {
  // Held before the check, so no quit begins between the check and the erase.
  const platform::EraseHold hold;
  // When the hold cannot be taken, no disk tool runs and nothing is erased.
  if (!hold.held()) return EraseStart::QuitUnderWay;
  // The hold is a local, so it is released only when this function returns, after erase().
  switch (checkBoundDisk(bound)) {
    case DiskCheck::Same: break;
    case DiskCheck::Gone: return EraseStart::Gone;
    case DiskCheck::Changed: return EraseStart::Changed;
    case DiskCheck::HoldsStartup: return EraseStart::HoldsStartup;
  }
  erase();
  return EraseStart::Ran;
}

namespace {

// "/Volumes/X/" becomes "/Volumes/X"; "/" stays as it is, because a single character is never
// chopped.
QString withoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

std::optional<BoundVolume> bindListedVolume(const QVariantMap& listed) {
  BoundVolume bound;
  bound.mountPoint = withoutTrailingSlash(listed.value(QStringLiteral("MountPoint")).toString());
  // No list is passed, so the identity carries only the device's own UUIDs, just as
  // compareBoundVolume derives them later; this keeps the two comparable.
  bound.identity = DiskIdentity::fromDescription(listed);
  if (bound.mountPoint.isEmpty() || bound.identity.device.isEmpty() || bound.identity.uuids.isEmpty())
    return std::nullopt;
  return bound;
}

std::optional<BoundVolume> describeMountedVolume(const QString& mountPoint) {
  int status = -1;
  const auto info =
      disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), mountPoint}, kOutput, &status);
  if (!info || status != 0) return std::nullopt;
  // Asked about "/Volumes/X/sub", the tool answers with mount point "/Volumes/X", which differs
  // from the path asked, so nothing is bound.
  std::optional<BoundVolume> bound = bindListedVolume(*info);
  // The disk tool answers for the volume holding any path: only its mount point binds.
  if (bound && bound->mountPoint != withoutTrailingSlash(mountPoint)) return std::nullopt;
  return bound;
}

VolumeCheck compareBoundVolume(const BoundVolume& bound, const std::optional<QVariantMap>& now) {
  // Asked by its mount point, the disk tool answers for whatever volume holds
  // that path: a leftover folder there belongs to the startup volume.
  if (!now || withoutTrailingSlash(now->value(QStringLiteral("MountPoint")).toString()) != bound.mountPoint)
    return VolumeCheck::Gone;
  return DiskIdentity::fromDescription(*now) == bound.identity ? VolumeCheck::Same : VolumeCheck::Changed;
}

VolumeCheck checkBoundVolume(const BoundVolume& bound) {
  // An empty mount point is Gone without running the tool. A nonzero tool status is passed on as
  // no answer, which also reads as Gone.
  if (bound.mountPoint.isEmpty()) return VolumeCheck::Gone;
  int status = -1;
  const auto info =
      disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), bound.mountPoint}, kOutput, &status);
  return compareBoundVolume(bound, status == 0 ? info : std::nullopt);
}

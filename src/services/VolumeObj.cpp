/*
 * Turns a volume dictionary into a shared VolumeObj record, with each Filler reading its own keys
 * for the name, path, type and eject flag. Three small helpers read a key as a number, a boolean
 * or text, and give 0, false or empty when the key is missing. freeSpace chooses between the
 * volume's own free space and the APFS container's, and fromDiskInfo uses that choice both for the
 * free number and for the disk manager's disk type.
 */
#include "services/VolumeObj.h"

#include "services/KVPublicUtilities.h"

namespace {

// A missing key gives 0; a present value goes through QVariant::toLongLong, so text that is not a
// number also gives 0.
qint64 number(const QVariantMap& info, const char* key) {
  const QVariant v = info.value(QLatin1String(key));
  return v.isValid() ? v.toLongLong() : 0;
}

// Only a present value that converts to true gives true.
bool boolean(const QVariantMap& info, const char* key) {
  const QVariant v = info.value(QLatin1String(key));
  return v.isValid() && v.toBool();
}

QString text(const QVariantMap& info, const char* key) {
  return info.value(QLatin1String(key)).toString();
}

}  // namespace

// The disk manager takes the container's free space only for "APFS" spelled exactly and a
// FreeSpace of 0 or absent; the other fillers take it for any spelling of "apfs". With
// FilesystemName "apfs" and FreeSpace 500, the disk manager returns 500 while the others return
// APFSContainerFree.
qint64 VolumeObj::freeSpace(const QVariantMap& info, Filler filler, bool* tookContainerFree) {
  const QString fs = text(info, "FilesystemName");
  const qint64 free = number(info, "FreeSpace");
  bool container;
  if (filler == Filler::DiskManager)
    container = fs == QLatin1String("APFS") && free == 0;
  else
    container = fs.toUpper() == QLatin1String("APFS");
  // The out flag is optional; fromDiskInfo uses it to set diskType.
  if (tookContainerFree) *tookContainerFree = container;
  return container ? number(info, "APFSContainerFree") : free;
}

VolumeObjPtr VolumeObj::fromDiskInfo(const QVariantMap& info, Filler filler, const SizeText& sizeText) {
  // contains() means a present but empty "VolumeName" still counts as named.
  const bool hasName = info.contains(QStringLiteral("VolumeName"));
  // The whole-disk picker makes a record even without a name, the disk manager also drops "EFI",
  // and every other filler needs a name.
  switch (filler) {
    case Filler::PickerWholeDisk:
      break;
    case Filler::DiskManager:
      if (!hasName || text(info, "VolumeName") == QLatin1String("EFI")) return nullptr;
      break;
    default:
      if (!hasName) return nullptr;
  }
  const SizeText format = sizeText ? sizeText : SizeText([](qint64 bytes) {
    return KVPublicUtilities::longlongConvertVolSpace(bytes);
  });

  auto v = std::make_shared<VolumeObj>();
  bool tookContainer = false;
  const qint64 free = freeSpace(info, filler, &tookContainer);
  const QString fs = text(info, "FilesystemName");
  v->volumeTotalSizeNum = number(info, "TotalSize");
  v->volumeFreeSizeNum = free;
  v->volumeTotalSize = format(v->volumeTotalSizeNum);
  v->volumeFreeSize = format(free);
  v->volumeMountPoint = text(info, "MountPoint");
  v->diskUUID = text(info, "DiskUUID");
  v->description = info;

  switch (filler) {
    case Filler::PickerVolume:
      v->volumeName = text(info, "VolumeName");
      v->volumePath = text(info, "MountPoint");
      v->volumeType = fs;
      v->bCanEject = boolean(info, "Ejectable");
      break;
    case Filler::PickerWholeDisk:
      v->volumeName = info.contains(QStringLiteral("IORegistryEntryName"))
                          ? text(info, "IORegistryEntryName")
                          : QStringLiteral("Unknown");
      v->volumePath = text(info, "DeviceIdentifier");
      v->volumeType = fs.toUpper() == QLatin1String("APFS") ? fs : QStringLiteral(" ");
      v->bCanEject = true;
      break;
    case Filler::CloneEngine:
      v->volumeName = text(info, "VolumeName");
      v->volumePath = text(info, "DeviceIdentifier");
      v->volumeType = fs;
      v->bCanEject = boolean(info, "Ejectable");
      break;
    case Filler::DiskManager:
      v->volumeName = text(info, "VolumeName");
      v->volumePath = text(info, "DeviceNode");
      v->volRootDir = text(info, "DeviceNode");
      // When container space was taken, diskType is "APFS" even though the dictionary spelled it
      // otherwise.
      v->diskType = tookContainer ? QStringLiteral("APFS") : fs;
      v->bCanEject = boolean(info, "Ejectable");
      v->BusProtocol = text(info, "BusProtocol");
      v->parentWholeDisk = text(info, "ParentWholeDisk");
      break;
  }
  return v;
}

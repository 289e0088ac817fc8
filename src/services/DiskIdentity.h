#pragma once
// What tells one disk (or volume) from another that later takes its BSD name,
// and the one check that every tool that erases makes just before its erase:
// the device still is what the user chose, and it does not hold the running
// system. A disk unplugged leaves its number to the next one plugged in, so a
// BSD name alone never names what the user confirmed.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

struct DiskIdentity {
  QString device;      // BSD identifier: "disk3", "disk3s2"
  QString mediaName;   // the medium's model ("MediaName"; empty for a partition or volume)
  QString bus;         // "BusProtocol"
  QString devicePath;  // where the medium is attached ("DeviceTreePath")
  qint64 size = 0;     // "TotalSize"
  // DiskUUID and VolumeUUID of the device itself and, for a whole disk, of the
  // partitions and volumes it holds; sorted.
  QStringList uuids;

  bool operator==(const DiskIdentity&) const = default;

  // From the device's "diskutil info -plist" dictionary and, for a whole disk,
  // the "diskutil list -plist" dictionary of that disk.
  static DiskIdentity fromDescription(const QVariantMap& info, const QVariantMap& list = {});
};

// The device described now; nothing when nothing answers for it. `info` gets
// its "diskutil info -plist" dictionary. Runs the disk tool (for a whole disk
// twice): never on the main thread.
std::optional<DiskIdentity> describeDisk(const QString& device, QVariantMap* info = nullptr);

// The devices that hold "/": its volume, every other volume of its APFS
// container (Data, Preboot, Recovery, VM, ...), the container, its physical
// stores and the whole disks of all of them, from the "diskutil info -plist /"
// dictionary and the "diskutil list -plist" dictionary of that container.
QStringList disksHoldingStartup(const QVariantMap& startupInfo, const QVariantMap& containerList = {});
// The same, described now; nothing when "/", or the container that holds it,
// cannot be described.
std::optional<QStringList> disksHoldingStartup();

enum class DiskCheck {
  Same,          // still the medium that was chosen
  Gone,          // nothing answers for the device
  Changed,       // another medium answers for it, or the chosen one was changed
  HoldsStartup,  // it holds the running system, or which disk does cannot be told
};

// The verdict on a device bound as `bound` and described again as `now`;
// `startup`: the devices that hold "/" (nothing when unknown).
DiskCheck compareBoundDisk(const DiskIdentity& bound, const std::optional<DiskIdentity>& now,
                           const std::optional<QStringList>& startup);
// The same, with the device and "/" described now (runs the disk tool);
// `nowInfo` gets the device's dictionary.
DiskCheck checkBoundDisk(const DiskIdentity& bound, QVariantMap* nowInfo = nullptr);

// After an erase the UUIDs are new by nature: what is compared then is the
// medium (model, bus, where it is attached, size) answering for the bound
// device, and that it does not hold the running system.
DiskCheck compareErasedDisk(const DiskIdentity& bound, const std::optional<DiskIdentity>& now,
                            const std::optional<QStringList>& startup);
DiskCheck checkErasedDisk(const DiskIdentity& bound, QVariantMap* nowInfo = nullptr);

enum class EraseStart {
  Ran,            // the device was still the chosen one, and `erase` ran
  Gone,           // refused: nothing answers for the device
  Changed,        // refused: another medium answers for it
  HoldsStartup,   // refused: it holds the running system, or that cannot be told
  QuitUnderWay,   // refused: the program is quitting
};

// The one way an erase (of a whole disk or a volume) runs: the quit is held,
// the bound device is described again and compared, and only while it is still
// what the user chose does `erase` run, the quit held until it returns. Never
// on the main thread.
EraseStart runBoundErase(const DiskIdentity& bound, const std::function<void()>& erase);

// A volume that a tool writes into (a copy, an image), bound when the user chose
// it: where it was mounted and what the list the user saw described there. A
// stick unplugged and another of the same name plugged in takes its mount point;
// only the binding tells them apart.
struct BoundVolume {
  QString mountPoint;
  DiskIdentity identity;
};

// The binding of a listed volume from the "diskutil info -plist" dictionary its
// record was filled from; nothing when that lacks the device, a UUID or the mount
// point, by which alone the volume could not be told from another.
std::optional<BoundVolume> bindListedVolume(const QVariantMap& listed);

enum class VolumeCheck {
  Same,     // the bound volume is still mounted at its mount point
  Gone,     // no volume is mounted there any more
  Changed,  // another volume is mounted there
};

// The volume mounted at `mountPoint`, bound as it is described now, for a
// caller that was handed no listing (a screen binds what its list showed;
// runs the disk tool: never on the main thread).
std::optional<BoundVolume> describeMountedVolume(const QString& mountPoint);

// The verdict on `bound` with the dictionary of "diskutil info -plist <mount
// point>" described again (nothing: no answer).
VolumeCheck compareBoundVolume(const BoundVolume& bound, const std::optional<QVariantMap>& now);
// The same, described now (runs the disk tool: never on the main thread).
VolumeCheck checkBoundVolume(const BoundVolume& bound);

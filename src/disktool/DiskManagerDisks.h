#pragma once
// The disk manager's work on the disks, run on workers: the volume scan and the
// diskutil lines of rename, format and eject. Every line quotes its values and
// every verdict comes from diskutil's exit status.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "disktool/DiskManagerModel.h"
#include "services/DiskIdentity.h"
#include "services/VolumeObj.h"

namespace diskmanager {

// Seam between listing the mounted volumes and describing them.
inline constexpr const char* kDescribeGate = "diskmanager.describe";
// Seam at the start of a format, before the bound volume is described again.
inline constexpr const char* kFormatGate = "diskmanager.format";
// Seam at the start of an eject, before the bound volume is described again.
inline constexpr const char* kEjectGate = "diskmanager.eject";

// "diskutil info -plist NAME"; nothing for no name, a failed run or no dictionary.
std::optional<QVariantMap> getDisjInfo(const QString& name);

// What tells each listed volume from another, by its device node.
using VolumeIdentities = QHash<QString, DiskIdentity>;

// The mounted volumes of /Volumes, in listing order, as records of the disk
// manager; a volume that cannot be described (gone meanwhile), has no name or
// is "EFI" is left out, and a name and device node already listed is listed once.
// `identities`, when given, gets each listed volume's identity from the same
// description; `startup`, when given, the devices that hold "/" (nothing when
// that cannot be told).
QList<VolumeObjPtr> scanVolumes(VolumeIdentities* identities = nullptr,
                                std::optional<QStringList>* startup = nullptr);

// The volume of a row the user chose, as plain values copied on the main
// thread: its device node, and its identity as the scan that listed it
// described it. Every command on it names the node, never the UUID, which
// two copies of one disk image share.
struct ChosenVolume {
  bool bound = false;
  QString deviceNode;
  QString diskType;
  DiskIdentity identity;
};

// Only the description of the record's own node binds it; without one every
// command on the volume is refused as changed.
ChosenVolume bindVolume(const VolumeObjPtr& record, const DiskIdentity& identity);

enum class DiskOutcome {
  Done,
  NotBound,        // no volume bound: nothing was run
  HoldsStartup,    // the volume belongs to the running system: nothing was run
  StartupUnknown,  // which disk holds "/" cannot be told: nothing was run
  TargetChanged,   // the node is gone or another volume answers for it now
  QuitUnderWay,    // the program is quitting: nothing was erased
  RenameFailed,    // the format's rename failed: nothing was erased
  Failed,          // diskutil refused or failed
};

// Each describes the bound volume's node again just before acting and acts on
// that node only while it is still the volume that was listed. A rename of the
// startup volume itself ("/") is allowed; of any other volume that holds the
// running system, not. Block until diskutil has ended: never on the main thread.
DiskOutcome renameVolume(const ChosenVolume& volume, const QString& name);
DiskOutcome ejectVolume(const ChosenVolume& volume);
// The erase (or the APFS path's rename and reformat) runs inside the program's
// one bound erase, so no quit ends it halfway.
DiskOutcome runFormat(const ChosenVolume& volume, const FormatPlan& plan);

}  // namespace diskmanager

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

// "diskutil info -plist NAME"; nothing for no name, a failed run or no dictionary.
std::optional<QVariantMap> getDisjInfo(const QString& name);

// What tells each listed volume from another, by its device node.
using VolumeIdentities = QHash<QString, DiskIdentity>;

// The mounted volumes of /Volumes, in listing order, as records of the disk
// manager; a volume that cannot be described (gone meanwhile), has no name or
// is "EFI" is left out, and a name and device node already listed is listed once.
// `identities`, when given, gets each listed volume's identity from the same
// description.
QList<VolumeObjPtr> scanVolumes(VolumeIdentities* identities = nullptr);

bool renameVolume(const QString& diskUUID, const QString& name);
bool ejectVolume(const QString& diskUUID);

// The volume a Format click bound, as plain values copied on the main thread:
// the worker that erases never reads a record the screen holds.
struct FormatTarget {
  bool bound = false;
  QString diskUUID;
  QString deviceNode;
  QString diskType;
  DiskIdentity identity;  // the volume as the scan that listed it described it
};

// `identity`: the record's volume as the scan described it (nothing known: the
// erase is refused as a changed target).
FormatTarget bindFormatTarget(const VolumeObjPtr& record, const DiskIdentity& identity);

enum class FormatOutcome {
  Done,
  NothingErasable,  // no volume bound, or it holds the running system
  TargetChanged,   // the device node is gone or carries another volume now
  RenameFailed,    // nothing was erased
  EraseFailed,
};

// Runs a format plan on the bound target (blocks until diskutil has ended).
FormatOutcome runFormat(const FormatTarget& target, const FormatPlan& plan);

}  // namespace diskmanager

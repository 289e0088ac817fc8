#pragma once
// The clone screen's own disk work, all of it on worker threads: measuring the
// startup volume, and putting the system's Cryptexes onto the Preboot volume of
// the newly cloned disk.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "services/DiskIdentity.h"

// Runs the shell line (made with platform::shellLine) and reads its standard
// output as a property-list dictionary; `outputName` names the per-call file.
std::optional<QVariantMap> ZZDoCommand(const QString& line, const QString& outputName);

// Bytes used on the startup volume; nothing when they cannot be measured.
std::optional<qint64> ZZCheckVolumeIsBootDriveImp();

namespace cloning {

// "diskutil ARGS… -plist"-style answers as dictionaries (nothing when unreadable),
// each read through the named output file.
using DiskutilReader =
    std::function<std::optional<QVariantMap>(const QStringList& args, const QString& outputName)>;
DiskutilReader diskutilReader();

// Where the new disk's Preboot volume is: the first slice of the disk that is an
// APFS store names the container, whose volume "Preboot" (the last of that name) is it.
struct PrebootPlan {
  enum Kind { Unreadable, NoContainer, NoPreboot, Found } kind = Unreadable;
  QString container;
  QString preboot;  // BSD identifier
  bool operator==(const PrebootPlan&) const = default;
};
PrebootPlan planPrebootRepair(const QString& wholeDisk, const DiskutilReader& diskutil);

// Seams where tests hold a repair: before the Preboot volume is mounted, and
// after it mounted, before the copy.
inline constexpr const char* kPrebootPlannedGate = "clone.prebootPlanned";
inline constexpr const char* kPrebootRepairGate = "clone.prebootMounted";

enum class PrebootRepairResult {
  Repaired,         // the Cryptexes are on the new disk's Preboot volume
  NothingToRepair,  // no APFS container on a clone made before 13.0, or a system
                    // before 13.0 without Cryptexes
  Failed,
  DiskChanged,      // another medium answers for the cloned disk's number: left alone
};
// Mounts the Preboot volume of `clonedDisk` (the medium the user chose, erased
// by the clone), copies the Cryptexes to where it mounted, and unmounts it
// again. Before the mount and before anything is written the medium is
// compared again, and what is written to must be mounted from it. From
// `systemVersion` 1300 on the clone was made as APFS, so a Preboot volume and
// the Cryptexes must be there. Stops between steps once `cancelled` holds.
PrebootRepairResult repairPrebootFile(const DiskIdentity& clonedDisk, int systemVersion,
                                      const std::function<bool()>& cancelled);

}  // namespace cloning

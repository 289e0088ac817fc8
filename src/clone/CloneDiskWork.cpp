/*
 * Measures the startup volume and puts the system's Cryptexes onto the Preboot volume of a freshly
 * cloned disk, using diskutil, mkdir and cp run on the calling worker thread. Disk descriptions
 * come back as property-list dictionaries through ZZDoCommand. planPrebootRepair takes its reader
 * as a parameter, so the plan can be worked out from any source of such dictionaries.
 * repairPrebootFile keeps a fixed order: check the source folder, plan, pass the first gate,
 * recheck the medium, mount Preboot, pass the second gate, recheck the medium and mount point,
 * copy, unmount. The cancel callback is polled between these steps.
 */
#include "clone/CloneDiskWork.h"

#include "clone/CloneScreenRules.h"
#include "clone/KVBootable.h"
#include "platform/Gate.h"
#include "platform/Shell.h"
#include "services/DiskTools.h"
#include "services/KVExecCommand.h"
#include "services/KVLog.h"
#include "services/KVPublicUtilities.h"
#include "services/WholeDisks.h"

namespace {

using disktools::kDiskutil;
// Source folder of the copy; whether it exists is the first thing repairPrebootFile decides on.
const char* const kCryptexes = "/System/Volumes/Preboot/Cryptexes";

// Turns a BSD identifier into its device node, e.g. "disk4s2" becomes "/dev/disk4s2".
QString dev(const QString& identifier) { return QStringLiteral("/dev/") + identifier; }

// Runs a tool to its end on this worker; its exit status, -1 when it did not exit by itself.
int runTool(const QString& macTool, const QStringList& args, QByteArray* output = nullptr) {
  // Only the start timeout is changed from the defaults, set to -1 below.
  disktools::ToolOptions options;
  options.startTimeoutMs = -1;
  const disktools::ToolResult r = disktools::runTool(macTool, args, options);
  // The tool's output is handed back only when the caller passes a non-null pointer; the status is
  // returned either way.
  if (output) *output = r.output;
  return r.exitStatus;
}

}  // namespace

std::optional<QVariantMap> ZZDoCommand(const QString& line, const QString& outputName) {
  // An empty shell line or output file name yields nothing, without running anything.
  if (line.isEmpty() || outputName.isEmpty()) return std::nullopt;
  return KVExecCommandDictionary(line, outputName);
}

std::optional<qint64> ZZCheckVolumeIsBootDriveImp() {
  // diskutil is asked about "/" and its answer is reduced to used bytes; the running system's
  // version decides whether container or volume fields are read.
  const std::optional<QVariantMap> info =
      ZZDoCommand(platform::shellLine(kDiskutil, {QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("/")}),
                  QStringLiteral("QuorvanDiskCloneDataTemp.plist"));
  return cloning::usedBytesOfStartupVolume(info, KVPublicUtilities::getSystemVersion());
}

namespace cloning {

DiskutilReader diskutilReader() {
  // Each call builds the diskutil shell line from the given arguments and reads the answer through
  // the named file.
  return [](const QStringList& args, const QString& outputName) {
    return ZZDoCommand(platform::shellLine(kDiskutil, args), outputName);
  };
}

PrebootPlan planPrebootRepair(const QString& wholeDisk, const DiskutilReader& diskutil) {
  // The plan stays Unreadable only when the whole disk's own listing cannot be read.
  PrebootPlan plan;
  const QString diskOutput = QStringLiteral("rootTuvDataTemp.plist");
  const std::optional<QVariantMap> disk =
      diskutil({QStringLiteral("list"), QStringLiteral("-plist"), dev(wholeDisk)}, diskOutput);
  if (!disk) return plan;
  // From here an unreadable slice is skipped instead of failing the plan.
  plan.kind = PrebootPlan::NoContainer;
  // Slices are asked in the order of AllDisks, and the first one that reports a container
  // reference ends the search. Example: if disk4 and disk4s1 report none and disk4s2 names disk5,
  // the plan's container is disk5.
  for (const QVariant& id : disk->value("AllDisks").toList()) {
    const std::optional<QVariantMap> info =
        diskutil({QStringLiteral("info"), QStringLiteral("-plist"), dev(id.toString())}, diskOutput);
    // An unreadable slice counts the same as a slice without a container reference.
    const QString container = info ? info->value("APFSContainerReference").toString() : QString();
    if (!container.isEmpty()) {
      plan.container = container;
      break;
    }
  }
  if (plan.container.isEmpty()) return plan;

  // A container is known, so only a missing Preboot volume can still be the answer.
  plan.kind = PrebootPlan::NoPreboot;
  const std::optional<QVariantMap> list =
      diskutil({QStringLiteral("list"), QStringLiteral("-plist"), dev(plan.container)}, QStringLiteral("TuvDataTemp.plist"));
  if (!list) return plan;
  // Only the first entry of AllDisksAndPartitions is read; any missing key along the chain gives
  // an empty list, which leaves the plan at NoPreboot.
  const QVariantList volumes =
      list->value("AllDisksAndPartitions").toList().value(0).toMap().value("APFSVolumes").toList();
  // The loop does not stop at a match, so when several volumes are named Preboot the last one
  // wins.
  for (const QVariant& v : volumes) {
    const QVariantMap volume = v.toMap();
    if (volume.value("VolumeName").toString() == QLatin1String("Preboot")) {
      plan.preboot = volume.value("DeviceIdentifier").toString();
    }
  }
  if (!plan.preboot.isEmpty()) plan.kind = PrebootPlan::Found;
  return plan;
}

namespace {

// The mount point diskutil reports for the identifier; empty when the answer is unreadable or has
// none.
QString mountPointOf(const QString& identifier) {
  const std::optional<QVariantMap> info =
      diskutilReader()({QStringLiteral("info"), QStringLiteral("-plist"), dev(identifier)},
                       QStringLiteral("rootTuvDataTemp.plist"));
  return info ? info->value("MountPoint").toString() : QString();
}

// The cloned disk is still the medium that was chosen and, when `mountPoint` is
// given, a volume of it is mounted exactly there.
bool stillTheClonedDisk(const DiskIdentity& clonedDisk, const QString& mountPoint = QString()) {
  // Anything but Same refuses the disk: a gone medium, a changed one, or one that holds the
  // startup volume.
  if (checkErasedDisk(clonedDisk) != DiskCheck::Same) {
    KVLog("cloned disk %s is no longer the disk that was chosen", qUtf8Printable(clonedDisk.device));
    return false;
  }
  // Without a mount point only the medium's identity is compared.
  if (mountPoint.isEmpty()) return true;
  const std::optional<QVariantMap> info =
      diskutilReader()({QStringLiteral("info"), QStringLiteral("-plist"), mountPoint},
                       QStringLiteral("rootTuvDataTemp.plist"));
  // A plain folder would be described as the volume that holds it.
  const bool onDisk = info && info->value("MountPoint").toString() == mountPoint &&
                      wholeDisksOfVolume(*info).contains(clonedDisk.device);
  if (!onDisk) KVLog("%s is not mounted from %s", qUtf8Printable(mountPoint), qUtf8Printable(clonedDisk.device));
  return onDisk;
}

// Copies the Cryptexes onto the mounted Preboot volume at `mountPoint`.
bool copyCryptexes(const QString& mountPoint, const std::function<bool()>& cancelled) {
  // The folder made here is Preboot under the mount point; success is judged only by the copy and
  // the check after it.
  const QString folder = mountPoint + QStringLiteral("/Preboot");
  if (!KVCheckFolderExist(folder)) runTool(QStringLiteral("/bin/mkdir"), {QStringLiteral("-p"), folder});
  // A cancel that came while the folder was being made stops the run before anything is copied.
  if (cancelled()) return false;
  QByteArray output;
  // cp -av copies the whole folder with its attributes into the mount point's root, so it lands at
  // mountPoint/Cryptexes; the listing and status are logged.
  const int status = runTool(QStringLiteral("/bin/cp"), {QStringLiteral("-av"), QString::fromLatin1(kCryptexes), mountPoint}, &output);
  KVLog("Output: %s", output.constData());
  KVLog("Exit status: %d", status);
  // Both a zero exit status and the copied folder at its destination are needed.
  return status == 0 && KVCheckFolderExist(mountPoint + QStringLiteral("/Cryptexes"));
}

}  // namespace

PrebootRepairResult repairPrebootFile(const DiskIdentity& clonedDisk, int systemVersion,
                                      const std::function<bool()>& cancelled) {
  const QString& wholeDisk = clonedDisk.device;
  // An APFS clone (13.0 on) is one whose system keeps Cryptexes.
  const bool apfsTarget = KVBootable::fileSystemForSystemVersion(systemVersion) == QStringLiteral("APFS");
  // Example: at version 1204 with no Cryptexes folder the answer is NothingToRepair; at 1300 the
  // same absence is Failed.
  if (!KVCheckFolderExist(QString::fromLatin1(kCryptexes))) {
    // Before 13.0 there are none, and nothing to copy is no failure.
    if (!apfsTarget) return PrebootRepairResult::NothingToRepair;
    KVLog("no Cryptexes to copy at %s", kCryptexes);
    return PrebootRepairResult::Failed;
  }
  // The plan is read through diskutil itself.
  const PrebootPlan plan = planPrebootRepair(wholeDisk, diskutilReader());
  switch (plan.kind) {
    case PrebootPlan::Found: break;
    case PrebootPlan::NoPreboot:
      KVLog("no Preboot volume in container %s", qUtf8Printable(plan.container));
      return PrebootRepairResult::Failed;
    // An unreadable disk or one without a container fails only an APFS clone; before 13.0 it means
    // there is nothing to repair.
    case PrebootPlan::Unreadable:
    case PrebootPlan::NoContainer:
      if (!apfsTarget) return PrebootRepairResult::NothingToRepair;
      KVLog("no APFS container found on %s", qUtf8Printable(wholeDisk));
      return PrebootRepairResult::Failed;
  }
  // The planned gate comes before the cancel check and recheck, so a test holding here can change
  // the medium before it is compared.
  platform::gatePoint(kPrebootPlannedGate);
  if (cancelled()) return PrebootRepairResult::Failed;
  // A changed medium gives DiskChanged rather than Failed, and nothing is mounted.
  if (!stillTheClonedDisk(clonedDisk)) return PrebootRepairResult::DiskChanged;

  int mountStatus = -1;
  disktools::diskutilText({QStringLiteral("mountDisk"), dev(plan.preboot)}, QStringLiteral("diskMountTemp.plist"),
                          &mountStatus);
  // Where it mounted, as the disk tool tells it: another disk's Preboot may
  // already hold "/Volumes/Preboot".
  const QString mountPoint = mountPointOf(plan.preboot);
  // A non-zero mount status and an empty reported mount point both fail the repair, and no unmount
  // is tried on this path.
  if (mountStatus != 0 || mountPoint.isEmpty()) {
    KVLog("Preboot volume %s did not mount", qUtf8Printable(plan.preboot));
    return PrebootRepairResult::Failed;
  }
  platform::gatePoint(kPrebootRepairGate);
  // The second recheck also needs the mount point to be a volume whose whole disks include the
  // cloned disk.
  const bool same = stillTheClonedDisk(clonedDisk, mountPoint);
  // The copy runs only when the medium is still the same and no cancel has come; a cancel here
  // still falls through to the unmount.
  const bool copied = same && !cancelled() && copyCryptexes(mountPoint, cancelled);
  // A volume of another medium that now answers for that number is left alone.
  if (!same) return PrebootRepairResult::DiskChanged;
  int unmountStatus = -1;
  disktools::diskutilText({QStringLiteral("unmount"), dev(plan.preboot)}, QStringLiteral("diskUnmountTemp.plist"),
                          &unmountStatus);
  // A failed unmount is only logged; the result depends on the copy alone.
  if (unmountStatus != 0) KVLog("Preboot volume %s stays mounted", qUtf8Printable(plan.preboot));
  return copied ? PrebootRepairResult::Repaired : PrebootRepairResult::Failed;
}

}  // namespace cloning

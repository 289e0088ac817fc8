/*
 * Lists the mounted volumes and runs rename, eject and format through diskutil on a volume bound
 * earlier. scanVolumes takes BSD names from /Volumes through Disk Arbitration, describes each with
 * "diskutil info" on its own thread, drops duplicates and builds VolumeObj records plus identities
 * keyed by root device. bindVolume freezes a record and its identity into a ChosenVolume. Rename
 * and eject re-describe the disk through checkVolume before running, while runFormat leaves that
 * check to runBoundErase.
 */
#include "disktool/DiskManagerDisks.h"

#include "platform/DiskArbitration.h"
#include "platform/Gate.h"
#include "platform/Queue.h"
#include "platform/Privacy.h"
#include "platform/Shell.h"
#include "services/DiskTools.h"
#include "services/WholeDisks.h"

#include <thread>
#include <vector>

namespace diskmanager {
namespace {

// The output is discarded and only exit status 0 counts. Status starts at -1, so a call that never
// sets it counts as failure.
bool runDiskutil(const QStringList& args, const QString& outputFile) {
  int status = -1;
  disktools::diskutilText(args, outputFile, &status);
  return status == 0;
}

// The BSD names of the volumes mounted in /Volumes, in listing order.
QStringList mountedBSDNames() {
  QStringList names;
  const auto entries = platform::contentsOfDirectoryAtPath(QStringLiteral("/Volumes/"));
  const platform::DASessionRef session = platform::DASessionCreate();
  // A failed listing or session gives an empty list.
  if (!entries || !session) return names;
  for (const QString& entry : *entries) {
    if (entry == QLatin1String("(null)") || entry == QLatin1String(".DS_Store")) continue;
    const platform::DADiskRef disk =
        platform::DADiskCreateFromVolumePath(session, QStringLiteral("/Volumes/") + entry);
    if (!disk) continue;
    const QString bsd =
        platform::DADiskCopyDescription(disk).value(platform::kDADiskDescriptionMediaBSDNameKey).toString();
    // Empty or single-space BSD names are left out.
    if (!bsd.isEmpty() && bsd != QLatin1String(" ")) names.append(bsd);
  }
  return names;
}

}  // namespace

// An empty name returns nothing without running diskutil; a nonzero exit discards whatever was
// parsed.
std::optional<QVariantMap> getDisjInfo(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  int status = -1;
  auto info = disktools::diskutilPlist({"info", "-plist", name}, QStringLiteral("SkelderRepairTemp.plist"), &status);
  if (status != 0) return std::nullopt;
  return info;
}

namespace {

// The descriptions of `names`, in their order, read side by side: each is one
// diskutil run that mostly waits for its process. A thread of its own per
// name, joined here: the scan itself runs on a pool worker, which would
// otherwise sit waiting for blocks queued behind it on the same pool.
std::vector<std::optional<QVariantMap>> describeAll(const QStringList& names) {
  // Slots are made in advance so each thread writes only its own index without a lock; the
  // by-reference captures stay valid because every thread is joined before return.
  std::vector<std::optional<QVariantMap>> infos(size_t(names.size()));
  std::vector<std::thread> runs;
  runs.reserve(size_t(names.size()));
  for (qsizetype i = 0; i < names.size(); ++i)
    runs.emplace_back([&infos, &names, i] { infos[size_t(i)] = getDisjInfo(names[i]); });
  for (std::thread& run : runs) run.join();
  return infos;
}

}  // namespace

QList<VolumeObjPtr> scanVolumes(VolumeIdentities* identities, std::optional<QStringList>* startup) {
  const QStringList names = mountedBSDNames();
  platform::gatePoint(kDescribeGate);
  // Described beside the volumes, not after them.
  std::thread startupRun;
  // The startup lookup writes through the caller's pointer on its own thread and is joined before
  // the results are read.
  if (startup) startupRun = std::thread([startup] { *startup = disksHoldingStartup(); });
  const std::vector<std::optional<QVariantMap>> infos = describeAll(names);
  if (startupRun.joinable()) startupRun.join();
  QList<VolumeObjPtr> found;
  // Failed descriptions are skipped. A second entry with the same VolumeName and DeviceNode is
  // dropped, keeping the first.
  for (const std::optional<QVariantMap>& info : infos) {
    if (!info) continue;
    const QString name = info->value(QStringLiteral("VolumeName")).toString();
    const QString node = info->value(QStringLiteral("DeviceNode")).toString();
    bool listed = false;
    for (const VolumeObjPtr& v : found)
      if (v->volumeName == name && v->volumePath == node) listed = true;
    if (listed) continue;
    if (VolumeObjPtr v = VolumeObj::fromDiskInfo(*info, VolumeObj::Filler::DiskManager,
                                                 [](qint64 n) { return byteToSizeWithByte(quint64(n)); })) {
      found.append(v);
      // An identity is stored only for volumes that produced a record, keyed by volRootDir.
      if (identities) identities->insert(v->volRootDir, DiskIdentity::fromDescription(*info));
    }
  }
  return found;
}

// A null record gives an unbound result. The identity is kept only when its device matches the
// record's root disk identifier; otherwise the default identity stays.
ChosenVolume bindVolume(const VolumeObjPtr& record, const DiskIdentity& identity) {
  ChosenVolume b;
  if (record) {
    b.bound = true;
    b.deviceNode = record->volRootDir;
    b.diskType = record->diskType;
    if (!record->volRootDir.isEmpty() && identity.device == diskIdentifier(record->volRootDir)) b.identity = identity;
  }
  return b;
}

namespace {

// The bound volume described again now. `startupRootAllowed`: the volume
// mounted at "/" itself passes (its rename is the user's own choice).
DiskOutcome checkVolume(const ChosenVolume& volume, bool startupRootAllowed) {
  // No startup answer stops the action rather than risking the system disk.
  if (!volume.bound) return DiskOutcome::NotBound;
  const std::optional<QStringList> startup = disksHoldingStartup();
  if (!startup) return DiskOutcome::StartupUnknown;
  QVariantMap nowInfo;
  const std::optional<DiskIdentity> now = describeDisk(volume.identity.device, &nowInfo);
  switch (compareBoundDisk(volume.identity, now, startup)) {
    case DiskCheck::Same: return DiskOutcome::Done;
    case DiskCheck::Gone:
    case DiskCheck::Changed: return DiskOutcome::TargetChanged;
    case DiskCheck::HoldsStartup: break;
  }
  // On the held-by-startup path, a missing or different description still counts as changed before
  // the root exception is considered.
  if (!now || *now != volume.identity) return DiskOutcome::TargetChanged;
  if (startupRootAllowed && nowInfo.value(QStringLiteral("MountPoint")).toString() == QLatin1String("/"))
    return DiskOutcome::Done;
  return DiskOutcome::HoldsStartup;
}

}  // namespace

DiskOutcome renameVolume(const ChosenVolume& volume, const QString& name) {
  // Rename lets the volume mounted at "/" pass; eject passes false, so the same volume returns
  // HoldsStartup.
  if (const DiskOutcome check = checkVolume(volume, true); check != DiskOutcome::Done) return check;
  return runDiskutil({"rename", volume.deviceNode, name}, QStringLiteral("SkelderRepairTemp.plist"))
             ? DiskOutcome::Done
             : DiskOutcome::Failed;
}

DiskOutcome ejectVolume(const ChosenVolume& volume) {
  platform::gatePoint(kEjectGate);
  if (const DiskOutcome check = checkVolume(volume, false); check != DiskOutcome::Done) return check;
  return runDiskutil({"eject", volume.deviceNode}, QStringLiteral("SkelderRepairTemp.plist")) ? DiskOutcome::Done
                                                                                              : DiskOutcome::Failed;
}

DiskOutcome runFormat(const ChosenVolume& volume, const FormatPlan& plan) {
  platform::gatePoint(kFormatGate);
  if (!volume.bound) return DiskOutcome::NotBound;
  DiskOutcome ran = DiskOutcome::Failed;
  // The work runs inside runBoundErase; its result is written to ran, which is read only when
  // start is Ran.
  const EraseStart start = runBoundErase(volume.identity, [&] {
    // Either rename then reformat, or one eraseVolume with the plan's personality and name.
    if (plan.path == FormatPlan::Path::RenameThenReformat) {
      if (!runDiskutil({"rename", volume.deviceNode, plan.name}, QStringLiteral("SkelderChangeNameTemp.plist"))) {
        ran = DiskOutcome::RenameFailed;
        return;
      }
      // The rename remounted the volume: the node must still carry it.
      if (checkBoundDisk(volume.identity) != DiskCheck::Same) {
        ran = DiskOutcome::TargetChanged;
        return;
      }
      ran = runDiskutil({"reformat", volume.deviceNode}, QStringLiteral("SkelderReformatTemp.plist"))
                ? DiskOutcome::Done
                : DiskOutcome::Failed;
      return;
    }
    ran = runDiskutil({"eraseVolume", plan.personality, plan.name, volume.deviceNode},
                      QStringLiteral("eraserVolumeTemp.plist"))
              ? DiskOutcome::Done
              : DiskOutcome::Failed;
  });
  switch (start) {
    case EraseStart::Ran: return ran;
    case EraseStart::Gone:
    case EraseStart::Changed: return DiskOutcome::TargetChanged;
    case EraseStart::QuitUnderWay: return DiskOutcome::QuitUnderWay;
    case EraseStart::HoldsStartup: break;
  }
  // The bound erase refuses both a system volume and a system it cannot tell
  // apart; the user is told which.
  return disksHoldingStartup() ? DiskOutcome::HoldsStartup : DiskOutcome::StartupUnknown;
}

}  // namespace diskmanager

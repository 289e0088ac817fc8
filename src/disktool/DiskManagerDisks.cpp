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
  if (!entries || !session) return names;
  for (const QString& entry : *entries) {
    if (entry == QLatin1String("(null)") || entry == QLatin1String(".DS_Store")) continue;
    const platform::DADiskRef disk =
        platform::DADiskCreateFromVolumePath(session, QStringLiteral("/Volumes/") + entry);
    if (!disk) continue;
    const QString bsd =
        platform::DADiskCopyDescription(disk).value(platform::kDADiskDescriptionMediaBSDNameKey).toString();
    if (!bsd.isEmpty() && bsd != QLatin1String(" ")) names.append(bsd);
  }
  return names;
}

}  // namespace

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
  std::vector<std::optional<QVariantMap>> infos(size_t(names.size()));
  std::vector<std::thread> runs;
  runs.reserve(size_t(names.size()));
  for (qsizetype i = 0; i < names.size(); ++i)
    runs.emplace_back([&infos, &names, i] { infos[size_t(i)] = getDisjInfo(names[i]); });
  for (std::thread& run : runs) run.join();
  return infos;
}

}  // namespace

QList<VolumeObjPtr> scanVolumes(VolumeIdentities* identities) {
  const QStringList names = mountedBSDNames();
  platform::gatePoint(kDescribeGate);
  QList<VolumeObjPtr> found;
  for (const std::optional<QVariantMap>& info : describeAll(names)) {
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
      if (identities) identities->insert(v->volRootDir, DiskIdentity::fromDescription(*info));
    }
  }
  return found;
}

bool renameVolume(const QString& diskUUID, const QString& name) {
  if (diskUUID.isEmpty()) return false;
  return runDiskutil({"rename", diskUUID, name}, QStringLiteral("SkelderRepairTemp.plist"));
}

bool ejectVolume(const QString& diskUUID) {
  if (diskUUID.isEmpty()) return false;
  return runDiskutil({"eject", diskUUID}, QStringLiteral("SkelderRepairTemp.plist"));
}

FormatTarget bindFormatTarget(const VolumeObjPtr& record, const DiskIdentity& identity) {
  FormatTarget t;
  if (record) {
    t.bound = true;
    t.diskUUID = record->diskUUID;
    t.deviceNode = record->volRootDir;
    t.diskType = record->diskType;
    // Only the description of the record's own node binds it.
    if (identity.device == diskIdentifier(record->volRootDir)) t.identity = identity;
  }
  return t;
}

FormatOutcome runFormat(const FormatTarget& target, const FormatPlan& plan) {
  platform::gatePoint(kFormatGate);
  if (!target.bound) return FormatOutcome::NothingErasable;
  if (target.diskUUID.isEmpty() || target.deviceNode.isEmpty()) return FormatOutcome::TargetChanged;
  // The node is described again just before the erase: a disk unplugged since
  // the click, or another one that took its node, is never erased.
  switch (checkBoundDisk(target.identity)) {
    case DiskCheck::Same: break;
    case DiskCheck::HoldsStartup: return FormatOutcome::NothingErasable;
    case DiskCheck::Gone:
    case DiskCheck::Changed: return FormatOutcome::TargetChanged;
  }

  if (plan.path == FormatPlan::Path::RenameThenReformat) {
    if (!runDiskutil({"rename", target.diskUUID, plan.name}, QStringLiteral("SkelderChangeNameTemp.plist")))
      return FormatOutcome::RenameFailed;
    return runDiskutil({"reformat", target.deviceNode}, QStringLiteral("SkelderReformatTemp.plist"))
               ? FormatOutcome::Done
               : FormatOutcome::EraseFailed;
  }
  return runDiskutil({"eraseVolume", plan.personality, plan.name, target.deviceNode},
                     QStringLiteral("eraserVolumeTemp.plist"))
             ? FormatOutcome::Done
             : FormatOutcome::EraseFailed;
}

}  // namespace diskmanager

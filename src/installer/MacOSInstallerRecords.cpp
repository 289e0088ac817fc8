/*
 * Builds and compares the installer-media records. Factories fill each field from their arguments,
 * turning null text into "" and missing numbers into defaults (0, or -1 for time estimates). The
 * disk record decides whether a freshly listed medium is the one chosen earlier, searching a
 * disk/partition tree recursively. Each factory and copy returns a new shared record.
 */
#include "installer/MacOSInstallerRecords.h"

MacOSInstallerAppInfoPtr MacOSInstallerAppInfo::getAppInfoWithName(const QString& name,
                                                                   const QString& bundleID,
                                                                   const QString& version,
                                                                   const QString& appID) {
  auto info = std::make_shared<MacOSInstallerAppInfo>();
  info->strOSName = name;
  info->strBundleID = bundleID;
  info->strOSVersion = version;
  info->strOSAppID = appID;
  return info;
}

MacOSInstallerAppInfoPtr MacOSInstallerAppInfo::copy() const {
  // Member-wise copy, so setting a path and size on the copy leaves the original record untouched.
  return std::make_shared<MacOSInstallerAppInfo>(*this);
}

void MacOSInstallerAppInfo::setStrOSPath(const QString& path, std::optional<qint64> size) {
  // Afterwards strOSPath is never null, which tells an installed copy apart from a known-table
  // row, whose path stays null.
  strOSPath = path.isNull() ? QStringLiteral("") : path;
  // Afterwards numOSSize always holds a value; no size is stored as 0, not left empty.
  numOSSize = size.value_or(0);
}

MacOSInstallerDiskInfoPtr MacOSInstallerDiskInfo::infoWithName(
    const QString& name, const QString& diskName, const QString& bsdName, qint64 size,
    const QString& volumeName, const QString& busPath, const QString& mediaPath,
    const QString& parentMediaPath) {
  auto info = std::make_shared<MacOSInstallerDiskInfo>();
  info->strName = name;
  info->strDiskName = diskName;
  info->strBSDName = bsdName;
  info->numSize = size;
  info->strVolumeName = volumeName;
  info->strBusPath = busPath;
  info->strMediaPath = mediaPath;
  info->strParentMediaPath = parentMediaPath;
  return info;
}

bool MacOSInstallerDiskInfo::isSameMedium(const MacOSInstallerDiskInfo& other) const {
  // An empty BSD name never matches, not even another empty one, so a record without a BSD name is
  // never treated as the chosen medium.
  if (strBSDName.isEmpty() || strBSDName != other.strBSDName) return false;
  if (strName != other.strName || numSize != other.numSize) return false;
  // UUIDs are compared only when both sides have one; two whole disks, both with "", pass this
  // test and fall through to the identity check.
  if (!strMediaUUID.isEmpty() && !other.strMediaUUID.isEmpty() && strMediaUUID != other.strMediaUUID)
    return false;
  // Whole disks carry no media UUID, so a twin of the same model and size that
  // takes the freed BSD name passes all of the above. The identity the record
  // had when it was chosen is the one the erase is checked against: the choice
  // moves to a fresh record only while that identity stays the same.
  return identity == other.identity;
}

MacOSInstallerDiskInfoPtr MacOSInstallerDiskInfo::findSameMedium(const QList<MacOSInstallerDiskInfoPtr>& tree,
                                                                 const MacOSInstallerDiskInfoPtr& chosen) {
  if (!chosen) return nullptr;
  // Depth-first: each disk is tested before its partitions, and the first match anywhere in the
  // tree is returned.
  for (const MacOSInstallerDiskInfoPtr& disk : tree) {
    if (!disk) continue;
    if (disk->isSameMedium(*chosen)) return disk;
    if (disk->arrChildren)
      if (MacOSInstallerDiskInfoPtr child = findSameMedium(*disk->arrChildren, chosen)) return child;
  }
  return nullptr;
}

void MacOSInstallerDiskInfo::addChildren(const MacOSInstallerDiskInfoPtr& child) {
  // The optional is created on the first child, so arrChildren without a value means a record with
  // no partitions.
  if (!arrChildren) arrChildren.emplace();
  arrChildren->append(child);
}

MacOSCreateProaressPtr MacOSCreateProaress::progresswithText(const QString& text, int current,
                                                             int next) {
  auto row = std::make_shared<MacOSCreateProaress>();
  row->strText = text.isNull() ? QStringLiteral("") : text;
  row->i32CurProgress = current;
  row->i32NextProaress = next;
  return row;
}

MacOSInstallerProgressinfoPtr MacOSInstallerProgressinfo::infoWithError(int error,
                                                                       const QString& text) {
  auto info = std::make_shared<MacOSInstallerProgressinfo>();
  info->numError = error;
  info->strErrorText = text.isNull() ? QStringLiteral("") : text;
  info->numCurrent = 0;
  info->numNext = 0;
  info->numTotal = 0;
  // Error reports carry total 0 and -1 for both time estimates, so a screen never shows a time for
  // a failed run.
  info->numRemain = -1;
  info->numAllTime = -1;
  return info;
}

MacOSInstallerProgressinfoPtr MacOSInstallerProgressinfo::infoWithCurrent(
    std::optional<int> current, std::optional<int> next, std::optional<int> total,
    std::optional<int> remain, std::optional<int> allTime) {
  auto info = std::make_shared<MacOSInstallerProgressinfo>();
  info->numError = NoError;
  info->strErrorText = QStringLiteral("");
  // Missing current, next or total become 0; missing remain or allTime become -1, meaning not
  // estimated.
  info->numCurrent = current.value_or(0);
  info->numNext = next.value_or(0);
  info->numTotal = total.value_or(0);
  info->numRemain = remain.value_or(-1);
  info->numAllTime = allTime.value_or(-1);
  return info;
}

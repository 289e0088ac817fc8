/*
 * Creates a bootable installer on a removable disk, and lists the installed installer apps and the
 * candidate target disks. A single shared engine, GetInstall, keeps the hand-over of app and disk
 * under lockTask. startCreateInstall claims it through beginRun, which allows one Run at a time.
 * create then checks the disk again, erases a whole disk that is not mounted, and
 * ExcuteInstallerTask runs the installer's createinstallmedia tool. Tool output builds up in the
 * Run's estimator under lockOutput, and each estimate goes to the progress receiver.
 * cancelMacOSInstller only sets flags; the worker stops the tool and ends the Run.
 */
#include "installer/MacOSInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <sys/stat.h>

#include <chrono>

#include "platform/DiskArbitration.h"
#include "platform/IOKitMedia.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "platform/Workspace.h"
#include "platform/plist/PropertyList.h"
#include "services/DiskTools.h"
#include "services/KVExecCommand.h"
#include "services/KVPublicUtilities.h"
#include "services/WholeDisks.h"
#include "platform/SystemLog.h"

struct MacOSInstaller::Run {
  // The flag is atomic because cancelMacOSInstller sets it from another thread while the worker
  // reads it.
  std::atomic<bool> cancelled{false};
  // The version's step table and the index its next search starts at.
  std::unique_ptr<InstallerProgressEstimator> estimator;
  // When the tool was started (steady clock, ms); -1 before.
  std::atomic<qint64> startedMs{-1};

  int elapsedSeconds() const {
    const qint64 start = startedMs.load();
    // Before the tool starts, the elapsed time is 0. For example, a start at 10,000 ms and a
    // current reading of 25,500 ms give 15 seconds.
    return start < 0 ? 0 : static_cast<int>((steadyMs() - start) / 1000);
  }
  static qint64 steadyMs() {
    // The steady clock does not jump when the wall clock is changed, so the elapsed time cannot go
    // negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

namespace {

void trace(const QString& text) { SystemLog("MacOSInstaller: %s", qUtf8Printable(text)); }

QString expandTilde(const QString& path) {
  // Only a leading tilde is replaced: "~/Downloads" becomes the process user's home folder
  // followed by "/Downloads".
  if (!path.startsWith('~')) return path;
  const QString home = platform::homeFolderForUser(platform::processUserName());
  return home + path.mid(1);
}

}  // namespace

MacOSInstaller* MacOSInstaller::GetInstall() {
  // The function-local static is built once, even with several threads calling, and the engine is
  // never deleted.
  static MacOSInstaller* shared = [] {
    auto* engine = new MacOSInstaller;
    engine->initBseValue();
    return engine;
  }();
  return shared;
}

MacOSInstaller::MacOSInstaller() = default;

void MacOSInstaller::initBseValue() {
  isTaskReady = false;
  // The step tables are loaded once, when the shared engine is first built.
  GenProgressDictionary(this);
}

void MacOSInstaller::GenProgressDictionary(MacOSInstaller* engine) {
  if (engine) engine->setDictProgress(MacOSBuildStepTables());
}

QList<MacOSInstallerAppInfoPtr> MacOSInstaller::getSelectOSVersion() const { return MacOSKnownInstallers(); }

QList<MacOSInstallerAppInfoPtr> MacOSInstaller::getMacOSInfo() { return getMacOSAppInfo(getSelectOSVersion()); }

// ---- installed installers -------------------------------------------------

bool MacOSInstaller::isPathInTrash(const QString& path) {
  const QString expanded = expandTilde(path);
  if (!expanded.startsWith('/')) return false;
  // The leading "/" keeps the indices counted from the root. For example, "/Users/u/.Trash/X.app"
  // gives ["/", "Users", "u", ".Trash", "X.app"]: index 1 is Users and index 3 is .Trash, so the
  // result is true.
  QStringList components{QStringLiteral("/")};
  components += expanded.split('/', Qt::SkipEmptyParts);
  return components.size() >= 4 && components.at(1) == QLatin1String("Users") &&
         components.at(3) == QLatin1String(".Trash");
}

bool MacOSInstaller::isPathInTemp(const QString& path) {
  return expandTilde(path).startsWith(QLatin1String("/private/var/folders"));
}

qint64 MacOSInstaller::bundleSize(const QString& path) {
  qint64 total = 0;
  // Hidden and system entries are included, and subfolders are walked.
  QDirIterator it(platform::hostPath(path), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString item = it.next();
    struct stat st;
    // lstat counts a symbolic link by its own size instead of following it. Folders add nothing,
    // and an entry that fails lstat is skipped.
    if (::lstat(QFile::encodeName(item).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) total += st.st_size;
  }
  return total;
}

QList<MacOSInstallerAppInfoPtr> MacOSInstaller::getMacOSAppInfo(const QList<MacOSInstallerAppInfoPtr>& known) {
  QList<MacOSInstallerAppInfoPtr> found;
  int major = 0, minor = 0, bugFix = 0;
  KVPublicUtilities::getSystemVersionMajor(&major, &minor, &bugFix);
  for (const MacOSInstallerAppInfoPtr& entry : known) {
    if (!entry || entry->strBundleID.isEmpty()) continue;
    QStringList paths;
    // From major version 12 on, every copy of the app is listed; before that, only the preferred
    // copy is.
    if (major >= 12) {
      paths = platform::URLsForApplicationsWithBundleIdentifier(entry->strBundleID);
    } else {
      const QString preferred = platform::URLForApplicationWithBundleIdentifier(entry->strBundleID);
      if (!preferred.isEmpty()) paths << preferred;
    }
    for (const QString& path : paths) {
      if (!QFileInfo::exists(platform::hostPath(path))) continue;
      // Copies that do not exist, or that sit in a Trash or a temporary folder, are not offered.
      if (isPathInTrash(path) || isPathInTemp(path)) continue;
      // Each path gets its own copy, so the known-installer table is never given a path or size.
      MacOSInstallerAppInfoPtr copy = entry->copy();
      copy->setStrOSPath(path, bundleSize(path));
      found.append(copy);
    }
  }
  return found;
}

MacOSInstallerAppInfoPtr MacOSInstaller::knownInstallerOfBundle(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  // The bundle is recognised by the identifier in its Info.plist, not by its name. A missing or
  // unreadable plist gives nullptr.
  const std::optional<QVariantMap> info =
      plist::readDictionary(platform::hostPath(path + QStringLiteral("/Contents/Info.plist")));
  if (!info) return nullptr;
  const QString identifier = info->value("CFBundleIdentifier").toString();
  if (identifier.isEmpty()) return nullptr;
  for (const MacOSInstallerAppInfoPtr& entry : getSelectOSVersion())
    if (entry->strBundleID == identifier) return entry;
  return nullptr;
}

MacOSInstallerAppInfoPtr MacOSInstaller::getMacOSAppInfoByPath(const QString& path) {
  const MacOSInstallerAppInfoPtr known = knownInstallerOfBundle(path);
  if (!known) return nullptr;
  MacOSInstallerAppInfoPtr copy = known->copy();
  copy->setStrOSPath(path, bundleSize(path));
  return copy;
}

// ---- target disks ---------------------------------------------------------

MacOSInstallerDiskInfoPtr MacOSInstaller::diskInfoFromDescription(const QVariantMap& d,
                                                                 const QVariantMap& whole) {
  using namespace platform;
  if (d.isEmpty() || !d.contains(kDADiskDescriptionDeviceProtocolKey)) return nullptr;
  const QString protocol = d.value(kDADiskDescriptionDeviceProtocolKey).toString();
  // Only USB and Secure Digital devices are offered as targets.
  if (protocol != QLatin1String("USB") && protocol != QLatin1String("Secure Digital")) return nullptr;
  if (!d.contains(kDADiskDescriptionMediaSizeKey) ||
      d.value(kDADiskDescriptionMediaSizeKey).toLongLong() < 1600000)
    return nullptr;
  if (!d.contains(kDADiskDescriptionMediaPathKey)) return nullptr;
  // When a volume kind or a string volume type is given, it must be HFS / Mac OS Extended. Media
  // with neither are let through.
  if (d.contains(kDADiskDescriptionVolumeKindKey) &&
      d.value(kDADiskDescriptionVolumeKindKey).toString() != QLatin1String("hfs"))
    return nullptr;
  if (d.contains(kDADiskDescriptionVolumeTypeKey)) {
    const QVariant type = d.value(kDADiskDescriptionVolumeTypeKey);
    if (type.typeId() == QMetaType::QString && !type.toString().contains(QLatin1String("Mac OS Extended")))
      return nullptr;
  }
  const bool hasWhole = d.contains(kDADiskDescriptionMediaWholeKey);
  const bool isWhole = d.value(kDADiskDescriptionMediaWholeKey).toBool();
  // A whole disk whose media name is AppleAPFSMedia is rejected.
  if (isWhole && d.value(kDADiskDescriptionMediaNameKey).toString() == QLatin1String("AppleAPFSMedia"))
    return nullptr;
  // A partition is kept only if it has a volume path, that is, only if it is mounted.
  if (hasWhole && !isWhole && !d.contains(kDADiskDescriptionVolumePathKey)) return nullptr;
  QString name;
  // The name is taken from the first key present, in this order: volume name, media name, device
  // model.
  for (const char* key : {kDADiskDescriptionVolumeNameKey, kDADiskDescriptionMediaNameKey,
                          kDADiskDescriptionDeviceModelKey}) {
    if (d.contains(key)) {
      name = d.value(key).toString();
      break;
    }
  }
  if (!d.contains(kDADiskDescriptionVolumeNameKey) && !d.contains(kDADiskDescriptionMediaNameKey) &&
      !d.contains(kDADiskDescriptionDeviceModelKey))
    return nullptr;

  QString volumePath;
  if (d.contains(kDADiskDescriptionVolumePathKey)) {
    const QUrl url = d.value(kDADiskDescriptionVolumePathKey).toUrl();
    volumePath = url.isLocalFile() ? url.toLocalFile() : d.value(kDADiskDescriptionVolumePathKey).toString();
    while (volumePath.size() > 1 && volumePath.endsWith('/')) volumePath.chop(1);
  }
  QString parent;
  // Only a leaf partition records its whole disk's media path, which GetProcessedDiskInfo uses to
  // nest it.
  if (!isWhole && d.value(kDADiskDescriptionMediaLeafKey).toBool())
    parent = whole.value(kDADiskDescriptionMediaPathKey).toString();
  MacOSInstallerDiskInfoPtr info = MacOSInstallerDiskInfo::infoWithName(
      name, name, d.value(kDADiskDescriptionMediaBSDNameKey).toString(),
      d.value(kDADiskDescriptionMediaSizeKey).toLongLong(), volumePath,
      d.value(kDADiskDescriptionBusPathKey).toString(), d.value(kDADiskDescriptionMediaPathKey).toString(),
      parent);
  info->strMediaUUID = d.value(kDADiskDescriptionMediaUUIDKey).toString();
  return info;
}

QList<MacOSInstallerDiskInfoPtr> MacOSInstaller::getInstallerDiskInfo() {
  using namespace platform;
  QList<MacOSInstallerDiskInfoPtr> flat;
  DASessionRef session = DASessionCreate();
  if (!session) return {};
  io_iterator_t iterator;
  if (IOServiceGetMatchingServices(IOServiceMatching("IOMedia"), &iterator) != kIOReturnSuccess) return {};
  for (io_service_t media = IOIteratorNext(iterator); !IOObjectIsNull(media); media = IOIteratorNext(iterator)) {
    DADiskRef disk = DADiskCreateFromIOMedia(session, media);
    if (!disk) continue;
    const QVariantMap description = DADiskCopyDescription(disk);
    QVariantMap whole;
    if (DADiskRef wholeDisk = DADiskCopyWholeDisk(disk)) whole = DADiskCopyDescription(wholeDisk);
    if (MacOSInstallerDiskInfoPtr info = diskInfoFromDescription(description, whole)) {
      // The identity recorded here is what create later checks against, to confirm the disk is
      // still the same medium.
      info->identity = describeDisk(info->strBSDName);
      flat.append(info);
    }
  }
  // Any failure to open the session or match media gives an empty list.
  return GetProcessedDiskInfo(flat);
}

QList<MacOSInstallerDiskInfoPtr> MacOSInstaller::GetProcessedDiskInfo(const QList<MacOSInstallerDiskInfoPtr>& flat) {
  QList<MacOSInstallerDiskInfoPtr> top;
  QHash<QString, MacOSInstallerDiskInfoPtr> byMediaPath;
  // The first pass collects and indexes every top-level disk. This allows a partition listed
  // before its disk to be attached in the second pass.
  for (const MacOSInstallerDiskInfoPtr& info : flat) {
    if (!info || !info->strParentMediaPath.isEmpty()) continue;
    top.append(info);
    byMediaPath.insert(info->strMediaPath, info);
  }
  for (const MacOSInstallerDiskInfoPtr& info : flat) {
    if (!info || info->strParentMediaPath.isEmpty()) continue;
    const MacOSInstallerDiskInfoPtr parent = byMediaPath.value(info->strParentMediaPath);
    if (!parent) continue;
    // A child takes its disk's name. A child whose disk is not listed is dropped from the result.
    info->strDiskName = parent->strDiskName;
    parent->addChildren(info);
  }
  return top;
}

// ---- store ---------------------------------------------------------------

QString MacOSInstaller::storeLink(const QString& storeId) {
  return QStringLiteral("macappstore://apps.apple.com/app/id") + storeId;
}

bool MacOSInstaller::LaunchAppStore(const QString& storeId) {
  // An empty store id opens nothing and returns false.
  if (storeId.isEmpty()) return false;
  return platform::Workspace::shared().openURL(QUrl(storeLink(storeId)));
}

// ---- hand-over -------------------------------------------------------------

void MacOSInstaller::setInstallerAppInfo(const MacOSInstallerAppInfoPtr& app, const MacOSInstallerDiskInfoPtr& disk) {
  std::lock_guard lock(lockTask);
  appInfo_ = app;
  diskInfo_ = disk;
  // Only this setter arms the hand-over; setAppInfo changes the app without arming it.
  isTaskReady = true;
}

void MacOSInstaller::setAppInfo(const MacOSInstallerAppInfoPtr& app) {
  std::lock_guard lock(lockTask);
  appInfo_ = app;
}

MacOSInstallerDiskInfoPtr MacOSInstaller::getSelectedDiskInfo() const {
  std::lock_guard lock(lockTask);
  return diskInfo_;
}

bool MacOSInstaller::isRunning() const {
  std::lock_guard lock(lockTask);
  return current_ != nullptr;
}

MacOSInstaller::RunPtr MacOSInstaller::beginRun(bool needsHandOver) {
  std::lock_guard lock(lockTask);
  // Only one run can exist at a time; a second caller gets nullptr.
  if (current_) return nullptr;
  // A cancel clears the hand-over; a start that comes after it finds nothing to do.
  if (needsHandOver && !isTaskReady.load()) return nullptr;
  // The start takes the hand-over, whatever comes of it: a start refused before
  // its tool runs (no tool, the disk gone, a failed erase) must not leave it for
  // a later start to erase the disk without a new confirmation.
  if (needsHandOver) isTaskReady = false;
  current_ = std::make_shared<Run>();
  ++runsBegun_;
  return current_;
}

void MacOSInstaller::setStepTable(const RunPtr& run, const MacOSStepTable& table) {
  // The estimator is installed under lockOutput because the output callbacks read it under the
  // same lock.
  std::lock_guard lock(lockOutput);
  run->estimator = std::make_unique<InstallerProgressEstimator>(table);
}

void MacOSInstaller::endRun(const RunPtr& run) {
  std::lock_guard lock(lockTask);
  // Only the run that set the flag clears it.
  if (current_ == run) current_.reset();
}

// ---- creating --------------------------------------------------------------

bool MacOSInstaller::startCreateInstall(MacOSInstallerProgress* progress) {
  RunPtr run = beginRun(true);
  if (!run) {
    trace(QStringLiteral("nothing handed over, or a creation is already under way"));
    return false;
  }
  MacOSInstallerAppInfoPtr app;
  MacOSInstallerDiskInfoPtr disk;
  {
    std::lock_guard lock(lockTask);
    app = appInfo_;
    disk = diskInfo_;
  }
  return create(run, app, disk, progress);
}

QString MacOSInstaller::EraseDiskAndCreatePartition(const RunPtr& run, const DiskIdentity& bound) {
  // Only a whole-disk name is erased: "disk2" passes, while "disk2s1" does not.
  static const QRegularExpression whole(QStringLiteral("^disk[0-9]+$"));
  const QString bsdName = bound.device;
  if (!whole.match(bsdName).hasMatch()) {
    trace(QStringLiteral("refused to erase %1: not a whole disk").arg(bsdName));
    return QString();
  }
  // A fresh upper-case UUID names the new volume, which makes its mount path /Volumes/<name>
  // predictable.
  const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // Both the name and the device are shell-quoted before they enter the bash command line.
  const QString line = QStringLiteral("diskutil eraseDisk JHFS+ ") + platform::shellQuote(name) + ' ' +
                       platform::shellQuote(bsdName);
  // A disk cut off in the middle of its erase is left without a usable map, so a
  // cancel lets the erase end and only keeps the installer's tool from running.
  disktools::ToolOptions options;
  options.startedGate = kInstallerEraseGate;
  disktools::ToolResult erase;
  const EraseStart start = runBoundErase(bound, [&] {
    // Checked inside the erase's hold: a cancel that came during the check wins.
    if (run->cancelled.load()) return;
    erase = disktools::runTool(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line}, options);
  });
  switch (start) {
    case EraseStart::Ran: break;
    case EraseStart::Gone:
    case EraseStart::Changed:
      trace(QStringLiteral("the chosen disk is gone or has changed: ") + bsdName);
      return QString();
    case EraseStart::HoldsStartup:
      trace(QStringLiteral("the chosen disk holds the running system: ") + bsdName);
      return QString();
    case EraseStart::QuitUnderWay:
      trace(QStringLiteral("no erase while quitting"));
      return QString();
  }
  // If the erase did not start, either the cancel check inside the hold skipped it or bash could
  // not be launched; the cancel flag tells the two apart.
  if (!erase.started && run->cancelled.load()) {
    trace(QStringLiteral("cancelled before the erase"));
    return QString();
  }
  if (!erase.started) {
    trace(QStringLiteral("Error while erasing disk: bash could not be started"));
    return QString();
  }
  const QString mountPath = QStringLiteral("/Volumes/") + name;
  if (erase.exitStatus != 0) {
    trace(QStringLiteral("erase of %1 failed: %2").arg(bsdName, QString::fromUtf8(erase.output.trimmed())));
    return QString();
  }
  // The erase gave the disk new UUIDs, so what must still hold is the medium: a
  // disk swapped in meanwhile may have taken the BSD name, even a volume named
  // as ours. The tool goes only where the erased medium holds the new volume.
  if (checkErasedDisk(bound) != DiskCheck::Same) {
    trace(QStringLiteral("after the erase another medium answers for ") + bsdName);
    return QString();
  }
  QVariantMap volume;
  // The new volume must be mounted exactly at the expected path and must lie on the whole disk
  // that was erased.
  if (!describeDisk(mountPath, &volume) || volume.value(QStringLiteral("MountPoint")).toString() != mountPath ||
      !wholeDisksOfVolume(volume).contains(bsdName)) {
    trace(QStringLiteral("erased %1, but %2 is not a volume on it").arg(bsdName, mountPath));
    return QString();
  }
  return mountPath;
}

bool MacOSInstaller::CreateMacOSInstaller(const MacOSInstallerAppInfoPtr& app, const MacOSInstallerDiskInfoPtr& disk,
                                          MacOSInstallerProgress* progress) {
  // This path needs no armed hand-over; it still allows only one run at a time.
  RunPtr run = beginRun(false);
  if (!run) {
    trace(QStringLiteral("a creation is already under way"));
    return false;
  }
  return create(run, app, disk, progress);
}

bool MacOSInstaller::create(const RunPtr& run, const MacOSInstallerAppInfoPtr& app,
                            const MacOSInstallerDiskInfoPtr& disk, MacOSInstallerProgress* progress) {
  // Every refusal ends the run, so a later start is not blocked by a run that never ran.
  auto refuse = [&](const QString& why) {
    trace(why);
    endRun(run);
    return false;
  };
  if (!app || !disk || app->strOSName.isEmpty() || app->strOSAppID.isEmpty())
    return refuse(QStringLiteral("no installer or disk"));
  // The step table is looked up by "macOS " plus the name; for example, "Sonoma" becomes "macOS
  // Sonoma". An unknown name gets a default-constructed table.
  setStepTable(run, _dictProgress.value(QStringLiteral("macOS ") + app->strOSName));
  {
    // The run's app and disk become the engine's current pair, so getSelectedDiskInfo returns the
    // disk being written.
    std::lock_guard lock(lockTask);
    appInfo_ = app;
    diskInfo_ = disk;
  }
  const QString tool = app->strOSPath + QStringLiteral("/Contents/Resources/createinstallmedia");
  // Without its tool the installer cannot be written: the disk is left as it is.
  const QFileInfo toolFile(platform::hostPath(tool));
  if (app->strOSPath.isEmpty() || !toolFile.isFile() || !toolFile.isExecutable())
    return refuse(QStringLiteral("tool missing: ") + tool);

  // The record was listed a while ago: a disk unplugged since then may have left
  // its BSD name to another one, which must not be erased, and the medium may
  // have been mounted elsewhere while another disk took its old path. So the
  // medium is described again, and where it is mounted now is where it is written.
  if (!disk->identity) return refuse(QStringLiteral("the chosen disk was never described: ") + disk->strBSDName);
  QVariantMap now;
  switch (checkBoundDisk(*disk->identity, &now)) {
    case DiskCheck::Same: break;
    case DiskCheck::HoldsStartup:
      return refuse(QStringLiteral("the chosen disk holds the running system: ") + disk->strBSDName);
    case DiskCheck::Gone:
    case DiskCheck::Changed:
      return refuse(QStringLiteral("the chosen disk is gone or has changed: ") + disk->strBSDName);
  }
  const QString bsdName = disk->identity->device;
  // A mounted target is written to where it is mounted now, with no erase.
  QString target = now.value(QStringLiteral("MountPoint")).toString();
  if (target.isEmpty()) {
    // Only a whole disk is erased for the installer; a partition must be mounted.
    if (!now.value(QStringLiteral("WholeDisk")).toBool())
      return refuse(QStringLiteral("the chosen volume is not mounted: ") + bsdName);
    // The cancel flag is checked at each step before anything irreversible: before the erase, and
    // again before the tool.
    if (run->cancelled.load()) return refuse(QStringLiteral("cancelled before the erase"));
    target = EraseDiskAndCreatePartition(run, *disk->identity);
    if (target.isEmpty()) return refuse(QStringLiteral("the disk was not erased for the installer"));
  }
  if (run->cancelled.load()) return refuse(QStringLiteral("cancelled before the tool started"));
  // This call blocks until the tool exits.
  ExcuteInstallerTask(run, tool, {QStringLiteral("--volume"), target, QStringLiteral("--nointeraction")}, progress);
  endRun(run);
  // True means the tool was reached; its outcome goes to the receiver in the closing report.
  return true;
}

void MacOSInstaller::ExcuteInstallerTask(const RunPtr& run, const QString& toolPath, const QStringList& params,
                                         MacOSInstallerProgress* progressReceiver) {
  DelegateRef<MacOSInstallerProgress> receiver(progressReceiver);
  auto tell = [&](const MacOSInstallerProgressinfoPtr& info, bool closing) {
    if (!info) return;
    // After a cancel only the closing (failure) report goes out.
    if (run->cancelled.load() && !closing) return;
    receiver.call([&](MacOSInstallerProgress* r) { r->MacOSInstallerProgressCB(info); });
  };
  if (toolPath.isEmpty()) {
    trace(QStringLiteral("no tool to run"));
    return;
  }
  // The clock starts before the first report, so elapsed time counts from the tool's launch.
  run->startedMs = Run::steadyMs();
  {
    std::lock_guard lock(lockTask);
    isTaskReady = false;
  }
  // The opening report shows zero progress out of 100.
  tell(MacOSInstallerProgressinfo::infoWithCurrent(0, 0, 100, -1, -1), false);

  disktools::ToolOptions options;
  options.cancelled = &run->cancelled;
  // After a cancel, the tool is given 5000 ms to stop.
  options.stopGraceMs = 5000;
  // Each piece of output joins the run's buffer; the whole buffer is estimated again.
  options.onOutput = [&](const QByteArray& chunk) {
    QString whole;
    {
      std::lock_guard lock(lockOutput);
      // When appendOutput returns false, no new estimate is made for this chunk.
      if (!run->estimator->appendOutput(chunk)) return;
      whole = run->estimator->output();
    }
    // This call is made outside lockOutput because GetCreateProgress takes lockTask and then
    // lockOutput itself. Holding the non-recursive mutex here would deadlock.
    const MacOSInstallerProgressinfoPtr estimate = GetCreateProgress(whole);
    MacOSInstallerProgressinfoPtr report;
    {
      std::lock_guard lock(lockOutput);
      report = run->estimator->passOn(estimate);
    }
    tell(report, false);
  };
  const disktools::ToolResult result = disktools::runTool(toolPath, params, options);
  if (!result.started) trace(QStringLiteral("Task failed with exception: %1 could not be started").arg(toolPath));

  MacOSInstallerProgressinfoPtr verdict;
  {
    std::lock_guard lock(lockOutput);
    // The verdict comes from whether the tool exited cleanly and whether the run was cancelled. It
    // is sent even after a cancel, as the closing report.
    verdict = run->estimator->finish(result.exitedCleanly(), run->cancelled.load());
  }
  tell(verdict, true);
}

MacOSInstallerProgressinfoPtr MacOSInstaller::GetCreateProgress(const QString& output) {
  RunPtr run;
  {
    std::lock_guard lock(lockTask);
    // The current run is read under lockTask. With no run or no estimator, the result is nullptr.
    run = current_;
  }
  if (!run || !run->estimator) return nullptr;
  std::lock_guard lock(lockOutput);
  return run->estimator->GetCreateProgress(output, run->elapsedSeconds());
}

void MacOSInstaller::cancelMacOSInstller() {
  std::lock_guard lock(lockTask);
  // The run's worker stops the tool and ends the run itself.
  if (current_) current_->cancelled = true;
  // Clearing the hand-over means a start that arrives after the cancel finds nothing to erase.
  isTaskReady = false;
}

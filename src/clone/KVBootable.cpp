/*
 * Runs one clone at a time. KVStart records a Job and hands it to a global queue, where runJob
 * erases the chosen disk under runBoundErase, checks the medium again, finds the new volume and
 * then, on the main thread, starts asr restore from "/" onto it. asr's output goes through an
 * AsrOutputParser whose events become step, tag and label reports, and asrEnded gives the verdict.
 * Every report is sent to the main thread and dropped unless its job is still current and not
 * closed; the closing report closes the job, which lets the next KVStart through. mutex_ guards
 * current_, nextJobId_ and the volume lists.
 */
#include "clone/KVBootable.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "clone/AsrOutputParser.h"
#include "platform/DiskArbitration.h"
#include "platform/Gate.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "services/DiskTools.h"
#include "services/KVExecCommand.h"
#include "services/KVLog.h"
#include "services/KVPublicUtilities.h"
#include "services/KVTask.h"
#include "services/Localization.h"
#include "services/WholeDisks.h"

// One clone's state, shared by the worker and the main thread through a shared pointer; only the
// atomic fields are read on both threads.
struct KVBootable::Job {
  quint64 id = 0;
  VolumeObjPtr target;
  QString wholeDisk;   // BSD identifier of the chosen disk
  QString volumeName;  // the name the erase gives the new volume
  DiskIdentity bound;  // the medium the user chose, its device the disk erased
  std::atomic<bool> cancelled{false};
  std::atomic<bool> closed{false};       // its closing report has been delivered
  // Main thread only.
  QPointer<QProcess> asr;
  std::unique_ptr<AsrOutputParser> parser;
  bool asrEnded = false;
};

namespace {

using disktools::kDiskutil;

// Changed and QuitUnderWay both become Changed; runJob handles QuitUnderWay before it asks for
// this verdict.
DiskCheck verdictOf(EraseStart start) {
  switch (start) {
    case EraseStart::Ran: return DiskCheck::Same;
    case EraseStart::Gone: return DiskCheck::Gone;
    case EraseStart::HoldsStartup: return DiskCheck::HoldsStartup;
    case EraseStart::Changed:
    case EraseStart::QuitUnderWay: break;
  }
  return DiskCheck::Changed;
}

}  // namespace

KVBootable* KVBootable::KVShareInstance() {
  // Made on first use and moved to the application's thread when there is one, so the handlers
  // connected with this as context run on that thread.
  static KVBootable* shared = [] {
    auto* engine = new KVBootable;
    if (auto* app = QCoreApplication::instance()) engine->moveToThread(app->thread());
    return engine;
  }();
  return shared;
}

KVBootable::KVBootable() = default;

void KVBootable::KVInit() {
  KVInitLog();
  _strDmgPath = QStringLiteral("/Volumes/Recovery HD/com.apple.recovery.boot/BaseSystem.dmg");
  KVUSBControl::KVShareInstance()->KVSetDelegateObj(this);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void KVBootable::KVUninit() { KVUninitLog(); }

void KVBootable::KVSetDelegate(KVBootableDelegate* delegate) { _delegateObj = delegate; }

void KVBootable::KVEnumUSBFinishImp() {
  if (KVBootableDelegate* d = _delegateObj.get()) d->KVEnumUSBFinish();
}

QVariantList KVBootable::KVGetUSBList() { return KVUSBControl::KVShareInstance()->KVGetUSBList(); }

int KVBootable::KVGetPrecentWithStepCode(int step) {
  // Step codes become step × 12.5, cut to a whole number, with step 8 set to 100 and anything
  // above 100 capped. Example: step 3 gives 37, step 5 gives 62.
  if (step == 8) return 100;
  const float share = static_cast<float>(step * 0.125);
  const int percent = static_cast<int>(share * 100.0);
  return percent > 100 ? 100 : percent;
}

QString KVBootable::fileSystemForSystemVersion(int version) {
  // Example: 1014 gives HFS+, 1015 up to 1299 give JHFS+, 1300 gives APFS.
  if (version <= 1014) return QStringLiteral("HFS+");
  if (version <= 1299) return QStringLiteral("JHFS+");
  return QStringLiteral("APFS");
}

bool KVBootable::isWholeDiskIdentifier(const QString& bsdName) {
  // "disk4" matches, "disk4s2" does not.
  static const QRegularExpression whole(QStringLiteral("^disk[0-9]+$"));
  return whole.match(bsdName).hasMatch();
}

QStringList KVBootable::wholeDisksOfVolume(const QVariantMap& info) {
  return ::wholeDisksOfVolume(info);
}

bool KVBootable::isRunning() const {
  std::lock_guard lock(mutex_);
  return current_ && !current_->closed.load();
}

bool KVBootable::isCurrent(const JobPtr& job) const {
  std::lock_guard lock(mutex_);
  // A replaced or already closed job is no longer current, so its late reports are dropped.
  return job && job == current_ && !job->closed.load();
}

std::optional<QVariantMap> KVBootable::getDisjInfo(const char* bsdName) {
  if (!bsdName) return std::nullopt;
  return disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), QString::fromUtf8(bsdName)},
                                  QStringLiteral("AQuorvanTemp.plist"));
}

int KVBootable::KVStart(const VolumeObjPtr& target, const DiskIdentity& bound) {
  // Refused before anything is touched: a running job keeps its own state.
  if (isRunning()) return kJobRunning;
  // Reset only after the running check, so a refused start leaves a running job's cancel mark
  // alone.
  _bUserCancel = false;
  if (!target) return kNoTarget;
  const QString wholeDisk = diskIdentifier(target->volumePath);
  if (wholeDisk.isEmpty()) return kNoTarget;
  if (!isWholeDiskIdentifier(wholeDisk)) {
    KVLog("clone target %s is no whole disk", qUtf8Printable(wholeDisk));
    return kTargetRefused;
  }
  KVUSBControl* usb = KVUSBControl::KVShareInstance();
  usb->HlbCreateVolumeName();
  auto job = std::make_shared<Job>();
  job->target = target;
  job->wholeDisk = wholeDisk;
  job->bound = bound;
  // The device is set to the whole disk of the target, so every later identity check compares the
  // disk that is erased.
  job->bound.device = wholeDisk;
  job->volumeName = usb->KVGetOstrelVolumeName();
  {
    std::lock_guard lock(mutex_);
    job->id = nextJobId_++;
    current_ = job;
  }
  // The job runs on a global queue; KVStart returns kOK at once.
  platform::dispatchGlobal([this, job] { runJob(job); });
  return kOK;
}

int KVBootable::KVStop() {
  // Set even when no job runs, and the task is told to stop either way.
  _bUserCancel = true;
  JobPtr job;
  {
    std::lock_guard lock(mutex_);
    job = current_;
  }
  const bool running = job && !job->closed.load();
  if (running) job->cancelled = true;
  // After the mark: an erase about to launch sees the mark and never starts, one
  // that has launched sees this stop.
  KVTask::KVShareInstance()->KVStopTask();
  if (!running) return 0;
  // asr is read and stopped on the main thread, the only thread that touches it.
  platform::dispatchMain([job] {
    if (QProcess* asr = job->asr.data()) {
      if (asr->state() == QProcess::NotRunning) return;
      asr->terminate();
      // asr gets a moment to end by itself, then it is killed.
      QTimer::singleShot(10000, asr, [asr] {
        if (asr->state() != QProcess::NotRunning) asr->kill();
      });
    }
  });
  return 0;
}

void KVBootable::runJob(const JobPtr& job) {
  // Steps 0 and 1 are reported before anything on the disk is touched.
  sendLabel(job, getLocalizedString("BOOTABLE_CLONE_VALIDATING_TARGET"));
  KVUpdateProgress(0, 0, 0, job);
  KVUpdateProgress(0, 0, 1, job);
  if (job->cancelled.load()) {
    KVUpdateProgress(0, kUserCancel, 1, job, true);
    return;
  }
  // Test gate before the erase and its identity check.
  platform::gatePoint(kCloneCheckGate);
  // The disk is described again and compared inside the erase's hold: no quit
  // cuts the erase, and the erase reaches only the medium the user chose.
  const QString fileSystem = fileSystemForSystemVersion(KVPublicUtilities::getSystemVersion());
  // Runs inside the erase's hold: Spotlight's mds_stores is stopped, step 2 is reported, then the
  // erase is set up and launched only if no cancel has come; the task's own callback keeps polling
  // the cancel mark.
  const EraseStart start = runBoundErase(job->bound, [&] {
    platform::runShell(platform::shellLine("/usr/bin/killall", {QStringLiteral("mds_stores")}));
    KVUpdateProgress(0, 0, 2, job);
    KVTask* task = KVTask::KVShareInstance();
    task->KVSetLaunchPath(kDiskutil);
    task->KVSetArguments({QStringLiteral("eraseDisk"), fileSystem, job->volumeName, job->wholeDisk});
    task->KVSetTimeoutCount(600.0);
    if (job->cancelled.load()) return;
    KVLog("erase %s as %s named %s", qUtf8Printable(job->wholeDisk), qUtf8Printable(fileSystem),
          qUtf8Printable(job->volumeName));
    task->KVStartTask([job] { return job->cancelled.load(); });
  });
  // The quit stops the clone as Cancel does; its stop reaches the job a moment later.
  const int refusedErase =
      start == EraseStart::QuitUnderWay ? kUserCancel : refusalFor(job, verdictOf(start), kTargetChanged);
  // A refused erase closes the job at step 1 with the error refusalFor picked.
  if (const int refused = refusedErase) {
    KVUpdateProgress(0, refused, 1, job, true);
    return;
  }
  if (job->cancelled.load()) {
    KVUpdateProgress(0, kUserCancel, 2, job, true);
    return;
  }
  // The number may have gone to another disk while the erase ran: nothing on
  // the disk is touched again (no remount, no restore) unless it is still the
  // medium that was chosen.
  if (const int changed = checkErasedTarget(job)) {
    KVUpdateProgress(0, changed, 3, job, true);
    return;
  }

  // May unmount and remount the disk to bring the new volume back.
  const QString targetPath = lookUpTarget(job);
  if (job->cancelled.load()) {
    KVUpdateProgress(0, kUserCancel, 2, job, true);
    return;
  }
  if (targetPath.isEmpty()) {
    KVLog("new volume %s not found on %s", qUtf8Printable(job->volumeName),
          qUtf8Printable(job->wholeDisk));
    KVUpdateProgress(0, kTargetNotFound, 3, job, true);
    return;
  }
  KVUpdateProgress(0, 0, 3, job);
  platform::gatePoint(kCloneRestoreGate);
  // Once more right before asr, which erases its target again: the medium is
  // the chosen one and the new volume still lies on it.
  int refused = checkErasedTarget(job);
  // The second recheck also needs the volume at targetPath to still be mounted from the chosen
  // disk.
  if (!refused && !volumeIsOnDisk(targetPath, job->wholeDisk)) {
    KVLog("new volume %s left %s before the restore", qUtf8Printable(targetPath), qUtf8Printable(job->wholeDisk));
    refused = kTargetNotFound;
  }
  if (refused) {
    KVUpdateProgress(0, refused, 3, job, true);
    return;
  }
  // asr starts on the main thread, and only if the job was not stopped or closed meanwhile.
  platform::dispatchMain([this, job, targetPath] {
    if (!isCurrent(job)) return;
    KVCreateBootableSystem(job, QStringLiteral("/"), targetPath);
  });
}

// Maps a disk verdict to an error code: Same is kOK, startup is kTargetRefused, gone or changed is
// the code the caller passes.
int KVBootable::refusalFor(const JobPtr& job, DiskCheck verdict, int changedError) {
  switch (verdict) {
    case DiskCheck::Same: return kOK;
    case DiskCheck::HoldsStartup:
      KVLog("clone target %s refused: startup disk or unknown startup disk", qUtf8Printable(job->wholeDisk));
      return kTargetRefused;
    case DiskCheck::Gone:
    case DiskCheck::Changed: break;
  }
  KVLog("clone target %s refused: not the disk that was chosen", qUtf8Printable(job->wholeDisk));
  return changedError;
}

int KVBootable::checkErasedTarget(const JobPtr& job) {
  return refusalFor(job, checkErasedDisk(job->bound), kTargetChangedDuringErase);
}

// The folder must exist, diskutil must describe exactly that mount point, and the volume's whole
// disks must include wholeDisk.
bool KVBootable::volumeIsOnDisk(const QString& mountPoint, const QString& wholeDisk) {
  if (!KVCheckFolderExist(mountPoint)) return false;
  const std::optional<QVariantMap> info = getDisjInfo(mountPoint.toUtf8().constData());
  // A plain folder in /Volumes would be described as the volume that holds it.
  if (!info || info->value("MountPoint").toString() != mountPoint) return false;
  return wholeDisksOfVolume(*info).contains(wholeDisk);
}

// Tries /Volumes/<name> first; otherwise it rescans, takes the last volume of that name found on
// the chosen disk, unmounts and mounts that device's disk (or the chosen disk when none matched),
// and checks the path again.
QString KVBootable::lookUpTarget(const JobPtr& job) {
  const QString path = QStringLiteral("/Volumes/") + job->volumeName;
  if (volumeIsOnDisk(path, job->wholeDisk)) return path;

  getAllVolumes();
  QString device = job->wholeDisk;
  {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < allVoumesArr.size(); ++i) {
      // Only a volume of the chosen disk may be remounted.
      if (allVoumesArr.at(i)->volumeName == job->volumeName &&
          allVolumesDisks_.value(i).contains(job->wholeDisk))
        device = allVoumesArr.at(i)->volumePath;
    }
  }
  // A cancel after the rescan stops before the disk is unmounted.
  if (job->cancelled.load()) return QString();
  const QString node = QStringLiteral("/dev/") + diskIdentifier(device);
  disktools::diskutilText({QStringLiteral("unmountDisk"), node}, QStringLiteral("eraserDiskTemp.plist"));
  disktools::diskutilText({QStringLiteral("mountDisk"), node}, QStringLiteral("eraserDiskTemp.plist"));
  if (volumeIsOnDisk(path, job->wholeDisk)) return path;
  return QString();
}

void KVBootable::getAllVolumes() {
  {
    std::lock_guard lock(mutex_);
    allVoumesArr.clear();
    allVolumesDisks_.clear();
  }
  QDir volumes(platform::hostPath(QStringLiteral("/Volumes")));
  const QStringList names =
      volumes.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  platform::DASessionRef session = platform::DASessionCreate();
  if (!session) return;
  for (const QString& name : names) {
    // These entries, volumes the disk framework cannot resolve, and ones without a BSD name are
    // skipped.
    if (name == QLatin1String("(null)") || name == QLatin1String(".DS_Store")) continue;
    platform::DADiskRef disk =
        platform::DADiskCreateFromVolumePath(session, QStringLiteral("/Volumes/") + name);
    if (!disk) continue;
    const QString bsd = platform::DADiskCopyDescription(disk)
                            .value(platform::kDADiskDescriptionMediaBSDNameKey)
                            .toString();
    if (bsd.isEmpty() || bsd == QLatin1String(" ")) continue;
    getVolumeAllObjWithVolumeName(bsd);
  }
}

void KVBootable::getVolumeAllObjWithVolumeName(const QString& bsdName) {
  const std::optional<QVariantMap> info = getDisjInfo(bsdName.toUtf8().constData());
  if (!info || !info->contains("VolumeName")) return;
  VolumeObjPtr volume = VolumeObj::fromDiskInfo(*info, VolumeObj::Filler::CloneEngine);
  if (!volume) return;
  // Both lists grow together under one lock, so index i of each describes the same volume.
  std::lock_guard lock(mutex_);
  allVoumesArr.append(volume);
  allVolumesDisks_.append(wholeDisksOfVolume(*info));
}

QList<VolumeObjPtr> KVBootable::allVolumes() const {
  std::lock_guard lock(mutex_);
  return allVoumesArr;
}

int KVBootable::KVCreateBootableSystem(const JobPtr& job, const QString& source, const QString& target) {
  if (source.isEmpty() || target.isEmpty()) return kNoSourceOrTarget;
  if (job->cancelled.load()) {
    KVUpdateProgress(0, kUserCancel, 2, job, true);
    return kUserCancel;
  }
  // Clears the label before asr prints its own.
  sendLabel(job, QString());
  // The engine parents the process; the job holds a guarded pointer that becomes null once the
  // process is deleted.
  auto* asr = new QProcess(this);
  job->asr = asr;
  // A new parser for each run, since one parser serves one run.
  job->parser = std::make_unique<AsrOutputParser>();
  platform::prepareProcess(*asr, disktools::kAsr,
                           {QStringLiteral("restore"), QStringLiteral("--source"), source,
                            QStringLiteral("--target"), target, QStringLiteral("--erase")});
  connect(asr, &QProcess::readyReadStandardOutput, this, [this, job] { asrOutput(job); });
  // asr's error output is only logged.
  connect(asr, &QProcess::readyReadStandardError, this, [job] {
    if (QProcess* p = job->asr.data()) {
      const QByteArray err = p->readAllStandardError();
      KVLog("asr: %s", err.trimmed().constData());
    }
  });
  connect(asr, &QProcess::finished, this, [this, job](int code, QProcess::ExitStatus status) {
    // A clean end is a normal exit with code 0; the parser still decides whether the copy
    // succeeded.
    asrEnded(job, status == QProcess::NormalExit && code == 0);
  });
  connect(asr, &QProcess::errorOccurred, this, [this, job](QProcess::ProcessError error) {
    // A process that fails to start never sends finished, so this is its only way to close the
    // job; other errors are left to finished.
    if (error == QProcess::FailedToStart) asrEnded(job, false);
  });
  KVLog("asr restore --source %s --target %s --erase", qUtf8Printable(source),
        qUtf8Printable(target));
  asr->start();
  return kOK;
}

void KVBootable::asrOutput(const JobPtr& job) {
  QProcess* asr = job->asr.data();
  if (!asr || !job->parser) return;
  const QByteArray chunk = asr->readAllStandardOutput();
  if (chunk.isEmpty()) return;
  const AsrOutputParser::ChunkResult result = job->parser->addChunk(chunk);
  // The prompt is answered only while asr runs: "y", then end of input.
  if (result.answerPrompt && asr->state() == QProcess::Running) {
    asr->write("y");
    asr->closeWriteChannel();
  }
  for (const AsrEvent& e : result.events) {
    switch (e.kind) {
      case AsrEvent::Step: KVUpdateProgress(0, 0, e.step, job); break;
      case AsrEvent::Tag: changeProTimeWithTag(e.tag, e.pass, job); break;
      case AsrEvent::Label:
        sendLabel(job, e.labelKey.isEmpty() ? e.labelText : getLocalizedString(e.labelKey));
        break;
    }
  }
}

void KVBootable::asrEnded(const JobPtr& job, bool exitedCleanly) {
  // Guards against a second call, for example an error followed by finished.
  if (job->asrEnded) return;
  job->asrEnded = true;
  asrOutput(job);  // what is still in the pipe belongs to the verdict
  const bool cancelled = job->cancelled.load();
  // Success needs no cancel, a parser, a clean exit and both copy phases at 100.
  const bool ok = !cancelled && job->parser && job->parser->succeeded(exitedCleanly);
  platform::dispatchGlobal([cancelled] {
    KVLog("task terminated");
    if (cancelled) KVLog("User cancel");
  });
  KVUpdateProgress(0, ok ? kOK : kAsrFailed, 8, job, true);
  // The process is detached from the job and deleted later, since this may run inside its own
  // signal.
  if (QProcess* asr = job->asr.data()) {
    job->asr = nullptr;
    asr->deleteLater();
  }
}

void KVBootable::KVUpdateProgress(int base, int error, int step, const JobPtr& job, bool closing) {
  platform::dispatchMain([this, base, error, step, job, closing] {
    // Checked on the main thread when the report arrives, not when it was sent.
    if (!isCurrent(job)) return;
    // After a cancel only the job's closing report is told, and always as a
    // failure: a success that was on its way when the cancel came stays unsaid.
    if (job->cancelled.load() && !closing) return;
    int told = error;
    // Example: a closing kOK after a cancel is told as kAsrFailed.
    if (closing && job->cancelled.load() && told == kOK) told = kAsrFailed;
    // Marking the job closed ends isRunning and drops every later report of this job.
    if (closing) job->closed = true;
    KVUpdateProgressImp(base, told, step);
  });
}

void KVBootable::KVUpdateProgressImp(int base, int error, int step) {
  _tagBootableProgress record;
  record.iErrCode = error;
  record.iStepCode = step;
  // Example: base 0 and step 3 give 37 percent.
  record.iPercent = base + KVGetPrecentWithStepCode(step);
  if (KVBootableDelegate* d = _delegateObj.get()) d->KVUINotify(&record);
}

void KVBootable::sendLabel(const JobPtr& job, const QString& text) {
  platform::dispatchMain([this, job, text] {
    // Labels, like tags below, are dropped once a cancel has come.
    if (!isCurrent(job) || job->cancelled.load()) return;
    if (KVBootableDelegate* d = _delegateObj.get()) d->changeProLabelValue(text);
  });
}

void KVBootable::changeProTimeWithTag(int tag, int step, const JobPtr& job) {
  platform::dispatchMain([this, tag, step, job] {
    if (!isCurrent(job) || job->cancelled.load()) return;
    if (KVBootableDelegate* d = _delegateObj.get()) d->changeProTimeWithTag(tag, step);
  });
}

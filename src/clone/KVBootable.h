#pragma once
// The clone engine: erases the chosen whole disk, finds the new volume on it and
// restores the running system onto it with asr, reporting steps, progress tags
// and label texts to its delegate on the main thread.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Jobs.h"
#include "services/DelegateRef.h"
#include "services/DiskIdentity.h"
#include "services/KVUSBControl.h"
#include "services/VolumeObj.h"

// Seams in the clone job: before its disk is described again for the erase, and
// after the new volume was found, before the last look ahead of asr.
inline constexpr const char* kCloneCheckGate = "clone.checkTarget";
inline constexpr const char* kCloneRestoreGate = "clone.beforeRestore";

struct _tagBootableProgress {
  int iErrCode = 0;
  int iStepCode = 0;
  int iPercent = 0;
};

class KVBootableDelegate {
 public:
  virtual ~KVBootableDelegate() = default;
  // The record is valid only during the call.
  virtual void KVUINotify(_tagBootableProgress* progress) { (void)progress; }
  virtual void changeProLabelValue(const QString& text) { (void)text; }
  // tag 1..10 of asr's percent marks, step: pass 1 (system copy) or 2.
  virtual void changeProTimeWithTag(int tag, int step) { (void)tag; (void)step; }
  // Declared for the protocol; the engine never sends it.
  virtual bool KVUSBDataWillEarse(QObject* object) { (void)object; return true; }
  virtual void KVEnumUSBFinish() {}
};

class QProcess;
class AsrOutputParser;

class KVBootable : public QObject, public KVUSBControlDelegate {
  Q_OBJECT

 public:
  // Results and error codes.
  enum {
    kOK = 0,
    kNoSourceOrTarget = -1,  // asr launched without source or target
    kNoTarget = -2,          // KVStart without a target
    kJobRunning = -3,        // KVStart while a clone runs
    kTargetNotFound = -4,    // the new volume was not found on the target after the erase
    kTargetRefused = -5,     // the target is no whole disk, or holds the running system
    kAsrFailed = -7,         // asr did not finish both copy phases (or was stopped)
    kUserCancel = -8,        // cancelled before asr started
    kTargetChanged = -9,     // the chosen disk is gone, or another disk took its BSD name
    kTargetChangedDuringErase = -10,  // after the erase another medium answers for the BSD name
  };

  static KVBootable* KVShareInstance();

  void KVInit();
  void KVUninit();
  void KVSetDelegate(KVBootableDelegate* delegate);
  KVBootableDelegate* delegateObj() const { return _delegateObj.get(); }
  void setDelegateObj(KVBootableDelegate* delegate) { _delegateObj = delegate; }

  // Starts a clone onto the whole disk `target` (its volumePath is the BSD
  // identifier), which the user chose as the medium `bound`. 0 once the job is
  // queued; -2 without a target, -3 while a job runs or closes, -5 for a target
  // that is no whole disk. Main thread; it runs no tool. The erase holds the
  // quit; just before it the job describes the disk again: a disk that is gone
  // or is not `bound` any more ends the job with a closing -9, one that holds
  // the running system (or a startup disk that cannot be told) with -5, and
  // nothing is erased. After the erase, and again right before asr, the medium
  // answering for the disk must still be the bound one (else -10) and the new
  // volume must lie on it.
  int KVStart(const VolumeObjPtr& target, const DiskIdentity& bound);
  // Cancels the running job; final for that job. Always 0.
  int KVStop();

  bool KVUserIsCancel() override { return _bUserCancel.load(); }
  void KVEnumUSBFinishImp() override;
  QVariantList KVGetUSBList();

  // "diskutil info -plist <name>"; nothing for no name or no dictionary.
  std::optional<QVariantMap> getDisjInfo(const char* bsdName);
  void getAllVolumes();
  void getVolumeAllObjWithVolumeName(const QString& bsdName);
  QList<VolumeObjPtr> allVolumes() const;

  static int KVGetPrecentWithStepCode(int step);
  // The file system the target is erased with on a system of `version` (1014 ...).
  static QString fileSystemForSystemVersion(int version);
  // Whole disks that hold the volume described by `info`: its own, its APFS
  // container's and the container's physical stores'.
  static QStringList wholeDisksOfVolume(const QVariantMap& info);
  static bool isWholeDiskIdentifier(const QString& bsdName);

  bool isRunning() const;

 private:
  struct Job;
  using JobPtr = std::shared_ptr<Job>;

  KVBootable();
  void runJob(const JobPtr& job);
  // 0 for a look that found the job's disk the same; else the closing error
  // (`changedError` for a disk gone or changed).
  int refusalFor(const JobPtr& job, DiskCheck verdict, int changedError);
  // 0 while the erased disk is still the bound medium; else the closing error.
  int checkErasedTarget(const JobPtr& job);
  QString lookUpTarget(const JobPtr& job);
  bool volumeIsOnDisk(const QString& mountPoint, const QString& wholeDisk);
  // The asr launch, only from a clone job once its bound target was checked:
  // an `asr --erase` with no such check is offered nowhere.
  int KVCreateBootableSystem(const JobPtr& job, const QString& source, const QString& target);
  void asrOutput(const JobPtr& job);
  void asrEnded(const JobPtr& job, bool exitedCleanly);

  // Reports go through the main queue and reach the delegate only while `job`
  // is the current one and has not closed; a closing report ends the job.
  void KVUpdateProgress(int base, int error, int step, const JobPtr& job, bool closing = false);
  void KVUpdateProgressImp(int base, int error, int step);
  void sendLabel(const JobPtr& job, const QString& text);
  void changeProTimeWithTag(int tag, int step, const JobPtr& job);
  bool isCurrent(const JobPtr& job) const;

  QString _strDmgPath;
  std::atomic<bool> _bUserCancel{false};
  QList<VolumeObjPtr> allVoumesArr;
  QList<QStringList> allVolumesDisks_;  // whole disks of each entry of allVoumesArr
  DelegateRef<KVBootableDelegate> _delegateObj;

  mutable std::mutex mutex_;
  JobPtr current_;
  quint64 nextJobId_ = 1;
  // Quitting stops a running clone as Cancel does and waits for its end.
  platform::JobOwnerRegistration quitStops_{[this] { return isRunning(); }, [this] { KVStop(); }};
};

#pragma once
// The disk-image and ZIP engine. An image job creates an empty read-write image a
// little larger than the selection, mounts it, copies the chosen items into its
// volume and ejects it; an archive job runs zip over the chosen paths. Reports
// reach the delegate on the main thread, and only while their job is current.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

#include "platform/Jobs.h"
#include "services/DelegateRef.h"
#include "services/DiskIdentity.h"
#include "services/FileNode.h"

class MakeDmgDelegate {
 public:
  // Why a job failed.
  static constexpr int kFailed = 0;             // the image or archive was not made
  static constexpr int kImageNotFinished = 1;   // made, but its volume could not be ejected
  static constexpr int kUnreadableItem = 2;     // an entry could not be listed or read: unreadableItem() names it
  static constexpr int kDestinationChanged = 3; // the chosen volume left or another took its place: nothing written
  virtual ~MakeDmgDelegate() = default;
  // The job failed; nothing more comes for it.
  virtual void makeDmgFailWithError(int error) { (void)error; }
  // The image is mounted; the delegate answers with doCopyFilesToDmgWithDmg.
  virtual void beginToCopyDmg() {}
  // Progress; 100 means the image or archive is finished.
  virtual void copyFileToDmgWithFileName(const QString& text, float progress) {
    (void)text;
    (void)progress;
  }
};

class QProcess;

class MakeDmg : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kScratchFolder = "/tmp/com.quorvan.clone";
  static constexpr const char* kVolumeName = "QuorvanDiskCloneDmg";
  static constexpr const char* kRootFolder = "/QuorvanDiskClone_dmg";
  // Open to every user, sticky: only an entry's owner may rename or remove it.
  static constexpr mode_t kRootFolderMode = 01777;

  explicit MakeDmg(QObject* parent = nullptr);
  ~MakeDmg() override;

  // Starts an image job: "<folder>/<name>.dmg" sized for `size` bytes of files,
  // on the volume `destination` (bound when the user chose it; checked again
  // before anything is written). `folder` lies on that volume.
  void makeTmpDmgWithPath(const BoundVolume& destination, const QString& folder, const QString& name, qint64 size);
  // Copies `paths` (Mac paths) into the mounted image, then ejects it. Each
  // item goes to its last name in the image's root, or to its entry of
  // `targets` (a path inside the image) when given.
  void doCopyFilesToDmgWithDmg(const QStringList& paths, const QStringList& targets = {});
  // Ejects the current job's image volume, if it is mounted.
  void unmountDmgWithFullPath();
  // Cancels the running job; nothing more is reported for it and what it made
  // so far is removed.
  void stopMakeDmg();

  // "diskutil info -plist <name>"; nothing for no name or no dictionary.
  std::optional<QVariantMap> getDisjInfo(const char* name);
  // "hdiutil resize -size <size> <path>"; its exit status.
  int resizeVolume(const QString& imagePath, const QString& size);

  // Starts an archive job: zip of the selected items of `roots` into `zipPath`,
  // on the volume `destination`. The entries are counted on a worker first and
  // the volume is checked again there; zip starts only after that.
  void doZipWithPath(const BoundVolume& destination, const QString& zipPath, const FileNodeList& roots);
  // Entries zip is expected to report for the selection; fills allSelectFileArr.
  // Nothing when an entry cannot be listed or read.
  std::optional<quint64> getAllFileCount(const FileNodeList& roots);
  // Entries zip reports for one item: everything below a folder, 1 for anything
  // else. Nothing when `cancelled` is set meanwhile or an entry cannot be listed
  // or read (privacy applied), which `unreadable` then names.
  static std::optional<quint64> getAllFileCountWithPath(const QString& macPath,
                                                        const std::atomic<bool>* cancelled = nullptr,
                                                        QString* unreadable = nullptr);

  MakeDmgDelegate* makeDmgDelegate() const { return makeDmgDelegate_.get(); }
  void setMakeDmgDelegate(MakeDmgDelegate* delegate) { makeDmgDelegate_ = delegate; }
  bool isCancelCopy() const { return isCancelCopy_.load(); }
  void setIsCancelCopy(bool value);

  bool isRunning() const;
  // The Mac path named by the last kUnreadableItem failure.
  QString unreadableItem() const { return unreadableItem_; }
  QStringList selectedPaths() const { return allSelectFileArr; }

  // The image size text for a selection of `size` bytes.
  static QString imageSizeText(qint64 size);
  // Where `hdiutil mount` says it mounted the image: {mount point, device}.
  static std::pair<QString, QString> mountFromHdiutilOutput(const QString& output);
  // The image `hdiutil info` names for the attached device (BSD name); empty when none.
  static QString imageOfDevice(const QString& info, const QString& device);

 private:
  struct Job;
  using JobPtr = std::shared_ptr<Job>;

  JobPtr beginJob(bool archive);
  bool isCurrent(const JobPtr& job) const;
  JobPtr currentJob() const;
  void refuse();
  // The image job's worker: the scratch folder, the folder and places, create, mount.
  bool createImage(const JobPtr& job, const QString& folder, const QString& name, qint64 size);
  // The folder the image goes in; nothing when the folder for "/" cannot be made ours.
  static std::optional<QString> imageFolder(const QString& folder);
  static bool placesAreFree(const QString& imagePath);
  static bool runCreate(const JobPtr& job, const QString& imagePath, qint64 size);
  bool mountImage(const JobPtr& job);
  // The image path still holds the file this job's create made.
  static bool isStillMade(const JobPtr& job);
  void copyItems(const JobPtr& job, const QStringList& paths, const QStringList& targets);
  // The engine's own members stay out of these: they may run after it is gone.
  static bool ejectImage(const JobPtr& job);
  static void discardImage(const JobPtr& job);
  static void abandon(const JobPtr& job);
  static void endWork(const JobPtr& job);
  void failImage(const JobPtr& job, int error = MakeDmgDelegate::kFailed, const QString& item = QString());
  void report(const JobPtr& job, const QString& text, float progress, bool closing = false);
  void fail(const JobPtr& job, int error = MakeDmgDelegate::kFailed, const QString& item = QString());
  // Archive: the selection's entries counted on a worker, then zip started on the main thread.
  static std::optional<quint64> countEntries(const QStringList& paths, const std::atomic<bool>& cancelled,
                                             QString* unreadable);
  void startZip(const JobPtr& job, std::optional<quint64> count, const QString& unreadable, bool destinationSame);
  void dataReady(const JobPtr& job);
  void zipTaskTerminated(const JobPtr& job, bool exitedCleanly);
  void removeArchive(const JobPtr& job);

  std::atomic<bool> isCancelCopy_{false};
  QStringList allSelectFileArr;
  quint64 allSelectFileCout = 0;
  quint64 proValue = 0;
  QString unreadableItem_;
  DelegateRef<MakeDmgDelegate> makeDmgDelegate_;

  mutable std::mutex mutex_;
  JobPtr current_;
  // Quitting stops a running job as Cancel does and waits for its end.
  platform::JobOwnerRegistration quitStops_{[this] { return isRunning(); }, [this] { stopMakeDmg(); }};
};

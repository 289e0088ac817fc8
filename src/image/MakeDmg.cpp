#include "image/MakeDmg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <cerrno>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/ImageCopy.h"
#include "platform/Gate.h"
#include "platform/NoFollowTree.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/Process.h"
#include "platform/Queue.h"
#include "platform/Shell.h"
#include "services/DiskTools.h"
#include "services/KVExecCommand.h"
#include "services/KVLog.h"
#include "services/Localization.h"

// One job's state. `step` and `busy` change under `mutex`; `idle` wakes the
// engine's destructor once no worker can touch the engine any more.
struct MakeDmg::Job {
  enum class Step {
    Creating,  // an image is being created and mounted
    Waiting,   // the image is mounted and waits for its files
    Copying,   // the files go into the image (then the eject)
    Counting,  // an archive: its entries are counted on a worker
    Zipping,   // an archive: zip runs
    Closed,    // ended: its closing report is on its way, or it was cancelled
    Told,      // the closing report reached the delegate
  };

  bool archive = false;
  bool finished = false;  // the image is made and ejected; its 100 may still be on its way
  std::atomic<bool> cancelled{false};  // the user's stop; workers and tools poll it
  std::atomic<bool> mounted{false};    // its image volume is attached
  bool attachedOwn = false;            // what was attached is the file this job made
  mutable std::mutex mutex;
  std::condition_variable idle;
  Step step = Step::Creating;
  bool busy = false;  // a worker runs for it and may still use the engine

  bool closed() const {
    std::lock_guard lock(mutex);
    return step >= Step::Closed;
  }
  void close() {
    std::lock_guard lock(mutex);
    if (step < Step::Closed) step = Step::Closed;
  }
  bool told() const {
    std::lock_guard lock(mutex);
    return step == Step::Told;
  }
  // True once: the closing report may go to the delegate.
  bool tell() {
    std::lock_guard lock(mutex);
    if (step == Step::Told) return false;
    step = Step::Told;
    return true;
  }
  // Ends a made image, unless it was cancelled meanwhile.
  bool finish() {
    std::lock_guard lock(mutex);
    if (cancelled.load()) return false;
    step = Step::Closed;
    finished = true;
    return true;
  }
  // What a cancel still has to remove: a job under way, or a made image whose
  // 100 has not reached the screen.
  bool leftToRemove() const { return step < Step::Closed || (step == Step::Closed && finished); }
  // Moves from `from` to `to` and marks a worker busy; false when the job is elsewhere.
  bool startWork(Step from, Step to) {
    std::lock_guard lock(mutex);
    if (step != from || busy || cancelled.load()) return false;
    step = to;
    busy = true;
    return true;
  }

  // Image job.
  QString imagePath;   // Mac path of the image once it was created by this job
  std::optional<platform::FileIdentity> made;  // what this job's create left there: only that is removed
  QString mountPoint;  // Mac path where it is mounted
  QString device;      // its BSD name, as hdiutil printed it
  QString ejectId;     // the mounted volume's own identifier
  // Archive job (main thread).
  QString zipPath;
  std::optional<platform::FileIdentity> zipMade;  // the archive zip left: only that is removed
  QPointer<QProcess> zip;
  QStringDecoder decoder{QStringDecoder::Utf8};
};

namespace {

using disktools::kDiskutil;
using disktools::kHdiutil;
using disktools::ToolResult;

bool existsNoFollow(const QString& macPath) {
  struct stat st;
  return ::lstat(QFile::encodeName(platform::hostPath(macPath)).constData(), &st) == 0;
}

QByteArray scratchHost() {
  return QFile::encodeName(platform::hostPath(QString::fromLatin1(MakeDmg::kScratchFolder)));
}

// Our own empty folder: owned by this process's user, no one else may write
// in it, not a link.
bool isOurEmptyFolder(const QByteArray& host) {
  struct stat st;
  if (::lstat(host.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) return false;
  return QDir(QFile::decodeName(host)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
}

// The scratch folder goes through descriptors, never following a link at any
// level ("/tmp" itself is the system's).
bool removeScratchFolder() {
  return platform::removeTree(QString::fromLatin1(MakeDmg::kScratchFolder), "makeDmg.removeScratch");
}

// The scratch folder lies in a world-writable place, and what it holds goes
// into the image: it is used as found only when it is our own empty folder;
// anything else is removed and the folder made anew, then checked again, since
// another process may have put something there in between. (In the sticky
// "/tmp" no other user can swap our own folder afterwards.)
bool takeScratchFolder() {
  const QByteArray host = scratchHost();
  if (isOurEmptyFolder(host)) return true;
  if (!removeScratchFolder()) {
    KVLog("scratch folder %s cannot be removed", MakeDmg::kScratchFolder);
    return false;
  }
  if (::mkdir(host.constData(), 0700) != 0) {
    KVLog("scratch folder %s cannot be made", MakeDmg::kScratchFolder);
    return false;
  }
  if (!isOurEmptyFolder(host)) {
    KVLog("scratch folder %s was changed while it was made", MakeDmg::kScratchFolder);
    return false;
  }
  return true;
}

// The scratch folder goes only while it is our own folder.
void removeScratch() {
  const QByteArray host = scratchHost();
  struct stat st;
  if (::lstat(host.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) removeScratchFolder();
}

// Runs a tool on this worker and stops it as soon as `cancelled` is set.
// `startedGate` names a seam passed once the tool runs.
ToolResult runTool(const QString& tool, const QStringList& args, const std::atomic<bool>* cancelled,
                   const char* startedGate = nullptr) {
  disktools::ToolOptions options;
  options.cancelled = cancelled;
  options.startedGate = startedGate;
  return disktools::runTool(tool, args, options);
}

// One entry met by the item walk.
struct ItemEntry {
  QString mac;       // its Mac path
  QString relative;  // its path below the item; empty for the item itself
  struct stat st;    // as lstat saw it: a link is the link
};

enum class WalkEnd { Done, Stopped, Unreadable };

// Walks the item at `macPath` and everything below it as the platform lists it
// (privacy applied), links not followed. `visit` sees each entry before the
// entries below it and stops the walk by answering false. An entry that cannot
// be listed or read ends the walk, named in `unreadable`: a walk that skipped it
// would pass for whole.
WalkEnd walkItem(const platform::Privacy& privacy, const QString& macPath, const QString& relative,
                 const std::function<bool(const ItemEntry&)>& visit, QString* unreadable) {
  ItemEntry entry{macPath, relative, {}};
  const bool seen = ::lstat(QFile::encodeName(platform::hostPath(macPath)).constData(), &entry.st) == 0;
  if (!seen || (S_ISREG(entry.st.st_mode) && !privacy.isReadableFileAtPath(macPath))) {
    *unreadable = macPath;
    return WalkEnd::Unreadable;
  }
  if (!visit(entry)) return WalkEnd::Stopped;
  if (!S_ISDIR(entry.st.st_mode)) return WalkEnd::Done;
  const std::optional<QStringList> names = privacy.contentsOfDirectoryAtPath(macPath);
  if (!names) {
    *unreadable = macPath;
    return WalkEnd::Unreadable;
  }
  const QString base = macPath == QLatin1String("/") ? QString() : macPath;
  for (const QString& name : *names) {
    const WalkEnd end = walkItem(privacy, base + '/' + name, relative.isEmpty() ? name : relative + '/' + name,
                                 visit, unreadable);
    if (end != WalkEnd::Done) return end;
  }
  return WalkEnd::Done;
}

// The folders above `target` in the image stand for the folders above `source`
// (the target is the source's last names): each is noted with its source.
void noteHolders(const QString& source, const QString& target, std::map<QString, QString>& holders) {
  QString folder = target, from = source;
  for (int cut = folder.lastIndexOf('/'); cut > 0; cut = folder.lastIndexOf('/')) {
    folder.truncate(cut);
    from.truncate(from.lastIndexOf('/'));
    holders[folder] = from.isEmpty() ? QStringLiteral("/") : from;
  }
}

}  // namespace

MakeDmg::MakeDmg(QObject* parent) : QObject(parent) {}

MakeDmg::~MakeDmg() {
  JobPtr job;
  {
    std::lock_guard lock(mutex_);
    job = current_;
    current_.reset();
  }
  if (!job) return;
  job->cancelled = true;
  // A worker still uses the engine until it leaves: it stops at its next check.
  std::unique_lock lock(job->mutex);
  job->idle.wait(lock, [&job] { return !job->busy; });
}

void MakeDmg::setIsCancelCopy(bool value) {
  isCancelCopy_ = value;
  if (!value) return;
  // The copy loop stops before its next item; stopMakeDmg does the rest.
  std::lock_guard lock(mutex_);
  if (current_) current_->cancelled = true;
}

bool MakeDmg::isRunning() const {
  std::lock_guard lock(mutex_);
  return current_ && !current_->closed();
}

MakeDmg::JobPtr MakeDmg::currentJob() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool MakeDmg::isCurrent(const JobPtr& job) const {
  std::lock_guard lock(mutex_);
  return job && job == current_;
}

MakeDmg::JobPtr MakeDmg::beginJob(bool archive) {
  std::lock_guard lock(mutex_);
  if (current_ && !current_->closed()) return nullptr;
  auto job = std::make_shared<Job>();
  job->archive = archive;
  job->step = archive ? Job::Step::Counting : Job::Step::Creating;
  current_ = job;
  return job;
}

void MakeDmg::refuse() {
  // A second job while one runs: told to the screen, the running job goes on.
  QPointer<MakeDmg> self(this);
  platform::dispatchMain([self] {
    if (!self) return;
    if (MakeDmgDelegate* d = self->makeDmgDelegate_.get()) d->makeDmgFailWithError(MakeDmgDelegate::kFailed);
  });
}

void MakeDmg::report(const JobPtr& job, const QString& text, float progress, bool closing) {
  if (closing) job->close();
  QPointer<MakeDmg> self(this);
  platform::dispatchMain([self, job, text, progress, closing] {
    if (!self || !self->isCurrent(job) || job->cancelled.load()) return;
    if (closing ? !job->tell() : job->told()) return;
    if (MakeDmgDelegate* d = self->makeDmgDelegate_.get()) d->copyFileToDmgWithFileName(text, progress);
  });
}

void MakeDmg::fail(const JobPtr& job, int error, const QString& item) {
  job->close();
  QPointer<MakeDmg> self(this);
  platform::dispatchMain([self, job, error, item] {
    if (!self || !self->isCurrent(job) || job->cancelled.load() || !job->tell()) return;
    self->unreadableItem_ = item;
    if (MakeDmgDelegate* d = self->makeDmgDelegate_.get()) d->makeDmgFailWithError(error);
  });
}

void MakeDmg::abandon(const JobPtr& job) {
  discardImage(job);
  std::lock_guard lock(job->mutex);
  job->finished = false;
  if (job->step < Job::Step::Closed) job->step = Job::Step::Closed;
}

void MakeDmg::endWork(const JobPtr& job) {
  // A cancel that came while the worker was finishing is cleaned up here; the
  // flag is read under the lock that stopMakeDmg sets it under. Once `busy` is
  // cleared the worker touches nothing of the engine.
  for (;;) {
    {
      std::lock_guard lock(job->mutex);
      if (!job->cancelled.load() || !job->leftToRemove()) {
        job->busy = false;
        job->idle.notify_all();
        return;
      }
    }
    abandon(job);
  }
}

std::optional<QVariantMap> MakeDmg::getDisjInfo(const char* name) {
  if (!name) return std::nullopt;
  return disktools::diskutilPlist({QStringLiteral("info"), QStringLiteral("-plist"), QString::fromUtf8(name)},
                                  QStringLiteral("ejectExecCommandTemp.plist"));
}

int MakeDmg::resizeVolume(const QString& imagePath, const QString& size) {
  return disktools::runTool(kHdiutil, {QStringLiteral("resize"), QStringLiteral("-size"), size, imagePath}).exitStatus;
}

QString MakeDmg::imageSizeText(qint64 size) {
  return QString::number(static_cast<quint64>(size < 0 ? 0 : size) + 50000000ULL);
}

std::pair<QString, QString> MakeDmg::mountFromHdiutilOutput(const QString& output) {
  // Lines of "<device>\t<content>\t<mount point>"; the volume's line names the mount point.
  for (const QString& line : output.split('\n')) {
    const QStringList fields = line.split('\t');
    if (fields.size() < 2) continue;
    const QString mountPoint = fields.last().trimmed();
    if (!mountPoint.startsWith(QLatin1String("/Volumes/"))) continue;
    QString device = fields.first().trimmed();
    if (device.startsWith(QLatin1String("/dev/"))) device = device.mid(5);
    return {mountPoint, device};
  }
  return {};
}

// ---- image ----------------------------------------------------------------

void MakeDmg::makeTmpDmgWithPath(const BoundVolume& destination, const QString& folder, const QString& name,
                                 qint64 size) {
  JobPtr job = beginJob(false);
  if (!job) {
    refuse();
    return;
  }
  isCancelCopy_ = false;
  report(job, getLocalizedString("MAKE_DMG_Greating"), 20);
  job->busy = true;
  // Made here: the worker must not build a pointer to the engine once it is no longer busy.
  QPointer<MakeDmg> self(this);
  platform::dispatchGlobal([this, self, job, destination, folder, name, size] {
    // Nothing is written before the volume is known to be the one chosen.
    if (checkBoundVolume(destination) != VolumeCheck::Same) {
      KVLog("the image's destination %s is not the volume chosen", qUtf8Printable(destination.mountPoint));
      endWork(job);
      platform::dispatchMain([self, job] {
        if (self) self->fail(job, MakeDmgDelegate::kDestinationChanged);
      });
      return;
    }
    const bool mounted = createImage(job, folder, name, size);
    // The worker is done before the delegate is asked for the files, so its
    // answer finds the job idle.
    endWork(job);
    if (!mounted) return;
    platform::dispatchMain([self, job] {
      if (!self || !self->isCurrent(job) || job->cancelled.load() || job->closed()) return;
      if (MakeDmgDelegate* d = self->makeDmgDelegate_.get()) d->beginToCopyDmg();
    });
  });
}

// "/" is not the place for an image: the job uses its own folder there, open to
// every user as the image's place. It is sticky (01777): any user may put files
// there, but only their owner may rename or remove them, so no one can take the
// job's image away and put another in its place. Another user may have filled
// that folder and swaps what is in it at will, so it is made and its modes set
// through descriptors, no link followed at any level; a link in its own place,
// or a folder of another user there, refuses it. What is below it only keeps
// modes the user can work with: an entry there that cannot be changed is logged
// and the job goes on.
std::optional<QString> MakeDmg::imageFolder(const QString& folder) {
  if (folder != QLatin1String("/")) return folder;
  const QString own = QString::fromLatin1(kRootFolder);
  const QByteArray name = QFile::encodeName(own.mid(1));
  const int root = ::open(QFile::encodeName(platform::hostPath(QStringLiteral("/"))).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::nullopt;
  bool ok = ::mkdirat(root, name.constData(), 0700) == 0 || errno == EEXIST;
  const int fd = ok ? ::openat(root, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct stat st;
  ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fchmod(fd, kRootFolderMode) == 0;
  if (ok && !platform::setTreeModesAt(root, name.constData(), kRootFolderMode, 0777, "makeDmg.rootModes"))
    KVLog("some entries of %s keep their modes", kRootFolder);
  if (fd >= 0) ::close(fd);
  ::close(root);
  if (!ok) {
    KVLog("%s cannot be made the image's folder", kRootFolder);
    return std::nullopt;
  }
  return own;
}

bool MakeDmg::placesAreFree(const QString& imagePath) {
  if (existsNoFollow(imagePath)) {
    KVLog("image %s exists already", qUtf8Printable(imagePath));
    return false;
  }
  const QString mountPoint = QStringLiteral("/Volumes/") + QString::fromLatin1(kVolumeName);
  if (existsNoFollow(mountPoint)) {
    // Another volume of that name would take the image's place.
    KVLog("%s is in use", qUtf8Printable(mountPoint));
    return false;
  }
  return true;
}

bool MakeDmg::runCreate(const JobPtr& job, const QString& imagePath, qint64 size) {
  const ToolResult create = runTool(
      kHdiutil,
      {QStringLiteral("create"), imagePath, QStringLiteral("-volname"), QString::fromLatin1(kVolumeName),
       QStringLiteral("-size"), imageSizeText(size), QStringLiteral("-fs"), QStringLiteral("HFS+"),
       QStringLiteral("-format"), QStringLiteral("UDRW"), QStringLiteral("-srcfolder"),
       QString::fromLatin1(kScratchFolder)},
      &job->cancelled, "makeDmg.creating");
  // The path was free before the create. What stands there now is this job's only
  // when hdiutil said it made it, or, when the job stopped hdiutil half-way, a
  // plain file of this process's user: nothing another user put there is taken.
  const std::optional<platform::FileIdentity> there = platform::identityAt(imagePath);
  const bool ours = there && (create.exitedCleanly()
                                  ? there->plainFile || there->folder
                                  : job->cancelled.load() && there->plainFile && there->owner == ::geteuid());
  if (ours) {
    job->imagePath = imagePath;
    job->made = there;
  }
  if (!job->cancelled.load() && (!create.exitedCleanly() || job->imagePath.isEmpty())) {
    KVLog("hdiutil create failed: %s", create.output.trimmed().constData());
    return false;
  }
  return true;
}

bool MakeDmg::createImage(const JobPtr& job, const QString& folder, const QString& name, qint64 size) {
  if (!takeScratchFolder()) {
    fail(job);
    return false;
  }
  const std::optional<QString> place = imageFolder(folder);
  const QString imagePath = place.value_or(QString()) + '/' + name + QStringLiteral(".dmg");
  if (!place || !placesAreFree(imagePath)) {
    fail(job);
    return false;
  }
  platform::gatePoint("makeDmg.beforeCreate");  // tests put something at the image path here
  const bool made = runCreate(job, imagePath, size) && !job->cancelled.load() && mountImage(job);
  if (job->cancelled.load()) {
    abandon(job);
    return false;
  }
  if (!made) {
    failImage(job);
    return false;
  }
  std::lock_guard lock(job->mutex);
  job->step = Job::Step::Waiting;
  return true;
}

bool MakeDmg::mountImage(const JobPtr& job) {
  removeScratch();
  platform::gatePoint("makeDmg.beforeMount");
  // Only the file hdiutil made is mounted: anything put in its place since
  // would be filled with the chosen files and reported as the result.
  if (!isStillMade(job)) {
    KVLog("image %s was replaced after it was made; it is not mounted", qUtf8Printable(job->imagePath));
    return false;
  }
  platform::gatePoint("makeDmg.mountChecked");
  const ToolResult mount = runTool(kHdiutil, {QStringLiteral("mount"), job->imagePath}, &job->cancelled);
  const auto [mountPoint, device] = mountFromHdiutilOutput(QString::fromUtf8(mount.output));
  if (!mountPoint.isEmpty()) {
    job->mountPoint = mountPoint;
    job->device = device;
    job->ejectId = device;
    job->mounted = true;
    // What was attached is the file that was made: still the same file at the
    // path, and the image hdiutil names for the attached device.
    const ToolResult attached = runTool(kHdiutil, {QStringLiteral("info")}, nullptr);
    job->attachedOwn = isStillMade(job) && imageOfDevice(QString::fromUtf8(attached.output), device) == job->imagePath;
  }
  if (!mount.exitedCleanly() || mountPoint.isEmpty()) {
    KVLog("hdiutil mount failed: %s", mount.output.trimmed().constData());
    return false;
  }
  if (!job->attachedOwn) {
    KVLog("the volume at %s is not the image %s", qUtf8Printable(mountPoint), qUtf8Printable(job->imagePath));
    return false;
  }
  const QString expected = QStringLiteral("/Volumes/") + QString::fromLatin1(kVolumeName);
  const std::optional<QVariantMap> info = getDisjInfo(mountPoint.toUtf8().constData());
  if (info && info->value("MountPoint").toString() == mountPoint) {
    const QString uuid = info->value("VolumeUUID").toString();
    const QString id = info->value("DeviceIdentifier").toString();
    job->ejectId = !uuid.isEmpty() ? uuid : (!id.isEmpty() ? id : device);
  }
  if (mountPoint != expected || !info) {
    KVLog("image mounted at %s, expected %s", qUtf8Printable(mountPoint), qUtf8Printable(expected));
    return false;
  }
  return true;
}

bool MakeDmg::isStillMade(const JobPtr& job) {
  const std::optional<platform::FileIdentity> there = platform::identityAt(job->imagePath);
  return job->made && there && there->plainFile && there->device == job->made->device &&
         there->inode == job->made->inode;
}

QString MakeDmg::imageOfDevice(const QString& info, const QString& device) {
  // Blocks of "image-path : <path>" followed by the image's "/dev/diskN…" lines.
  QString image;
  const QString node = QStringLiteral("/dev/") + device;
  for (const QString& line : info.split('\n')) {
    if (line.startsWith(QLatin1String("image-path"))) {
      image = line.mid(line.indexOf(':') + 1).trimmed();
      continue;
    }
    if (!device.isEmpty() && line.section('\t', 0, 0).trimmed() == node) return image;
  }
  return QString();
}

void MakeDmg::doCopyFilesToDmgWithDmg(const QStringList& paths, const QStringList& targets) {
  const JobPtr job = currentJob();
  if (!job || job->archive || !job->mounted.load()) return;
  if (!job->startWork(Job::Step::Waiting, Job::Step::Copying)) return;
  platform::dispatchGlobal([this, job, paths, targets] {
    copyItems(job, paths, targets);
    endWork(job);
  });
}

void MakeDmg::copyItems(const JobPtr& job, const QStringList& paths, const QStringList& targets) {
  const quint64 count = static_cast<quint64>(paths.size());
  if (count == 0) {
    KVLog("nothing to put into the image");
    failImage(job);
    return;
  }
  const QString text = getLocalizedString("MAKE_DMG_Greating");
  std::map<QString, QString> holders;  // image folders standing for source folders packed by their entries
  for (quint64 j = 0; j < count; ++j) {
    if (job->cancelled.load()) {
      abandon(job);
      return;
    }
    const QString& path = paths.at(static_cast<int>(j));
    const QString name = targets.size() > static_cast<int>(j) ? targets.at(static_cast<int>(j))
                                                              : path.mid(path.lastIndexOf('/') + 1);
    const quint64 p = (j * 100 + 100) / count;
    if (name.isEmpty() || name == QLatin1String(" ")) {
      if (p >= 100) break;
      continue;
    }
    if (j == 0) report(job, text, 20);
    platform::gatePoint("makeDmg.copyItem");
    if (job->cancelled.load()) continue;
    const QString to = platform::hostPath(job->mountPoint + '/' + name);
    // A target inside a folder keeps the item's place below a folder that was
    // packed by its entries.
    if (name.contains('/')) {
      QDir().mkpath(QFileInfo(to).path());
      noteHolders(path, name, holders);
    }
    const dmg::CopyEnd end = dmg::copyItemInto(path, QFileInfo(to).path(), QFileInfo(to).fileName(), job->cancelled);
    if (end.kind == dmg::CopyEnd::Kind::Unreadable) {
      // A folder listed as empty or a file left out: the image would not hold
      // what was chosen.
      KVLog("%s cannot be listed or read; the image is not made", qUtf8Printable(end.unreadable));
      failImage(job, MakeDmgDelegate::kUnreadableItem, end.unreadable);
      return;
    }
    if (job->cancelled.load()) continue;
    if (end.kind != dmg::CopyEnd::Kind::Done) {
      // Two items of one name, a full image: the image would lack what was chosen.
      KVLog("copy into image failed: %s", qUtf8Printable(end.error));
      failImage(job);
      return;
    }
    const quint64 shown = p <= 20 ? 20 : p;
    if (shown <= 99) report(job, text, static_cast<float>(shown));
  }
  if (job->cancelled.load()) {
    abandon(job);
    return;
  }
  // Deepest first: a folder's times are set once what is below it is in place.
  for (auto it = holders.crbegin(); it != holders.crend(); ++it)
    if (!dmg::keepFolderOf(it->second, platform::hostPath(job->mountPoint + '/' + it->first)))
      KVLog("the image's folder %s keeps its own times and modes", qUtf8Printable(it->first));
  platform::gatePoint("makeDmg.eject");
  if (job->cancelled.load()) {
    abandon(job);
    return;
  }
  if (!ejectImage(job)) {
    // The files reach the image file only when it is ejected: still attached, it is not finished.
    KVLog("image %s could not be ejected; it is not finished", qUtf8Printable(job->imagePath));
    removeScratch();
    fail(job, MakeDmgDelegate::kImageNotFinished);
    return;
  }
  // A cancel during the eject removes the image as any other cancel does: the
  // screen says stopped.
  if (!job->finish()) {
    abandon(job);
    return;
  }
  report(job, text, 100, true);
}

bool MakeDmg::ejectImage(const JobPtr& job) {
  if (!job->mounted.load() || job->ejectId.isEmpty()) return false;
  int status = -1;
  disktools::diskutilText({QStringLiteral("eject"), job->ejectId}, QStringLiteral("ejectExecCommandTemp.plist"),
                          &status);
  if (status != 0) {
    // Once more, by force: the image's own device (or its mount point) detached.
    KVLog("eject of %s failed; detaching it by force", qUtf8Printable(job->ejectId));
    const QString target = !job->device.isEmpty() ? QStringLiteral("/dev/") + job->device : job->mountPoint;
    if (!runTool(kHdiutil, {QStringLiteral("detach"), target, QStringLiteral("-force")}, nullptr).exitedCleanly())
      return false;
  }
  job->mounted = false;
  // Detaching may write the image anew (another file in the same place): what
  // stands there now is still this job's image, when it was this job's image
  // that was attached.
  if (job->made && job->attachedOwn) job->made = platform::identityAt(job->imagePath);
  return true;
}

void MakeDmg::unmountDmgWithFullPath() {
  const JobPtr job = currentJob();
  if (!job || job->archive) return;
  platform::dispatchGlobal([job] { ejectImage(job); });
}

void MakeDmg::discardImage(const JobPtr& job) {
  ejectImage(job);
  // Only what this job's create made goes, and only while it is still that.
  if (job->made && !job->mounted.load()) platform::removeTreeIfStill(job->imagePath, *job->made);
  job->imagePath.clear();
  job->made.reset();
  bool finished;
  {
    std::lock_guard lock(job->mutex);
    finished = job->finished;
  }
  // A finished job's scratch folder went at its mount, and the next job may
  // already have made its own.
  if (!finished) removeScratch();
}

void MakeDmg::failImage(const JobPtr& job, int error, const QString& item) {
  discardImage(job);
  fail(job, error, item);
}

void MakeDmg::stopMakeDmg() {
  const JobPtr job = currentJob();
  if (!job) return;
  if (!job->archive) {
    bool idle;
    {
      std::lock_guard lock(job->mutex);
      if (!job->leftToRemove()) return;
      job->cancelled = true;
      idle = !job->busy;
      if (idle) job->busy = true;
    }
    // A busy worker notices the flag itself; a mounted image waiting for its
    // files is ejected and removed here.
    if (idle) {
      platform::dispatchGlobal([job] {
        abandon(job);
        std::lock_guard lock(job->mutex);
        job->busy = false;
        job->idle.notify_all();
      });
    }
    return;
  }
  if (job->closed()) return;
  job->cancelled = true;
  if (QProcess* zip = job->zip.data()) {
    if (zip->state() != QProcess::NotRunning) {
      zip->terminate();
      QTimer::singleShot(5000, zip, [zip] {
        if (zip->state() != QProcess::NotRunning) zip->kill();
      });
      return;  // the end of zip removes the partial archive
    }
  }
  // Stopped while its entries were counted: no zip ever starts for it.
  removeArchive(job);
  job->close();
}

// ---- archive --------------------------------------------------------------

namespace {

// The paths of the selected items of `roots`: a ticked node's own path, a
// partly ticked folder's ticked children.
void getZipPaths(const FileNodeList& roots, QStringList& paths) {
  for (const FileNodePtr& node : roots) {
    if (!node) continue;
    if (node->state() == FileNode::Selected)
      paths.append(node->path());
    else if (node->state() == FileNode::PartlySelected)
      getZipPaths(node->children(), paths);
  }
}

}  // namespace

std::optional<quint64> MakeDmg::getAllFileCountWithPath(const QString& macPath, const std::atomic<bool>* cancelled,
                                                        QString* unreadable) {
  quint64 below = 0;
  bool folder = false;
  QString bad;
  const WalkEnd end = walkItem(platform::Privacy(), macPath, QString(), [&](const ItemEntry& e) {
    if (cancelled && cancelled->load()) return false;
    if (e.relative.isEmpty())
      folder = S_ISDIR(e.st.st_mode);
    else
      ++below;
    return true;
  }, &bad);
  if (end == WalkEnd::Unreadable && unreadable) *unreadable = bad;
  if (end != WalkEnd::Done) return std::nullopt;
  return folder ? below : 1;
}

std::optional<quint64> MakeDmg::countEntries(const QStringList& paths, const std::atomic<bool>& cancelled,
                                             QString* unreadable) {
  quint64 n = 0;
  for (const QString& path : paths) {
    const std::optional<quint64> one = getAllFileCountWithPath(path, &cancelled, unreadable);
    if (!one) return std::nullopt;
    n += *one;
  }
  return n;
}

std::optional<quint64> MakeDmg::getAllFileCount(const FileNodeList& roots) {
  QStringList paths;
  getZipPaths(roots, paths);
  allSelectFileArr += paths;
  const std::atomic<bool> never{false};
  return countEntries(paths, never, nullptr);
}

void MakeDmg::doZipWithPath(const BoundVolume& destination, const QString& zipPath, const FileNodeList& roots) {
  JobPtr job = beginJob(true);
  if (!job) {
    refuse();
    return;
  }
  allSelectFileCout = 0;
  proValue = 0;
  allSelectFileArr.clear();
  getZipPaths(roots, allSelectFileArr);
  isCancelCopy_ = false;
  job->zipPath = zipPath;
  if (existsNoFollow(zipPath) || allSelectFileArr.isEmpty() || zipPath.isEmpty()) {
    // zip would add to an existing archive; that file is not ours to change.
    KVLog("archive %s not made: exists or nothing selected", qUtf8Printable(zipPath));
    fail(job);
    return;
  }
  // A whole volume takes long to count: the window stays live meanwhile, and
  // its Cancel stops the count before any zip starts.
  {
    std::lock_guard lock(job->mutex);
    job->busy = true;
  }
  QPointer<MakeDmg> self(this);
  platform::dispatchGlobal([self, job, destination, paths = allSelectFileArr] {
    platform::gatePoint("makeDmg.counting");
    QString unreadable;
    const std::optional<quint64> count = countEntries(paths, job->cancelled, &unreadable);
    // Last before zip writes: the volume is still the one chosen.
    const bool same = checkBoundVolume(destination) == VolumeCheck::Same;
    // Made before the worker leaves: after that it builds no pointer to the engine.
    std::function<void()> answer = [self, job, count, unreadable, same] {
      if (self) self->startZip(job, count, unreadable, same);
    };
    platform::dispatchMain(std::move(answer));
    std::lock_guard lock(job->mutex);
    job->busy = false;
    job->idle.notify_all();
  });
}

void MakeDmg::startZip(const JobPtr& job, std::optional<quint64> count, const QString& unreadable,
                       bool destinationSame) {
  if (!isCurrent(job)) return;
  {
    std::lock_guard lock(job->mutex);
    if (job->cancelled.load() || job->step != Job::Step::Counting) return;
    if (count && destinationSame) job->step = Job::Step::Zipping;
  }
  if (!destinationSame) {
    KVLog("the archive's destination is not the volume chosen");
    fail(job, MakeDmgDelegate::kDestinationChanged);
    return;
  }
  if (!count) {
    KVLog("%s cannot be listed or read; the archive is not made", qUtf8Printable(unreadable));
    fail(job, unreadable.isEmpty() ? MakeDmgDelegate::kFailed : MakeDmgDelegate::kUnreadableItem, unreadable);
    return;
  }
  allSelectFileCout = *count;
  auto* zip = new QProcess(this);
  job->zip = zip;
  // -y keeps a link a link, as the count above and a disk image take it: zip would
  // otherwise follow it, onto another volume or up to "/".
  QStringList args{QStringLiteral("-r"), QStringLiteral("-y"), job->zipPath};
  args += allSelectFileArr;
  platform::prepareProcess(*zip, QStringLiteral("/usr/bin/zip"), args);
  connect(zip, &QProcess::readyReadStandardOutput, this, [this, job] { dataReady(job); });
  connect(zip, &QProcess::readyReadStandardError, this, [job] {
    if (QProcess* p = job->zip.data()) KVLog("zip: %s", p->readAllStandardError().trimmed().constData());
  });
  connect(zip, &QProcess::finished, this, [this, job](int code, QProcess::ExitStatus status) {
    zipTaskTerminated(job, status == QProcess::NormalExit && code == 0);
  });
  connect(zip, &QProcess::errorOccurred, this, [this, job](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) zipTaskTerminated(job, false);
  });
  zip->start();
}

void MakeDmg::dataReady(const JobPtr& job) {
  QProcess* zip = job->zip.data();
  if (!zip) return;
  const QByteArray chunk = zip->readAllStandardOutput();
  if (chunk.isEmpty() || job->cancelled.load() || !isCurrent(job)) return;
  const QString text = job->decoder.decode(chunk);
  ++proValue;
  // 100 is told only once zip has ended well; an empty selection count gives no
  // division, just the cap.
  quint64 p = allSelectFileCout ? proValue * 100 / allSelectFileCout : 99;
  if (p > 99) p = 99;
  report(job, text, static_cast<float>(p));
}

void MakeDmg::zipTaskTerminated(const JobPtr& job, bool exitedCleanly) {
  {
    std::lock_guard lock(job->mutex);
    if (job->step != Job::Step::Zipping) return;  // its end was handled (finished after a failed start)
  }
  dataReady(job);
  if (QProcess* zip = job->zip.data()) {
    job->zip = nullptr;
    zip->deleteLater();
  }
  // The path was free when zip started, and zip runs as this process's user: a
  // plain file of that user there now is zip's; anything else was put there by
  // someone else meanwhile.
  const std::optional<platform::FileIdentity> there = platform::identityAt(job->zipPath);
  if (there && there->plainFile && there->owner == ::geteuid()) job->zipMade = there;
  if (job->cancelled.load()) {
    removeArchive(job);
    job->close();
    return;
  }
  QFileInfo archive(platform::hostPath(job->zipPath));
  if (exitedCleanly && archive.isFile() && !archive.isSymLink()) {
    report(job, QString(), 100, true);
    return;
  }
  KVLog("zip of %s failed", qUtf8Printable(job->zipPath));
  removeArchive(job);
  fail(job);
}

void MakeDmg::removeArchive(const JobPtr& job) {
  if (job->zipMade) platform::removeTreeIfStill(job->zipPath, *job->zipMade);
  job->zipMade.reset();  // removed once; later files of that name are not ours
}

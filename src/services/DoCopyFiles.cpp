#include "services/DoCopyFiles.h"
#include "services/PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/FileFlags.h"
#include "platform/Gate.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/Process.h"
#include "platform/Queue.h"
#include "platform/SystemLog.h"
#include "services/Selection.h"

struct DoCopyFiles::Job {
  std::atomic<bool> cancel{false};
  std::atomic<bool> detached{false};
  std::atomic<bool> ended{false};  // the worker is done, its last rsync waited for
  std::mutex delegateMutex;  // the screen may set it while the worker reports
  DelegateRef<DoCopyFilesDelegate> delegate;
  DestinationFolder folder;  // the copy's own folder, held open (worker only)
  QString destination;  // its real Mac path, once made
  bool replaced = false;  // the folder's path no longer names it (worker only)

  std::mutex childMutex;
  qint64 childPid = 0;  // process group of the running rsync, 0 when none

  int copied = 0;
  int failed = 0;

  // Stops the running rsync (its whole process group: rsync forks for a local copy).
  void terminateChild() {
    std::lock_guard<std::mutex> lock(childMutex);
    if (childPid > 0) ::kill(-pid_t(childPid), SIGTERM);
  }

  // Runs `report` with the delegate kept alive for the call, on this thread.
  template <class F>
  void tell(F&& report) {
    if (detached) return;
    DelegateRef<DoCopyFilesDelegate> receiver;
    {
      std::lock_guard<std::mutex> lock(delegateMutex);
      receiver = delegate;
    }
    receiver.call(report);
  }
  void setTarget(DoCopyFilesDelegate* d) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate = d;
  }

  template <class F>
  void onMain(F&& call) {
    std::shared_ptr<Job> self = shared();
    platform::dispatchMain([self, call] {
      self->tell(call);
    });
  }
  std::weak_ptr<Job> weakSelf;
  std::shared_ptr<Job> shared() { return weakSelf.lock(); }
};

namespace {

using Job = DoCopyFiles::Job;

// A folder of the copy, held open: what is written goes through `fd`, and
// `macPath` names it in the log and for the items that compare with it.
struct Target {
  int fd;
  QString macPath;
};

// A folder the copy made below `parent`, opened; closed when it goes.
struct SubFolder {
  SubFolder(const Target& parent, const QString& name)
      : target{DestinationFolder::makeFolderAt(parent.fd, name), parent.macPath + QLatin1Char('/') + name} {}
  ~SubFolder() {
    if (target.fd >= 0) ::close(target.fd);
  }
  SubFolder(const SubFolder&) = delete;
  SubFolder& operator=(const SubFolder&) = delete;
  bool ok() const { return target.fd >= 0; }
  Target target;
};

void toCopyFileWithNode(Job& job, const FileNodePtr& node, const Target& folder);

// An item that holds the destination (a copy onto the Desktop of the volume
// being copied) is copied entry by entry, around the branch that leads to the
// destination, so the copy never copies itself.
// A folder that cannot be listed is an item that did not arrive, never an
// empty folder that did.
void copyAroundDestination(Job& job, const QString& source, const Target& folder) {
  const std::optional<QStringList> names = platform::contentsOfDirectoryAtPath(source);
  if (!names) {
    ++job.failed;
    SystemLog("cannot list %s", qUtf8Printable(source));
    return;
  }
  const SubFolder target(folder, services::lastPathComponent(source));
  if (!target.ok()) {
    ++job.failed;
    SystemLog("cannot make the folder %s", qUtf8Printable(target.target.macPath));
    return;
  }
  for (const QString& entry : *names) {
    if (job.cancel) return;
    const QString path = FileNode::childPath(source, entry);
    if (path == job.destination) continue;  // the copy itself
    const QFileInfo info(platform::hostPath(path));
    FileNodePtr child = FileNode::initWithPath(path, entry, info.isDir() && !info.isSymLink(), nullptr);
    child->setOfferMark(int(offerOfEntry(Offer::Tick, source, entry)));
    toCopyFileWithNode(job, child, target.target);
  }
}

// An item that is not handed to rsync as it is: one the copy never takes,
// "/System" (its entries spread into `folder`), the destination or a folder above it (copied around it, or failed when nothing
// would be left). True when it was dealt with here. `source` is its real path.
bool copiedAsSpecialItem(Job& job, const FileNode& node, const QString& source, const Target& folder) {
  if (offerOf(node) == Offer::Never) {
    SystemLog("skip %s: a copy never takes it", qUtf8Printable(source));
    return true;
  }
  if (source == QLatin1String("/System")) {
    if (!platform::contentsOfDirectoryAtPath(source)) {
      ++job.failed;
      SystemLog("cannot list %s", qUtf8Printable(source));
      return true;
    }
    for (const FileNodePtr& entry : systemFolderEntries()) toCopyFileWithNode(job, entry, folder);
    return true;
  }
  if (!holdsDestination(source, job.destination)) return false;
  if (source == job.destination || source == QLatin1String("/")) {
    ++job.failed;
    SystemLog("cannot copy %s into %s", qUtf8Printable(source), qUtf8Printable(folder.macPath));
  } else {
    copyAroundDestination(job, source, folder);
  }
  return true;
}

// Hands rsync's output to the log and the delegate until the pipe closes.
void relayToolOutput(Job& job, int fd) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const QString text = decoder.decode(QByteArrayView(buffer, n));  // keeps a split character for the next chunk
    if (text.isEmpty()) continue;
    SystemLog("%s", qUtf8Printable(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text));
    job.onMain([text](DoCopyFilesDelegate* d) { d->topCopyFilePath(text); });
  }
}

// One rsync run of `source` into `folder`, counted as copied or failed. rsync
// works in the folder held open and writes to ".": a link put in the folder's
// place, or in the place of any folder above it, is never followed.
void runRsync(Job& job, const QString& source, const Target& folder) {
  const platform::SpawnedTool child = platform::spawnTool(
      QStringLiteral("/usr/bin/rsync"), {QStringLiteral("-av"), source, QStringLiteral(".")}, folder.fd);
  if (child.pid <= 0) {
    ++job.failed;
    SystemLog("文件复制失败, 错误码: %d", -1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(job.childMutex);
    job.childPid = child.pid;
  }
  if (job.cancel) job.terminateChild();  // a cancel that came while it started
  relayToolOutput(job, child.stdoutFd);
  ::close(child.stdoutFd);
  {
    // Forgotten before it is reaped: a stop never signals a number the system
    // may already have handed to another process.
    std::lock_guard<std::mutex> lock(job.childMutex);
    job.childPid = 0;
  }
  const int exitCode = platform::waitForExit(child.pid);
  if (exitCode == 0) {
    ++job.copied;
    SystemLog("文件复制成功!");
  } else {
    ++job.failed;
    SystemLog("文件复制失败, 错误码: %d", exitCode);
  }
}

// Copies one item into `folder` with one rsync run.
// The copy's folder is still where the user will look for it: false once it
// was moved or replaced (the copy then stops), or when the volume has gone.
bool folderInPlace(Job& job) {
  switch (job.folder.place()) {
    case DestinationFolder::Place::Same:
      return true;
    case DestinationFolder::Place::Missing:
      ++job.failed;
      job.tell([](DoCopyFilesDelegate* d) { d->copyFileError(); });
      return false;
    case DestinationFolder::Place::Replaced:
      SystemLog("the copy's folder %s was moved or replaced", qUtf8Printable(job.folder.macPath()));
      job.replaced = true;
      job.cancel = true;
      return false;
  }
  return false;
}

void toCopyFileWithNode(Job& job, const FileNodePtr& node, const Target& folder) {
  platform::gatePoint("DoCopyFiles.item");  // tests hold a copy here to stop it mid-way
  if (job.cancel) return;
  if (!folderInPlace(job)) return;
  // rsync is handed the real path: a link along it is resolved in the
  // simulated Mac's terms, and an item that is a link is copied as the link.
  const QString source = platform::realMacPath(node->path());
  if (copiedAsSpecialItem(job, *node, source, folder)) return;
  runRsync(job, source, folder);
}

void doCopyFilesWithChiArr(Job& job, const FileNodeList& children, const Target& folder);

// The children of a partly ticked item into `folder`: a partly ticked child
// becomes a folder there holding its own ticked children, a ticked child is
// copied, an unticked one is passed over.
void doCopyFilesWithChiNode(Job& job, const FileNodeList& children, const Target& folder) {
  for (const FileNodePtr& child : children) {
    if (job.cancel) return;
    if (child->state() == FileNode::PartlySelected) {
      // Made and opened in the folder held above it: a file or a link standing
      // where it must be is refused (rsync would write onto it, or through it).
      const SubFolder sub(folder, child->name());
      // With the destination gone, the items below still say so, each of them.
      if (!sub.ok() && job.folder.place() != DestinationFolder::Place::Missing) {
        ++job.failed;
        SystemLog("cannot make the folder %s: something else is there", qUtf8Printable(sub.target.macPath));
        continue;
      }
      doCopyFilesWithChiArr(job, takenChildren(*child), sub.target);
    } else if (child->state() == FileNode::Selected) {
      toCopyFileWithNode(job, child, folder);
    }
  }
}

// The levels further down follow the same rule.
void doCopyFilesWithChiArr(Job& job, const FileNodeList& children, const Target& folder) {
  doCopyFilesWithChiNode(job, children, folder);
}

void finish(Job& job, CopyOutcome outcome) {
  job.onMain([outcome](DoCopyFilesDelegate* d) { d->copyFilesFinished(outcome); });
  job.ended = true;
}

void runCopy(const std::shared_ptr<Job>& self, const FileNodeList& list, const CopyDestination& where) {
  Job& job = *self;
  switch (job.folder.open(where)) {
    case DestinationFolder::Outcome::Opened:
      break;
    case DestinationFolder::Outcome::VolumeChanged:
      return finish(job, CopyOutcome::DestinationChanged);
    case DestinationFolder::Outcome::NotMade:
      return finish(job, CopyOutcome::NoFolder);
  }
  job.destination = platform::realMacPath(job.folder.macPath(), true);
  const QString made = job.folder.macPath();
  job.onMain([made](DoCopyFilesDelegate* d) { d->copyFolderMade(made); });
  const Target destination{job.folder.fd(), made};
  const int count = int(list.size());
  for (int j = 0; j < count && !job.cancel; ++j) {
    if (j == 0) job.onMain([](DoCopyFilesDelegate* d) { d->topCopyProgress(5.0f); });
    const FileNodePtr& node = list[j];  // its taken form, or none
    if (node && node->state() == FileNode::PartlySelected) {
      doCopyFilesWithChiNode(job, takenChildren(*node), destination);
    } else if (node && node->state() == FileNode::Selected) {
      SystemLog("==== %s", qUtf8Printable(node->path()));
      toCopyFileWithNode(job, node, destination);
    }
    if (job.cancel) break;
    int p = ((j + 1) * 100) / count;
    if (p < 6) p = 5;
    SystemLog("-Progress-----------------: %f", double(p));
    const float percent = float(p);
    job.onMain([percent](DoCopyFilesDelegate* d) { d->topCopyProgress(percent); });
  }
  // Where the user is sent to look must still be the folder that was filled.
  if (!job.cancel && job.folder.place() == DestinationFolder::Place::Replaced) job.replaced = true;
  CopyOutcome outcome;
  if (job.replaced)
    outcome = CopyOutcome::FolderReplaced;
  else if (job.cancel)
    outcome = CopyOutcome::Cancelled;
  else if (job.failed == 0 && job.copied > 0)
    outcome = CopyOutcome::AllCopied;
  else if (job.copied > 0)
    outcome = CopyOutcome::SomeFailed;
  else
    outcome = CopyOutcome::Failed;
  finish(job, outcome);
}

}  // namespace

QString DoCopyFiles::clashingName(const FileNodeList& roots, CopyItems items) {
  // A copy-all listing joins one volume's top names and "/System"'s entries on purpose.
  if (items == CopyItems::CopyAllListing) return QString();
  return firstSharedName(copyTopNames(takenRoots(roots, items)));
}

DoCopyFiles::DoCopyFiles() = default;

DoCopyFiles::~DoCopyFiles() {
  if (job_) {
    job_->detached = true;
    job_->cancel = true;
    job_->terminateChild();
  }
}

void DoCopyFiles::setDelegate(DoCopyFilesDelegate* delegate) {
  delegate_ = delegate;
  if (job_) job_->setTarget(delegate);
}

bool DoCopyFiles::isCancel() const { return job_ && job_->cancel; }

bool DoCopyFiles::isRunning() const { return job_ && !job_->ended; }

void DoCopyFiles::setIsCancel(bool cancel) {
  if (!job_) return;
  job_->cancel = cancel;
  if (cancel) job_->terminateChild();
}

void DoCopyFiles::doCopyFilesWithArr(const FileNodeList& arr, const CopyDestination& destination, CopyItems items) {
  if (job_) {
    // A copy still running on this engine is replaced, not continued alongside.
    job_->detached = true;
    job_->cancel = true;
    job_->terminateChild();
  }
  auto job = std::make_shared<Job>();
  job->weakSelf = job;
  job->setTarget(delegate_.get());
  job_ = job;
  if (arr.isEmpty() || !clashingName(arr, items).isEmpty()) {
    job->ended = true;
    job->onMain([](DoCopyFilesDelegate* d) { d->copyFilesFinished(CopyOutcome::Failed); });
    return;
  }
  // Each root is taken in the form it stands for, worked out here on the
  // screen's thread before the worker walks it; a root that stands for nothing
  // is passed over and still has its progress step.
  FileNodeList list = arr;
  for (FileNodePtr& root : list) root = takenForm(root, items);
  platform::dispatchGlobal([job, list, destination] { runCopy(job, list, destination); });
}

bool DoCopyFiles::isHiddenAtPath(const QString& path) { return isHiddenAtPath(path, platform::FileFlagsSnapshot()); }

bool DoCopyFiles::isHiddenAtPath(const QString& path, const platform::FileFlagsSnapshot& flags) {
  if (path.isEmpty()) return false;
  const QString name = services::lastPathComponent(path);
  if (name.startsWith(QLatin1Char('.'))) return true;
  if (flags.fileFlagsAtPath(path) & platform::UF_HIDDEN) return true;
  if (flags.isHiddenResource(path)) return true;
  if (flags.listExtendedAttributes(path).join(QChar(0)).contains(QLatin1String(platform::kFinderInfoAttributeName)))
    return true;
  static const QStringList kSystemNames = {"Library", "private", "bin", "sbin", "usr",
                                           "etc",     "var",     "tmp", "dev"};
  return kSystemNames.contains(name);
}

#pragma once
// The copy engine: copies what is ticked into a destination folder, one
// "/usr/bin/rsync" "-av" run per item, on a worker.
//
// Reports: topCopyProgress and topCopyFilePath on the main thread; copyFileError
// (the destination folder is missing) from the worker; and last of all, on the
// main thread, copyFilesFinished with the outcome. Nothing arrives after it.
// Dropping the engine cancels its copy and silences it.
//
// What each root stands for is takenForm's (Selection.h): what a row offers
// decides what is copied, items by their real paths, a link as the link. A
// browser selection or a drop whose items would take one name at the top of
// the destination is refused whole: one would land on the other. A copy never
// copies itself: an item that holds the destination is copied entry by entry
// around it.
#include <QString>
#include <memory>

#include "platform/Jobs.h"
#include "services/CopyDestination.h"
#include "services/DelegateRef.h"
#include "services/FileNode.h"
#include "services/Selection.h"

namespace platform {
class FileFlagsSnapshot;
}

enum class CopyOutcome {
  AllCopied,   // every item that was to be copied arrived, and at least one did
  SomeFailed,  // some arrived, some did not
  Failed,      // nothing arrived (also: nothing to copy was given, or all was skipped)
  Cancelled,   // the copy was stopped
  DestinationChanged,  // the chosen volume left or another took its mount point: nothing was written
  NoFolder,            // no folder of the copy's own could be made there: nothing was written
  FolderReplaced,      // the copy's folder was moved or replaced while it ran: the copy stopped
};

class DoCopyFilesDelegate : public ReportReceiver {
 public:
  virtual ~DoCopyFilesDelegate() = default;
  virtual void topCopyProgress(float percent) { (void)percent; }
  // A chunk of rsync's output, decoded as UTF-8.
  virtual void topCopyFilePath(const QString& text) { (void)text; }
  // The destination folder is missing (sent for each item that would be copied).
  virtual void copyFileError() {}
  // The copy's own folder was made (Mac path), before anything is copied into it.
  virtual void copyFolderMade(const QString& folder) { (void)folder; }
  virtual void copyFilesFinished(CopyOutcome outcome) { (void)outcome; }
};

class DoCopyFiles {
 public:
  DoCopyFiles();
  ~DoCopyFiles();
  DoCopyFiles(const DoCopyFiles&) = delete;
  DoCopyFiles& operator=(const DoCopyFiles&) = delete;

  // Clears isCancel and starts, on the global queue, the copy of the root list
  // into the dated folder of `destination`: the volume is checked again and the
  // folder made there before anything is copied. Returns at once. An empty list,
  // or chosen items that clash by name, end at once with copyFilesFinished(Failed).
  void doCopyFilesWithArr(const FileNodeList& arr, const CopyDestination& destination, CopyItems items);

  bool isCancel() const;
  // A copy runs, or its rsync has not been waited for yet.
  bool isRunning() const;
  // YES stops the copy: the running rsync is terminated and waited for, then
  // copyFilesFinished(Cancelled) follows.
  void setIsCancel(bool cancel);

  DoCopyFilesDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(DoCopyFilesDelegate* delegate);

  // The hidden-item rule applied to a copy-all listing's top-level items.
  static bool isHiddenAtPath(const QString& path);
  // The same with the flags read once for many paths (a listing's entries).
  static bool isHiddenAtPath(const QString& path, const platform::FileFlagsSnapshot& flags);
  // A name that two of the items would take at the top of the destination, or
  // empty. The screen refuses such a selection with it before it starts.
  static QString clashingName(const FileNodeList& roots, CopyItems items);

  struct Job;

 private:
  std::shared_ptr<Job> job_;
  DelegateRef<DoCopyFilesDelegate> delegate_;
  // Quitting stops a running copy as Cancel does and waits for its end.
  platform::JobOwnerRegistration quitStops_{[this] { return isRunning(); }, [this] { setIsCancel(true); }};
};

/*
 * Rules for packing a selection into a disk image or a zip: the result's name and path, which real
 * paths are packed under which target names, checks on those names, and where the size comes from.
 * Packer walks the selected file-node tree by real paths and expands folders that hold excluded
 * items into their entries as they are on disk. Choice holds the source, destination, drop and
 * browser state of the image screen. Each of its choosers updates those fields and then calls
 * spaceCheck or changeCloneButtonActon, which sets the clone, combo and error flags and may return
 * a bubble.
 */
#include "image/DmgRules.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "image/MakeDmg.h"
#include "platform/Paths.h"
#include "services/Selection.h"

namespace dmg {

QString getCreateName(const QDateTime& now) {
  // The name carries the time to the second in the form yyyy-MM-dd HH:mm:ss.
  return QStringLiteral("QuorvanDiskClone(%1)").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

Output outputFor(const QString& destinationPath, Kind kind, const QString& name, int systemVersion,
                 const QString& consoleUser) {
  Output out;
  out.folder = destinationPath;
  // A "/" destination is redirected to the console user's Desktop when systemVersion is above 1014
  // and a user is known. Example: "/", 1015, user "u" gives "/Users/u/Desktop".
  if (destinationPath == QLatin1String("/") && systemVersion > 1014 && !consoleUser.isEmpty())
    out.folder = QStringLiteral("/Users/%1/Desktop").arg(consoleUser);
  QString holder = out.folder;
  // An image still aimed at "/" is written in MakeDmg::kRootFolder; a zip stays at the root.
  if (holder == QLatin1String("/") && kind == Kind::Image) holder = QString::fromLatin1(MakeDmg::kRootFolder);
  const QString suffix = kind == Kind::Image ? QStringLiteral(".dmg") : QStringLiteral(".zip");
  // A "/" holder adds no extra slash. Example: holder "/Volumes/X", name "N", image gives
  // "/Volumes/X/N.dmg", and a zip at the root gives "/N.zip".
  out.file = (holder == QLatin1String("/") ? QString() : holder) + '/' + name + suffix;
  out.openFolder = holder;
  return out;
}

QString trimZipOutput(const QString& text) {
  const int brk = text.indexOf('\n');
  // The first line is dropped only when there is a later line and the text mentions "(stored" or
  // "(deflated".
  if (brk < 0) return text;
  if (!text.contains(QLatin1String("(stored")) && !text.contains(QLatin1String("(deflated"))) return text;
  return text.mid(brk + 1);
}

bool sameVolume(const VolumeObj* a, const VolumeObj* b) {
  // Two null pointers are never the same volume.
  return a && b && a->volumePath == b->volumePath;
}

namespace {

// Returns the part after the last slash: "/a/b" gives "b", "/" gives "", and a path without a
// slash is returned whole.
QString lastName(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

QString joined(const QString& prefix, const QString& name) {
  return prefix.isEmpty() ? name : prefix + '/' + name;
}

// What is packed is what a copy takes (Selection.h), by real paths.
struct Packer {
  Kind kind;
  QString destination;  // real path of the folder the result is written in
  Packed out;

  bool holdsExcluded(const QString& path) const {
    // A path is excluded when it is never taken, or when it holds the destination without being
    // the destination itself.
    return holdsNeverTaken(path) || (!destination.isEmpty() && path != destination && holdsDestination(path, destination));
  }

  void add(const QString& path, const QString& target) {
    // The destination folder itself is never packed, unless it is "/".
    if (path == destination && path != QLatin1String("/")) return;
    if (holdsExcluded(path)) {
      // Its entries as they are on disk now: the browser may not have listed them.
      const QString host = platform::hostPath(path);
      const QStringList entries =
          QDir(host).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
      // Entries that are not offered Never are added recursively, with their target names joined
      // under the parent's.
      for (const QString& e : entries)
        if (offerOfEntry(Offer::Tick, path, e) != Offer::Never) add(FileNode::childPath(path, e), joined(target, e));
      return;
    }
    out.sources << path;
    out.targets << target;
  }

  // `folder`: the real path of the folder the nodes are children of, or none
  // for roots, whose own paths are resolved.
  void walk(const FileNodeList& nodes, const QString& folder = QString()) {
    for (const FileNodePtr& node : nodes) {
      // The walk stops at the first error.
      if (!out.errorKey.isEmpty()) return;
      const QString path = node->path();
      // An empty or relative path fails the whole pack with the outside error.
      if (path.isEmpty() || !path.startsWith('/')) {
        out.errorKey = QStringLiteral("MAKE_DMG_error_outside");
        return;
      }
      // Roots are resolved with realMacPath; children are built from the parent's real path plus
      // their own name.
      const QString real = folder.isNull() ? platform::realMacPath(path) : FileNode::childPath(folder, node->name());
      if (node->state() == FileNode::Selected) {
        // A dropped link, the startup volume's "/Volumes/Macintosh HD" too, is
        // the link itself, as the copy takes it.
        add(real, real == QLatin1String("/") ? QString() : lastName(real));
      } else if (node->state() == FileNode::PartlySelected) {
        // A partly selected node is descended into through its taken children, with its own real
        // path as their folder.
        walk(takenChildren(*node), folder.isNull() ? platform::realMacPath(path, true) : real);
      }
    }
  }
};

}  // namespace

Packed packedPaths(const FileNodeList& roots, Kind kind, const PackPlace& place) {
  // The destination is resolved to a real path only when one is given.
  Packer packer{kind, place.destinationFolder.isEmpty() ? QString() : platform::realMacPath(place.destinationFolder, true),
                {}};
  packer.walk(takenRoots(roots, place.browserSelection ? CopyItems::BrowserSelection : CopyItems::DroppedItems));
  Packed& out = packer.out;
  // After any error, no sources or targets are returned.
  if (!out.errorKey.isEmpty()) {
    out.sources.clear();
    out.targets.clear();
    return out;
  }
  if (out.sources.isEmpty()) {
    out.errorKey = QStringLiteral("MAKE_DMG_no_select_file");
    return out;
  }
  if (kind == Kind::Image) {
    // Name checks apply only to images, with duplicates checked before nesting.
    if (!firstSharedName(out.targets).isEmpty())
      out.errorKey = QStringLiteral("MAKE_DMG_error_same_name");
    else if (!firstNestedTarget(out.targets).isEmpty())
      out.errorKey = QStringLiteral("MAKE_DMG_error_nested_name");
  }
  if (!out.errorKey.isEmpty()) {
    out.sources.clear();
    out.targets.clear();
  }
  return out;
}

QString firstNestedTarget(const QStringList& targets) {
  // The image's volume does not tell case apart.
  QSet<QString> all;
  for (const QString& t : targets) all.insert(t.toCaseFolded());
  for (const QString& t : targets) {
    const QString key = t.toCaseFolded();
    // Each prefix ending at a later slash is looked up. Example: with targets "A/b" and "a", "A/b"
    // is returned because its folded prefix "a" is a target. cut > 0 skips a leading slash.
    for (int cut = key.indexOf('/'); cut > 0; cut = key.indexOf('/', cut + 1))
      if (all.contains(key.left(cut))) return t;
  }
  return QString();
}

FileNodeList nodesFor(const QStringList& sources) {
  FileNodeList nodes;
  for (const QString& path : sources) {
    const QFileInfo info(platform::hostPath(path));
    // A link to a folder is packed as a file node, not a folder.
    const bool folder = info.isDir() && !info.isSymLink();
    FileNodePtr node = FileNode::initWithPath(path, lastName(path), folder);
    // The totaller takes a file's size from its node, as the scanner fills it.
    if (!folder && !info.isSymLink()) node->setSize(quint64(info.size()));
    nodes << node;
  }
  return nodes;
}

SizeFrom sizeFrom(qint64 selectFilesSize, bool isDragValue, int comboType) {
  // A known selection size wins. A non-drop whole copy (type 0) uses the source's used bytes;
  // anything else uses the total.
  if (selectFilesSize >= 0) return SizeFrom::Known;
  if (!isDragValue && comboType == 0) return SizeFrom::SourceUsedBytes;
  return SizeFrom::Total;
}

// ---- Choice -----------------------------------------------------------------

std::optional<Choice::Bubble> Choice::chooseSource(const VolumeObjPtr& volume) {
  // Choosing a source resets the selection and drop state; its used size is total minus free
  // bytes.
  source_ = shownSource_ = volume;
  selectFilesSize_ = -1;
  hasSelection_ = false;
  partial_ = false;
  comboType_ = 0;
  isDragValue_ = false;
  dropPending_ = false;
  usedSize_ = volume ? volume->volumeTotalSizeNum - volume->volumeFreeSizeNum : -1;
  std::optional<Bubble> bubble;
  // Choosing the destination's own volume clears the source and disables cloning, with the bubble
  // at index 0.
  if (destination_ && sameVolume(destination_.get(), volume.get())) {
    source_.reset();
    usedSize_ = -1;
    cloneEnabled_ = false;
    comboEnabled_ = false;
    sourceError_ = true;
    bubble = Bubble{QStringLiteral("MAKE_DMG_error_same_drice"), 0};
  } else {
    sourceError_ = false;
    comboEnabled_ = true;
  }
  // spaceCheck always runs, but its bubble is returned only when there is no same-volume bubble.
  if (auto space = spaceCheck(); !bubble) bubble = space;
  return bubble;
}

std::optional<Choice::Bubble> Choice::chooseDestination(const VolumeObjPtr& volume) {
  destination_ = shownDestination_ = volume;
  destinationShowsAdd_ = false;
  freeSize_ = volume ? volume->volumeFreeSizeNum : -1;
  std::optional<Bubble> bubble;
  if (source_ && sameVolume(source_.get(), volume.get())) {
    destination_.reset();
    freeSize_ = -1;
    cloneEnabled_ = false;
    destinationError_ = true;
    // The copy-type combo stays usable while the source's used size is known.
    if (usedSize_ >= 0) comboEnabled_ = true;
    bubble = Bubble{QStringLiteral("MAKE_DMG_error_same_drice"), 1};
  } else {
    destinationError_ = false;
  }
  if (auto space = spaceCheck(); !bubble) bubble = space;
  return bubble;
}

void Choice::clearSource() {
  source_.reset();
  shownSource_.reset();
  usedSize_ = -1;
  selectFilesSize_ = -1;
  isDragValue_ = false;
  dropPending_ = false;
  hasSelection_ = false;
  partial_ = false;
  sourceError_ = false;
  comboType_ = 0;
  comboEnabled_ = false;
  cloneEnabled_ = false;
}

void Choice::clearDestination() {
  destination_.reset();
  shownDestination_.reset();
  destinationShowsAdd_ = false;
  freeSize_ = -1;
  destinationError_ = false;
  if (usedSize_ >= 0) comboEnabled_ = true;
  cloneEnabled_ = false;
}

std::optional<Choice::Bubble> Choice::drop(std::optional<qint64> bytes) {
  source_.reset();
  shownSource_.reset();
  usedSize_ = -1;
  comboType_ = 0;
  isDragValue_ = true;
  hasSelection_ = true;
  partial_ = false;  // the box names the drop until the browser narrows it
  comboEnabled_ = true;
  sourceError_ = false;
  selectFilesSize_ = -1;  // totalled again when the image is made
  // Without a total yet the drop is pending, and cloning stays off until dropTotalled arrives.
  if (!bytes) {
    dropPending_ = true;
    droppedBytes_ = 0;
    cloneEnabled_ = false;
    destinationError_ = false;
    destinationShowsAdd_ = false;
    return std::nullopt;
  }
  return dropTotalled(*bytes);
}

void Choice::dropTotalling() {
  if (!isDragValue_) return;
  dropPending_ = true;
  // While a new total is awaited, cloning is off unless the browser already gave a size.
  if (selectFilesSize_ < 0) cloneEnabled_ = false;
}

std::optional<Choice::Bubble> Choice::dropTotalled(qint64 bytes) {
  if (!isDragValue_) return std::nullopt;
  dropPending_ = false;
  droppedBytes_ = bytes;
  // With a destination already chosen the button follows the new set at once.
  return spaceCheck();
}

void Choice::browserResult(qint64 bytes, int rootsTouched, int rootCount) {
  selectFilesSize_ = bytes;
  hasSelection_ = true;
  // The set is partial for a drop or when not every root was touched; a full selection restores
  // the source's used size.
  partial_ = isDragValue_ || rootsTouched != rootCount;
  if (!partial_ && source_) usedSize_ = source_->volumeTotalSizeNum - source_->volumeFreeSizeNum;
  sourceError_ = false;
  changeCloneButtonActon();
}

std::optional<Choice::Bubble> Choice::chooseCopyType(int type) {
  comboType_ = type;
  // Only type 0 (whole copy) rechecks space. It first drops a non-drop browser selection so the
  // whole volume is measured.
  if (type != 0) return std::nullopt;
  if (!isDragValue_ && hasSelection_) {
    hasSelection_ = false;
    partial_ = false;
    selectFilesSize_ = -1;
  }
  return spaceCheck();
}

std::optional<Choice::Bubble> Choice::spaceCheck() {
  // A dropped set whose total has not come yet fits nowhere and fails nowhere.
  if (isDragValue_ && dropPending_ && selectFilesSize_ < 0) {
    cloneEnabled_ = false;
    return std::nullopt;
  }
  // A dropped set is measured when it comes, so it needs no source volume.
  if ((usedSize_ < 0 && !isDragValue_) || freeSize_ < 0) {
    changeCloneButtonActon();
    return std::nullopt;
  }
  // The need is the browser's total if any, else the dropped bytes, else the used size. Example:
  // free 10 and need 12 gives the no-space bubble at index 1.
  const qint64 need = selectFilesSize_ >= 0 ? selectFilesSize_ : isDragValue_ ? droppedBytes_ : usedSize_;
  if (freeSize_ < need) {
    // Copy type is forced to 1 only when the source is not a drop.
    if (!isDragValue_) comboType_ = 1;
    comboEnabled_ = false;
    destinationError_ = true;
    cloneEnabled_ = false;
    return Bubble{QStringLiteral("MAKE_DMG_error_no_space"), 1};
  }
  comboEnabled_ = true;
  cloneEnabled_ = true;
  destinationError_ = false;
  destinationShowsAdd_ = false;
  return std::nullopt;
}

void Choice::changeCloneButtonActon() {
  if (isDragValue_ && dropPending_ && selectFilesSize_ < 0) return;
  bool enough;
  // Compares against the destination's own free bytes, not freeSize_.
  if (isDragValue_ && destination_) {
    enough = destination_->volumeFreeSizeNum >= (selectFilesSize_ >= 0 ? selectFilesSize_ : droppedBytes_);
  } else if (usedSize_ >= 0 && freeSize_ >= 0 && destination_) {
    enough = destination_->volumeFreeSizeNum >= selectFilesSize_;
  } else {
    return;
  }
  // When space is short, the destination shows its add state and cloning is disabled.
  destinationShowsAdd_ = !enough;
  if (enough) {
    cloneEnabled_ = true;
    destinationError_ = false;
  } else {
    comboEnabled_ = false;
    comboType_ = 1;
    cloneEnabled_ = false;
    destinationError_ = true;
  }
}

}  // namespace dmg

#pragma once
// What a selection stands for, in one place for the browser's check boxes, the
// total, the copy, its counts and the image packing.
//
// Every row offers one of three things (Offer):
// - Tick: a check box; the row is taken as ticked.
// - StandsFor: no check box (a system row, a hidden root): never chosen itself,
//   it stands only for the rows the user ticks below it, which arrive at the
//   top of a copy as the ticked children of a partly ticked folder do.
// - Never: no check box, and nothing at or below it is ever taken: "/Volumes"
//   and "/System/Volumes" (the other volumes' mount points) and their entries,
//   and the entries of "/System" a copy never takes ("Cryptexes", "Library",
//   "iOSSupport", "DriverKit", "Volumes"). A tick of its father never reaches it.
// Rows are judged by their real paths (links along them resolved in Mac terms,
// platform::realMacPath), never by their names. A link itself is one item,
// never a folder.
// Dropped items are the user's own choice: they can be ticked unless they are
// one of the two volumes folders (markDropped).
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "services/FileNode.h"

namespace platform {
class FileFlagsSnapshot;
}

// Where the top-level items of a copy come from. A copy-all listing (the whole
// volume, as scanned) leaves out its hidden items; a browser selection is what
// its rows offer; dropped items are taken as dropped.
enum class CopyItems { CopyAllListing, BrowserSelection, DroppedItems };

enum class Offer : int8_t { StandsFor = 0, Tick = 1, Never = 2 };

// Worked out once per node and kept in it (FileNode::tickableMark).
Offer offerOf(const FileNode& node);
inline bool isTickable(const FileNode& node) { return offerOf(node) == Offer::Tick; }
// The offer of the entry `name` of a folder whose offer and real path are
// given: what a scanner sets on each child it lists, the folder judged once.
Offer offerOfEntry(Offer fatherOffer, const QString& fatherRealPath, const QString& name);

// What a scan's worker works out for each root it lists: its offer and the
// hidden-item test's answer, kept in the node. The test reads the file system,
// so a screen never runs it over a long listing on its own thread; the flags
// are read once, when the judge is made, so a new listing (a Refresh, a new
// source) sees them as they are then.
class RootJudge {
 public:
  // `folder`: the Mac path of the folder whose entries are judged; empty for
  // roots from anywhere (each then resolved on its own).
  explicit RootJudge(const QString& folder);
  ~RootJudge();
  RootJudge(const RootJudge&) = delete;
  RootJudge& operator=(const RootJudge&) = delete;
  // Any thread.
  void judge(const FileNode& root) const;

 private:
  QString folderReal_;
  std::unique_ptr<platform::FileFlagsSnapshot> flags_;
  QSet<QString> systemPaths_;
};

// The folders (real paths) that hold entries a copy never takes: "/" (the
// volumes folder) and "/System". Taken whole, they go by their other entries.
bool holdsNeverTaken(const QString& realPath);

// Marks nodes as dropped items.
void markDropped(const FileNodeList& nodes);

// The form in which a root takes part, or none: a root that stands for rows
// below it as a partly ticked stand-in holding them (the tree is not changed);
// a partly ticked one that takes none of its children not at all.
FileNodePtr takenForm(const FileNodePtr& root, CopyItems items);
// The same for a list, in order, roots that take no part left out.
FileNodeList takenRoots(const FileNodeList& roots, CopyItems items);
inline FileNodeList chosenBrowserRoots(const FileNodeList& roots) {
  return takenRoots(roots, CopyItems::BrowserSelection);
}
// The children a partly ticked node of a taken form takes: ticked or partly
// ticked, and not Never.
FileNodeList takenChildren(const FileNode& node);

// What "/System" taken whole stands for: every entry on disk a copy takes. A
// copy spreads them at the top of the new folder, so "/System/Applications"
// and "/Applications" arrive in one "Applications" folder.
FileNodeList systemFolderEntries();

// The real path `item` is the destination or a folder above it: copied whole,
// it would copy the destination into itself. Both are real Mac paths.
bool holdsDestination(const QString& realItem, const QString& realDestination);

// The names taken roots take at the top of the new folder: a ticked root its
// own name ("/System" those of its entries), a partly ticked one the names of
// the children it takes, which land there in its place.
QStringList copyTopNames(const FileNodeList& taken);

// The first name that two of `names` share, or empty. Names that differ only
// in case clash too: a Mac volume (and an image) is case-insensitive by default.
QString firstSharedName(const QStringList& names);

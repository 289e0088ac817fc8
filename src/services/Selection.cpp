#include "services/Selection.h"

#include <QSet>
#include <sys/stat.h>

#include "platform/FileFlags.h"
#include "platform/Paths.h"
#include "services/DoCopyFiles.h"
#include "services/PathRules.h"
#include "services/SystemFolder.h"

namespace {

// The entries of "/System" that a copy never takes, whatever is ticked in them;
// "Volumes" holds the other volumes' mount points.
const QStringList kNeverTakenFromSystem = {"Cryptexes", "Library", "iOSSupport", "DriverKit", "Volumes"};

// Judged by the real path alone: a name says nothing ("/Volumes/." is named
// ".", a link along the path can lead there under any name).
bool isVolumesFolder(const FileNode& node) {
  return services::holdsOtherVolumes(platform::realMacPath(node.path()));
}

// The hidden-item test reads the file system: its answer is kept in the node.
bool isHiddenRoot(const FileNode& node) {
  const int mark = node.hiddenMark();
  if (mark >= 0) return mark == 1;
  const bool hidden = DoCopyFiles::isHiddenAtPath(node.path());
  node.setHiddenMark(hidden);
  return hidden;
}

Offer offerOfRoot(bool volumesFolder, bool systemFile, bool hidden) {
  if (volumesFolder) return Offer::Never;
  return systemFile || hidden ? Offer::StandsFor : Offer::Tick;
}

// A root no scan has judged (an earlier caller's own node): judged where it is
// asked, once.
Offer offerOfRoot(const FileNode& node) {
  if (isVolumesFolder(node)) return Offer::Never;
  return offerOfRoot(false, node.isSystemFile(), isHiddenRoot(node));
}

// The rows the user ticked below a row that stands for them, or none.
FileNodePtr standInFor(const FileNode& node) {
  FileNodeList chosen;
  for (const FileNodePtr& c : node.children()) {
    if (!c) continue;
    const Offer offer = offerOf(*c);
    if (offer == Offer::StandsFor) {
      if (FileNodePtr inner = standInFor(*c)) chosen.append(inner);
    } else if (offer == Offer::Tick && c->state() != FileNode::NotSelected) {
      chosen.append(c);
    }
  }
  if (chosen.isEmpty()) return {};
  // The children keep their own father: the stand-in only lists them.
  FileNodePtr standIn = FileNode::initWithPath(node.path(), node.name(), node.isDirectory(), nullptr);
  standIn->setOfferMark(int(Offer::StandsFor));
  standIn->setState(FileNode::PartlySelected);
  standIn->children() = chosen;
  return standIn;
}

}  // namespace

Offer offerOfEntry(Offer fatherOffer, const QString& fatherRealPath, const QString& name) {
  if (fatherOffer == Offer::Never || services::holdsOtherVolumes(fatherRealPath)) return Offer::Never;
  if (services::holdsOtherVolumes(FileNode::childPath(fatherRealPath, name))) return Offer::Never;
  if (fatherRealPath == QLatin1String("/System") && kNeverTakenFromSystem.contains(name)) return Offer::Never;
  return Offer::Tick;
}

RootJudge::RootJudge(const QString& folder)
    : folderReal_(folder.isEmpty() ? QString() : platform::realMacPath(folder, true)),
      flags_(std::make_unique<platform::FileFlagsSnapshot>()),
      systemPaths_(SystemFolder::systemFilePaths()) {}

RootJudge::~RootJudge() = default;

void RootJudge::judge(const FileNode& root) const {
  const QString path = root.path();
  const QString real = folderReal_.isEmpty() ? platform::realMacPath(path) : FileNode::childPath(folderReal_, root.name());
  const bool hidden = DoCopyFiles::isHiddenAtPath(path, *flags_);
  root.setHiddenMark(hidden);
  const bool systemFile = systemPaths_.contains(path);  // FileNode::isSystemFile, the list read once
  root.setOfferMark(int(offerOfRoot(services::holdsOtherVolumes(real), systemFile, hidden)));
}

bool holdsNeverTaken(const QString& realPath) {
  return realPath == QLatin1String("/") || realPath == QLatin1String("/System");
}

namespace {

// The father's real path, kept while its children are judged one after the
// other (a tick spreads over every child): a path with its links resolved costs
// one lstat per component.
QString realPathOfFather(const FileNode& father) {
  thread_local const FileNode* last = nullptr;
  thread_local QString lastPath, lastReal;
  if (last != &father || lastPath != father.path()) {
    last = &father;
    lastPath = father.path();
    lastReal = platform::realMacPath(lastPath, true);
  }
  return lastReal;
}

// A child judged as the entry it is in `father`; a system file listed in its
// own father stands for what is ticked below it.
Offer judgeChild(const FileNode& child, const FileNode& father) {
  const Offer offer = offerOfEntry(offerOf(father), realPathOfFather(father), child.name());
  return offer == Offer::Tick && child.father() && child.isSystemFile() ? Offer::StandsFor : offer;
}

}  // namespace

Offer offerOf(const FileNode& node) {
  const int mark = node.tickableMark();
  if (mark >= 0) return Offer(mark);
  const FileNode* father = node.father();
  const Offer offer = father ? judgeChild(node, *father) : offerOfRoot(node);
  node.setOfferMark(int(offer));
  return offer;
}

void markDropped(const FileNodeList& nodes) {
  for (const FileNodePtr& n : nodes)
    if (n) n->setOfferMark(int(isVolumesFolder(*n) ? Offer::Never : Offer::Tick));
}

namespace {

// Calls `take` with each child the node takes until it answers false.
template <class F>
void forTakenChildren(const FileNode& node, F&& take) {
  for (const FileNodePtr& c : node.children()) {
    if (!c || c->state() == FileNode::NotSelected) continue;
    Offer offer;
    if (c->tickableMark() >= 0) {
      offer = Offer(c->tickableMark());
    } else {
      // Judged as the entry it is in this node (a stand-in lists children that
      // keep their own father); only a child with a father keeps the verdict.
      offer = judgeChild(*c, node);
      if (c->father()) c->setOfferMark(int(offer));
    }
    if (offer != Offer::Never && !take(c)) return;
  }
}

}  // namespace

FileNodeList takenChildren(const FileNode& node) {
  FileNodeList taken;
  forTakenChildren(node, [&](const FileNodePtr& c) {
    taken.append(c);
    return true;
  });
  return taken;
}

FileNodePtr takenForm(const FileNodePtr& root, CopyItems items) {
  if (!root) return {};
  FileNodePtr form = root;
  switch (items) {
    case CopyItems::CopyAllListing:
      // A listing's roots are taken as listed, less the volumes folders and the
      // hidden ones: what its scan found out about them.
      if (offerOf(*root) == Offer::Never || isHiddenRoot(*root)) return {};
      break;
    case CopyItems::DroppedItems:
      if (isVolumesFolder(*root)) return {};
      break;
    case CopyItems::BrowserSelection:
      switch (offerOf(*root)) {
        case Offer::Never:
          return {};
        case Offer::StandsFor:
          form = standInFor(*root);
          break;
        case Offer::Tick:
          break;
      }
      break;
  }
  if (!form || form->state() == FileNode::NotSelected) return {};
  // A partly ticked item that takes none of its children stands for nothing.
  if (form->state() == FileNode::PartlySelected) {
    bool any = false;
    forTakenChildren(*form, [&](const FileNodePtr&) { return !(any = true); });
    if (!any) return {};
  }
  return form;
}

FileNodeList takenRoots(const FileNodeList& roots, CopyItems items) {
  FileNodeList taken;
  for (const FileNodePtr& r : roots)
    if (FileNodePtr t = takenForm(r, items)) taken.append(t);
  return taken;
}

FileNodeList systemFolderEntries() {
  FileNodeList entries;
  const QDir dir(platform::hostPath(QStringLiteral("/System")));
  for (const QString& name : dir.entryList(services::kEveryEntry, QDir::Unsorted)) {
    const Offer offer = offerOfEntry(Offer::Tick, QStringLiteral("/System"), name);
    if (offer == Offer::Never) continue;
    const QString path = QStringLiteral("/System/") + name;
    struct stat st;
    const bool folder = ::lstat(platform::hostPath(path).toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
    FileNodePtr entry = FileNode::initWithPath(path, name, folder, nullptr);
    entry->setOfferMark(int(offer));
    entries.append(entry);
  }
  return entries;
}

bool holdsDestination(const QString& realItem, const QString& realDestination) {
  if (realItem == realDestination || realItem == QLatin1String("/")) return true;
  return realDestination.startsWith(realItem + QLatin1Char('/'));
}

namespace {

// Real paths of many items in a row: the links along an item's folder are
// resolved once for a run of items from one folder (a listing's roots all are),
// not once per item. The item itself is not followed.
class RealPaths {
 public:
  QString of(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || services::isDotOrDotDot(name)) return platform::realMacPath(path);
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    if (folder != folder_ || !known_) {
      folder_ = folder;
      real_ = platform::realMacPath(folder, true);
      known_ = true;
    }
    return FileNode::childPath(real_, name);
  }

 private:
  bool known_ = false;
  QString folder_, real_;
};

}  // namespace

QStringList copyTopNames(const FileNodeList& taken) {
  QStringList names;
  RealPaths realPaths;
  // One item chosen twice lands on itself, not on another.
  QSet<QString> paths;
  const auto add = [&](const QString& real, const QString& name) {
    if (paths.contains(real)) return;
    paths.insert(real);
    names << name;
  };
  for (const FileNodePtr& r : taken) {
    if (!r) continue;
    const QString real = realPaths.of(r->path());
    if (r->state() == FileNode::Selected && real == QLatin1String("/System")) {
      for (const FileNodePtr& e : systemFolderEntries()) add(e->path(), e->name());
    } else if (r->state() == FileNode::Selected) {
      add(real, r->name());
    } else {
      // The children's real paths follow from their father's, resolved once.
      const QString folder = platform::realMacPath(r->path(), true);
      for (const FileNodePtr& c : takenChildren(*r)) add(FileNode::childPath(folder, c->name()), c->name());
    }
  }
  return names;
}

QString firstSharedName(const QStringList& names) {
  QSet<QString> seen;
  for (const QString& n : names) {
    const QString key = n.toCaseFolded();
    if (seen.contains(key)) return n;
    seen.insert(key);
  }
  return QString();
}

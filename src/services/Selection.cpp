#include "services/Selection.h"

#include <QSet>
#include <sys/stat.h>

#include "platform/Paths.h"
#include "services/DoCopyFiles.h"
#include "services/PathRules.h"

namespace {

// The entries of "/System" that a copy never takes, whatever is ticked in them;
// "Volumes" holds the other volumes' mount points.
const QStringList kNeverTakenFromSystem = {"Cryptexes", "Library", "iOSSupport", "DriverKit", "Volumes"};

// Only a path named like one of the volumes folders can lead to one: the links
// along other paths need not be resolved to know they do not.
bool isVolumesFolder(const FileNode& node) {
  return node.name() == QLatin1String("Volumes") && services::holdsOtherVolumes(platform::realMacPath(node.path()));
}

Offer offerOfRoot(const FileNode& node) {
  if (isVolumesFolder(node)) return Offer::Never;
  // The hidden test reads the file system: it runs once per row, and only for
  // rows someone asks about (a visible row, a header that needs it).
  if (node.isSystemFile() || DoCopyFiles::isHiddenAtPath(node.path())) return Offer::StandsFor;
  return Offer::Tick;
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
      // hidden ones.
      if (isVolumesFolder(*root) || DoCopyFiles::isHiddenAtPath(root->path())) return {};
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

QStringList copyTopNames(const FileNodeList& taken) {
  QStringList names;
  // One item chosen twice lands on itself, not on another.
  QSet<QString> paths;
  const auto add = [&](const QString& real, const QString& name) {
    if (paths.contains(real)) return;
    paths.insert(real);
    names << name;
  };
  for (const FileNodePtr& r : taken) {
    if (!r) continue;
    const QString real = platform::realMacPath(r->path());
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

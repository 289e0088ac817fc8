#include "services/Selection.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "platform/Paths.h"
#include "services/DoCopyFiles.h"
#include "services/PathRules.h"

bool isTickable(const FileNode& node) {
  const int mark = node.tickableMark();
  if (mark >= 0) return mark == 1;
  // The hidden test reads the file system: it runs once per row, and only for
  // rows someone asks about (a visible row, a header that needs it).
  const bool tickable =
      !node.isSystemFile() && !(node.father() == nullptr && DoCopyFiles::isHiddenAtPath(node.path()));
  node.setTickable(tickable);
  return tickable;
}

void markDropped(const FileNodeList& nodes) {
  for (const FileNodePtr& n : nodes)
    if (n) n->setTickable(true);
}

namespace {

// The entries of "/System" that a copy never takes, whatever is ticked in them;
// "Volumes" holds the other volumes' mount points.
const QStringList kNeverCopiedFromSystem = {"Cryptexes", "Library", "iOSSupport", "DriverKit", "Volumes"};

bool neverCopied(const FileNode& father, const QString& name) {
  return father.path() == QLatin1String("/System") && kNeverCopiedFromSystem.contains(name);
}

// A row that cannot be ticked: the ticked rows below it, or none. What a copy
// never takes is left out here, so the total and the count agree with the copy.
FileNodePtr standInFor(const FileNode& node) {
  FileNodeList chosen;
  for (const FileNodePtr& c : node.children()) {
    if (!c || neverCopied(node, c->name())) continue;
    if (!isTickable(*c)) {
      if (FileNodePtr inner = standInFor(*c)) chosen.append(inner);
    } else if (c->state() != FileNode::NotSelected) {
      chosen.append(c);
    }
  }
  if (chosen.isEmpty()) return {};
  // The children keep their own father: the stand-in only lists them.
  FileNodePtr standIn = FileNode::initWithPath(node.path(), node.name(), node.isDirectory(), nullptr);
  standIn->setTickable(false);
  standIn->setState(FileNode::PartlySelected);
  standIn->children() = chosen;
  return standIn;
}

}  // namespace

FileNodePtr chosenForm(const FileNodePtr& root) {
  if (!root) return {};
  if (!isTickable(*root)) return standInFor(*root);
  return root->state() == FileNode::NotSelected ? FileNodePtr() : root;
}

FileNodeList chosenBrowserRoots(const FileNodeList& roots) {
  FileNodeList chosen;
  for (const FileNodePtr& r : roots)
    if (FileNodePtr c = chosenForm(r)) chosen.append(c);
  return chosen;
}

FileNodePtr systemFolderStandIn(const FileNodePtr& node) {
  FileNodePtr system = FileNode::initWithPath(node->path(), node->name(), true, nullptr);
  system->setState(FileNode::PartlySelected);
  if (node->state() == FileNode::PartlySelected) {
    for (const FileNodePtr& child : node->children())
      if (child && !neverCopied(*node, child->name())) system->children().append(child);
    return system;
  }
  const QDir dir(platform::hostPath(QStringLiteral("/System")));
  for (const QString& name : dir.entryList(services::kEveryEntry, QDir::Unsorted)) {
    if (neverCopied(*node, name)) continue;
    const QString path = QStringLiteral("/System/") + name;
    FileNodePtr child =
        FileNode::initWithPath(path, name, QFileInfo(platform::hostPath(path)).isDir(), system.data());
    system->children().append(child);
  }
  return system;
}

QStringList copyTopNames(const FileNodeList& chosen) {
  QStringList names;
  // One item chosen twice lands on itself, not on another; the other volumes'
  // mount points are never copied at all.
  QSet<QString> paths{QStringLiteral("/Volumes"), QStringLiteral("/System/Volumes")};
  const auto add = [&](const FileNode& n) {
    if (paths.contains(n.path())) return;
    paths.insert(n.path());
    names << n.name();
  };
  for (FileNodePtr r : chosen) {
    if (!r || r->state() == FileNode::NotSelected) continue;
    if (r->path() == QLatin1String("/System")) r = systemFolderStandIn(r);
    if (r->state() == FileNode::Selected) {
      add(*r);
    } else {
      for (const FileNodePtr& c : r->children())
        if (c && c->state() != FileNode::NotSelected) add(*c);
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

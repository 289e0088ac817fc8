/*
 * Keeps each node's name, and its path only when the path cannot be rebuilt from the father, in
 * one malloc'd block (text_). path() rebuilds a derived path by walking up the fathers. The
 * constructor and setFather choose between a derived and a stored path by comparing the path with
 * childPath(father's path, name). The destructor gives every child still held elsewhere its full
 * path before the father goes. icon, displayName and isSystemFile rebuild the path on each call.
 */
#include "services/FileNode.h"
#include "services/PathRules.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>

#include "platform/Paths.h"
#include "services/SystemFolder.h"

namespace {

// Reads header field `index` (0 the name length, 1 the path length) through memcpy, so the block
// needs no alignment.
uint32_t readLength(const char* text, int index) {
  uint32_t value;
  std::memcpy(&value, text + index * sizeof(uint32_t), sizeof value);
  return value;
}

}  // namespace

FileNode::FileNode(const QString& path, const QString& name, bool isDirectory, FileNode* father)
    : isDirectory_(isDirectory), father_(father) {
  // Example: father "/Users", name "a", path "/Users/a" is derived, so only the name is kept; with
  // no father, or a path "/Users/b" for the name "a", the path is stored too.
  const bool derived = father && path == childPath(father->path(), name);
  storeText(name, path, !derived);
}

FileNodePtr FileNode::initWithPath(const QString& path, const QString& name, bool isDirectory,
                                   FileNode* father) {
  return FileNodePtr(new FileNode(path, name, isDirectory, father));
}

FileNode::~FileNode() {
  // A child someone else still holds keeps its full path once its father is
  // gone. The others go now, while this node can still give its path: a
  // grandchild held elsewhere then takes its full path from them.
  for (const FileNodePtr& child : children_) {
    // A reference count above 1 means a holder besides this children list; such a child is given
    // its stored path (read while this father still answers) and then detached. Children held only
    // here are freed by the clear below while this node still gives its path.
    if (child && child->father_ == this && child->ref.loadRelaxed() > 1) {
      child->storeText(child->name(), child->path(), true);
      child->father_ = nullptr;
    }
  }
  children_.clear();
  std::free(text_);
}

QString FileNode::childPath(const QString& fatherPath, const QString& name) {
  // A folder at "/" gives "/a", not "//a".
  if (fatherPath == QLatin1String("/")) return QLatin1Char('/') + name;
  return fatherPath + QLatin1Char('/') + name;
}

FileNodePtr FileNode::fromUtf8(const char* path, uint32_t pathLength, const char* name,
                               uint32_t nameLength, bool isDirectory, FileNode* father,
                               bool derivedPath) {
  FileNode* node = new FileNode();
  node->isDirectory_ = isDirectory;
  node->father_ = father;
  // derivedPath is honoured only with a father; without one the given path is stored.
  if (father && derivedPath)
    node->storeUtf8(name, nameLength, nullptr, 0);
  else
    node->storeUtf8(name, nameLength, path, pathLength);
  return FileNodePtr(node);
}

void FileNode::storeText(const QString& name, const QString& path, bool explicitPath) {
  const QByteArray n = name.toUtf8();
  const QByteArray p = explicitPath ? path.toUtf8() : QByteArray();
  storeUtf8(n.constData(), static_cast<uint32_t>(n.size()), p.constData(),
            static_cast<uint32_t>(p.size()));
}

void FileNode::storeUtf8(const char* name, uint32_t nl, const char* path, uint32_t pl) {
  // The old block is freed only after the new one is written, so the name or path passed in may
  // still point into the current block.
  char* old = text_;
  text_ = nullptr;
  // An empty name with an empty path leaves text_ null; name() then returns an empty string and
  // pathUtf8 treats both lengths as 0.
  if (nl > 0 || pl > 0) {
    text_ = static_cast<char*>(std::malloc(2 * sizeof(uint32_t) + nl + pl));
    std::memcpy(text_, &nl, sizeof nl);
    std::memcpy(text_ + sizeof nl, &pl, sizeof pl);
    if (nl) std::memcpy(text_ + 2 * sizeof(uint32_t), name, nl);
    if (pl) std::memcpy(text_ + 2 * sizeof(uint32_t) + nl, path, pl);
  }
  std::free(old);
}

QString FileNode::name() const {
  if (!text_) return QString();
  return QString::fromUtf8(text_ + 2 * sizeof(uint32_t), readLength(text_, 0));
}

QByteArray FileNode::pathUtf8() const {
  const uint32_t nl = text_ ? readLength(text_, 0) : 0;
  const uint32_t pl = text_ ? readLength(text_, 1) : 0;
  // A stored path wins; otherwise the path comes from the father chain, and a node with neither
  // gets an empty path.
  if (pl > 0) return QByteArray(text_ + 2 * sizeof(uint32_t) + nl, pl);
  if (!father_) return QByteArray();
  QByteArray fatherPath = father_->pathUtf8();
  // Father "/" gives "/name"; father "/a" gives "/a/name".
  if (fatherPath != "/") fatherPath += '/';
  fatherPath.append(text_ ? text_ + 2 * sizeof(uint32_t) : "", nl);
  return fatherPath;
}

QString FileNode::path() const { return QString::fromUtf8(pathUtf8()); }

void FileNode::setFather(FileNode* father) {
  // Read before father_ changes, since a derived path depends on the old father.
  const QString keptPath = path();
  const QString keptName = name();
  father_ = father;
  const bool derived = father && keptPath == childPath(father->path(), keptName);
  storeText(keptName, keptPath, !derived);
}

bool FileNode::isSystemFile() const { return SystemFolder::isSystemFileWithFilePath(path()); }

QIcon FileNode::icon() const {
  static QFileIconProvider provider;
  // The Mac path is turned into a host path before QFileInfo sees it; one provider serves every
  // call.
  return provider.icon(QFileInfo(platform::hostPath(path())));
}

QString FileNode::displayName() const { return services::lastPathComponent(path()); }

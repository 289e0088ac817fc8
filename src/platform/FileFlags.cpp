/*
 * Answers questions about the hidden flag and extended attributes by Mac path. Inside a world the
 * answers come from FlagsSnapshot records taken when the snapshot is made. Outside one they come
 * from the host's extended attributes, with the "user." prefix added or stripped. Each free
 * function builds a fresh snapshot per call, and the setters write through the world functions or
 * lsetxattr.
 */
#include "platform/FileFlags.h"

#include "platform/Paths.h"
#include "platform/SystemWorld.h"
#include "world/lib/Flags.h"
#include "world/lib/Layout.h"

#include <QFileInfo>

#include <sys/xattr.h>

namespace platform {

namespace {

QByteArray hostBytes(const QString& macPath) { return QFile::encodeName(hostPath(macPath)); }

// A dangling symbolic link counts as present through isSymLink.
bool exists(const QString& macPath) {
  const QFileInfo fi(hostPath(macPath));
  return fi.exists() || fi.isSymLink();
}

}  // namespace

// Without a system world, world_ stays empty and the answers come from the host.
FileFlagsSnapshot::FileFlagsSnapshot() {
  if (auto w = systemWorld()) world_.emplace(*w);
}

uint32_t FileFlagsSnapshot::fileFlagsAtPath(const QString& macPath) const {
  return hasHiddenFlag(macPath) ? UF_HIDDEN : 0;
}

// A record outlives its file in the world's flags: it counts only while the
// file is there, which is asked only of paths that have one.
bool FileFlagsSnapshot::hasHiddenFlag(const QString& macPath) const {
  if (macPath.isEmpty() || !world_) return false;
  return world_->hiddenFlag(macPath) && exists(macPath);
}

bool FileFlagsSnapshot::isHiddenResource(const QString& macPath) const {
  if (macPath.isEmpty()) return false;
  // E.g. "/Users/a/.profile" is hidden by its name alone; a path without "/" is tested whole.
  if (macPath.mid(macPath.lastIndexOf('/') + 1).startsWith('.')) return true;
  return hasHiddenFlag(macPath);
}

QStringList FileFlagsSnapshot::listExtendedAttributes(const QString& macPath) const {
  if (macPath.isEmpty()) return {};
  if (world_) {
    const QStringList names = world_->extendedAttributeNames(macPath);
    // The world's names count only while the file exists.
    return names.isEmpty() || !exists(macPath) ? QStringList() : names;
  }
  const QByteArray host = hostBytes(macPath);
  // The first call only measures; the second fills the buffer.
  const ssize_t size = ::llistxattr(host.constData(), nullptr, 0);
  if (size <= 0) return {};
  QByteArray names(size, 0);
  const ssize_t got = ::llistxattr(host.constData(), names.data(), size_t(names.size()));
  QStringList out;
  // Names are separated by NULs; only "user." names are kept, with the prefix stripped, e.g.
  // "user.com.apple.FinderInfo" gives "com.apple.FinderInfo", and the empty piece after the last
  // NUL drops out.
  for (const QByteArray& n : names.left(std::max<ssize_t>(got, 0)).split('\0')) {
    if (n.startsWith("user.")) out << QString::fromUtf8(n.mid(5));
  }
  return out;
}

uint32_t fileFlagsAtPath(const QString& macPath) { return FileFlagsSnapshot().fileFlagsAtPath(macPath); }

bool hasHiddenFlag(const QString& macPath) { return FileFlagsSnapshot().hasHiddenFlag(macPath); }

bool setHiddenFlag(const QString& macPath, bool hidden) {
  if (!exists(macPath)) return false;
  if (auto w = systemWorld()) return world::setHiddenFlag(*w, macPath, hidden);
  // Outside a world no hidden flag can be set.
  return false;
}

bool isHiddenResource(const QString& macPath) { return FileFlagsSnapshot().isHiddenResource(macPath); }

QStringList listExtendedAttributes(const QString& macPath) {
  return FileFlagsSnapshot().listExtendedAttributes(macPath);
}

bool setExtendedAttribute(const QString& macPath, const QString& name, const QByteArray& value) {
  if (!exists(macPath)) return false;
  if (auto w = systemWorld()) return world::setExtendedAttribute(*w, macPath, name, value);
  const QByteArray attr = "user." + name.toUtf8();
  return ::lsetxattr(hostBytes(macPath).constData(), attr.constData(), value.constData(), size_t(value.size()), 0) == 0;
}

bool removeExtendedAttribute(const QString& macPath, const QString& name) {
  // Removal skips the existence check; outside a world lremovexattr fails for a missing file or
  // attribute.
  if (auto w = systemWorld()) return world::removeExtendedAttribute(*w, macPath, name);
  const QByteArray attr = "user." + name.toUtf8();
  return ::lremovexattr(hostBytes(macPath).constData(), attr.constData()) == 0;
}

}  // namespace platform

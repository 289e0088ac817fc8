/*
 * Keeps each file's hidden flag and extended attributes in one property-list dictionary, keyed by
 * cleaned Mac path; each value is a map with an optional "hidden" bool and an optional "xattr" map
 * from attribute name to bytes. Reads (FlagsSnapshot, entryOf) load the whole file without
 * locking. Every write goes through change(), which takes the lock, rereads the file, edits one
 * entry, drops the entry if it ends up empty and rewrites the whole file.
 */
#include "world/lib/Flags.h"

#include "platform/plist/PropertyList.h"
#include "world/lib/Disks.h"

#include <QDir>

namespace world {

namespace {

// A leading "/" plus cleaning gives one key per file: "Users/x", "/Users/x/" and "/Users//x" all
// become "/Users/x".
QString key(const QString& macPath) { return QDir::cleanPath("/" + macPath); }

// Rereads the whole file on each call; a missing or unreadable file gives an empty map, so every
// query answers false or empty.
QVariantMap entryOf(const Layout& world, const QString& macPath) {
  return plist::readDictionary(world.flagsFile()).value_or(QVariantMap()).value(key(macPath)).toMap();
}

QVariantMap entryIn(const QVariantMap& records, const QString& macPath) {
  return records.value(key(macPath)).toMap();
}

// The read-modify-write runs under the lock so concurrent writers do not lose each other's edits.
// The state folder is created first so the lock file can be made. The result is writeFile's.
bool change(const Layout& world, const QString& macPath, const std::function<void(QVariantMap&)>& f) {
  QDir().mkpath(world.state());
  FileLock lock(world.flagsLockFile());
  QVariantMap all = plist::readDictionary(world.flagsFile()).value_or(QVariantMap());
  QVariantMap e = all.value(key(macPath)).toMap();
  f(e);
  // An entry that has lost its last flag and attribute is deleted, so the file only lists paths
  // with something set.
  if (e.isEmpty())
    all.remove(key(macPath));
  else
    all.insert(key(macPath), e);
  return plist::writeFile(world.flagsFile(), all);
}

}  // namespace

FlagsSnapshot::FlagsSnapshot(const Layout& world)
    : records_(plist::readDictionary(world.flagsFile()).value_or(QVariantMap())) {}

bool FlagsSnapshot::hiddenFlag(const QString& macPath) const {
  return entryIn(records_, macPath).value("hidden").toBool();
}

QStringList FlagsSnapshot::extendedAttributeNames(const QString& macPath) const {
  return entryIn(records_, macPath).value("xattr").toMap().keys();
}

bool setHiddenFlag(const Layout& world, const QString& macPath, bool hidden) {
  // Clearing removes the key instead of storing false, which lets change() drop an entry left
  // empty.
  return change(world, macPath, [&](QVariantMap& e) {
    if (hidden)
      e.insert("hidden", true);
    else
      e.remove("hidden");
  });
}

bool hiddenFlag(const Layout& world, const QString& macPath) { return FlagsSnapshot(world).hiddenFlag(macPath); }

bool setExtendedAttribute(const Layout& world, const QString& macPath, const QString& name,
                          const QByteArray& value) {
  return change(world, macPath, [&](QVariantMap& e) {
    QVariantMap x = e.value("xattr").toMap();
    // An existing value under the same name is replaced.
    x.insert(name, value);
    e.insert("xattr", x);
  });
}

bool removeExtendedAttribute(const Layout& world, const QString& macPath, const QString& name) {
  return change(world, macPath, [&](QVariantMap& e) {
    QVariantMap x = e.value("xattr").toMap();
    x.remove(name);
    // Dropping the last attribute removes the "xattr" map too, so the entry can become empty.
    // Removing a name that is not set rewrites the file unchanged.
    if (x.isEmpty())
      e.remove("xattr");
    else
      e.insert("xattr", x);
  });
}

QStringList extendedAttributeNames(const Layout& world, const QString& macPath) {
  return FlagsSnapshot(world).extendedAttributeNames(macPath);
}

QByteArray extendedAttribute(const Layout& world, const QString& macPath, const QString& name) {
  // Gives an empty QByteArray both for a missing attribute and for one set to empty bytes.
  return entryOf(world, macPath).value("xattr").toMap().value(name).toByteArray();
}

}  // namespace world

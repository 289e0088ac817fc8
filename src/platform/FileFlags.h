#pragma once
// BSD file flags and extended attributes of a file (Mac path): what the copy
// engine's hidden-item test reads. In a world they are the world's records
// (qdc-world hide / finderinfo); outside one the host's extended attributes
// ("user." names) stand in, and no file carries UF_HIDDEN.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "world/lib/Flags.h"

namespace platform {

inline constexpr uint32_t UF_HIDDEN = 0x8000;
inline constexpr const char* kFinderInfoAttributeName = "com.apple.FinderInfo";

// stat's st_flags (UF_HIDDEN or 0).
uint32_t fileFlagsAtPath(const QString& macPath);
bool hasHiddenFlag(const QString& macPath);
bool setHiddenFlag(const QString& macPath, bool hidden);
// NSURLIsHiddenKey: a name starting with "." or the hidden flag.
bool isHiddenResource(const QString& macPath);
// listxattr: the attribute names ("com.apple.FinderInfo").
QStringList listExtendedAttributes(const QString& macPath);
// The same questions about many files in a row: in a world its records are
// read once, when the snapshot is made, not once per question; outside one
// each question reads the file itself.
class FileFlagsSnapshot {
 public:
  FileFlagsSnapshot();
  uint32_t fileFlagsAtPath(const QString& macPath) const;
  bool hasHiddenFlag(const QString& macPath) const;
  bool isHiddenResource(const QString& macPath) const;
  QStringList listExtendedAttributes(const QString& macPath) const;

 private:
  std::optional<world::FlagsSnapshot> world_;
};

bool setExtendedAttribute(const QString& macPath, const QString& name, const QByteArray& value);
bool removeExtendedAttribute(const QString& macPath, const QString& name);

}  // namespace platform

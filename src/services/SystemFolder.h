#pragma once
#include <QSet>
#include <QString>

class SystemFolder {
 public:
  // YES when `path` equals (exactly, no prefix match) one of the paths of the
  // bundle resource "SystemFile.plist" (keys "0", "1", … up to count − 1).
  static bool isSystemFileWithFilePath(const QString& path);
  // The paths of that list, for many questions in a row (a listing's entries).
  static QSet<QString> systemFilePaths();
};

#include "services/FileSizeReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Paths.h"

namespace {

// A link counts as itself, as the copy and the totaller take it.
quint64 sizeOf(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? static_cast<quint64>(st.st_size) : 0;
}

}  // namespace

quint64 FileSizeReader::getOneFileSizeWithPath(const QString& path) {
  struct stat st;
  if (::lstat(platform::hostPath(platform::realMacPath(path)).toUtf8().constData(), &st) != 0) return 0;
  return sizeOf(st);
}

quint64 FileSizeReader::sizeOfEntry(int folderFd, const char* name, const QString&) {
  struct stat st;
  if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return sizeOf(st);
}

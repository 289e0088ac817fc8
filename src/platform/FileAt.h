#pragma once
// Files reached through an open folder's descriptor, never by a path that a
// link planted on the way could lead elsewhere. The program runs as root: a
// file it writes by name in a place another user can change may end up
// wherever that user points it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace platform {

// Opens every folder of `relative` below the already trusted folder `baseFd`
// (creating missing ones with `mode` when asked), never following a symbolic
// link: a link planted in place of a folder makes the walk fail instead of
// leading elsewhere. The last folder's descriptor, or -1.
int openFolderChain(int baseFd, const QStringList& relative, bool create, mode_t mode = 0755);
// A regular file's descriptor (never a link, a FIFO or a device), or -1.
int openRegularAt(int dirFd, const char* name, int flags);
// The bytes of the regular file `name` of `dirFd`; nothing when it is not one.
std::optional<QByteArray> readAt(int dirFd, const char* name);
// Replaces `name` in `dirFd` with `data` in one step (a new file renamed over
// it), so a reader never sees half a file and a link in its place is replaced,
// not followed.
bool replaceAt(int dirFd, const char* name, const QByteArray& data, mode_t mode);

// A folder that only this process's user owns and only it may write: made
// with mode 0700 below `parent` when missing, then checked through its own
// descriptor (owner, mode, a folder and no link). `parent` must itself be
// owned by that user or by root and writable by nobody else, so that no other
// user can make or swap the folder first. The descriptor, or -1 (the reason
// is logged).
int openPrivateFolder(const QString& parent, const QString& name);

}  // namespace platform

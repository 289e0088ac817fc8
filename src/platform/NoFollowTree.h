#pragma once
// Trees changed through descriptors. Every level is opened relative to the open
// folder above it, refusing links, and changed through its own descriptor: one
// who may write in the tree and swaps a folder for a link meanwhile makes us act
// on the link itself, or on the folder we already hold, never on what the link
// leads to. The program runs as root, so a change by path in a place another
// user can write would reach whatever that user points it at. A walk holds a
// few descriptors however deep the tree: a chain of folders planted deeper than
// the open-file limit is walked like any other. It comes back up through "..",
// checked against the folder it left; a folder moved elsewhere meanwhile ends
// the walk there (false) instead of letting it act on another place.
#include <QString>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform {

// The names in the open folder `fd`, without "." and "..", read through a
// descriptor of their own (`fd` stays as it was); nothing when they cannot be read.
std::optional<std::vector<std::string>> namesAt(int fd);

// Removes the entry `name` of the open folder `parentFd` with everything below
// it. True when it is gone (or was never there).
bool removeTreeAt(int parentFd, const char* name, const char* gate = nullptr);
// Gives the folder or plain file `name` of `parentFd`, and every folder and plain
// file below it, the mode `folderMode` or `fileMode`; links, devices, pipes and
// sockets keep theirs, and so do entries of another user and files with more
// than one link. False when any of them could not be changed.
bool setTreeModesAt(int parentFd, const char* name, mode_t folderMode, mode_t fileMode, const char* gate = nullptr);

// What stands at a path, as it was met: a later entry of that name is another.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  bool folder = false;
  bool plainFile = false;
};
// The entry at `macPath` itself (a link is not followed); nothing when none.
std::optional<FileIdentity> identityAt(const QString& macPath);

// The same on Mac paths. The folder holding `macPath` is opened as it stands:
// its own place is the caller's to trust. `gate` names a seam (platform/Gate.h)
// passed at every folder below the top one, once it is held open.
bool removeTree(const QString& macPath, const char* gate = nullptr);
bool setTreeModes(const QString& macPath, mode_t folderMode, mode_t fileMode, const char* gate = nullptr);
// Removes the entry at `macPath` only while it is still `made`.
bool removeTreeIfStill(const QString& macPath, const FileIdentity& made, const char* gate = nullptr);

}  // namespace platform

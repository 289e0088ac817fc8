#pragma once
// What a browser selection stands for, in one place for the copy, the total,
// the count and the image.
//
// A row can be ticked unless it is a system row (shown without a check box) or
// a hidden root (isHiddenAtPath: a dot name, "Library", ...). Such a row is
// never chosen itself, whatever its state says: it stands only for the rows the
// user ticked below it, which arrive at the top of a copy as the ticked children
// of a partly ticked folder do. Dropped items are the user's own choice: their
// rows can always be ticked (markDropped).
#include <QString>
#include <QStringList>

#include "services/FileNode.h"

// Worked out once per node and kept in it (FileNode::tickableMark).
bool isTickable(const FileNode& node);

// Marks nodes as dropped items: every one of them can be ticked.
void markDropped(const FileNodeList& nodes);

// The roots a browser selection takes part with, in order: a tickable root in
// state 1 or 2 as it is; a root that cannot be ticked, when the user ticked
// something below it, as a partly ticked stand-in holding the ticked rows below
// it (the tree itself is not changed); anything else not at all.
FileNodeList chosenBrowserRoots(const FileNodeList& roots);
// The same for one root: itself, its stand-in, or none.
FileNodePtr chosenForm(const FileNodePtr& root);

// What "/System" stands for in a copy: a partly ticked stand-in holding its
// entries (of a partly ticked node: the entries the user ticked), less those
// never copied and less "Volumes" (the other volumes' mount points).
FileNodePtr systemFolderStandIn(const FileNodePtr& node);

// The names chosen roots take at the top of the new folder: a ticked root its
// own name, a partly ticked one the names of its ticked (or partly ticked)
// children, which land there in its place; "/System" the names of the entries
// it is spread into.
QStringList copyTopNames(const FileNodeList& chosen);

// The first name that two of `names` share, or empty. Names that differ only
// in case clash too: a Mac volume (and an image) is case-insensitive by default.
QString firstSharedName(const QStringList& names);

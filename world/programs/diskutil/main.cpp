// diskutil of the simulated Mac: lists, describes, mounts, renames, erases and
// ejects the world's disks, with the command lines and output of the Mac's tool.
#include "world/lib/Build.h"
#include "world/lib/DiskInfo.h"
#include "world/lib/ImageFile.h"
#include "world/programs/common/Tool.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <functional>

#include <unistd.h>

using namespace world;
using tool::err;
using tool::fail;
using tool::out;

namespace {

// Parses an optional leading "quiet", then one verb, and hands the rest of the words to that
// verb's cmd function, all of which use the world that gWorld describes. Verbs that only read load
// a copy of the disk database through loaded(). Verbs that change disks do their edit inside
// DiskDatabase::modify, mostly through changeDisk, so the edit works on freshly loaded state and
// succeeds only when its callback returns true. Most verbs first check a per-verb fault knob, so a
// failure can be injected before anything changes. gWorld is set once at the top of main, before
// any verb runs.
Layout gWorld;

// Ends through fail with status 1. Callers index the arguments right after calling it on a wrong
// count, so it must not return.
void usage() {
  fail("Usage:  diskutil [quiet] <verb> <options>, where <verb> is as follows:\n\n"
       "     list                 (List the partitions of a disk)\n"
       "     info[rmation]        (Get information on a specific disk or partition)\n"
       "     unmount              (Unmount a single volume)\n"
       "     unmountDisk          (Unmount an entire disk (all volumes))\n"
       "     eject                (Eject a disk)\n"
       "     mount                (Mount a single volume)\n"
       "     mountDisk            (Mount an entire disk (all mountable volumes))\n"
       "     rename[Volume]       (Rename a volume)\n"
       "     eraseDisk            (Erase an existing disk, removing all volumes)\n"
       "     eraseVolume          (Erase an existing volume)\n"
       "     reformat             (Erase an existing volume with same name and type)\n"
       "     resizeVolume         (Resize a volume, increasing or decreasing its size)\n",
       1);
}

// Fails with message and status 1 when the world's fault settings name diskutil with this verb.
// Callers check it before they edit anything.
void failIfKnob(const QString& verb, const QString& message) {
  if (toolShouldFail(gWorld, "diskutil", verb)) fail(message, 1);
}

// A copy of the database for reading; if it cannot be loaded the tool ends with status 1.
DiskDatabase loaded() {
  DiskDatabase db(gWorld);
  if (!db.load()) fail("Unable to run because unable to use the DiskManagement framework", 1);
  return db;
}

// One locked edit of the database on the disk `device` names: prints the
// edit's message, or fails with its error.
using DiskChange = std::function<bool(DiskDatabase& db, const Media& disk, QString& message, QString& error)>;
// The device is resolved inside the modify callback, so the lookup sees the same state the change
// edits. An unknown device and a change returning false both make modify report failure, and error
// becomes the text of fail. The message is printed only after modify has succeeded, and 0 is
// returned.
int changeDisk(const QString& device, const DiskChange& change) {
  QString message, error;
  bool ok = DiskDatabase(gWorld).modify([&](DiskDatabase& db) {
    const Media* m = db.resolve(device);
    if (!m) {
      error = "Unable to find disk for " + device;
      return false;
    }
    return change(db, *m, message, error);
  });
  if (!ok) fail(error, 1);
  out(message);
  return 0;
}

// Checks a volume name the way the file system would take it.
QString nameProblem(const Personality& p, const QString& name) {
  // The FAT limit counts UTF-8 bytes, not characters: six two-byte characters make 12 bytes and
  // are refused. exFAT counts UTF-16 units, and every other file system allows up to 255 UTF-8
  // bytes.
  if (p.fs == "msdos") {
    if (name.toUtf8().size() > 11) return "MS-DOS FAT32 volume names must be 11 characters or fewer";
    // Besides the listed punctuation, any code unit outside printable ASCII 0x20 to 0x7e is
    // refused, so accented letters fail here even when the name is short enough.
    for (QChar c : name)
      if (QString("\"*/:<>?\\|").contains(c) || c.unicode() < 0x20 || c.unicode() > 0x7e)
        return "The volume name contains characters that MS-DOS FAT32 does not allow";
  } else if (p.fs == "exfat") {
    if (name.size() > 15) return "ExFAT volume names must be 15 characters or fewer";
  } else if (name.toUtf8().size() > 255) {
    return "The volume name is too long";
  }
  return QString();
}

// Upper-cases the name only for msdos, so "Backup" becomes "BACKUP" there; every other file system
// keeps the name as given.
QString fatName(const Personality& p, const QString& name) {
  return p.fs == "msdos" ? name.toUpper() : name;
}

// The file system `format` names, with `name` made into a name it takes;
// fails where there is no such format or the name is refused.
Personality erasePersonality(const QString& format, QString& name) {
  // The name is converted in place before it is checked, so callers go on to print and store the
  // converted name. An unknown format and a refused name both end the tool with status 1.
  auto found = personalityNamed(format);
  if (!found) fail(QString("%1 does not appear to be a valid file system format\n"
                           "Use diskutil listFilesystems to view a list of supported file systems")
                       .arg(format),
                   1);
  name = fatName(*found, name);
  const QString problem = nameProblem(*found, name);
  if (!problem.isEmpty()) fail("Error: -69860: " + problem, 1);
  return *found;
}

// container is the new container's id and volume the id of its first volume; both are inserted
// into fixed progress lines.
QString describeNewContainer(const QString& container, const QString& volume) {
  return QString("Creating a new empty APFS Container\nPreparing to add APFS Volume to APFS Container %1\n"
                 "Creating APFS Volume\nCreated new APFS Volume %2\n")
      .arg(container, volume);
}

// size is the volume capacity in bytes. For msdos the sector count is size / 512, so 1000000000
// bytes prints 1953125 sectors. The journal clause appears only when the personality name starts
// with "Journaled". Any file system other than hfs, msdos and exfat gives an empty string, so
// nothing is printed for it.
QString describeInit(const Media& v, qint64 size) {
  const Personality p = personalityOf(v);
  if (p.fs == "hfs")
    return QString("Initialized /dev/r%1 as a %2 case-insensitive HFS Plus volume%3\n")
        .arg(v.id, tool::sizeText(size), p.name.startsWith("Journaled") ? " with a 8192k journal" : "");
  if (p.fs == "msdos") return QString("512 bytes per physical sector\n/dev/r%1: %2 sectors in FAT32 format\n")
                                .arg(v.id)
                                .arg(size / 512);
  if (p.fs == "exfat") return QString("Volume name      : %1\nPartition offset : 2048 sectors\n").arg(v.volumeName);
  return QString();
}

// Dash options other than -plist are skipped, and so are the words internal, external, physical
// and virtual, so every filter lists all disks. Any other word is the disk to list, and the last
// such word wins.
int cmdList(const QStringList& args) {
  bool asPlist = false;
  QString disk;
  for (const QString& a : args) {
    if (a == "-plist")
      asPlist = true;
    else if (a.startsWith('-'))
      continue;  // -internal, -external, physical/virtual filters: all disks
    else if (a != "internal" && a != "external" && a != "physical" && a != "virtual")
      disk = a;
  }
  failIfKnob("list", "Unable to list disks: the DiskManagement framework did not answer");
  DiskDatabase db = loaded();
  // An unknown disk fails here, so listDictionary only ever gets a resolvable name or an empty one
  // meaning every disk.
  if (!disk.isEmpty() && !db.resolve(disk)) fail("Could not find disk: " + disk, 1);
  const QVariantMap d = listDictionary(db, disk);
  if (asPlist) {
    tool::printPlist(d);
    return 0;
  }
  // Plain output walks the same dictionary the plist shows, so both list the same disks. Entries
  // whose identifier is not in the database are skipped.
  for (const QVariant& e : d.value("AllDisksAndPartitions").toList()) {
    const QVariantMap m = e.toMap();
    const Media* w = db.find(m.value("DeviceIdentifier").toString());
    if (!w) continue;
    const Media* pd = db.physicalDisk(*w);
    // A disk counts as internal only when its physical disk exists and is marked internal.
    // Containers are always virtual; other disks are virtual when their physical disk is a virtual
    // disk.
    QString kind = pd && pd->internal ? "internal" : "external";
    kind += w->kind == MediaKind::Container || (pd && pd->virtualDisk) ? ", virtual" : ", physical";
    out(QString("/dev/%1 (%2):\n").arg(w->id, kind));
    out("   #:                       TYPE NAME                    SIZE       IDENTIFIER\n");
    // A positive width in QString::arg right-aligns and a negative one left-aligns. So the type is
    // right-aligned in 26 columns, the empty name column becomes 23 spaces, and the size, prefixed
    // with "+", is right-aligned in 10.
    out(QString("   0: %1 %2 %3 %4\n")
            .arg(w->kind == MediaKind::Container ? QString("APFS Container Scheme -") : w->content, 26)
            .arg("", -23)
            .arg("+" + tool::sizeText(w->size), 10)
            .arg(w->id));
    int n = 1;
    // Children are numbered from 1. APFS volumes show the bytes in use instead of their size, and
    // names longer than 23 characters are cut to fit the name column.
    for (const Media* c : db.children(w->id)) {
      const QString type = c->kind == MediaKind::Volume ? QString("APFS Volume") : c->content;
      out(QString("   %1: %2 %3 %4 %5\n")
              .arg(n++)
              .arg(type, 26)
              .arg(c->volumeName.left(23), -23)
              .arg(tool::sizeText(c->kind == MediaKind::Volume ? db.usedBytes(*c) : c->size), 10)
              .arg(c->id));
    }
    out("\n");
  }
  return 0;
}

// Any word other than -plist and -all becomes the target, and the last one wins. With -all the
// target is ignored; with neither a target nor -all, usage ends the tool.
int cmdInfo(const QStringList& args) {
  bool asPlist = false;
  QString target;
  bool all = false;
  for (const QString& a : args) {
    if (a == "-plist")
      asPlist = true;
    else if (a == "-all")
      all = true;
    else
      target = a;
  }
  if (target.isEmpty() && !all) usage();
  DiskDatabase db = loaded();
  if (all) {
    // Without -plist, -all prints only each identifier and a separator, not the full record.
    for (const QString& id : db.orderedIds()) {
      const Media* m = db.find(id);
      if (asPlist)
        tool::printPlist(infoDictionary(db, *m));
      else
        out("   Device Identifier:         " + id + "\n**********\n\n");
    }
    return 0;
  }
  // The fault knob is checked only on the single-target path, so an injected info failure never
  // affects -all.
  failIfKnob("info", "Could not find disk: " + target);
  const Media* m = db.resolve(target);
  if (!m) fail("Could not find disk: " + target, 1);
  const QVariantMap d = infoDictionary(db, *m);
  if (asPlist) {
    tool::printPlist(d);
    return 0;
  }
  // The label and its colon are left-aligned in 26 columns, so "Whole:" is padded with spaces to
  // 26 characters before the value.
  auto line = [](const QString& label, const QString& value) {
    out(QString("   %1 %2\n").arg(label + ":", -26).arg(value));
  };
  line("Device Identifier", d.value("DeviceIdentifier").toString());
  line("Device Node", d.value("DeviceNode").toString());
  line("Whole", d.value("WholeDisk").toBool() ? "Yes" : "No");
  line("Part of Whole", d.value("ParentWholeDisk").toString());
  line("Device / Media Name", d.value("MediaName").toString());
  out("\n");
  // The volume fields appear only for media that carry a file system.
  if (m->hasFileSystem()) {
    line("Volume Name", d.value("VolumeName").toString());
    out("\n");
    line("Mounted", m->mounted() ? "Yes" : "No");
    if (m->mounted()) line("Mount Point", m->mountPoint);
    out("\n");
    line("Partition Type", d.value("Content").toString());
    line("File System Personality", d.value("FilesystemName").toString());
    line("Name (User Visible)", d.value("FilesystemUserVisibleName").toString());
    out("\n");
  }
  line("Protocol", d.value("BusProtocol").toString());
  line("Device Location", d.value("Internal").toBool() ? "Internal" : "External");
  line("Removable Media", d.value("RemovableMedia").toBool() ? "Removable" : "Fixed");
  out("\n");
  // The size as readable text followed by the exact byte count, e.g. a readable size and then "
  // (500107862016 Bytes)".
  line("Disk Size", tool::sizeText(d.value("TotalSize").toLongLong()) +
                        QString(" (%1 Bytes)").arg(d.value("TotalSize").toLongLong()));
  if (m->hasFileSystem())
    line("Volume Free Space", tool::sizeText(d.value("FreeSpace").toLongLong()) +
                                  QString(" (%1 Bytes)").arg(d.value("FreeSpace").toLongLong()));
  out("\n");
  // The dictionary records writability, so the Read-Only answers are its inverse.
  line("Read-Only Media", d.value("WritableMedia").toBool() ? "No" : "Yes");
  if (m->hasFileSystem()) line("Read-Only Volume", d.value("WritableVolume").toBool() ? "No" : "Yes");
  out("\n");
  // The UUID lines are left out when the dictionary has no UUID for the medium.
  if (!d.value("DiskUUID").toString().isEmpty()) line("Disk / Partition UUID", d.value("DiskUUID").toString());
  if (!d.value("VolumeUUID").toString().isEmpty()) line("Volume UUID", d.value("VolumeUUID").toString());
  line("Virtual", d.value("VirtualOrPhysical").toString() == "Virtual" ? "Yes" : "No");
  return 0;
}

// "force" is recognised only as the first word, and exactly one device must remain after it.
int cmdUnmount(const QStringList& args, bool wholeDisk) {
  QStringList a = args;
  bool force = false;
  if (!a.isEmpty() && a.first() == "force") {
    force = true;
    a.removeFirst();
  }
  if (a.size() != 1) usage();
  failIfKnob(wholeDisk ? "unmountDisk" : "unmount",
             QString("Unmount of %1 failed: at least one volume could not be unmounted").arg(a[0]));
  return changeDisk(a[0], [&](DiskDatabase& db, const Media& disk, QString& message, QString& error) {
    if (wholeDisk) {
      const Media* w = db.wholeDisk(disk);
      const QString wid = w->id;
      // Every volume on the device's whole disk is unmounted in turn. The first failure replaces
      // the detailed error with a summary naming the whole disk, and modify is told the change
      // failed.
      for (Media* v : volumesOnDisk(db, wid)) {
        if (!db.unmountVolume(*v, &error, force)) {
          error = QString("Unmount of %1 failed: at least one volume could not be unmounted").arg(wid);
          return false;
        }
      }
      message = QString("Unmount of all volumes on %1 was successful\n").arg(wid);
      return true;
    }
    Media* v = db.find(disk.id);
    if (!v->hasFileSystem()) {
      error = v->id + " does not appear to be a valid volume";
      return false;
    }
    // A volume that is already unmounted counts as success and prints that it was already
    // unmounted.
    if (!v->mounted()) {
      error = QString("Volume on %1 is not mounted").arg(v->id);  // real tool: no error, nothing done
      message = QString("Volume %1 on %2 was already unmounted\n").arg(v->volumeName, v->id);
      return true;
    }
    if (!db.unmountVolume(*v, &error, force)) {
      // The reason given by the database is kept at the end of the message.
      error = QString("Volume %1 on %2 failed to unmount: %3").arg(v->volumeName, v->id, error);
      return false;
    }
    message = QString("Volume %1 on %2 unmounted\n").arg(v->volumeName, v->id);
    return true;
  });
}

// EFI partitions and volumes whose role is Recovery, VM or Update are the ones mountDisk passes
// over.
bool mountableRole(const Media& v) {
  return v.content != "EFI" && v.role != "Recovery" && v.role != "VM" && v.role != "Update";
}

int cmdMount(const QStringList& args, bool wholeDisk) {
  QStringList a = args;
  // A leading readOnly or force is accepted and dropped; the mount that follows is the same either
  // way.
  if (!a.isEmpty() && (a.first() == "readOnly" || a.first() == "force")) a.removeFirst();
  if (a.size() != 1) usage();
  failIfKnob(wholeDisk ? "mountDisk" : "mount", QString("Volume(s) failed to mount on %1").arg(a[0]));
  return changeDisk(a[0], [&](DiskDatabase& db, const Media& disk, QString& message, QString& error) {
    if (wholeDisk) {
      const QString wid = db.wholeDisk(disk)->id;
      // Mounting stops at the first volume that fails, and mountVolume's error becomes the printed
      // failure.
      for (Media* v : volumesOnDisk(db, wid)) {
        if (!mountableRole(*v)) continue;
        if (!db.mountVolume(*v, &error)) return false;
      }
      message = "Volume(s) mounted successfully\n";
      return true;
    }
    Media* v = db.find(disk.id);
    if (!v->hasFileSystem()) {
      error = QString("Volume on %1 failed to mount\nIf the volume is damaged, try the \"readOnly\" option").arg(v->id);
      return false;
    }
    if (!db.mountVolume(*v, &error)) return false;
    message = QString("Volume %1 on %2 mounted\n").arg(v->volumeName, v->id);
    return true;
  });
}

// Writes a disk image's volume back into its file.
bool writeBack(DiskDatabase& db, const Media& whole, QString* error) {
  // Disks without an image path are left alone. Each volume with a file system, EFI excluded, is
  // written into the image and then unmounted, and its content folder under the volumes store is
  // deleted, so afterwards the image holds its only copy.
  if (whole.imagePath.isEmpty()) return true;
  for (Media* v : volumesOnDisk(db, whole.id)) {
    if (!v->hasFileSystem() || v->content == "EFI") continue;
    ImageHeader h;
    h.volumeName = v->volumeName;
    h.personality = v->personality;
    h.volumeUUID = v->volumeUUID;
    h.capacity = db.capacity(*v);
    // The header starts from the live volume, but an existing header in the file keeps its format
    // and capacity, so writing back never changes the image's format or size.
    if (auto old = readImageHeader(whole.imagePath)) {
      h.format = old->format;
      h.capacity = old->capacity;
    }
    // A failed write returns before that volume's folder is deleted.
    if (!writeImage(whole.imagePath, h, db.contentDir(*v), error)) return false;
    // The unmount is forced and its result is not checked.
    if (v->mounted()) db.unmountVolume(*v, error, true);
    QDir(gWorld.volumesStore() + "/" + v->volumeUUID).removeRecursively();
  }
  return true;
}

int cmdEject(const QStringList& args) {
  if (args.size() != 1) usage();
  failIfKnob("eject", QString("Unable to eject %1: the disk is in use").arg(args[0]));
  return changeDisk(args[0], [&](DiskDatabase& db, const Media& disk, QString& message, QString& error) {
    // Ejecting works on the physical disk behind the named device, so naming a partition or a
    // volume ejects its whole disk.
    const Media* pd = db.physicalDisk(disk);
    if (!pd) {
      error = "Unable to find disk for " + args[0];
      return false;
    }
    const QString wid = pd->id;
    // A disk that holds the startup volume is refused with the unmount error.
    if (db.holdsStartup(*pd)) {
      error = QString("Unmount of %1 failed: at least one volume could not be unmounted").arg(wid);
      return false;
    }
    // Image-backed disks are written back and then removed from the database. Ejectable disks are
    // detached. For any other disk only the volumes are unmounted, and the disk stays listed.
    if (!pd->imagePath.isEmpty()) {
      if (!writeBack(db, *pd, &error)) return false;
      db.removeMediaTree(wid);
    } else if (pd->ejectable) {
      if (!detachDisk(db, wid, &error)) return false;
    } else {
      for (Media* v : volumesOnDisk(db, wid))
        if (!db.unmountVolume(*v, &error)) return false;
    }
    message = QString("Disk %1 ejected\n").arg(wid);
    return true;
  });
}

int cmdRename(const QStringList& args) {
  // Exactly two words: the device and the new name.
  if (args.size() != 2) usage();
  const QString newName = args[1];
  failIfKnob("rename", QString("Failed to rename volume on %1").arg(args[0]));
  return changeDisk(args[0], [&](DiskDatabase& db, const Media& disk, QString& message, QString& error) {
    Media* v = db.find(disk.id);
    // The checks run in a fixed order: file system, writability, empty name, then the name rules.
    // So an empty name on a read-only volume reports read-only.
    if (!v->hasFileSystem()) {
      error = QString("%1 does not contain a file system that can be renamed").arg(v->id);
      return false;
    }
    if (!db.writable(*v)) {
      error = QString("Failed to rename volume on %1: the volume is read-only").arg(v->id);
      return false;
    }
    const Personality p = personalityOf(*v);
    if (newName.isEmpty()) {
      error = "A volume name is required";
      return false;
    }
    const QString problem = nameProblem(p, newName);
    if (!problem.isEmpty()) {
      error = QString("Failed to rename volume on %1: %2").arg(v->id, problem);
      return false;
    }
    // Only a volume without a fixed mount point is unmounted (forced) and mounted again, so that
    // its mount folder can follow the new name; a volume with a fixed mount point keeps it.
    const bool remount = v->mounted() && v->fixedMountPoint.isEmpty();
    const QString oldName = v->volumeName;
    if (remount && !db.unmountVolume(*v, &error, true)) return false;
    v->volumeName = newName;
    if (remount && !db.mountVolume(*v, &error)) return false;
    if (v->startup) {
      // The link that shows the startup volume among the others follows its name.
      ::unlink(QFile::encodeName(gWorld.root() + "/Volumes/" + mountFolderName(oldName)).constData());
      ::symlink("..", QFile::encodeName(gWorld.root() + "/Volumes/" + mountFolderName(newName)).constData());
    }
    message = QString("Volume on %1 renamed to %2\n").arg(v->id, newName);
    return true;
  });
}

// Erases one volume (or makes an APFS container on a partition).
int eraseOne(const QString& verb, const QString& format, const QString& requestedName, const QString& device,
             bool keep) {
  // Every check runs on a loaded copy before anything changes. The change itself is one modify
  // call that looks the volume up again by its id.
  DiskDatabase snapshot = loaded();
  const Media* m = snapshot.resolve(device);
  if (!m) fail("Unable to find disk for " + device, 1);
  // The start line is printed before the unmount error, so this failure reads like an erase that
  // stopped at the unmount.
  if (snapshot.holdsStartup(*m)) {
    out(QString("Started erase on %1\n").arg(m->id));
    fail("Error: -69888: Couldn't unmount disk", 1);
  }
  Personality p;
  QString name = requestedName;
  // reformat keeps the volume's own file system and name and refuses ntfs. eraseVolume takes the
  // format and name from its arguments, and an APFS volume may only be erased as APFS.
  if (keep) {
    if (!m->hasFileSystem()) fail(QString("%1 does not contain a file system to reformat").arg(m->id), 1);
    p = personalityOf(*m);
    name = m->volumeName;
    if (p.fs == "ntfs") fail("Error: -69874: Unable to reformat a volume of this file system", 1);
  } else {
    p = erasePersonality(format, name);
    if (m->kind == MediaKind::Volume && p.fs != "apfs")
      fail("Error: -69624: An APFS Volume can only be erased as APFS; use eraseDisk for another format", 1);
  }
  // Whole disks and media that are not writable are refused here; eraseDisk handles whole disks.
  if (m->isWhole()) fail(QString("%1 is a whole disk; use eraseDisk").arg(m->id), 1);
  const Media* pd = snapshot.physicalDisk(*m);
  if (pd && !pd->writableMedia) fail("Error: -69772: The media is write-protected", 1);
  const QString id = m->id;
  out(QString("Started erase on %1 %2\nUnmounting disk\n").arg(id, m->volumeName));
  tool::paceOrEnd(gWorld, 2);
  // This second fault check comes after the start lines are printed, so an injected failure shows
  // an erase that had already started.
  if (toolShouldFail(gWorld, "diskutil", verb)) fail("Error: -69877: Couldn't open device", 1);
  QString error, detail;
  QString newId = id;
  bool ok = DiskDatabase(gWorld).modify([&](DiskDatabase& db) {
    Media* v = db.find(id);
    if (!v) return false;
    // The partition's old volume folder is removed, and so is any container that already used this
    // partition as its store, along with all of that container's volumes. The partition is then
    // reset to a bare Apple_APFS record that keeps only its id, parent, size and uuid, and a
    // container with one volume is added on it.
    if (v->kind == MediaKind::Partition && p.fs == "apfs") {
      // A partition becomes the physical store of a new container.
      if (v->mounted() && !db.unmountVolume(*v, &error, true)) return false;
      if (!v->volumeUUID.isEmpty()) QDir(gWorld.volumesStore() + "/" + v->volumeUUID).removeRecursively();
      if (const Media* old = db.containerOfStore(id)) {
        for (Media* ov : volumesOnDisk(db, old->id)) {
          db.unmountVolume(*ov, &error, true);
          QDir(gWorld.volumesStore() + "/" + ov->volumeUUID).removeRecursively();
        }
        db.removeMediaTree(old->id);
      }
      // v is looked up again after the removals, so the pointer is not carried across them.
      v = db.find(id);
      *v = Media{v->id, MediaKind::Partition, v->parent, v->size, "Apple_APFS", v->uuid};
      const QString c = addContainer(db, id, {VolumeSpec{"APFS", name}}, &error);
      if (c.isEmpty()) return false;
      // The printed volume id is the container id plus "s1", so container disk4 gives disk4s1.
      newId = c + "s1";
      detail = describeNewContainer(c, newId);
      return true;
    }
    if (!db.eraseVolume(*v, p, name, &error)) return false;
    detail = describeInit(*v, db.capacity(*v));
    return true;
  });
  // An empty error becomes the device-open error, for instance when the volume is no longer found
  // by its id.
  if (!ok) fail(error.isEmpty() ? QString("Error: -69877: Couldn't open device") : error, 1);
  out("Erasing\n" + detail + "Mounting disk\n");
  tool::paceOrEnd(gWorld, 1);
  // newId names the new APFS volume when a container was made, and the erased volume otherwise.
  out(QString("Finished erase on %1 %2\n").arg(newId, name));
  return 0;
}

int cmdEraseVolume(const QStringList& args) {
  // Exactly three words: format, name and device.
  if (args.size() != 3) usage();
  return eraseOne("eraseVolume", args[0], args[1], args[2], false);
}

int cmdReformat(const QStringList& args) {
  // Only the device is given; the format and name come from the volume itself.
  if (args.size() != 1) usage();
  return eraseOne("reformat", QString(), QString(), args[0], true);
}

int cmdEraseDisk(const QStringList& args) {
  // The device is always the last word, so with four words the third is the partition scheme.
  // Scheme words are case-insensitive, and GPT is the default.
  if (args.size() != 3 && args.size() != 4) usage();
  const QString format = args[0];
  QString name = args[1];
  QString scheme = "GUID_partition_scheme";
  if (args.size() == 4) {
    const QString s = args[2].toUpper();
    if (s == "GPT" || s == "GPTFORMAT")
      scheme = "GUID_partition_scheme";
    else if (s == "MBR" || s == "MBRFORMAT")
      scheme = "FDisk_partition_scheme";
    else if (s == "APM" || s == "APMFORMAT")
      scheme = "Apple_partition_scheme";
    else
      fail(QString("%1 is not a valid partition map scheme (GPT, MBR or APM)").arg(args[2]), 1);
  }
  const QString device = args.last();
  // The format and name are checked before the database is loaded, so a bad format or name fails
  // before anything is printed.
  const Personality p = erasePersonality(format, name);
  DiskDatabase snapshot = loaded();
  const Media* m = snapshot.resolve(device);
  if (!m) fail("Unable to find disk for " + device, 1);
  if (m->kind != MediaKind::Whole) fail(QString("%1 is not a whole disk; eraseDisk takes a whole disk").arg(m->id), 1);
  const QString wid = m->id;
  out(QString("Started erase on %1\n").arg(wid));
  if (snapshot.holdsStartup(*m)) {
    out("Unmounting disk\n");
    fail("Error: -69888: Couldn't unmount disk", 1);
  }
  if (!m->writableMedia) fail("Error: -69772: The media is write-protected", 1);
  out("Unmounting disk\n");
  tool::holdIfAsked(gWorld, "diskutil", "eraseDisk");
  tool::paceOrEnd(gWorld, 2);
  // Like eraseOne, the injected failure comes after the first progress lines.
  if (toolShouldFail(gWorld, "diskutil", "eraseDisk")) fail("Error: -69877: Couldn't open device", 1);
  out("Creating the partition map\n");
  tool::paceOrEnd(gWorld, 1);
  QString error, volumeId;
  // The disk is partitioned with one volume of the chosen file system. Its id is then found by
  // name among the disk's volumes, EFI excluded; if several volumes match, the last one wins.
  bool ok = DiskDatabase(gWorld).modify([&](DiskDatabase& db) {
    if (!partitionDisk(db, wid, scheme, {VolumeSpec{p.name, name}}, &error)) return false;
    for (Media* v : volumesOnDisk(db, wid))
      if (v->volumeName == name && v->content != "EFI") volumeId = v->id;
    return true;
  });
  if (!ok) fail(error.isEmpty() ? QString("Error: -69877: Couldn't open device") : error, 1);
  out("Waiting for partitions to activate\n");
  // A fresh load after modify supplies the new volume and its capacity for the printed lines. If
  // no volume matched, volumeId is empty: APFS prints empty ids and other formats print no format
  // lines.
  DiskDatabase after = loaded();
  const Media* v = after.find(volumeId);
  if (p.fs == "apfs") {
    const Media* c = v ? after.find(v->parent) : nullptr;
    out(describeNewContainer(c ? c->id : QString(), volumeId));
  } else if (v) {
    out(QString("Formatting %1 as %2 with name %3\n").arg(volumeId, p.userVisible, name));
    out(describeInit(*v, after.capacity(*v)));
  }
  out("Mounting disk\n");
  out(QString("Finished erase on %1\n").arg(wid));
  return 0;
}

// diskutil sizes: a number with B (bytes), S (512-byte sectors), K, M, G or T
// (powers of ten); 0 when the text is none.
qint64 diskutilSize(const QString& text) {
  // The unit is the last character, and lower case is accepted because the text is upper-cased. If
  // the last character is not a unit, the whole text must be a byte count. "1.5G" gives
  // 1500000000, "20S" gives 10240, and "abc" or "-5M" give 0. Fractions of a byte are truncated.
  static const QHash<QChar, qint64> units{{'B', 1},          {'S', 512},           {'K', 1000},
                                          {'M', 1000000LL}, {'G', 1000000000LL}, {'T', 1000000000000LL}};
  const QString t = text.trimmed().toUpper();
  if (t.isEmpty()) return 0;
  const qint64 unit = units.value(t.back(), 0);
  bool ok = false;
  const double v = (unit ? t.chopped(1) : t).toDouble(&ok);
  return ok && v > 0 ? qint64(v * double(unit ? unit : 1)) : 0;
}

// `resizeVolume DEVICE SIZE [FORMAT NAME SIZE]...`: shrinks a partition's volume
// (its files stay) and puts the new volumes in the room it gave up.
int cmdResizeVolume(const QStringList& args) {
  // After the device and the size, the words come in triples of format, name and size; any other
  // count ends in usage. Every triple is checked before the database is touched.
  if (args.size() < 2 || (args.size() - 2) % 3 != 0) usage();
  const qint64 newSize = diskutilSize(args[1]);
  if (newSize <= 0) fail(QString("%1 is not a valid size").arg(args[1]), 1);
  struct Added {
    Personality p;
    QString name;
    qint64 size;
  };
  QList<Added> added;
  // wanted is the new size plus every added size: 20G with one 10G volume needs 30000000000 bytes,
  // which must fit in the partition's current size.
  qint64 wanted = newSize;
  for (int i = 2; i < args.size(); i += 3) {
    Added a;
    a.name = args[i + 1];
    a.p = erasePersonality(args[i], a.name);
    a.size = diskutilSize(args[i + 2]);
    if (a.size <= 0) fail(QString("%1 is not a valid size").arg(args[i + 2]), 1);
    added << a;
    wanted += a.size;
  }
  failIfKnob("resizeVolume", "Error: -69877: Couldn't open device");
  QString wid;
  const int status = changeDisk(args[0], [&](DiskDatabase& db, const Media& disk, QString& message, QString& error) {
    Media* v = db.find(disk.id);
    if (v->kind != MediaKind::Partition || !v->hasFileSystem()) {
      error = QString("Error: -69606: %1 does not hold a volume that can be resized").arg(v->id);
      return false;
    }
    // The new size must still hold the bytes in use on the volume.
    if (newSize < db.usedBytes(*v)) {
      error = "Error: -69521: The new size is smaller than the data on the volume";
      return false;
    }
    if (wanted > v->size) {
      error = "Error: -69519: The target disk is too small for this operation";
      return false;
    }
    if (!db.writable(*v)) {
      error = "Error: -69772: The media is write-protected";
      return false;
    }
    // New partitions go on the partition's parent. The message collects one Formatting line per
    // added volume and is printed by changeDisk only on success.
    wid = v->parent;
    message = QString("Resizing %1\nStarted partitioning on %2\nResizing\n").arg(v->id, wid);
    // The partition is given its new size first; then each added volume gets its own partition on
    // the same disk, in argument order.
    v->size = newSize;
    for (const Added& a : added) {
      const QString id = addPartition(db, wid, VolumeSpec{a.p.name, a.name}, a.size, &error);
      if (id.isEmpty()) return false;
      message += QString("Formatting %1 as %2 with name %3\n").arg(id, a.p.userVisible, a.name);
    }
    message += "Mounting disk\n";
    return true;
  });
  out(QString("Finished partitioning on %1\n").arg(wid));
  return status;
}

}  // namespace

// Signal handlers are installed and gWorld is set before anything else runs. "quiet" is accepted
// and dropped. Verbs are matched case-insensitively, with umount and umountDisk as aliases, and an
// unknown verb is quoted exactly as typed.
int main(int argc, char** argv) {
  tool::installSignalHandlers();
  gWorld = tool::requireWorld("diskutil");
  QStringList args = tool::arguments(argc, argv);
  if (!args.isEmpty() && args.first() == "quiet") args.removeFirst();
  if (args.isEmpty()) usage();
  const QString verb = args.takeFirst();
  const QString v = verb.toLower();
  if (v == "list") return cmdList(args);
  if (v == "info" || v == "information") return cmdInfo(args);
  if (v == "unmount" || v == "umount") return cmdUnmount(args, false);
  if (v == "unmountdisk" || v == "umountdisk") return cmdUnmount(args, true);
  if (v == "mount") return cmdMount(args, false);
  if (v == "mountdisk") return cmdMount(args, true);
  if (v == "eject") return cmdEject(args);
  if (v == "rename" || v == "renamevolume") return cmdRename(args);
  if (v == "erasevolume") return cmdEraseVolume(args);
  if (v == "reformat") return cmdReformat(args);
  if (v == "erasedisk") return cmdEraseDisk(args);
  if (v == "resizevolume") return cmdResizeVolume(args);
  fail(QString("Could not find verb \"%1\"; run \"diskutil\" for a list of verbs").arg(verb), 1);
}

/*
 * Checks the disk-image rules in dmg: how the output is named and placed, how zip's progress text
 * is trimmed, the Choice state that decides whether cloning may start and which error bubble
 * shows, how the size to check is picked, and how a tree of ticked FileNodes becomes source and
 * target paths. The Choice tests build fresh VolumeObj records with volume() and compare every
 * flag, plus the bubble returned by the last call, through check(). The packing fixture lays out
 * directories and a file inside TestWorld before each test, so the listed paths exist on the host
 * side.
 */
#include "image/DmgRules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "TestWorld.h"

using dmg::Choice;
using dmg::Kind;

namespace {

TEST(DmgOutput, FolderNameAndLinkByDestinationSystemAndKind) {
  // A fixed moment makes the generated name a known string for every case.
  const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 2));
  const QString name = dmg::getCreateName(at);
  EXPECT_EQ(name, "QuorvanDiskClone(2026-03-07 09:05:02)");

  struct Case {
    QString destination;
    Kind kind;
    int version;
    QString folder, file, open;
  };
  // Off the startup volume the folder is the destination itself; on "/" the system version
  // decides: from 1015 up the console user's Desktop, below it the root, with an image put one
  // folder deeper than a zip.
  const Case cases[] = {
      {"/Volumes/Data", Kind::Image, 1015, "/Volumes/Data", "/Volumes/Data/" + name + ".dmg", "/Volumes/Data"},
      {"/Volumes/Data", Kind::Zip, 1014, "/Volumes/Data", "/Volumes/Data/" + name + ".zip", "/Volumes/Data"},
      // The startup volume: the console user's Desktop from 10.15 on …
      {"/", Kind::Image, 1015, "/Users/alex/Desktop", "/Users/alex/Desktop/" + name + ".dmg", "/Users/alex/Desktop"},
      {"/", Kind::Zip, 1300, "/Users/alex/Desktop", "/Users/alex/Desktop/" + name + ".zip", "/Users/alex/Desktop"},
      // … before it the root, where an image goes into the engine's own folder.
      {"/", Kind::Image, 1014, "/", "/QuorvanDiskClone_dmg/" + name + ".dmg", "/QuorvanDiskClone_dmg"},
      {"/", Kind::Zip, 1014, "/", "/" + name + ".zip", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.destination + " " + QString::number(c.version)));
    // The last argument is the console user's name; it only matters when the output lands on that
    // user's Desktop.
    const dmg::Output out = dmg::outputFor(c.destination, c.kind, name, c.version, "alex");
    EXPECT_EQ(out.folder, c.folder);
    EXPECT_EQ(out.file, c.file);
    EXPECT_EQ(out.openFolder, c.open);
  }
}

TEST(DmgZipText, OnlyTheLineAfterTheFirstBreakOfAnAddingChunk) {
  struct Case {
    QString in, out;
  };
  // Only an "adding:" chunk is trimmed, to what follows its first line break: "  adding: a/b
  // (stored 0%)\nrest" gives "rest"; a warning line with a break, a chunk without one, and the
  // empty string come back unchanged.
  const Case cases[] = {
      {"  adding: a/b (deflated 40%)\n  adding: a/c (stored 0%)\n", "  adding: a/c (stored 0%)\n"},
      {"  adding: a/b (stored 0%)\nrest", "rest"},
      {"  adding: a/b (deflated 12%)", "  adding: a/b (deflated 12%)"},  // no break: as it came
      {"zip warning: name not matched\nnext", "zip warning: name not matched\nnext"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dmg::trimZipOutput(c.in), c.out) << qPrintable(c.in);
}

// Each call makes a new shared record, so two calls with one path give two distinct records of one
// volume; the name is the last path part, "/Volumes/USB Stick" giving "USB Stick".
VolumeObjPtr volume(const QString& path, qint64 total, qint64 free) {
  auto v = std::make_shared<VolumeObj>();
  v->volumePath = v->volumeMountPoint = path;
  v->volumeName = path.mid(path.lastIndexOf('/') + 1);
  v->volumeTotalSizeNum = total;
  v->volumeFreeSizeNum = free;
  return v;
}

struct Expect {
  bool clone, comboEnabled, sourceError, destinationError;
  int comboType;
  QString bubble;  // key, or empty
  // 0 puts the bubble on the source side, 1 on the destination side, as the same-volume cases
  // show.
  int side;
};

// Compares every flag of the Choice; the bubble's side is only compared when a bubble was
// returned.
void check(const Choice& c, const std::optional<Choice::Bubble>& bubble, const Expect& e) {
  EXPECT_EQ(c.cloneEnabled(), e.clone);
  EXPECT_EQ(c.comboEnabled(), e.comboEnabled);
  EXPECT_EQ(c.sourceError(), e.sourceError);
  EXPECT_EQ(c.destinationError(), e.destinationError);
  EXPECT_EQ(c.comboType(), e.comboType);
  EXPECT_EQ(bubble ? bubble->key : QString(), e.bubble);
  if (bubble) EXPECT_EQ(bubble->side, e.side);
}

// The two records are separate objects, so the refusal must come from comparing the volume, not
// the pointer.
TEST(DmgChoice, SameVolumeFromEitherSideWithTwoRecordsOfOnePath) {
  // Two picker openings give two records of one volume.
  {
    Choice c;
    c.chooseSource(volume("/Volumes/USB Stick", 1000, 400));
    const auto b = c.chooseDestination(volume("/Volumes/USB Stick", 1000, 400));
    // The second pick, the destination, is refused: the button stays off and the bubble points at
    // the destination.
    check(c, b, {false, true, false, true, 0, "MAKE_DMG_error_same_drice", 1});
    EXPECT_FALSE(c.destination());
    EXPECT_TRUE(c.shownDestination());  // the box keeps the refused volume, marked
    EXPECT_TRUE(c.source());
  }
  {
    Choice c;
    c.chooseDestination(volume("/Volumes/Data", 1000, 900));
    const auto b = c.chooseSource(volume("/Volumes/Data", 1000, 900));
    // Refused as the source, the volume leaves no source behind, so usedSize falls back to -1.
    check(c, b, {false, false, true, false, 0, "MAKE_DMG_error_same_drice", 0});
    EXPECT_FALSE(c.source());
    EXPECT_EQ(c.usedSize(), -1);
  }
}

TEST(DmgChoice, SpaceRules) {
  struct Case {
    const char* what;
    qint64 sourceTotal, sourceFree, destinationFree;
    Expect expect;
  };
  // The need is the source's used bytes, total less free: 1000 - 400 = 600, so 600 free passes and
  // 599 fails, which also turns the combo to type 1 and disables it.
  const Case cases[] = {
      {"need equal to free passes", 1000, 400, 600, {true, true, false, false, 0, "", 0}},
      {"need above free", 1000, 400, 599, {false, false, false, true, 1, "MAKE_DMG_error_no_space", 1}},
      {"plenty", 1000, 900, 5000, {true, true, false, false, 0, "", 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Choice c;
    c.chooseSource(volume("/Volumes/A", k.sourceTotal, k.sourceFree));
    const auto b = c.chooseDestination(volume("/Volumes/B", 10000, k.destinationFree));
    check(c, b, k.expect);
  }
}

// With one side chosen there is nothing to compare; the combo is enabled only once a source
// exists.
TEST(DmgChoice, UnknownSizesLeaveTheButtonOff) {
  Choice source;
  check(source, source.chooseSource(volume("/Volumes/A", 1000, 400)), {false, true, false, false, 0, "", 0});
  Choice destination;
  check(destination, destination.chooseDestination(volume("/Volumes/B", 1000, 400)),
        {false, false, false, false, 0, "", 0});
}

TEST(DmgChoice, DropThenDestinationAndDestinationThenDrop) {
  Choice c;
  // A drop with a known total of 0 shows the combo at once.
  check(c, c.drop(0), {false, true, false, false, 0, "", 0});
  EXPECT_TRUE(c.comboShown());
  // Zero free bytes still pass, since the need of 0 does not exceed them.
  check(c, c.chooseDestination(volume("/Volumes/B", 1000, 0)), {true, true, false, false, 0, "", 0});
  // With no browser size the drop's total is what is measured.
  EXPECT_EQ(dmg::sizeFrom(c.selectFilesSize(), c.isDragValue(), c.comboType()), dmg::SizeFrom::Total);

  Choice d;
  d.chooseDestination(volume("/Volumes/B", 1000, 10));
  // Order does not matter: a destination first, then a drop of 10 into 10 free, enables cloning.
  check(d, d.drop(10), {true, true, false, false, 0, "", 0});
}

TEST(DmgChoice, ADropReplacesTheChosenVolumeInTheSpaceCheck) {
  // A large source that does not fit, then a drop: the dropped total decides.
  struct Case {
    const char* what;
    qint64 dropped;
    Expect expect;
  };
  // The source needs 100000 - 100 = 99900 bytes, far above the 500 free; after the drop only the
  // dropped total counts, so 500 passes and 501 fails, here keeping combo type 0.
  const Case cases[] = {
      {"a set that fits", 400, {true, true, false, false, 0, "", 0}},
      {"exactly the free room", 500, {true, true, false, false, 0, "", 0}},
      {"a set that does not fit", 501, {false, false, false, true, 0, "MAKE_DMG_error_no_space", 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Choice c;
    c.chooseSource(volume("/Volumes/A", 100000, 100));
    c.chooseDestination(volume("/Volumes/B", 10000, 500));
    ASSERT_FALSE(c.cloneEnabled());
    check(c, c.drop(k.dropped), k.expect);
    // The drop clears the chosen volume, which is why usedSize reads -1.
    EXPECT_FALSE(c.source());
    EXPECT_EQ(c.usedSize(), -1);
    EXPECT_EQ(c.droppedBytes(), k.dropped);
  }
}

// A dropped set is totalled on a worker: until its figure comes nothing can
// start and nothing is refused; the figure then meets the destination's room.
TEST(DmgChoice, ADropWaitsForItsTotal) {
  // before runs between the drop and the arrival of its total.
  struct Case {
    const char* what;
    std::function<void(Choice&)> before;  // after the drop, before its total comes
    qint64 total;
    Expect pending, totalled;
  };
  const Case cases[] = {
      {"the destination chosen before", [](Choice&) {}, 400,
       {false, true, false, false, 0, "", 0}, {true, true, false, false, 0, "", 0}},
      {"a total that does not fit", [](Choice&) {}, 501,
       {false, true, false, false, 0, "", 0}, {false, false, false, true, 0, "MAKE_DMG_error_no_space", 1}},
      {"the destination chosen while it is totalled",
       [](Choice& c) { c.chooseDestination(volume("/Volumes/C", 10000, 500)); }, 500,
       {false, true, false, false, 0, "", 0}, {true, true, false, false, 0, "", 0}},
      {"totalled again for a new destination",
       [](Choice& c) {
         // A first total arrives, then dropTotalling marks the drop pending again, and a smaller
         // destination of 50 free bytes is chosen; the later total of 40 fits it.
         c.dropTotalled(100);
         c.dropTotalling();
         c.chooseDestination(volume("/Volumes/C", 10000, 50));
       },
       40, {false, true, false, false, 0, "", 0}, {true, true, false, false, 0, "", 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Choice c;
    c.chooseDestination(volume("/Volumes/B", 10000, 500));
    // nullopt means the total is still unknown: the button is off yet no error is raised.
    check(c, c.drop(std::nullopt), k.pending);
    k.before(c);
    EXPECT_TRUE(c.dropPending());
    // Passing no bubble checks the state alone, after the before step.
    check(c, std::nullopt, k.pending);
    // The total's arrival returns the bubble for the space check it triggers.
    check(c, c.dropTotalled(k.total), k.totalled);
    EXPECT_FALSE(c.dropPending());
    EXPECT_EQ(c.droppedBytes(), k.total);
  }

  // A volume chosen as the source meanwhile: the drop's late total changes nothing.
  Choice c;
  // Source 1000 - 900 = 100 bytes fits the 500 free, so cloning is on before the drop's total
  // arrives.
  c.chooseDestination(volume("/Volumes/B", 10000, 500));
  c.drop(std::nullopt);
  c.chooseSource(volume("/Volumes/A", 1000, 900));
  EXPECT_TRUE(c.cloneEnabled());
  // A huge late total is ignored and leaves the chosen source in place.
  check(c, c.dropTotalled(100000), {true, true, false, false, 0, "", 0});
  EXPECT_FALSE(c.isDragValue());
}

TEST(DmgChoice, BrowserSelectionThenCopyAllPacksEverything) {
  Choice c;
  // Used 600 bytes against 500 free: cloning is off and the combo switches to type 1.
  c.chooseSource(volume("/Volumes/A", 1000, 400));  // 600 used
  c.chooseDestination(volume("/Volumes/B", 10000, 500));  // too small for all
  EXPECT_FALSE(c.cloneEnabled());
  EXPECT_EQ(c.comboType(), 1);
  EXPECT_FALSE(c.destinationShowsAdd());
  // A browser result of 300 bytes fits the 500 free, so cloning turns on with a partial selection.
  c.browserResult(300, 1, 4);
  EXPECT_TRUE(c.cloneEnabled());
  EXPECT_TRUE(c.hasSelection());
  EXPECT_TRUE(c.selectionIsPartial());
  EXPECT_EQ(dmg::sizeFrom(c.selectFilesSize(), c.isDragValue(), c.comboType()), dmg::SizeFrom::Known);

  // Copy all again: the ticked set and its size are gone, the volume's used bytes count.
  const auto b = c.chooseCopyType(0);
  EXPECT_FALSE(c.hasSelection());
  EXPECT_EQ(c.selectFilesSize(), -1);
  check(c, b, {false, false, false, true, 1, "MAKE_DMG_error_no_space", 1});

  // For a drop, type 0 keeps the dropped set and its drag flag.
  Choice dropped;
  dropped.drop(1);
  dropped.chooseCopyType(0);
  EXPECT_TRUE(dropped.hasSelection());
  EXPECT_TRUE(dropped.isDragValue());
}

TEST(DmgChoice, SizeSourceByModeNotByLabel) {
  struct Case {
    qint64 selected;
    bool dropped;
    int type;
    dmg::SizeFrom from;
  };
  // A known size of zero or more always wins; without one, a drop or type 1 is totalled, and only
  // type 0 of a chosen volume uses its used bytes.
  const Case cases[] = {
      {-1, false, 0, dmg::SizeFrom::SourceUsedBytes},  // copy all of a volume
      {-1, true, 0, dmg::SizeFrom::Total},             // a drop is totalled, whatever the mode shows
      {-1, false, 1, dmg::SizeFrom::Total},            // copy some without a browser result
      {0, false, 1, dmg::SizeFrom::Known},
      {77, true, 0, dmg::SizeFrom::Known},
  };
  for (const Case& c : cases) EXPECT_EQ(dmg::sizeFrom(c.selected, c.dropped, c.type), c.from);
}

class DmgPacking : public ::testing::Test {
 protected:
  // Stops before making directories if the world failed to set up.
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << qPrintable(world.error());
    for (const char* dir : {"/System/Library/Core", "/System/Volumes/Data", "/Volumes/Data/a",
                            "/Applications/Tool.app", "/Library/Fonts"})
      QDir().mkpath(world.host(dir));
    // The five bytes written here are the size the nodesFor test expects.
    QFile f(world.host("/System/readme.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
  }
  // Builds a tree node whose name is the last path part, with its tick state and children.
  FileNodePtr node(const QString& path, bool dir, int state, const FileNodeList& children = {}) {
    FileNodePtr n = FileNode::initWithPath(path, path.mid(path.lastIndexOf('/') + 1), dir);
    n->setState(state);
    n->setChildren(children);
    return n;
  }
  TestWorld world;
};

TEST_F(DmgPacking, SelectionToPackedPaths) {
  struct Case {
    const char* what;
    FileNodeList roots;
    Kind kind;
    QStringList sources, targets;
    QString error;
    dmg::PackPlace place = {};
  };
  // Short names for the three tick states used in the case trees.
  const int S = FileNode::Selected, P = FileNode::PartlySelected, N = FileNode::NotSelected;
  const dmg::PackPlace startupOntoData{"/Volumes/Data"};
  // The cases cover: partly ticked folders recursing to their ticked items; images flattening to
  // last names while archives may repeat them; /Volumes, /System/Volumes and /System/Library left
  // out, with /System and a folder holding the destination packed by their other entries;
  // case-insensitive name clashes and nested places in images; an empty path, or nothing ticked,
  // refused.
  const Case cases[] = {
      {"partial folders recurse, flat in the image",
       {node("/Users/alex", true, P,
             {node("/Users/alex/Documents", true, S), node("/Users/alex/Music", true, N),
              node("/Users/alex/Pictures", true, P, {node("/Users/alex/Pictures/a.jpg", false, S)})}),
        node("/Applications", true, N)},
       Kind::Image,
       {"/Users/alex/Documents", "/Users/alex/Pictures/a.jpg"},
       {"Documents", "a.jpg"},
       ""},
      {"copy all of the startup volume: /Volumes out, /System by its other entries",
       {node("/Applications", true, S), node("/Library", true, S), node("/System", true, S),
        node("/Volumes", true, S)},
       Kind::Image,
       {"/Applications", "/Library", "/System/Applications", "/System/readme.txt"},
       {"Applications", "Library", "System/Applications", "System/readme.txt"},
       ""},
      {"a ticked /System inside a partial root",
       {node("/", true, P, {node("/System", true, S), node("/Users", true, N)})}, Kind::Zip,
       {"/System/Applications", "/System/readme.txt"},
       {"System/Applications", "System/readme.txt"}, ""},
      {"items on other volumes stay", {node("/Volumes/Data/a", true, S)}, Kind::Image,
       {"/Volumes/Data/a"}, {"a"}, ""},
      {"same last name refused for an image",
       {node("/Library/Fonts", true, S), node("/Users/alex/Library", true, P, {node("/Users/alex/Library/Fonts", true, S)})},
       Kind::Image, {}, {}, "MAKE_DMG_error_same_name"},
      {"same last name is fine in an archive",
       {node("/Library/Fonts", true, S), node("/Users/alex/Fonts", true, S)}, Kind::Zip,
       {"/Library/Fonts", "/Users/alex/Fonts"}, {"Fonts", "Fonts"}, ""},
      {"a dropped item from outside", {node("/Volumes/Data/a", true, S), node("", false, S)}, Kind::Zip, {}, {},
       "MAKE_DMG_error_outside"},
      {"nothing ticked", {node("/Library", true, N)}, Kind::Image, {}, {}, "MAKE_DMG_no_select_file"},
      {"only /Volumes ticked", {node("/Volumes", true, S)}, Kind::Zip, {}, {}, "MAKE_DMG_no_select_file"},
      {"from the startup volume nothing under a partly ticked /Volumes: the link back to / and the destination",
       {node("/Applications", true, S),
        node("/Volumes", true, P,
             {node("/Volumes/Macintosh HD", true, S),
              node("/Volumes/Data", true, P, {node("/Volumes/Data/a", true, S)})})},
       Kind::Zip, {"/Applications"}, {"Applications"}, "", startupOntoData},
      {"from the startup volume nothing under a partly ticked /System/Volumes, nor /System/Library",
       {node("/System", true, P,
             {node("/System/Library", true, S), node("/System/readme.txt", false, S),
              node("/System/Volumes", true, P, {node("/System/Volumes/Data", true, S)})})},
       Kind::Image, {"/System/readme.txt"}, {"readme.txt"}, "", startupOntoData},
      {"the startup volume's link back to / dropped: the link itself",
       {node("/Volumes/Macintosh HD", true, S)}, Kind::Image, {"/Volumes/Macintosh HD"}, {"Macintosh HD"}, "",
       startupOntoData},
      {"only the startup volume's link back to / ticked",
       {node("/Volumes", true, P, {node("/Volumes/Macintosh HD", true, S)})}, Kind::Zip, {}, {},
       "MAKE_DMG_no_select_file", startupOntoData},
      {"a dropped destination volume stays out, the other items go",
       {node("/Volumes/Data", true, S), node("/Volumes/USB Stick/x", false, S)}, Kind::Image,
       {"/Volumes/USB Stick/x"}, {"x"}, "", {"/Volumes/Data"}},
      // The system rows stay in state 1 in the browser; only what the user could tick goes.
      {"a startup-volume browser selection: one ticked folder, the system rows left as they were",
       {node("/Applications", true, N), node("/Library", true, S), node("/System", true, S),
        node("/Users", true, S), node("/usr", true, S), node("/.hidden", false, S)},
       Kind::Zip, {"/Users"}, {"Users"}, "", {"/Volumes/Data", true}},
      {"a hidden child of a partly ticked browser root is packed",
       {node("/Users", true, P, {node("/Users/.profile", false, S)})}, Kind::Zip,
       {"/Users/.profile"}, {".profile"}, "", {"/Volumes/Data", true}},
      {"names that differ only in case clash in an image",
       {node("/Volumes/Data/Notes", true, S), node("/Volumes/Data/x/notes", true, S)}, Kind::Image, {}, {},
       "MAKE_DMG_error_same_name"},
      {"a dropped folder that holds the destination folder goes by its other entries",
       {node("/Users/alex", true, S)}, Kind::Zip,
       {"/Users/alex/Documents", "/Users/alex/Downloads", "/Users/alex/Library"},
       {"alex/Documents", "alex/Downloads", "alex/Library"}, "", {"/Users/alex/Desktop"}},
      // "alex" packed by its entries gives "alex/Documents"; another chosen "alex"
      // would merge into it or clash with it, by the order they come in.
      {"a chosen folder whose place holds another item's place, packed by entries first",
       {node("/Users/alex", true, S), node("/Volumes/Data/alex", true, S)}, Kind::Image, {}, {},
       "MAKE_DMG_error_nested_name", {"/Users/alex/Desktop"}},
      {"the same the other way round, the name in another case",
       {node("/Volumes/Data/Alex", true, S), node("/Users/alex", true, S)}, Kind::Image, {}, {},
       "MAKE_DMG_error_nested_name", {"/Users/alex/Desktop"}},
      {"a place inside another is fine in an archive, which keeps whole paths",
       {node("/Volumes/Data/alex", true, S), node("/Users/alex", true, S)}, Kind::Zip,
       {"/Volumes/Data/alex", "/Users/alex/Documents", "/Users/alex/Downloads", "/Users/alex/Library"},
       {"alex", "alex/Documents", "alex/Downloads", "alex/Library"}, "", {"/Users/alex/Desktop"}},
      {"a name that only begins like another is not inside it",
       {node("/Volumes/Data/al", true, S), node("/Users/alex", true, S)}, Kind::Image,
       {"/Volumes/Data/al", "/Users/alex/Documents", "/Users/alex/Downloads", "/Users/alex/Library"},
       {"al", "alex/Documents", "alex/Downloads", "alex/Library"}, "", {"/Users/alex/Desktop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // sources and targets are parallel lists; every error case expects both empty with an error
    // key set.
    const dmg::Packed p = dmg::packedPaths(c.roots, c.kind, c.place);
    EXPECT_EQ(p.sources, c.sources);
    EXPECT_EQ(p.targets, c.targets);
    EXPECT_EQ(p.errorKey, c.error);
  }
}

TEST_F(DmgPacking, TheStartupVolumeItselfLeavesBothVolumesFoldersOut) {
  // Its copy all onto another volume and "/" dropped for an archive in "/" itself.
  for (const dmg::PackPlace& place : {dmg::PackPlace{"/Volumes/Data"}, dmg::PackPlace{"/"}}) {
    SCOPED_TRACE(("/ into " + place.destinationFolder).toStdString());
    const dmg::Packed p = dmg::packedPaths({node("/", true, FileNode::Selected)}, Kind::Image, place);
    EXPECT_TRUE(p.errorKey.isEmpty()) << qPrintable(p.errorKey);
    for (const QString& want : {"/Applications", "/System/Applications", "/Users", "/tmp"})
      EXPECT_TRUE(p.sources.contains(want)) << qPrintable(want);
    for (const QString& path : p.sources) {
      // None of the container folders themselves may appear, only their entries.
      EXPECT_FALSE(path == "/Volumes" || path == "/System/Volumes" || path == "/" || path == "/System" ||
                   path == "/System/Library")
          << qPrintable(path);
    }
    // Targets match sources by index, and entries of /System keep their folder prefix.
    const qsizetype apps = p.sources.indexOf("/System/Applications");
    ASSERT_GE(apps, 0);
    EXPECT_EQ(p.targets.at(apps), "System/Applications");
  }
}

TEST_F(DmgPacking, ArchiveRootsCarryTheFolderFlag) {
  // nodesFor reads each path from disk: the folder flag and the file's size, here the five bytes
  // written in SetUp, with every node ticked.
  const FileNodeList nodes = dmg::nodesFor({"/System/Library", "/System/readme.txt"});
  ASSERT_EQ(nodes.size(), 2);
  EXPECT_TRUE(nodes[0]->isDirectory());
  EXPECT_FALSE(nodes[1]->isDirectory());
  EXPECT_EQ(nodes[1]->state(), FileNode::Selected);
  EXPECT_EQ(nodes[1]->path(), "/System/readme.txt");
  EXPECT_EQ(nodes[1]->size(), 5u);
}

}  // namespace

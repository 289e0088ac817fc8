// The copy screen's choice rules, without a window: one table of what a user
// does and what the page then allows and says.
#include <gtest/gtest.h>

#include <functional>

#include "copy/CopyChoice.h"

using namespace copyscreen;

namespace {

// A decimal gigabyte, 10^9 bytes.
constexpr qint64 GB = 1000LL * 1000 * 1000;

VolumeObjPtr volume(const QString& name, const QString& path, const QString& type, qint64 total, qint64 free) {
  auto v = std::make_shared<VolumeObj>();
  v->volumeName = name;
  v->volumePath = path;
  // The mount point is set to the same string as the path.
  v->volumeMountPoint = path;
  v->volumeType = type;
  v->volumeTotalSizeNum = total;
  v->volumeFreeSizeNum = free;
  return v;
}

// 200 GB used against the stick's 20 GB free, so as a source it never fits on the stick.
const VolumeObjPtr kStartup = volume("Macintosh HD", "/", "apfs", 500 * GB, 300 * GB);  // 200 GB used
const VolumeObjPtr kSmall = volume("Small", "/Volumes/Small", "hfs", 10 * GB, 9 * GB);  // 1 GB used
const VolumeObjPtr kStick = volume("USB Stick", "/Volumes/USB Stick", "hfs", 32 * GB, 20 * GB);
// Free space exactly equal to kSmall's 1 GB used; the table accepts it, so a need equal to the
// free space fits.
const VolumeObjPtr kExact = volume("Exact", "/Volumes/Exact", "hfs", 2 * GB, 1 * GB);  // free = kSmall's used
// No free space at all, to show that a dropped set is not measured against free space.
const VolumeObjPtr kFull = volume("Full", "/Volumes/Full", "hfs", 2 * GB, 0);
// The type alone does not make it read-only; chooseDestination's second argument says whether it
// is writable.
const VolumeObjPtr kNtfs = volume("Windows Backup", "/Volumes/Windows Backup", "NTFS", 1000 * GB, 100 * GB);

// Items are ticked unless a state is given.
FileNodePtr item(const QString& path, int state = FileNode::Selected) {
  FileNodePtr n = FileNode::initWithPath(path, path.section('/', -1), true);
  n->setState(state);
  return n;
}

// States are 0 unticked, 1 ticked, 2 partly ticked. The roots are named f0, f1 and so on in the
// order given.
FileNodeList rootsOf(std::initializer_list<int> states) {
  FileNodeList roots;
  int i = 0;
  for (int s : states) {
    FileNodePtr root = item(QStringLiteral("/Users/alex/f%1").arg(i++), s);
    // A partly ticked folder has a ticked child, as in a browser.
    if (s == FileNode::PartlySelected) {
      // The child is made with its parent and added to the parent's children list, so the partly
      // ticked root has something below it.
      FileNodePtr child = FileNode::initWithPath(root->path() + "/c", "c", false, root.data());
      root->children() << child;
    }
    roots << root;
  }
  return roots;
}

// What the page shows after a case's steps, compared field by field in the loop below.
struct Expect {
  bool copy;
  bool combo;
  int mode;
  bool sourceError;
  bool destinationError;
  const char* callout;  // "" none; else key and side
  int side;
  SourceShows shows;
  int copyArr;  // roots to copy; -1: the whole volume
  bool destinationShowsAdd = false;
};

struct Case {
  const char* name;
  // Returns the callout from the last call, or none.
  std::function<MaybeCallout(CopyChoice&)> steps;  // answers the last step's callout
  Expect expect;
};

}  // namespace

TEST(CopyChoiceTest, RulesOfTheChoicePage) {
  using S = SourceShows;
  // Every case starts from a fresh CopyChoice, so the order of steps inside a case is what is
  // tested.
  const QList<Case> cases = {
      {"source, then a destination with room",
       [](CopyChoice& c) { c.chooseSource(kSmall); return c.chooseDestination(kStick, true); },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"destination first, then the source",
       [](CopyChoice& c) { c.chooseDestination(kStick, true); return c.chooseSource(kSmall); },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"the source's volume as destination",
       [](CopyChoice& c) { c.chooseSource(kSmall); return c.chooseDestination(kSmall, true); },
       {false, true, 0, false, true, "MAKE_DMG_error_same_drice", CalloutRight, S::Volume, -1}},
      {"the destination's volume as source",
       [](CopyChoice& c) { c.chooseDestination(kStick, true); return c.chooseSource(kStick); },
       {false, false, 0, true, false, "MAKE_DMG_error_same_drice", CalloutLeft, S::Volume, -1}},
      {"read-only NTFS destination",
       [](CopyChoice& c) { c.chooseSource(kSmall); return c.chooseDestination(kNtfs, false); },
       {false, true, 0, false, true, "DISK_COPY_NTFS", CalloutRight, S::Volume, -1}},
      {"writable NTFS destination",
       [](CopyChoice& c) { c.chooseSource(kSmall); return c.chooseDestination(kNtfs, true); },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"need equal to the free space",
       [](CopyChoice& c) { c.chooseSource(kSmall); return c.chooseDestination(kExact, true); },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"need above the free space",
       [](CopyChoice& c) { c.chooseSource(kStartup); return c.chooseDestination(kStick, true); },
       {false, false, 1, false, true, "MAKE_DMG_error_no_space", CalloutRight, S::Volume, -1}},
      {"a smaller source after a refused one",
       [](CopyChoice& c) {
         c.chooseSource(kStartup);
         c.chooseDestination(kStick, true);
         // Choosing a smaller source after a refusal clears the refusal: copy, combo and the error
         // are back.
         return c.chooseSource(kSmall);
       },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"a larger source after an accepted one",
       [](CopyChoice& c) {
         c.chooseDestination(kStick, true);
         c.chooseSource(kSmall);
         // A larger source after an accepted one is checked again against the same destination and
         // refused.
         return c.chooseSource(kStartup);
       },
       {false, false, 1, false, true, "MAKE_DMG_error_no_space", CalloutRight, S::Volume, -1}},
      {"a size not known yet refuses nothing",
       [](CopyChoice& c) { return c.chooseDestination(kStick, true); },
       {false, false, 0, false, false, "", 0, S::Nothing, -1}},
      {"a browser selection above the free space",
       [](CopyChoice& c) {
         c.chooseSource(kStartup);
         c.chooseDestination(kStick, true);
         // 30 GB of selection against 20 GB free is refused. All three roots are kept, unticked
         // ones too, and the destination box shows its add state.
         return c.browserResult(rootsOf({1, 0, 2}), 30 * GB);
       },
       {false, false, 1, false, true, "MAKE_DMG_error_no_space", CalloutRight, S::Selection, 3, true}},
      {"a browser selection above the free space after an accepted volume",
       [](CopyChoice& c) {
         c.chooseSource(kSmall);
         c.chooseDestination(kStick, true);
         // The earlier accepted volume does not save a browser selection that does not fit.
         return c.browserResult(rootsOf({1, 0, 2}), 30 * GB);
       },
       {false, false, 1, false, true, "MAKE_DMG_error_no_space", CalloutRight, S::Selection, 3, true}},
      {"a smaller source after a refused browser selection",
       [](CopyChoice& c) {
         c.chooseSource(kStartup);
         c.chooseDestination(kStick, true);
         c.browserResult(rootsOf({1, 0, 2}), 30 * GB);
         // A new source drops the refused selection; the page shows the whole volume again.
         return c.chooseSource(kSmall);
       },
       {true, true, 0, false, false, "", 0, S::Volume, -1}},
      {"a browser selection that fits",
       [](CopyChoice& c) {
         c.chooseSource(kStartup);
         c.chooseDestination(kStick, true);
         // 20 GB needed against 20 GB free fits, yet the combo stays disabled and in mode 1.
         return c.browserResult(rootsOf({1, 0, 2}), 20 * GB);
       },
       {true, false, 1, false, false, "", 0, S::Selection, 3}},
      {"every root ticked shows the volume",
       [](CopyChoice& c) {
         c.chooseSource(kSmall);
         c.chooseDestination(kStick, true);
         // Ticked and partly ticked roots together (1, 2) count as the whole volume: mode 0 and
         // the volume shown, though both roots are still kept.
         return c.browserResult(rootsOf({1, 2}), 1 * GB);
       },
       {true, true, 0, false, false, "", 0, S::Volume, 2}},
      {"copy all after a browser selection drops it",
       [](CopyChoice& c) {
         c.chooseSource(kStartup);
         c.chooseDestination(kStick, true);
         c.browserResult(rootsOf({1, 0}), 1 * GB);
         // Mode 0 drops the selection and checks the whole startup volume again, which does not
         // fit.
         return c.selectCopyMode(0);
       },
       {false, false, 1, false, true, "MAKE_DMG_error_no_space", CalloutRight, S::Volume, -1}},
      {"drop, then a destination",
       [](CopyChoice& c) { c.drop(rootsOf({1, 1})); return c.chooseDestination(kStick, true); },
       {true, true, 0, false, false, "", 0, S::Dropped, 2}},
      {"drop while a destination is chosen",
       [](CopyChoice& c) { c.chooseDestination(kStick, true); return c.drop(rootsOf({1})); },
       {true, true, 0, false, false, "", 0, S::Dropped, 1}},
      {"a dropped set is not sized, so a full destination takes it",
       [](CopyChoice& c) { c.drop(rootsOf({1})); return c.chooseDestination(kFull, true); },
       {true, true, 0, false, false, "", 0, S::Dropped, 1}},
      {"copy all keeps a dropped set",
       [](CopyChoice& c) {
         c.drop(rootsOf({1, 1}));
         c.chooseDestination(kStick, true);
         // Mode 0 keeps a dropped set, unlike a browser selection.
         return c.selectCopyMode(0);
       },
       {true, true, 0, false, false, "", 0, S::Dropped, 2}},
      {"a dropped item from outside the Mac",
       [](CopyChoice& c) {
         c.chooseSource(kSmall);
         c.chooseDestination(kStick, true);
         // An item with an empty path counts as from outside the Mac. It gets a left callout, yet
         // copying stays allowed and the page keeps showing the volume.
         return c.drop({item("/Users/alex/a"), FileNode::initWithPath(QString(), "outside", false)});
       },
       {true, true, 0, false, false, "DISK_COPY_Drop_outside", CalloutLeft, S::Volume, -1}},
      {"clearing the destination",
       [](CopyChoice& c) {
         c.chooseSource(kSmall);
         c.chooseDestination(kStick, true);
         c.clearDestination();
         // Clearing gives no callout, so the case returns none.
         return MaybeCallout();
       },
       {false, true, 0, false, false, "", 0, S::Volume, -1}},
      {"clearing the source",
       [](CopyChoice& c) {
         c.chooseSource(kSmall);
         c.chooseDestination(kStick, true);
         // A one-byte selection, cleared along with the source.
         c.browserResult(rootsOf({1, 0}), 1);
         c.clearSource();
         return MaybeCallout();
       },
       {false, false, 0, false, false, "", 0, S::Nothing, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyChoice choice;
    const MaybeCallout said = c.steps(choice);
    const Expect& e = c.expect;
    EXPECT_EQ(choice.copyButtonEnabled, e.copy);
    EXPECT_EQ(choice.comboEnabled, e.combo);
    EXPECT_EQ(choice.comboMode, e.mode);
    EXPECT_EQ(choice.sourceError, e.sourceError);
    EXPECT_EQ(choice.destinationError, e.destinationError);
    EXPECT_EQ(choice.sourceShows, e.shows);
    // -1 stands for a null copyArr, that is, the whole volume.
    EXPECT_EQ(choice.copyArr ? int(choice.copyArr->size()) : -1, e.copyArr);
    EXPECT_EQ(choice.destinationShowsAdd, e.destinationShowsAdd);
    // The empty string means no callout is expected.
    if (*e.callout) {
      ASSERT_TRUE(said.has_value());
      EXPECT_EQ(said->key, QString::fromLatin1(e.callout));
      EXPECT_EQ(said->side, e.side);
    } else {
      EXPECT_FALSE(said.has_value()) << said->key.toStdString();
    }
  }
}

TEST(CopyChoiceTest, RefusedChoicesKeepTheOtherSide) {
  CopyChoice choice;
  choice.chooseSource(kSmall);
  choice.chooseDestination(kSmall, true);
  // A refused destination leaves the source chosen and no destination set.
  EXPECT_EQ(choice.fromeVolume, kSmall);
  EXPECT_EQ(choice.toVolume, nullptr);
  EXPECT_EQ(choice.shownDestination, kSmall);  // the box still names what was refused
  // -1 marks a free size that is not known, because the destination was refused.
  EXPECT_EQ(choice.freeSize, -1);

  CopyChoice other;
  other.chooseDestination(kStick, true);
  other.chooseSource(kStick);
  EXPECT_EQ(other.toVolume, kStick);
  EXPECT_EQ(other.fromeVolume, nullptr);
  // The refused source leaves the used size unknown, at -1.
  EXPECT_EQ(other.usedSize, -1);
}

TEST(CopyChoiceTest, TheCopyButtonRefusesWhatCannotBeCopiedAsChosen) {
  // Builds a partly ticked folder with one child of the given name.
  auto partlyWith = [](const QString& path, const QString& child) {
    FileNodePtr top = item(path, FileNode::PartlySelected);
    FileNodePtr c = FileNode::initWithPath(path + "/" + child, child, true, top.data());
    top->children() << c;
    return top;
  };
  // /usr and /private are ticked and /Users is not; as browser rows nobody could tick them, so
  // this is no selection.
  const FileNodeList systemRowsOnly = {item("/usr"), item("/private"), item("/Users", FileNode::NotSelected)};
  // Two ticked children both named Documents under different parents; the refusal carries that
  // name.
  const FileNodeList clashing = {partlyWith("/Users/alex", "Documents"), partlyWith("/Users/sam", "Documents")};
  const Callout nothing{"DISK_COPY_NO_Select", CalloutLeft};
  // A system row shown without a check box, its listed children as given.
  auto systemRow = [](int state, std::initializer_list<int> children, const QString& path = "/Library",
                      const QStringList& names = {}) {
    FileNodePtr top = item(path, state);
    int i = 0;
    for (int s : children) {
      // Children take the given names in order, and c0, c1 and so on after those run out.
      const QString name = i < names.size() ? names[i] : QStringLiteral("c%1").arg(i);
      ++i;
      FileNodePtr c = FileNode::initWithPath(path + "/" + name, name, true, top.data());
      c->setState(s);
      top->children() << c;
    }
    return top;
  };
  struct Case {
    const char* name;
    FileNodeList roots;
    CopyItems items;
    MaybeCallout refusal;
  };
  const QList<Case> cases = {
      {"empty list (an empty volume, or a drop of .DS_Store alone)", {}, CopyItems::CopyAllListing, nothing},
      {"every root unticked", rootsOf({0, 0}), CopyItems::BrowserSelection, nothing},
      {"one root partly ticked", rootsOf({0, 2}), CopyItems::BrowserSelection, std::nullopt},
      {"one root ticked", rootsOf({1}), CopyItems::BrowserSelection, std::nullopt},
      // Rows the user could not tick are no selection; dropped, they are.
      {"only system rows left ticked", systemRowsOnly, CopyItems::BrowserSelection, nothing},
      {"the same items dropped", systemRowsOnly, CopyItems::DroppedItems, std::nullopt},
      {"a system row, nothing listed below it", {systemRow(1, {})}, CopyItems::BrowserSelection, nothing},
      {"a system row, nothing ticked below it", {systemRow(1, {0, 0})}, CopyItems::BrowserSelection, nothing},
      {"a system row, one child ticked below it", {systemRow(2, {1, 0})}, CopyItems::BrowserSelection, std::nullopt},
      // What a copy never takes from "/System" is no selection, ticked or not.
      {"/System, only its Library and Volumes ticked",
       {systemRow(2, {1, 1, 0}, "/System", {"Library", "Volumes", "Applications"})}, CopyItems::BrowserSelection,
       nothing},
      {"/System, its Applications ticked",
       {systemRow(2, {0, 0, 1}, "/System", {"Library", "Volumes", "Applications"})}, CopyItems::BrowserSelection,
       std::nullopt},
      {"two ticked children of one name", clashing, CopyItems::BrowserSelection,
       Callout{"DISK_COPY_same_name", CalloutLeft, "Documents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // refusalToCopy needs no instance; std::nullopt means the copy may go ahead.
    EXPECT_EQ(CopyChoice::refusalToCopy(c.roots, c.items), c.refusal);
  }
}

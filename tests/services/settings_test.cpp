/*
 * Checks how the settings code finds the per-user property list and keeps it. The folder comes
 * from the console user and the bundle's CompanyName, with a default when that name is absent,
 * empty or its file is missing. QVCopyInfoPlistPath installs the bundle's settings file there by a
 * version and copy-mark rule, sets the file and folder to mode 0777, and does not write through
 * symbolic or hard links planted at those paths. The font name setters and getters use that same
 * file, and only once it exists. Each test builds its own TestWorld and copies the bundle in, so
 * world paths are reached through host().
 */
#include "TestWorld.h"
#include "platform/Bundle.h"
#include "platform/plist/PropertyList.h"
#include "services/KVPublicUtilities.h"
#include "services/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The per-user file for the default folder as the code sees it; tests reach it on disk through the
// world's host().
const QString kUserFile = "/Users/alex/Library/Application Support/QuorvanClone/PrivateData.plist";

// lstat gives the mode of a link itself rather than its target, and 0 means the path is missing.
// The mask keeps the permission, setuid, setgid and sticky bits.
unsigned modeOf(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Rewrites the bundle's settings file with the given VersionCheck. An invalid copyInfo removes
// CopyInfoVersion, which is how the cases express an absent mark.
void setBundleMarks(qint64 versionCheck, const QVariant& copyInfo) {
  QVariantMap settings = bundleSettings();
  settings["VersionCheck"] = versionCheck;
  if (copyInfo.isValid())
    settings["CopyInfoVersion"] = copyInfo;
  else
    settings.remove("CopyInfoVersion");
  ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), settings));
}

// The Marker key exists only in a user's own file, so its survival tells a file that was left from
// one that was replaced.
void plantUserFile(const TestWorld& w, qint64 versionCheck, const QVariant& copyInfo) {
  QDir().mkpath(QFileInfo(w.host(kUserFile)).absolutePath());
  QVariantMap user{{"VersionCheck", versionCheck}, {"Marker", "user's own"}};
  if (copyInfo.isValid()) user["CopyInfoVersion"] = copyInfo;
  ASSERT_TRUE(plist::writeFile(w.host(kUserFile), user));
}

}  // namespace

TEST(Settings, PathsFollowTheConsoleUserAndCompany) {
  enum Bundle { KeyAbsent, KeySet, FileMissing };
  struct Case {
    const char* what;
    Bundle bundle;
    QVariant company;
    const char* folder;  // what GetCompanyName answers, and the user file's folder
  };
  // An absent key, an empty name and a missing settings file all fall back to the default folder;
  // only a non-empty name replaces it.
  const Case cases[] = {
      {"no key", KeyAbsent, {}, "QuorvanClone"},
      {"empty name", KeySet, "", "QuorvanClone"},
      {"a name of its own", KeySet, "Acme Tools", "Acme Tools"},
      {"no settings file", FileMissing, {}, "QuorvanClone"},
  };
  for (const Case& c : cases) {
    TestWorld w;
    w.copyBundle();
    QVariantMap s = bundleSettings();
    // Every case starts from a file without the key, which is then set only for KeySet.
    s.remove("CompanyName");
    if (c.bundle == KeySet) s["CompanyName"] = c.company;
    ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), s)) << c.what;
    if (c.bundle == FileMissing) ASSERT_TRUE(QFile::remove(bundleSettingsPath())) << c.what;
    EXPECT_EQ(QVGetCurrentUserName(), "alex") << c.what;
    EXPECT_EQ(GetCompanyName(), QString(c.folder)) << c.what;
    EXPECT_EQ(QVGetInfoPlistPath(),
              QStringLiteral("/Users/alex/Library/Application Support/%1/PrivateData.plist").arg(c.folder))
        << c.what;
  }
}

TEST(Settings, PerUserFileInstallRule) {
  struct Case {
    const char* what;
    bool present;
    qint64 userVersion;
    QVariant userCopyInfo;
    qint64 bundleVersion;
    QVariant bundleCopyInfo;
    bool replaced;
  };
  // The rule as the cases give it: a missing file is installed, and a user version equal or newer
  // is left. An older one is replaced only when the copy marks differ, where two absent marks
  // count as equal and one absent mark as different.
  const Case cases[] = {
      {"missing: installed", false, 0, {}, 3, "b", true},
      {"same version: left", true, 3, "a", 3, "b", false},
      {"newer version: left", true, 4, "a", 3, "b", false},
      {"older, other copy mark: replaced", true, 2, "a", 3, "b", true},
      {"older, same copy mark: left", true, 2, "b", 3, "b", false},
      {"older, both marks absent: left", true, 2, {}, 3, {}, false},
      {"older, one mark absent: replaced", true, 2, {}, 3, "b", true},
  };
  for (const Case& c : cases) {
    TestWorld w;
    w.copyBundle();
    setBundleMarks(c.bundleVersion, c.bundleCopyInfo);
    if (c.present) plantUserFile(w, c.userVersion, c.userCopyInfo);
    QVCopyInfoPlistPath();
    auto user = plist::readDictionary(w.host(kUserFile));
    ASSERT_TRUE(user.has_value()) << c.what;
    // The mainlanguage key belongs to the bundle's own file, so its presence means the file was
    // installed.
    EXPECT_EQ(user->contains("mainlanguage"), c.replaced) << c.what;
    EXPECT_EQ(user->value("Marker").toString() == "user's own", !c.replaced) << c.what;
    if (c.replaced) {
      // An installed file and its folder both end up at mode 0777.
      EXPECT_EQ(modeOf(w.host(kUserFile)), 0777u) << c.what;
      EXPECT_EQ(modeOf(QFileInfo(w.host(kUserFile)).absolutePath()), 0777u) << c.what;
    }
  }
}

TEST(Settings, PlantedLinksAreNotFollowed) {
  // The file itself is a link to a file root owns.
  {
    TestWorld w;
    w.copyBundle();
    const QString victim = w.tempPath() + "/victim.plist";
    // A file owned by root, holding a key the bundle file lacks.
    plist::writeFile(victim, QVariantMap{{"VersionCheck", 0}, {"secret", 1}});
    ::chmod(QFile::encodeName(victim).constData(), 0600);
    QDir().mkpath(QFileInfo(w.host(kUserFile)).absolutePath());
    ASSERT_TRUE(QFile::link(victim, w.host(kUserFile)));
    QVCopyInfoPlistPath();
    // The link is replaced by a real file holding the bundle's settings, while the target keeps
    // its mode and contents.
    EXPECT_EQ(modeOf(victim), 0600u);
    EXPECT_TRUE(plist::readDictionary(victim)->contains("secret"));
    EXPECT_FALSE(QFileInfo(w.host(kUserFile)).isSymLink());
    EXPECT_TRUE(plist::readDictionary(w.host(kUserFile))->contains("mainlanguage"));
  }
  // The company folder is a link to a folder root owns.
  {
    TestWorld w;
    w.copyBundle();
    const QString victimDir = w.tempPath() + "/rootdir";
    QDir().mkpath(victimDir);
    ::chmod(QFile::encodeName(victimDir).constData(), 0700);
    QDir().mkpath(w.host("/Users/alex/Library/Application Support"));
    // Here the folder itself is a link: nothing is created inside the target, and its mode is
    // kept.
    ASSERT_TRUE(QFile::link(victimDir, w.host("/Users/alex/Library/Application Support/QuorvanClone")));
    QVCopyInfoPlistPath();
    EXPECT_EQ(modeOf(victimDir), 0700u);
    EXPECT_TRUE(QDir(victimDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  }
  // The file is a hard link to a file root owns and the copy fails (no bundle
  // file): the mode of root's file stays.
  {
    TestWorld w;
    w.copyBundle();
    const QString victim = w.tempPath() + "/victim.plist";
    plist::writeFile(victim, QVariantMap{{"VersionCheck", -1}, {"CopyInfoVersion", "old"}});
    ::chmod(QFile::encodeName(victim).constData(), 0600);
    QDir().mkpath(QFileInfo(w.host(kUserFile)).absolutePath());
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(w.host(kUserFile)).constData()), 0);
    // Removing the bundle file makes the copy fail, so only a mode change on the hard-linked file
    // is at stake.
    ASSERT_TRUE(QFile::remove(bundleSettingsPath()));
    QVCopyInfoPlistPath();
    EXPECT_EQ(modeOf(victim), 0600u);
  }
}

TEST(Settings, FontNamesLiveInThePerUserFileAndNeverGoThroughALink) {
  TestWorld w;
  w.copyBundle();
  using Writer = void (*)(const QFont&);
  using Reader = QString (*)();
  struct Case {
    const char* key;
    Writer write;
    Reader read;
  };
  const Case cases[] = {
      {"FontRegular", KVPublicUtilities::writRegularFont, KVPublicUtilities::getRegularFontName},
      {"FontLight", KVPublicUtilities::writLightFont, KVPublicUtilities::getLightFontName},
      {"FontMBold", KVPublicUtilities::writMBoldFont, KVPublicUtilities::getMBoldFontName},
      {"FontSBold", KVPublicUtilities::writSBoldFont, KVPublicUtilities::getSBoldFontName},
      {"FontBold", KVPublicUtilities::writBoldFont, KVPublicUtilities::getBoldFontName},
  };
  // Before the install there is no file, and a writer does not make one.
  KVPublicUtilities::writRegularFont(QFont("Sans"));
  // A font write before the install creates no file, and the getter then gives an empty name.
  EXPECT_FALSE(QFileInfo::exists(w.host(kUserFile)));
  EXPECT_EQ(KVPublicUtilities::getRegularFontName(), "");

  QVCopyInfoPlistPath();
  for (const Case& c : cases) {
    const QString family = QString("Family of %1").arg(c.key);
    // Each writer stores the font's family under its own key in the user file, and the matching
    // reader gives it back.
    c.write(QFont(family));
    EXPECT_EQ(c.read(), family) << c.key;
    EXPECT_EQ(plist::readDictionary(w.host(kUserFile))->value(c.key).toString(), family) << c.key;
  }
  EXPECT_EQ(modeOf(w.host(kUserFile)), 0777u);  // still writable by the user's own process

  // The company folder replaced by a link to a folder root owns: nothing there
  // is read or written.
  const QString folder = QFileInfo(w.host(kUserFile)).absolutePath();
  const QString victimDir = w.tempPath() + "/rootdir";
  QDir().mkpath(victimDir);
  const QVariantMap victim{{"FontRegular", "root's"}};
  ASSERT_TRUE(plist::writeFile(victimDir + "/PrivateData.plist", victim));
  // The company folder is swapped for a link to a folder holding its own file.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(QFile::link(victimDir, folder));
  // Through the link the getter reads nothing, and the writer leaves the target's file as it was,
  // the only entry there.
  EXPECT_EQ(KVPublicUtilities::getRegularFontName(), "");
  KVPublicUtilities::writRegularFont(QFont("Sans"));
  EXPECT_EQ(plist::readDictionary(victimDir + "/PrivateData.plist"), victim);
  EXPECT_EQ(QDir(victimDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"PrivateData.plist"});
}

/*
 * Runs the steps around the application's event loop. qdcMain turns argv into a list and hands it
 * to runStartSequence, which takes the interface language from the first argument (resolving a
 * system code when the loader flag ends it), or, with no argument, starts the launcher and returns
 * 0 so the process ends at once. Otherwise it takes the power assertion and returns -1, and
 * qdcMain builds the application and its delegate and runs the loop. afterRunLoop then ends the
 * running jobs under a quit scope and releases the assertion whose ID PreventSleep stored in
 * assertionID.
 */
#include "shell/Startup.h"

#include "platform/Bundle.h"
#include "platform/Jobs.h"
#include "platform/Power.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Settings.h"
#include "shell/AppDelegate.h"
#include "shell/MyNSApplication.h"

#include <QDir>
#include <QFileInfo>

// Written by PreventSleep and read by afterRunLoop, which releases the same assertion.
uint32_t assertionID = 0;

bool PreventSleep() {
  const bool ok = platform::IOPMAssertionCreateWithName("PreventUserIdleDisplaySleep", 255,
                                                        "PreventUserIdleDisplaySleep", &assertionID);
  // The result is only logged here; runStartSequence goes on into the run loop whatever it is.
  if (ok) SystemLog("prevent sleep!");
  return ok;
}

void setCurLanguage(const char* code) {
  // A null code is read as an empty text.
  QString language = QString::fromLatin1(code ? code : "");
  // A trailing "-JP" is dropped, so "ja-JP" becomes "ja".
  if (language.endsWith("-JP")) language.chop(3);
  // The code names a folder of the bundle: nothing but letters, digits, hyphens.
  if (!MainBundle::isValidLanguageCode(language)) language = "en";
  applyLanguageCode(language);
}

QString GetLoaderLanguage(const QString& code) {
  const QString stored = KVPublicUtilities::getLangauage();
  const QVariantMap table = mainLanguageTable();
  // A stored choice wins: it is a key of the language table, and the key's value is the code; an
  // unknown key gives "en". The caller applies the result through setCurLanguage.
  if (!stored.isEmpty()) {
    const QString chosen = table.value(stored).toString();
    SystemLog("GetLoaderLanguage 1==== : %s", qPrintable(chosen));
    return chosen.isEmpty() ? QStringLiteral("en") : chosen;
  }
  QString normal = code;
  // The size check keeps a bare suffix whole; "zh-CN" becomes "zh" and "en-US" becomes "en".
  if (normal.size() >= 4 && (normal.endsWith("-CN") || normal.endsWith("-JP") || normal.endsWith("-US")))
    normal.chop(3);
  // Traditional Chinese regions map to "zh-Hant" and a plain "pt" to "pt-BR", so they match the
  // table's codes.
  if (normal == "zh-HK" || normal == "zh-MO" || normal == "zh-TW" || normal == "zh-Hant-TW") normal = "zh-Hant";
  if (normal == "pt") normal = "pt-BR";
  SystemLog("GetLoaderLanguage 2==== : %s", qPrintable(normal));
  const QString name = languageNameForCode(table, normal);
  // A code the table does not name is neither stored nor applied.
  if (name.isEmpty()) return "en";
  SystemLog("GetLoaderLanguage 3==== : %s", qPrintable(normal));
  // Stored as the table's name, so the next start takes the stored-choice branch above.
  KVPublicUtilities::setLangauage(name);
  applyLanguageCode(normal);
  return normal;
}

QString launcherBundlePath() {
  QDir dir(platform::Bundle::mainBundle().bundlePath());
  // Each pass takes the parent folder: a bundle at /A/B/C/D.app gives /A after three passes.
  for (int i = 0; i < 3; ++i) dir.setPath(QFileInfo(dir.absolutePath()).absolutePath());
  return dir.absolutePath();
}

bool ZZManRunLoader() { return platform::Workspace::shared().launchApplication(launcherBundlePath()); }

int runStartSequence(const QStringList& arguments, const std::function<bool()>& runLoader) {
  QVCopyInfoPlistPath();
  if (!arguments.isEmpty()) {
    QString language = arguments.first();
    SystemLog("strCurLan0 ==== : %s", qPrintable(language));
    // With the flag, the rest is a system language code to resolve, e.g. "ja-JP*loaderflag*"
    // becomes "ja-JP"; an empty first argument changes nothing.
    if (language.endsWith(kLoaderFlag)) {
      SystemLog("strCurLan1 ==== : %s", qPrintable(language));
      language.remove(kLoaderFlag);
      setCurLanguage(GetLoaderLanguage(language).toLatin1().constData());
    } else if (!language.isEmpty()) {
      SystemLog("strCurLan2 ==== : %s", qPrintable(language));
      setCurLanguage(language.toLatin1().constData());
    }
  } else if (runLoader && runLoader()) {
    return 0;
  }
  PreventSleep();
  return -1;
}

int qdcMain(int argc, char** argv) {
  QStringList arguments;
  // argv[0], the program name, is left out, as runStartSequence expects.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const int early = runStartSequence(arguments);
  if (early >= 0) return early;

  MyNSApplication app(argc, argv);
  AppDelegate delegate;
  // The delegate is prepared and told of the finished launch before exec starts the loop.
  delegate.awakeFromNib();
  delegate.applicationDidFinishLaunching();
  const int status = app.exec();
  // Runs however exec returned, so jobs are ended and the assertion released on every path out of
  // the loop.
  afterRunLoop();
  return status;
}

void afterRunLoop() {
  // However the loop ended, no job outlives the application object; after a quit
  // this is the same wait, which is then over or goes on to the quit's one bound.
  // It is a quit in any case: what a stopped job reports asks nothing.
  const platform::QuitScope quit;
  platform::endRunningJobs();
  platform::IOPMAssertionRelease(assertionID);
}

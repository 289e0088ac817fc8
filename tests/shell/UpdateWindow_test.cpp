/*
 * Tests for the update-check window and the About window, run in a test world against a loopback
 * HTTP server. The update window starts on pane 0 while its check runs on a worker. It then
 * settles on pane 1 when the network probe says no network, 2 when the remote description is no
 * newer or unreadable, or 3 when it is newer, filling titles and note rows. Other tests cover
 * language choice, results that arrive after a close, the fade-out close, links opened from the
 * settings' link table, modal sessions and dragging windows by their background. The fixture reads
 * the local VersionCheck so that each test serves a value relative to it.
 */
#include "shell/KVCheckUpdateWindowController.h"

#include "clone/ClonePanels.h"
#include "copy/DiskListWC.h"

#include "platform/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "services/Localization.h"
#include "services/Settings.h"
#include "shell/LoopbackHttpServer_support.h"
#include "shell/TCPreferenceWindowController.h"
#include "shell/UpdateCheck.h"
#include "support/TestWorld.h"
#include "support/WindowSystem.h"
#include "uikit/ModalSession.h"
#include "uikit/TCWindowButton.h"

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>

namespace {

class UpdateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    world.copyBundle();
    // Read from the copied bundle settings, so tests serve local or local + 1 to force either
    // outcome whatever number the bundle holds.
    local = update::versionCheckValue(bundleSettings().value("VersionCheck"));
  }

  // Both sources are captured by value; the URL is fixed when sources() is called, and a false
  // network makes the window skip the request.
  KVCheckUpdateWindowController::Sources sources(bool network = true) {
    KVCheckUpdateWindowController::Sources s;
    s.networkProbe = [network] { return network; };
    const QUrl url = server.url("/update.plist");
    s.descriptionURL = [url] { return url; };
    return s;
  }
  // The answer is always status 200 with the description as an XML property list.
  void serve(const QVariantMap& description) { server.serve("/update.plist", 200, plist::toXml(description)); }

  TestWorld world;
  LoopbackHttpServer server;
  qint64 local = 0;
};

TEST_F(UpdateWindow, ANewerReleaseShowsItsTitlesAndNotes) {
  const QVariantMap notes{{"1", "Faster copies"}, {"2", "A longer note that says a lot"}, {"10", "Tenth"}};
  serve({{"VersionCheck", local + 1}, {"Version", "2.5"},
         {"Localization", QVariantMap{{"en", notes}}}});
  KVCheckUpdateWindowController controller(sources());
  controller.window();
  EXPECT_EQ(controller.visiblePane(), 0);
  // Right after window() the pane is still 0; only the finished check moves it, so the test waits
  // for any other pane.
  ASSERT_TRUE(waitUntil([&] { return controller.visiblePane() != 0; }, 10000));
  EXPECT_EQ(controller.visiblePane(), 3);
  EXPECT_EQ(server.requestCount("/update.plist"), 1);
  EXPECT_EQ(controller.titleOfUpdate()->text(), getLocalizedString("UPDATE_TITLE").replace("%@", "2.5"));
  EXPECT_EQ(controller.versionOfUpdate()->text(), getLocalizedString("UPDATE_NEW_VERSION").replace("%@", "2.5"));
  EXPECT_EQ(controller.install()->text(), getLocalizedString("UPDATE_install"));

  const QList<QLabel*> fields = controller.noteFields();
  ASSERT_EQ(fields.size(), 3);
  QStringList shown;
  for (QLabel* field : fields) shown << field->text();
  // Keys sort as text, so "10" comes before "2"; each field shows "key. note", while its tooltip
  // holds the bare note.
  EXPECT_EQ(shown, (QStringList{"1. Faster copies", "10. Tenth", "2. A longer note that says a lot"}));
  EXPECT_EQ(fields[0]->toolTip(), "Faster copies");
  // Three one-line notes keep the document at its minimum height of 121, and the first field's
  // frame matches the layout helper's first row, with y counted from the bottom.
  EXPECT_EQ(controller.notesDocument()->size(), QSize(414, 121));
  EXPECT_EQ(uikit::frameOf(fields[0]), uikit::NSMakeRect(10, 96, 400, 25));
}

TEST_F(UpdateWindow, NotesFollowTheInterfaceLanguageElseEnglish) {
  serve({{"VersionCheck", local + 1}, {"Version", "2.5"},
         {"Localization", QVariantMap{{"en", QVariantMap{{"1", "Faster copies"}}},
                                      {"ja", QVariantMap{{"1", "高速なコピー"}}}}}});
  struct Case { const char* language; const char* shown; };
  const Case cases[] = {{"ja", "1. 高速なコピー"}, {"de", "1. Faster copies"}, {"en", "1. Faster copies"}};
  for (const Case& c : cases) {
    // Each case sets the interface language before building its own controller; Japanese has its
    // own notes, and German falls back to English.
    platform::UserDefaults::standard().setObject("AppleLanguages", QStringList{c.language});
    KVCheckUpdateWindowController controller(sources());
    controller.window();
    ASSERT_TRUE(waitUntil([&] { return controller.visiblePane() != 0; }, 10000)) << c.language;
    ASSERT_EQ(controller.noteFields().size(), 1) << c.language;
    EXPECT_EQ(controller.noteFields().first()->text(), QString::fromUtf8(c.shown)) << c.language;
  }
}

TEST_F(UpdateWindow, TheSameReleaseOrNoDescriptionIsUpToDate) {
  serve({{"VersionCheck", local}, {"Version", "1.0"}});
  KVCheckUpdateWindowController same(sources());
  same.window();
  ASSERT_TRUE(waitUntil([&] { return same.visiblePane() != 0; }, 10000));
  EXPECT_EQ(same.visiblePane(), 2);

  // A 404 ends on the same pane as an equal version: an unreadable description counts as up to
  // date, with no pane of its own.
  server.serve("/update.plist", 404, "");
  KVCheckUpdateWindowController unreadable(sources());
  unreadable.window();
  ASSERT_TRUE(waitUntil([&] { return unreadable.visiblePane() != 0; }, 10000));
  EXPECT_EQ(unreadable.visiblePane(), 2);
}

TEST_F(UpdateWindow, NoNetworkShowsItsPaneWithoutAsking) {
  serve({{"VersionCheck", local + 1}});
  KVCheckUpdateWindowController controller(sources(false));
  controller.window();
  ASSERT_TRUE(waitUntil([&] { return controller.visiblePane() != 0; }, 10000));
  // A false probe gives pane 1, and the description is never requested.
  EXPECT_EQ(controller.visiblePane(), 1);
  EXPECT_EQ(server.requestCount("/update.plist"), 0);
}

TEST_F(UpdateWindow, AResultNeverReachesAClosedOrDestroyedWindow) {
  serve({{"VersionCheck", local + 1}, {"Version", "2.5"}, {"Localization", QVariantMap{{"en", QVariantMap{{"1", "x"}}}}}});
  auto gate = std::make_shared<std::atomic<bool>>(false);
  auto s = sources();
  // Each check's worker holds a copy of the probe, and with it `workers`, until
  // it has handed its result to the main thread.
  auto workers = std::make_shared<int>(0);
  // Both checks block in the probe until the gate opens, so each window is closed or destroyed
  // while its check is still pending.
  s.networkProbe = [gate, workers] {
    while (!*gate) QThread::msleep(5);
    return true;
  };

  KVCheckUpdateWindowController closed(s);
  closed.window();
  closed.closeWindow();
  auto* destroyed = new KVCheckUpdateWindowController(s);
  destroyed->window();
  delete destroyed;

  // Held, besides the workers, by this test, by `s` and by the controller still alive.
  const long idle = 3;
  *gate = true;
  // Two requests show that both checks went on after their windows were gone; the use count
  // falling back to idle shows that each worker has dropped its probe copy, and so has handed its
  // result over.
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/update.plist") == 2; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return workers.use_count() == idle; }, 10000)) << "both workers ended";
  // The checks below then see whatever the handovers did: the closed window stays closed, on pane
  // 0, with no note fields.
  QCoreApplication::sendPostedEvents();  // what they handed over has now run
  EXPECT_TRUE(closed.isClosed());
  EXPECT_EQ(closed.visiblePane(), 0);
  EXPECT_TRUE(closed.noteFields().isEmpty());
}

TEST_F(UpdateWindow, AWindowSystemCloseFadesOutFirst) {
  serve({{"VersionCheck", local}});
  KVCheckUpdateWindowController controller(sources());
  TCImageWindow* window = controller.window();
  window->show();
  // Waits for the fade-in to reach full opacity first, so the close starts from a fully shown
  // window.
  ASSERT_TRUE(waitUntil([&] { return controller.alphaValue() == 1.0; }, 3000));
  windowSystemClose(window);
  EXPECT_TRUE(window->isVisible()) << "the close waits for the fade";
  EXPECT_FALSE(controller.isClosed());
  ASSERT_TRUE(waitUntil([&] { return controller.isClosed(); }, 3000));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(controller.alphaValue(), 0.0) << "closed at the end of the fade-out";
}

TEST_F(UpdateWindow, TheAboutWindowShowsItsTextsAndOpensItsPage) {
  TCPreferenceWindowController about;
  about.window();
  EXPECT_EQ(about.nameLabel()->text(), getLocalizedString("WINDOW_TOP_TITLE"));
  EXPECT_EQ(about.introductionLabel()->text(), getLocalizedString("ABOUT_NODE"));
  EXPECT_EQ(about.copyrightLabel()->text(), getLocalizedString("COPYRIGHT"));
  EXPECT_TRUE(about.versionLabel()->text().contains("1.0"));

  // Clicked as the user clicks it: the About page of the interface language.
  QVariantMap settings = bundleSettings();
  // The German AboutURL's %@ becomes the language segment "de/", as the expected record shows.
  settings["de"] = QVariantMap{{"AboutURL", "https://de.example/%@about.html"}};
  // The About controller was built before this file was written, so the click below reads the link
  // table and the language as they stand when it is clicked.
  ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), settings));
  platform::UserDefaults::standard().setObject("AppleLanguages", QStringList{"de"});
  about.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
  QTest::mouseClick(about.link(), Qt::LeftButton);
  EXPECT_EQ(world::openedRecords(world.layout()), QStringList{"url\thttps://de.example/de/about.html"});
}

// The install button opens the update page as the link table gives it: no
// language segment is put in.
TEST_F(UpdateWindow, InstallOpensTheUpdatePageUnchanged) {
  QVariantMap settings = bundleSettings();
  settings["de"] = QVariantMap{{"UpdateURL", "https://de.example/%@update.html"}};
  ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), settings));
  platform::UserDefaults::standard().setObject("AppleLanguages", QStringList{"de"});
  serve({{"VersionCheck", local + 1}, {"Version", "2.5"}});
  KVCheckUpdateWindowController controller(sources());
  controller.window()->show();
  // Waits for pane 3, the update pane, before clicking install.
  ASSERT_TRUE(waitUntil([&] { return controller.visiblePane() == 3; }, 10000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  QTest::mouseClick(controller.install(), Qt::LeftButton);
  // Compared fully encoded, as QUrl gives the address with its %@ left in: the German table's
  // address is used, but no segment replaces the placeholder.
  EXPECT_EQ(world::openedRecords(world.layout()),
            QStringList{"url\t" + QUrl("https://de.example/%@update.html").toString(QUrl::FullyEncoded)});
  controller.closeWindow();
}

TEST_F(UpdateWindow, TheAboutLinkOpensTheLanguagesPageFromTheLinkTable) {
  QVariantMap settings = bundleSettings();
  // Every language entry goes first, so that only the three set below decide; the segment (de/,
  // jp/, ft/ or none) follows the interface language even when the address comes from the English
  // entry.
  for (const char* language : {"en", "de", "ja", "zh-Hant", "zh-Hans"}) settings.remove(language);
  settings["en"] = QVariantMap{{"AboutURL", "https://en.example/%@about.html"}};
  settings["de"] = QVariantMap{{"AboutURL", "https://de.example/%@about.html"}};
  settings["zh-Hant"] = QVariantMap{{"AboutURL", ""}};
  ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), settings));
  struct Case {
    const char* language;
    const char* opened;
  } cases[] = {
      {"de", "https://de.example/de/about.html"},       // its own address, its own segment
      {"ja", "https://en.example/jp/about.html"},       // no table of its own: the English address
      {"zh-Hant", "https://en.example/ft/about.html"},  // an empty address counts as none
      {"zh-Hans", "https://en.example/about.html"},     // no segment for the language
  };
  for (const Case& c : cases) {
    platform::UserDefaults::standard().setObject("AppleLanguages", QStringList{c.language});
    TCPreferenceWindowController about;
    about.window();
    // click() fires the link without a shown window; records pile up across the cases in the one
    // world, hence last().
    about.link()->click();
    const QStringList opened = world::openedRecords(world.layout());
    ASSERT_FALSE(opened.isEmpty()) << c.language;
    EXPECT_EQ(opened.last(), QStringLiteral("url\t") + c.opened) << c.language;
  }
}

// A minimise or a close from the window system while the About or the update
// window runs modally: the session goes on until the window's own close path
// (its close button; for the update window also the end of the fade-out that
// a close from outside starts) ends it, and the window is never destroyed
// under it.
TEST_F(UpdateWindow, OnlyTheirOwnClosePathsEndTheModalWindows) {
  serve({{"VersionCheck", local}});
  enum Action { Minimise, Close };
  enum Ending { ByTheCloseButton, ByItself };
  struct Case {
    const char* what;
    bool update;
    Action action;
    Ending ending;
  } cases[] = {
      {"About, minimised", false, Minimise, ByTheCloseButton},
      {"About, closed from outside", false, Close, ByItself},
      {"update, minimised", true, Minimise, ByTheCloseButton},
      {"update, closed from outside", true, Close, ByItself},
  };
  for (const Case& c : cases) {
    TCPreferenceWindowController about;
    KVCheckUpdateWindowController update(sources(false));
    TCImageWindow* w = c.update ? update.window() : about.window();
    QPointer<TCImageWindow> guard(w);
    if (c.update) ASSERT_TRUE(waitUntil([&] { return update.alphaValue() == 1.0; }, 3000)) << "faded in";
    // Timers parented to scope are dropped when it dies, so the 10 s fallback cannot fire into a
    // later case after the locals it captured are gone.
    QObject scope;  // the steps below die with this case
    bool runningAfterAction = false, clicked = false;
    double alphaAfterAction = -1;
    // Posted before the session starts, so it runs on the session's own loop inside
    // runModalForWindow.
    QTimer::singleShot(0, &scope, [&] {
      if (c.action == Minimise)
        windowSystemMinimise(w);
      else
        windowSystemClose(w);
      // The next turn of the session's own loop, if it still runs.
      QTimer::singleShot(0, &scope, [&] {
        runningAfterAction = guard && uikit::isRunningModal(w);
        alphaAfterAction = update.alphaValue();
        // The close button is clicked only while the session still runs; otherwise
        // runningAfterAction is already false and the case fails.
        if (c.ending == ByTheCloseButton && runningAfterAction) {
          clicked = true;
          w->standardWindowButton(TCImageWindow::CloseButton)->click();
        }
      });
    });
    // A session that nothing ends fails the case instead of hanging it.
    QTimer::singleShot(10000, &scope, [&] { uikit::stopModalForWindow(w, -1); });
    // The fallback stops the session with -1, so a session that nothing else ends fails here
    // rather than blocking the run.
    EXPECT_EQ(uikit::runModalForWindow(w), 0) << c.what;
    EXPECT_TRUE(runningAfterAction) << c.what;
    EXPECT_EQ(clicked, c.ending == ByTheCloseButton) << c.what;
    ASSERT_FALSE(guard.isNull()) << c.what;
    EXPECT_FALSE(w->isVisible()) << c.what;
    if (c.update) {
      EXPECT_TRUE(update.isClosed()) << c.what;
      if (c.action == Close) {
        EXPECT_GT(alphaAfterAction, 0.0) << c.what << ": the session runs through the fade";
        EXPECT_EQ(update.alphaValue(), 0.0) << c.what << ": and ends when it has faded out";
      }
    }
  }
}

TEST_F(UpdateWindow, TheSmallWindowsMoveByTheirBackground) {
  TCPreferenceWindowController about;
  KVCheckUpdateWindowController update(sources(false));
  DiskListWC browser;
  FullDiskAccessViewController access;
  struct Case {
    const char* what;
    TCImageWindow* window;
  } cases[] = {
      {"About", about.window()},
      {"update", update.window()},
      {"file browser", browser.window()},
      {"Full Disk Access", access.window()},
  };
  const QPoint by(-30, 45);
  for (const Case& c : cases) {
    TCImageWindow* w = c.window;
    w->show();
    // Below the bar, at the left edge: no control there.
    const QPoint at(4, int(w->titleBarHeight()) + 20);
    // When a background widget covers the point, the press goes to it in its own coordinates;
    // otherwise to the window itself.
    QWidget* target = w->childAt(at);
    if (!target) target = w;
    const QPoint local = target->mapFrom(w, at);
    const QPoint before = w->pos();
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    QTest::mouseMove(target, local + by);
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + by);
    // The window must end exactly the drag's offset, (-30, 45), from where it started.
    EXPECT_TRUE(waitUntil([&] { return w->pos() == before + by; }, 2000)) << c.what;
    w->hide();
  }
}

}  // namespace

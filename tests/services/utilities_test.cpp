/*
 * Tests the shared utility services, mostly inside a fresh TestWorld sandbox. The areas covered
 * are byte-size text, the system version number, language segments in links and URL lookup,
 * localized strings after a language switch, the alert helpers, the network probe and color
 * components. Language-dependent tests set AppleLanguages through the standard user defaults
 * before each lookup, so every call reads what the test just wrote. Alert tests queue a zero-delay
 * timer before runAlert or askAlert blocks, so the queued action runs inside the modal loop and
 * ends it.
 */
#include "DarkDesktop.h"
#include "TestWorld.h"
#include "platform/Bundle.h"
#include "platform/Jobs.h"
#include "platform/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "services/Color.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Settings.h"

#include <QDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <QAbstractButton>
#include <gtest/gtest.h>

// Units step by 1000, and a value just under a boundary stays in the smaller unit with two
// decimals. For example, 999999 is 999.999 KB and prints as "1000.00 KB", not "1.00 MB". Values
// under 1000, negatives included, print whole with "byte".
TEST(SizeTexts, DecimalUnitsAtTheirBoundaries) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 byte"},          {999, "999 byte"},         {-5, "-5 byte"},
      {1000, "1.00 KB"},      {999999, "1000.00 KB"},    {1000000, "1.00 MB"},
      {1500000, "1.50 MB"},   {999999999, "1000.00 MB"}, {1000000000, "1.00 GB"},
      {999999999999, "1000.00 GB"}, {1000000000000, "1.00 TB"}, {2500000000000, "2.50 TB"},
  };
  // Both signed-size functions must give the same text for every row.
  for (const Case& c : cases) {
    EXPECT_EQ(KVPublicUtilities::longlongConvertVolSpace(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(KVPublicUtilities::longlongDiskSize(c.bytes), c.text) << c.bytes;
  }
  // The unsigned variant reports 2000000000000 bytes in GB, as "2000.00 GB", where the signed
  // functions move on to TB for values this large.
  EXPECT_EQ(KVPublicUtilities::convertVolSpace(2000000000000ULL), "2000.00 GB");
  EXPECT_EQ(KVPublicUtilities::convertVolSpace(999ULL), "999 byte");
}

// The number is major times 100 plus minor, and any third part is dropped. For example, "10.14.6"
// gives 10*100+14 = 1014, and "26.0" gives 2600.
TEST(SystemVersionNumber, MajorTimesHundredPlusMinor) {
  struct Case {
    const char* version;
    int number;
  };
  for (const Case c : {Case{"10.9", 1009}, Case{"10.14.6", 1014}, Case{"10.15", 1015}, Case{"11.2", 1102},
                       Case{"12.6", 1206}, Case{"13.0", 1300}, Case{"14.1", 1401}, Case{"26.0", 2600}}) {
    world::CreateOptions options;
    options.productVersion = c.version;
    // Each iteration builds its own world with that product version, so getSystemVersion reads a
    // plist written for this case only.
    TestWorld w(options);
    EXPECT_EQ(KVPublicUtilities::getSystemVersion(), c.number) << c.version;
  }
  TestWorld w;
  // With the version plist gone, the function falls back to 1000.
  QFile::remove(w.host("/System/Library/CoreServices/SystemVersion.plist"));
  EXPECT_EQ(KVPublicUtilities::getSystemVersion(), 1000);
}

// A language with its own site section has its segment plus "/" put in place of "%@". English and
// simplified Chinese have no segment, so "%@" simply disappears. Only "%@" is replaced; "%20" and
// "%d" stay literal.
TEST(Links, SegmentPerLanguageAndLiteralFill) {
  TestWorld w;
  auto& d = platform::UserDefaults::standard();
  struct Case {
    const char* code;
    const char* segment;
  };
  for (const Case c : {Case{"zh-Hant", "ft"}, Case{"pt-BR", "pt"}, Case{"ja", "jp"}, Case{"de", "de"},
                       Case{"es", "es"}, Case{"fr", "fr"}, Case{"tr", "tr"}, Case{"en", ""},
                       Case{"zh-Hans", ""}}) {
    d.setObject("AppleLanguages", QStringList{c.code});
    EXPECT_EQ(KVPublicUtilities::getlinkLang(), c.segment) << c.code;
    const QString filled = KVPublicUtilities::setLangWithLink("https://x.example/%@help%20page?q=%d");
    const QString expected = QString("https://x.example/%1help%20page?q=%d")
                                 .arg(QString(c.segment).isEmpty() ? "" : QString(c.segment) + "/");
    EXPECT_EQ(filled, expected) << c.code;
  }
}

// GetUrl reads the current language's table first. It falls back to the English table when the key
// is missing there or its value is empty, and a key found in neither gives a null string.
TEST(Links, GetUrlFallsBackToEnglish) {
  TestWorld w;
  w.copyBundle();
  QVariantMap s = bundleSettings();
  s["en"] = QVariantMap{{"Support", "https://en/support"}, {"OnlyEn", "https://en/only"}};
  s["de"] = QVariantMap{{"Support", "https://de/support"}, {"OnlyEn", ""}};
  // Dropping the "fr" table lets the last check cover a language that has no table at all.
  s.remove("fr");
  ASSERT_TRUE(plist::writeFile(bundleSettingsPath(), s));
  auto& d = platform::UserDefaults::standard();
  d.setObject("AppleLanguages", QStringList{"de"});
  EXPECT_EQ(KVLinkUrl::GetUrl("Support"), "https://de/support");
  EXPECT_EQ(KVLinkUrl::GetUrl("OnlyEn"), "https://en/only");  // empty in the language table
  EXPECT_TRUE(KVLinkUrl::GetUrl("Nowhere").isNull());
  d.setObject("AppleLanguages", QStringList{"fr"});  // no table at all
  EXPECT_EQ(KVLinkUrl::GetUrl("Support"), "https://en/support");
}

// MainSetLanguage chooses which .lproj folder getLocalizedString reads, and a missing key comes
// back as itself. An empty name is ignored, and a name with no folder goes back to the lookup
// driven by AppleLanguages.
TEST(Localization, LookupFollowsTheSwitch) {
  TestWorld w;
  const QString bundle = w.copyBundle();
  const QString res = bundle + "/Contents/Resources/";
  QDir().mkpath(res + "en.lproj");
  QDir().mkpath(res + "de.lproj");
  plist::writeFile(res + "en.lproj/Localizable.strings", QVariantMap{{"Hello", "Hello"}});
  plist::writeFile(res + "de.lproj/Localizable.strings", QVariantMap{{"Hello", "Hallo"}});
  platform::UserDefaults::standard().setObject("AppleLanguages", QStringList{"en"});
  EXPECT_EQ(getLocalizedString(""), "");
  EXPECT_EQ(getLocalizedString("Hello"), "Hello");
  MainBundle::MainSetLanguage("de");
  EXPECT_EQ(getLocalizedString("Hello"), "Hallo");
  EXPECT_EQ(getLocalizedString("Missing key"), "Missing key");
  MainBundle::MainSetLanguage(QString());  // ignored
  EXPECT_EQ(getLocalizedString("Hello"), "Hallo");
  MainBundle::MainSetLanguage("xx");  // no folder: the ordinary lookup
  EXPECT_EQ(getLocalizedString("Hello"), "Hello");
  MainBundle::MainSetLanguage("../../de");  // never a path
  // The folder is still en.lproj, so the name with path parts was not resolved to de.lproj.
  EXPECT_EQ(platform::Bundle::mainBundle().localizationFolder(), res + "en.lproj");
}

// The title becomes the main text and the message becomes the informative text, with "%" sequences
// kept as typed. The first button answers 1 and the second 0, and neither button takes keyboard
// focus.
TEST(Alert, MessageIsShownLiterallyAndButtonsAnswerOneAndZero) {
  QMessageBox* alert = KVPublicUtilities::getAlertWithTitle("Title", "100% %@ %d done", "OK", "Cancel");
  EXPECT_EQ(alert->text(), "Title");
  EXPECT_EQ(alert->informativeText(), "100% %@ %d done");
  ASSERT_EQ(alert->buttons().size(), 2);
  for (QAbstractButton* b : alert->buttons()) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  for (const auto& [title, answer] : {std::pair{"OK", 1}, std::pair{"Cancel", 0}}) {
    QAbstractButton* target = nullptr;
    for (QAbstractButton* b : alert->buttons())
      if (b->text() == title) target = b;
    ASSERT_NE(target, nullptr);
    // The click is queued before runAlert enters its modal loop, so it fires inside that loop and
    // ends it with the clicked button's answer.
    QTimer::singleShot(0, target, &QAbstractButton::click);
    EXPECT_EQ(KVPublicUtilities::runAlert(alert), answer);
  }
  delete alert;
}

// A tool's output is shown as it came: markup in it is text, not formatting.
TEST(Alert, ToolOutputIsPlainText) {
  // Each string contains tags or an entity that rich text would render; the labels must show them
  // unchanged.
  const QString outputs[] = {"<b>x</b>", "disk2 <i>busy</i> &amp; locked", "a<br>b"};
  for (const QString& output : outputs) {
    std::unique_ptr<QMessageBox> alert(KVPublicUtilities::getAlertWithTitle("<b>Title</b>", output, "OK", ""));
    QList<QLabel*> shown;
    for (QLabel* label : alert->findChildren<QLabel*>())
      if (label->text() == output || label->text() == "<b>Title</b>") shown << label;
    ASSERT_EQ(shown.size(), 2) << qPrintable(output);
    for (QLabel* label : shown) EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->text());
  }
}

// DarkDesktop puts the desktop in a dark appearance for this scope. notLight returns an empty
// string for a light palette, so the alert and every child widget must keep a light look.
TEST(Alert, KeepsTheLightLookOnADarkDesktop) {
  DarkDesktop dark;
  std::unique_ptr<QMessageBox> alert(KVPublicUtilities::getAlertWithTitle("Title", "Text", "OK", "Cancel"));
  alert->show();
  EXPECT_EQ(notLight(alert->palette()), std::string());
  for (QWidget* child : alert->findChildren<QWidget*>())
    EXPECT_EQ(notLight(child->palette()), std::string()) << child->metaObject()->className();
}

// Escape and closing the window both give kAlertDismissed, which differs from the button answers 1
// and 0. This holds with a second button and with an empty second title.
TEST(Alert, EscapeAndTheCloseBoxAnswerNeitherButton) {
  struct Case { const char* name; std::function<void(QMessageBox*)> dismiss; } cases[] = {
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
      {"the close box", [](QMessageBox* box) { box->close(); }},
  };
  for (const Case& c : cases) {
    for (const char* second : {"Cancel", ""}) {
      std::unique_ptr<QMessageBox> alert(KVPublicUtilities::getAlertWithTitle("Title", "Text", "OK", second));
      QMessageBox* box = alert.get();
      // The lambda captures c by reference; that is valid because runAlert returns inside the same
      // loop iteration.
      QTimer::singleShot(0, box, [&c, box] { c.dismiss(box); });
      EXPECT_EQ(KVPublicUtilities::runAlert(box), KVPublicUtilities::kAlertDismissed) << c.name << " / " << second;
    }
  }
}

// While a quit ends the jobs, the window is hidden: a job's late report asks the
// user nothing and no modal loop holds the quit, whether or not an answer waits.
TEST(Alert, AsksNothingWhileAQuitIsUnderWay) {
  // The same checks run once with no preloaded answer and once with one.
  for (const bool answerWaits : {false, true}) {
    SCOPED_TRACE(answerWaits ? "an answer waits" : "no answer waits");
    KVPublicUtilities::clearAnsweredAlerts();
    // setNextAnswer preloads an answer. During a quit it must stay unused and answeredAlerts must
    // stay empty, so the askAlert after the scope still receives 1.
    if (answerWaits) KVPublicUtilities::setNextAnswer(1);
    bool shown = false;
    QTimer watch;  // closes an alert that comes up anyway, so the check fails instead of hanging
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = true;
        box->done(0);
      }
    });
    // Polls every 20 ms for a modal message box.
    watch.start(20);
    int answer = 0;
    {
      // QuitScope marks a quit as under way only until the end of this block.
      platform::QuitScope quitting;
      answer = KVPublicUtilities::askAlert("Could not create", "Retry?", "Retry", "Cancel");
    }
    EXPECT_EQ(answer, KVPublicUtilities::kAlertDismissed);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(KVPublicUtilities::answeredAlerts().isEmpty());
    // Once the quit is over (a test's, here), alerts ask again.
    if (answerWaits) EXPECT_EQ(KVPublicUtilities::askAlert("Title", "Text", "OK", "Cancel"), 1);
  }
  KVPublicUtilities::clearAnsweredAlerts();
}

// isCanBeUseNetWork is true whenever any HTTP response comes back, error statuses and empty bodies
// included. It is false for a server that stays silent or a port with no listener, and it must
// answer within about five seconds.
TEST(NetworkProbe, AnswersWhetherDataCameBack) {
  // What a loopback server answers each request with; empty: it accepts and
  // never answers.
  struct Case {
    const char* name;
    QByteArray answer;
    bool usable;
  };
  const Case cases[] = {
      {"a page", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", true},
      {"an error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found", true},
      {"an error without a body", "HTTP/1.1 503 Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
      {"a server that never answers", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [s, &c] {
        s->readAll();
        // With an empty answer, the request is read but the socket stays open and silent, so the
        // probe has to time out.
        if (c.answer.isEmpty()) return;
        s->write(c.answer);
        s->disconnectFromHost();
      });
    });
    KVPublicUtilities::setNetworkProbeURL(QUrl(QString("http://127.0.0.1:%1/").arg(server.serverPort())));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(KVPublicUtilities::isCanBeUseNetWork(), c.usable);
    EXPECT_LT(clock.elapsed(), 6500);  // five seconds and some slack
  }
  // Nobody listening.
  quint16 port = 0;
  {
    // The server is destroyed at the end of this block, leaving a port that nobody listens on.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    port = gone.serverPort();
  }
  KVPublicUtilities::setNetworkProbeURL(QUrl(QString("http://127.0.0.1:%1/").arg(port)));
  EXPECT_FALSE(KVPublicUtilities::isCanBeUseNetWork());
}

// getColor takes 0 to 255 channels and an alpha already in 0 to 1. For example, 74 becomes 74/255
// ≈ 0.290, and 255 becomes 1.0.
TEST(Color, ComponentsOverTwoFiftyFive) {
  const QColor c = getColor(74, 158, 255, 0.5);
  EXPECT_NEAR(c.redF(), 74 / 255.0, 1e-4);
  EXPECT_NEAR(c.greenF(), 158 / 255.0, 1e-4);
  EXPECT_NEAR(c.blueF(), 1.0, 1e-4);
  EXPECT_NEAR(c.alphaF(), 0.5, 1e-4);
}

/*
 * Unit tests for the update check's helpers. They cover turning a VersionCheck value into a
 * number, deciding from a local and a remote value whether an update exists, and choosing release
 * notes by language with an English fallback while passing over values of the wrong type. They
 * also cover ordering note keys, laying notes out in a fixed column, measuring wrapped text, and
 * reading a property-list description from an HTTP or file URL. The HTTP reads go to a loopback
 * server from a worker thread, while the main thread turns an event loop until the worker sets its
 * flag.
 */
#include "shell/UpdateCheck.h"

#include "platform/plist/PropertyList.h"
#include "shell/LoopbackHttpServer_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace update;

namespace {

// Integers pass through, including one beyond 32 bits; text is trimmed before it is parsed, so " 8
// " gives 8; text without a number, an empty variant and a dictionary all give 0.
TEST(UpdateCheck, VersionCheckValues) {
  struct Case { const char* what; QVariant value; qint64 expected; };
  const Case cases[] = {
      {"integer", QVariant(12), 12},
      {"64-bit", QVariant(qint64(5000000000)), 5000000000},
      {"text holding a number", QVariant(QString("7")), 7},
      {"text with spaces", QVariant(QString(" 8 ")), 8},
      {"text without a number", QVariant(QString("new")), 0},
      {"missing", QVariant(), 0},
      {"a dictionary", QVariant(QVariantMap{{"a", 1}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(versionCheckValue(c.value), c.expected) << c.what;
}

TEST(UpdateCheck, ComparesRemoteWithLocal) {
  struct Case { const char* what; std::optional<QVariantMap> remote; bool update; };
  const Case cases[] = {
      {"equal is up to date", QVariantMap{{"VersionCheck", 10}}, false},
      {"one more is an update", QVariantMap{{"VersionCheck", 11}}, true},
      {"text one more", QVariantMap{{"VersionCheck", QString("11")}}, true},
      {"older remote", QVariantMap{{"VersionCheck", 9}}, false},
      {"no key counts as 0", QVariantMap{{"Version", "2.0"}}, false},
      {"no description counts as 0", std::nullopt, false},
  };
  // Only a remote value strictly above the local 10 counts: 11 as a number or as text is an
  // update, 10 and 9 are not, and a missing key or a missing description reads as 0.
  for (const Case& c : cases) EXPECT_EQ(isUpdateAvailable(10, c.remote), c.update) << c.what;
}

TEST(UpdateCheck, ChoosesNotesOfTheInterfaceLanguageElseEnglish) {
  const QVariantMap en{{"1", "Faster copies"}};
  const QVariantMap ja{{"1", "高速化"}};
  const QVariantMap both{{"Localization", QVariantMap{{"en", en}, {"ja", ja}}}};
  const QVariantMap englishOnly{{"Localization", QVariantMap{{"en", en}}}};
  EXPECT_EQ(notesForLanguage(both, "ja"), ja);
  EXPECT_EQ(notesForLanguage(englishOnly, "de"), en);
  // The fallback is English only: asking "de" of a table holding just "fr" gives no notes, as does
  // a description without a Localization entry.
  EXPECT_TRUE(notesForLanguage(QVariantMap{{"Localization", QVariantMap{{"fr", ja}}}}, "de").isEmpty());
  EXPECT_TRUE(notesForLanguage(QVariantMap{}, "en").isEmpty());
}

// The description comes from outside: values of the wrong type are passed over,
// never read as something else.
TEST(UpdateCheck, PassesOverValuesOfTheWrongType) {
  const QVariantMap en{{"1", "Faster copies"}};
  struct Case { const char* what; QVariantMap description; QString language; QVariantMap notes; };
  // A Localization that is not a dictionary gives no notes; a language entry that is text is
  // passed over for the English one; inside a notes dictionary only text and numbers stay, a
  // number turned into text (42 gives "42").
  const Case cases[] = {
      {"Localization a text", {{"Localization", "en"}}, "en", {}},
      {"Localization a list", {{"Localization", QVariantList{en}}}, "en", {}},
      {"the language's entry a text, English a dictionary",
       {{"Localization", QVariantMap{{"ja", "高速化"}, {"en", en}}}}, "ja", en},
      {"English a list", {{"Localization", QVariantMap{{"en", QVariantList{"a"}}}}}, "de", {}},
      {"notes of every kind: only texts and numbers stay",
       {{"Localization",
         QVariantMap{{"en", QVariantMap{{"1", "text"},
                                        {"2", 42},
                                        {"3", QVariantMap{{"x", "y"}}},
                                        {"4", QVariantList{"a", "b"}},
                                        {"5", QByteArray("raw")},
                                        {"6", QDateTime(QDate(2024, 1, 1), QTime(0, 0))}}}}}},
       "en",
       {{"1", "text"}, {"2", "42"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(notesForLanguage(c.description, c.language), c.notes) << c.what;

  struct TextCase { const char* what; QVariant value; QString text; };
  const TextCase texts[] = {
      {"text", QString("2.1"), "2.1"},
      {"number", 3, "3"},
      {"missing", QVariant(), QString()},
      {"dictionary", QVariantMap{{"a", "2.1"}}, QString()},
      {"list", QVariantList{"2.1"}, QString()},
      {"data", QByteArray("2.1"), QString()},
  };
  for (const TextCase& c : texts) {
    EXPECT_EQ(textValue(c.value), c.text) << c.what;
    // Checked apart because an empty and a null QString compare equal: for values it does not
    // read, textValue must give a null string, not an empty one.
    EXPECT_EQ(textValue(c.value).isNull(), c.text.isNull()) << c.what;
  }
}

TEST(UpdateCheck, SortsKeysAsPlainText) {
  QVariantMap notes;
  for (int i = 1; i <= 12; ++i) notes.insert(QString::number(i), QString("note %1").arg(i));
  // Text order puts "10" to "12" between "1" and "2".
  EXPECT_EQ(sortedNoteKeys(notes), (QStringList{"1", "10", "11", "12", "2", "3", "4", "5", "6",
                                                "7", "8", "9"}));
}

TEST(UpdateCheck, LaysRowsOutFromTheTop) {
  const QVariantMap three{{"1", "a"}, {"2", "b"}, {"3", "c"}};
  NotesLayout layout = layoutNotes(three, [](const QString&) { return 15.0; });
  // With every row measured at 15, the document keeps its minimum height of 121; rows are 400 wide
  // at x 10 and 25 tall, and y counts from the bottom, so the first row sits at 121 - 25 = 96,
  // then 71 and 46.
  EXPECT_EQ(layout.documentHeight, 121);
  ASSERT_EQ(layout.rows.size(), 3);
  EXPECT_EQ(layout.rows[0].frame, QRectF(10, 96, 400, 25));
  EXPECT_EQ(layout.rows[1].frame, QRectF(10, 71, 400, 25));
  EXPECT_EQ(layout.rows[2].frame, QRectF(10, 46, 400, 25));
  EXPECT_EQ(layout.rows[0].shown, "1. a");
  EXPECT_EQ(layout.rows[0].text, "a");

  // Wrapped notes grow their rows and the document beyond its minimum.
  // Each row is measured on what it shows, its key included.
  const QVariantMap tall{{"1", "long"}, {"2", "short"}, {"3", "long"}};
  QStringList measured;
  layout = layoutNotes(tall, [&measured](const QString& t) {
    measured << t;
    return t.endsWith("long") ? 60.0 : 12.0;
  });
  EXPECT_EQ(measured, (QStringList{"1. long", "2. short", "3. long"}));
  // Heights 60 + 25 + 60 = 145 exceed 121, so the document grows to 145; the short row measured at
  // 12 still takes 25. Tops go 145 - 60 = 85, 85 - 25 = 60, 60 - 60 = 0.
  EXPECT_EQ(layout.documentHeight, 145);
  EXPECT_EQ(layout.rows[0].frame, QRectF(10, 85, 400, 60));
  EXPECT_EQ(layout.rows[1].frame, QRectF(10, 60, 400, 25));
  EXPECT_EQ(layout.rows[2].frame, QRectF(10, 0, 400, 60));

  // No notes at all still give the minimum height.
  EXPECT_EQ(layoutNotes({}, [](const QString&) { return 0.0; }).documentHeight, 121);
}

TEST(UpdateCheck, MeasuresWrappedText) {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // In a 400-wide column a single word measures above zero, and 200 repeats wrap to more than five
  // times that height.
  const double one = heightForStringDrawing("word", font, 400);
  const double many = heightForStringDrawing(QString("word ").repeated(200), font, 400);
  EXPECT_GT(one, 0);
  EXPECT_GT(many, one * 5);
}

// Calls dictionaryWithContentsOfURL with a timeout argument of 5000 on a worker thread. A timer
// checks the atomic flag every 5 ms and quits the local loop once it is set; result is read only
// after join, which orders the worker's write before the read.
std::optional<QVariantMap> readOnWorker(const QUrl& url) {
  // The check reads on its own thread while the main thread keeps serving.
  std::optional<QVariantMap> result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = dictionaryWithContentsOfURL(url, 5000);
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] { if (done) loop.quit(); });
  poll.start(5);
  loop.exec();
  worker.join();
  return result;
}

// A 200 with a valid property list yields it after exactly one request; a 200 whose body is no
// property list and a 404 with a valid one both yield nothing, as does the same address once the
// server is closed.
TEST(UpdateCheck, ReadsTheDescriptionOverHttp) {
  LoopbackHttpServer server;
  const QVariantMap description{{"VersionCheck", 11}, {"Version", "2.1"}};
  server.serve("/update.plist", 200, plist::toXml(description));
  server.serve("/broken.plist", 200, "<html>not a property list</html>");
  server.serve("/missing.plist", 404, plist::toXml(description));

  EXPECT_EQ(readOnWorker(server.url("/update.plist")), description);
  EXPECT_EQ(server.requestCount("/update.plist"), 1);
  EXPECT_EQ(readOnWorker(server.url("/broken.plist")), std::nullopt);
  EXPECT_EQ(readOnWorker(server.url("/missing.plist")), std::nullopt);

  // The URL is taken before the close, so the last read goes to an address nothing answers any
  // more.
  const QUrl closed = server.url("/update.plist");
  server.close();
  EXPECT_EQ(readOnWorker(closed), std::nullopt);
}

TEST(UpdateCheck, ReadsAFileUrl) {
  QTemporaryDir dir;
  const QVariantMap description{{"VersionCheck", 3}};
  ASSERT_TRUE(plist::writeFile(dir.filePath("d.plist"), description));
  // A file URL reads the same way, through the default timeout; a file that does not exist gives
  // nullopt.
  EXPECT_EQ(dictionaryWithContentsOfURL(QUrl::fromLocalFile(dir.filePath("d.plist"))), description);
  EXPECT_EQ(dictionaryWithContentsOfURL(QUrl::fromLocalFile(dir.filePath("none.plist"))),
            std::nullopt);
}

}  // namespace

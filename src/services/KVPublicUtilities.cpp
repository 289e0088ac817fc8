/*
 * Shared helpers: size texts in decimal units, the system version, a network probe, modal alerts
 * that tests can answer in advance, language codes for links, and font names kept in the user
 * settings. The alerts follow one path: getAlertWithTitle builds a box whose buttons carry their
 * answer as a property, askAlert owns it, and runAlert either uses a queued test answer or runs
 * the box and reads the property of the clicked button.
 */
#include "services/KVPublicUtilities.h"

#include "services/Appearance.h"

#include "platform/Jobs.h"
#include "platform/SystemInfo.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/Settings.h"
#include "services/WindowActivation.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <memory>
#include <QTimer>
#include <mutex>

namespace {

std::mutex g_probeMutex;
QUrl g_probeUrl("https://www.wikipedia.org/");

// Decimal units: 999 gives "999 byte", 1000 gives "1.00 KB", 1,500,000 gives "1.50 MB". Without
// terabytes, 2e12 stays "2000.00 GB".
QString sizeText(double bytes, bool terabytes) {
  // Divide in double precision, show the quotient narrowed to single precision.
  auto shown = [](double q) { return double(float(q)); };
  if (bytes <= 999) return QString::asprintf("%.0f byte", shown(bytes));
  if (bytes < 1e6) return QString::asprintf("%0.2f KB", shown(bytes / 1e3));
  if (bytes < 1e9) return QString::asprintf("%0.2f MB", shown(bytes / 1e6));
  if (!terabytes || bytes < 1e12) return QString::asprintf("%0.2f GB", shown(bytes / 1e9));
  return QString::asprintf("%0.2f TB", shown(bytes / 1e12));
}

// Qt would click the alternate (reject-role) button on Escape or on the close
// box; an alternate can be the destructive choice, so both end the alert with
// no button clicked instead.
class Alert : public QMessageBox {
 protected:
  // Escape rejects with no button clicked, so runAlert finds clickedButton null.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  // Goes straight to QDialog's handling, skipping QMessageBox's.
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

}  // namespace

// The two signed forms go up to TB; convertVolSpace stops at GB.
QString KVPublicUtilities::longlongConvertVolSpace(qint64 bytes) { return sizeText(double(bytes), true); }
QString KVPublicUtilities::longlongDiskSize(qint64 bytes) { return sizeText(double(bytes), true); }
QString KVPublicUtilities::convertVolSpace(quint64 bytes) { return sizeText(double(bytes), false); }

void KVPublicUtilities::getSystemVersionMajor(int* major, int* minor, int* bugFix) {
  // When the version cannot be read, 10.0.0 is reported.
  int a = 10, b = 0, c = 0;
  if (!platform::systemVersion(&a, &b, &c)) {
    SystemLog("Unable to obtain system version: %ld", -1L);
    a = 10, b = 0, c = 0;
  }
  if (major) *major = a;
  if (minor) *minor = b;
  if (bugFix) *bugFix = c;
}

int KVPublicUtilities::getSystemVersion() {
  int major = 10, minor = 0;
  getSystemVersionMajor(&major, &minor, nullptr);
  // Minor is padded to two digits: 10 and 15 give 1015, 11 and 2 give 1102.
  const QString text = QString::asprintf("%u", unsigned(major)) +
                       QString::asprintf(minor < 10 ? "0%u" : "%u", unsigned(minor));
  return text.toInt();
}

void KVPublicUtilities::setNetworkProbeURL(const QUrl& url) {
  std::lock_guard lock(g_probeMutex);
  g_probeUrl = url;
}

bool KVPublicUtilities::isCanBeUseNetWork() {
  QUrl url;
  {
    std::lock_guard lock(g_probeMutex);
    url = g_probeUrl;
  }
  // Blocks the caller in a local event loop for at most about 5 seconds; the single-shot timer
  // ends the wait even if the transfer timeout does not fire.
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(5000);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  // Any answer counts, an HTTP error page too: the network carried it. A
  // server that accepts and stays silent leaves the reply unfinished.
  const bool answered =
      reply->isFinished() && (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
                              !reply->readAll().isEmpty());
  // A reply still running is aborted before it is handed to deleteLater.
  reply->abort();
  reply->deleteLater();
  return answered;
}

QMessageBox* KVPublicUtilities::getAlertWithTitle(const QString& title, const QString& message,
                                                  const QString& defaultButton,
                                                  const QString& alternateButton) {
  // The caller owns the returned box; askAlert holds it in a unique_ptr.
  auto* alert = new Alert;
  appearance::forceLightAppearance(alert);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(title);
  alert->setInformativeText(message);
  // The informative label has its own format: a tool's output shows literally.
  if (auto* info = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    info->setTextFormat(Qt::PlainText);
  QPushButton* def = alert->addButton(defaultButton, QMessageBox::AcceptRole);
  alert->setDefaultButton(def);
  def->setFocusPolicy(Qt::NoFocus);
  // runAlert returns this property: 1 for the default button, 0 for the alternate.
  def->setProperty("qdcAlertAnswer", 1);
  // An alert that only informs has its one button.
  if (!alternateButton.isEmpty()) {
    QPushButton* alt = alert->addButton(alternateButton, QMessageBox::RejectRole);
    alt->setFocusPolicy(Qt::NoFocus);
    alt->setProperty("qdcAlertAnswer", 0);
  }
  return alert;
}

namespace {
// Test hooks: queued answers are used first in, first out, and each alert they answer is recorded.
QList<int>& nextAnswers() {
  static QList<int> answers;
  return answers;
}
QStringList& answered() {
  static QStringList list;
  return list;
}
}  // namespace

void KVPublicUtilities::setNextAnswer(int answer) { nextAnswers().append(answer); }
QStringList KVPublicUtilities::answeredAlerts() { return answered(); }
void KVPublicUtilities::clearAnsweredAlerts() {
  answered().clear();
  nextAnswers().clear();
}

int KVPublicUtilities::askAlert(const QString& title, const QString& message, const QString& defaultButton,
                                const QString& alternateButton) {
  const std::unique_ptr<QMessageBox> alert(getAlertWithTitle(title, message, defaultButton, alternateButton));
  return runAlert(alert.get());
}

int KVPublicUtilities::runAlert(QMessageBox* alert) {
  if (!alert) return 0;
  // A quit has hidden the window and is ending the jobs: what they report then
  // asks the user nothing, and no modal loop holds the quit.
  if (platform::quitUnderWay()) return kAlertDismissed;
  // A queued answer ends the alert without showing it, recording its title and message joined by a
  // newline.
  if (!nextAnswers().isEmpty()) {
    answered().append(alert->text() + "\n" + alert->informativeText());
    return nextAnswers().takeFirst();
  }
  {
    // The activation object lives only while the modal loop runs.
    ReturnActivation activation;
    alert->exec();
  }
  QAbstractButton* clicked = alert->clickedButton();
  // No clicked button (Escape or the close box) gives kAlertDismissed.
  return clicked ? clicked->property("qdcAlertAnswer").toInt() : kAlertDismissed;
}

QString KVPublicUtilities::getLangauage() { return bundleSettings().value("CurLanguage").toString(); }

void KVPublicUtilities::setLangauage(const QString& name) { writeBundleSettingsValue("CurLanguage", name); }

// The first entry of AppleLanguages, or empty when there is none.
QString KVPublicUtilities::getLangSort() {
  const QVariant langs = platform::UserDefaults::standard().objectForKey("AppleLanguages");
  const QStringList list = langs.toStringList();
  return list.isEmpty() ? QString() : list.first();
}

// Maps the language code to a link segment: "zh-Hant" to "ft", "pt-BR" to "pt", "ja" to "jp", and
// five codes as they stand; every other code gives an empty segment.
QString KVPublicUtilities::getlinkLang() {
  const QString code = getLangSort();
  if (code == "zh-Hant") return "ft";
  if (code == "pt-BR") return "pt";
  if (code == "ja") return "jp";
  if (code == "de" || code == "es" || code == "fr" || code == "tr") return code;
  return QString();
}

QString KVPublicUtilities::setLangWithLink(const QString& pattern) {
  const QString segment = getlinkLang();
  QString out = pattern;
  const int at = out.indexOf("%@");
  // Replaced literally: an address is never a format ("%" in it stays).
  if (at >= 0) out.replace(at, 2, segment.isEmpty() ? QString() : segment + "/");
  return out;
}

void KVPublicUtilities::writeFont(const QString& key, const QFont& font) {
  // With no readable settings nothing is written; only the family name is kept.
  auto settings = readUserSettings();
  if (!settings) return;
  settings->insert(key, font.family());
  writeUserSettings(*settings);
}

QString KVPublicUtilities::readFont(const QString& key) {
  // A missing key or unreadable settings give an empty name.
  return readUserSettings().value_or(QVariantMap()).value(key).toString();
}

void KVPublicUtilities::writRegularFont(const QFont& f) { writeFont("FontRegular", f); }
void KVPublicUtilities::writLightFont(const QFont& f) { writeFont("FontLight", f); }
void KVPublicUtilities::writMBoldFont(const QFont& f) { writeFont("FontMBold", f); }
void KVPublicUtilities::writSBoldFont(const QFont& f) { writeFont("FontSBold", f); }
void KVPublicUtilities::writBoldFont(const QFont& f) { writeFont("FontBold", f); }
QString KVPublicUtilities::getRegularFontName() { return readFont("FontRegular"); }
QString KVPublicUtilities::getLightFontName() { return readFont("FontLight"); }
QString KVPublicUtilities::getMBoldFontName() { return readFont("FontMBold"); }
QString KVPublicUtilities::getSBoldFontName() { return readFont("FontSBold"); }
QString KVPublicUtilities::getBoldFontName() { return readFont("FontBold"); }

void KVPublicUtilities::writeFileWithTab(const QString&) {}

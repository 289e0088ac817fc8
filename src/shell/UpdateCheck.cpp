/*
 * Turns the update description, a property-list dictionary, into what the update window shows.
 * dictionaryWithContentsOfURL reads it from a file or over the network, isUpdateAvailable compares
 * its VersionCheck with the local number, notesForLanguage picks the note texts for a language,
 * and layoutNotes orders those notes by key and gives each a frame in a bottom-origin document
 * view using a text-height measure such as heightForStringDrawing. versionCheckValue and textValue
 * accept only the value types listed in their switches and turn anything else into 0 or a null
 * text.
 */
#include "shell/UpdateCheck.h"

#include "platform/plist/PropertyList.h"

#include <QEventLoop>
#include <QFile>
#include <QFontMetricsF>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace update {

qint64 versionCheckValue(const QVariant& value) {
  bool ok = false;
  qint64 number = 0;
  // A text must hold an integer once trimmed: " 42 " gives 42 and "1.2" gives 0; numbers and
  // booleans go through toLongLong, so true gives 1.
  switch (value.typeId()) {
    case QMetaType::QString: number = value.toString().trimmed().toLongLong(&ok); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool: number = value.toLongLong(&ok); break;
    default: break;
  }
  // A failed conversion counts as 0, so a malformed remote value never reads as newer.
  return ok ? number : 0;
}

QString textValue(const QVariant& value) {
  // Booleans fall to the default and give a null text, unlike in versionCheckValue.
  switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toString();
    default: return QString();
  }
}

bool isUpdateAvailable(qint64 localVersionCheck, const std::optional<QVariantMap>& description) {
  // Without a description the remote value is 0, so any local value of 0 or more reports no
  // update; local 120 against remote 121 reports one.
  const qint64 remote = description ? versionCheckValue(description->value("VersionCheck")) : 0;
  return localVersionCheck < remote;
}

QVariantMap notesForLanguage(const QVariantMap& description, const QString& language) {
  const QVariant localization = description.value("Localization");
  // Anything but a dictionary under "Localization" gives no notes.
  if (localization.typeId() != QMetaType::QVariantMap) return {};
  const QVariantMap byLanguage = localization.toMap();
  QVariant chosen = byLanguage.value(language);
  // A missing language, or one whose entry is not a dictionary, falls back to "en".
  if (chosen.typeId() != QMetaType::QVariantMap) chosen = byLanguage.value("en");
  if (chosen.typeId() != QMetaType::QVariantMap) return {};
  // A note that is no text (a dictionary, a list, data) has nothing to show.
  QVariantMap notes;
  const QVariantMap all = chosen.toMap();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (const QString text = textValue(it.value()); !text.isNull()) notes.insert(it.key(), text);
  return notes;
}

QStringList sortedNoteKeys(const QVariantMap& notes) {
  QStringList keys = notes.keys();
  // QString::compare is case-sensitive code-unit order, so "10" sorts before "2" and "B" before
  // "a".
  std::sort(keys.begin(), keys.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  return keys;
}

NotesLayout layoutNotes(const QVariantMap& notes,
                        const std::function<double(const QString&)>& textHeight) {
  NotesLayout layout;
  QList<double> heights;
  double total = 0;
  const QStringList keys = sortedNoteKeys(notes);
  for (const QString& key : keys) {
    NoteRow row;
    row.key = key;
    row.text = notes.value(key).toString();
    row.shown = QStringLiteral("%1. %2").arg(row.key, row.text);
    // The row shows its key too: measured without it, a note that wraps
    // because of the key loses its last line.
    const double height = std::max(textHeight(row.shown), kNoteMinHeight);
    heights << height;
    total += height;
    layout.rows << row;
  }
  // Rows are measured first because their frames depend on the final document height; two short
  // rows total 50, yet the document stays 121 high.
  layout.documentHeight = std::max(total, kDocumentMinHeight);
  double sum = 0;
  for (int i = 0; i < layout.rows.size(); ++i) {
    sum += heights[i];
    // Frames run down from the top of a bottom-origin view: rows of 25 and 40 in a 121-high
    // document sit at y 96 and y 56.
    layout.rows[i].frame = QRectF(10, layout.documentHeight - sum, kNoteWidth, heights[i]);
  }
  return layout;
}

double heightForStringDrawing(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  // The largest float as height means only the width limits the wrapping.
  const QRectF bounds(0, 0, width, std::numeric_limits<float>::max());
  return metrics.boundingRect(bounds, Qt::TextWordWrap, text).height();
}

std::optional<QVariantMap> dictionaryWithContentsOfURL(const QUrl& url, int timeoutMs) {
  // An invalid URL is neither opened nor fetched.
  if (!url.isValid()) return std::nullopt;
  QByteArray data;
  if (url.isLocalFile()) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    data = file.readAll();
  } else {
    // A manager and event loop owned by this call let it block whichever thread calls it until the
    // reply ends.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A cached copy is never used, so each check sees the current description.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Redirects are followed unless they lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // On timeout the reply is aborted, which finishes it with an error and so quits the loop.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that finished already has sent its signal, and the loop would wait for it forever.
    if (!reply->isFinished()) loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2;
    if (ok) data = reply->readAll();
    // Deleted here, while the manager that made it still exists.
    delete reply;
    if (!ok) return std::nullopt;
  }
  return plist::dictionaryFromData(data);
}

}  // namespace update

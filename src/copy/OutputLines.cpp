/*
 * Splits streamed output into lines, keeps the unfinished tail, and returns the newest completed
 * non-blank line.
 */
#include "copy/OutputLines.h"

#include <QStringList>

namespace copyscreen {

QString OutputLines::lastCompleteLine(const QString& chunk) {
  pending_ += chunk;
  const qsizetype end = pending_.lastIndexOf(QLatin1Char('\n'));
  if (end < 0) return QString();
  // For example, with nothing pending the chunk "a\nb\nc" gives "b" and leaves "c" pending.
  const QStringList done = pending_.left(end).split(QLatin1Char('\n'));
  pending_.remove(0, end + 1);
  for (auto it = done.crbegin(); it != done.crend(); ++it)
    if (!it->trimmed().isEmpty()) return it->trimmed();
  return QString();
}

}  // namespace copyscreen

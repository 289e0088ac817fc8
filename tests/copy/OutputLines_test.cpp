// The copy page's progress line: rsync's output arrives in chunks that may cut
// a line in two; the label shows the latest whole line only.
#include <gtest/gtest.h>

#include <QStringList>

#include "copy/OutputLines.h"

TEST(OutputLines, OnlyWholeLinesAreShown) {
  struct Case {
    const char* what;
    QStringList chunks;
    QStringList shown;  // what each chunk gives the label (empty: it keeps its text)
  };
  const Case cases[] = {
      {"whole lines", {"sending incremental file list\nAlbum/\nAlbum/c.jpg\n"}, {"Album/c.jpg"}},
      {"a path cut in two",
       {"Album/\nAlbum/Inn", "er/d.jpg\nAlbum/e", ".jpg\n"},
       {"Album/", "Album/Inner/d.jpg", "Album/e.jpg"}},
      {"a chunk inside one line", {"Users/alex/Doc", "uments/Very long", " name.txt\n"},
       {"", "", "Users/alex/Documents/Very long name.txt"}},
      {"blank lines and blanks around",
       {"  a.txt  \n\n", "\n   \n", "\nsent 120 bytes  received 35 bytes\n"},
       {"a.txt", "", "sent 120 bytes  received 35 bytes"}},
      {"the line ends in the next chunk", {"b.txt", "\n"}, {"", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copyscreen::OutputLines lines;
    QStringList shown;
    for (const QString& chunk : c.chunks) shown << lines.lastCompleteLine(chunk);
    EXPECT_EQ(shown.join(" | ").toStdString(), c.shown.join(" | ").toStdString());
  }
}

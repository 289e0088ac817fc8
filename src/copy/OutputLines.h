#pragma once
// The copy page's progress line from rsync's output. The pipe hands the output
// over in chunks that may end in the middle of a line (a path cut in two): the
// start of such a line is kept until the rest arrives, so the label only ever
// shows whole lines.
#include <QString>

namespace copyscreen {

class OutputLines {
 public:
  // The last line that this chunk completes and that says something, trimmed;
  // empty when it completes none (the label keeps what it shows).
  QString lastCompleteLine(const QString& chunk);

 private:
  QString pending_;  // the unfinished last line so far
};

}  // namespace copyscreen

// The quit signals, in a process of their own: a signal is the process's, and
// under ThreadSanitizer one sent after other tests started and reaped child
// processes here could be held back past any wait.
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestWorld.h"

// A kill, a Ctrl+C or a hang-up reaches the program's quit on its main loop,
// once each, instead of ending the process.
TEST(QuitSignals, EachSignalReachesTheQuitOnTheMainLoop) {
  QList<QThread*> threads;
  platform::installQuitSignals([&] { threads << QThread::currentThread(); });
  int sent = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Sent to the main thread: which thread the kernel picks for a signal to
    // the process is its own choice, and ThreadSanitizer holds a signal back
    // until the thread that took it next blocks, which an idle worker may never do.
    ASSERT_EQ(::raise(signal), 0);
    ++sent;
    EXPECT_TRUE(waitUntil([&] { return threads.size() == sent; })) << signal;
  }
  platform::removeQuitSignals();
  for (QThread* t : threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls of a quit function on the main thread: the handler
 * writes the signal number as one byte into one end of a socket pair, and a notifier on the other
 * end calls the stored quit once per byte read. Later installs reuse the pair and receiver and
 * only replace the quit.
 */
#include "platform/QuitSignals.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};

struct Receiver {
  QSocketNotifier* notifier = nullptr;
  std::function<void()> quit;
};
Receiver* g_receiver = nullptr;

// Touches only write and errno; since the socket is non-blocking, a full buffer drops the byte
// rather than blocking the handler.
void onSignal(int signal) {
  const int saved = errno;
  const char byte = char(signal);
  if (g_pipe[0] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void installQuitSignals(std::function<void()> quit) {
  if (!QCoreApplication::instance()) return;
  if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
    SystemLog("quit signals: no pipe; a signal ends the program at once");
    return;
  }
  if (!g_receiver) {
    g_receiver = new Receiver;
    g_receiver->notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_receiver->notifier, &QSocketNotifier::activated, g_receiver->notifier, [] {
      char bytes[16];
      ssize_t n = 0;
      // Reads until the socket is drained, so two signals arriving together give two quits.
      while ((n = ::read(g_pipe[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          SystemLog("signal %d: quitting", int(bytes[i]));
          if (g_receiver && g_receiver->quit) g_receiver->quit();
        }
      }
    });
    // The receiver goes with the notifier, which the application object owns.
    QObject::connect(g_receiver->notifier, &QObject::destroyed, [] {
      delete g_receiver;
      g_receiver = nullptr;
    });
  }
  g_receiver->quit = std::move(quit);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // An interrupted system call resumes instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void removeQuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  if (g_receiver) g_receiver->quit = nullptr;
}

}  // namespace platform

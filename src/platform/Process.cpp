#include "platform/Process.h"

#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

void prepareProcess(QProcess& process, const QString& macTool, const QStringList& args) {
  process.setProgram(toolPath(macTool));
  process.setArguments(args);
  process.setProcessEnvironment(toolEnvironment());
  runInOwnSession(process);
}

void runInOwnSession(QProcess& process) {
  process.setChildProcessModifier([] { ::setsid(); });
}

OwnSessionAttributes::OwnSessionAttributes() {
  posix_spawnattr_init(&attributes_);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID);
}

OwnSessionAttributes::~OwnSessionAttributes() { posix_spawnattr_destroy(&attributes_); }

CStringArray::CStringArray(const QStringList& items) {
  bytes_.reserve(size_t(items.size()));
  for (const QString& s : items) bytes_.push_back(s.toLocal8Bit());
  pointers_.reserve(bytes_.size() + 1);
  for (QByteArray& b : bytes_) pointers_.push_back(b.data());
  pointers_.push_back(nullptr);
}

CStringArray toolEnvironmentBlock() { return CStringArray(toolEnvironment().toStringList()); }

SpawnedTool spawnTool(const QString& macTool, const QStringList& args) { return spawnTool(macTool, args, -1); }

SpawnedTool spawnTool(const QString& macTool, const QStringList& args, int workingFolderFd) {
  SpawnedTool child;
  const QByteArray path = toolPath(macTool).toLocal8Bit();
  CStringArray argv(QStringList{QString::fromLocal8Bit(path)} + args);
  CStringArray envp = toolEnvironmentBlock();

  // Close-on-exec on both ends, so children that other threads start meanwhile
  // never inherit the pipe and keep it open; dup2 clears the flag for the child.
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return child;

  // A plain fork, not posix_spawn's vfork: measured over many rsync runs (the
  // copy starts one per item), a tool started with vfork semantics from a worker
  // thread ran some 3 ms slower per run. Everything is prepared before the fork;
  // the child makes only async-signal-safe calls.
  char** const av = argv.data();
  char** const ev = envp.data();
  const char* const file = path.constData();
  const int writeEnd = fds[1];
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(writeEnd, STDOUT_FILENO);
    if (workingFolderFd >= 0 && ::fchdir(workingFolderFd) != 0) ::_exit(126);
    ::execve(file, av, ev);
    ::_exit(127);
  }
  ::close(writeEnd);
  if (pid < 0) {
    ::close(fds[0]);
    return child;
  }
  // Also from this side, so a stop sent right away already reaches the group.
  ::setpgid(pid, pid);
  child.pid = pid;
  child.stdoutFd = fds[0];
  return child;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool reapIfEnded(pid_t pid, int* status) {
  int st = 0;
  const pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == pid) {
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
  }
  if (r < 0 && errno != EINTR) {
    *status = -1;
    return true;
  }
  return false;
}

namespace {

// A child as the stop rule sees it, whoever started it.
struct Stoppable {
  std::function<void(int signal)> send;
  std::function<bool(int ms)> waitEnded;  // true once reaped; -1 waits for it
};

void stopAndReapWith(const Stoppable& child, int graceMs) {
  child.send(SIGTERM);
  if (child.waitEnded(graceMs)) return;
  child.send(SIGKILL);
  child.waitEnded(-1);
}

}  // namespace

void stopAndReap(pid_t pid, int graceMs) {
  stopAndReapWith({[pid](int signal) { ::kill(pid, signal); },
                   [pid](int ms) {
                     if (ms < 0) {
                       waitForExit(pid);
                       return true;
                     }
                     QElapsedTimer waited;
                     waited.start();
                     int status = 0;
                     while (!reapIfEnded(pid, &status)) {
                       if (waited.elapsed() >= ms) return false;
                       QThread::msleep(20);
                     }
                     return true;
                   }},
                  graceMs);
}

void stopAndReap(QProcess& process, int graceMs) {
  stopAndReapWith({[&process](int signal) {
                     if (signal == SIGKILL) process.kill();
                     else process.terminate();
                   },
                   [&process](int ms) { return process.waitForFinished(ms) || process.state() == QProcess::NotRunning; }},
                  graceMs);
}

}  // namespace platform

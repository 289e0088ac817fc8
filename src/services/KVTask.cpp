/*
 * Runs an external tool as a child process under a time-out, through one shared instance. Setters
 * guarded by mutex_ set the launch path, arguments, time-out and clock. KVStartTask copies them in
 * setUpRun, checks for a cancel, spawns the child and then polls once a second until it exits, the
 * stop flag is set or the deadline passes. A child still running is then stopped and reaped, and
 * the exit status and time-out flag are recorded.
 */
#include "services/KVTask.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

class RealClock : public KVTask::Clock {
 public:
  RealClock() { timer_.start(); }
  // Seconds since this clock was made.
  double now() override { return timer_.nsecsElapsed() / 1e9; }
  void sleepFor(double seconds) override { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); }

 private:
  QElapsedTimer timer_;
};

RealClock& realClock() {
  // Made once and never deleted, so it lasts for the whole process.
  static RealClock* clock = new RealClock;
  return *clock;
}

}  // namespace

KVTask* KVTask::KVShareInstance() {
  static KVTask* task = new KVTask;
  return task;
}

void KVTask::KVSetLaunchPath(const QString& path) {
  // A null path is ignored; an empty one is kept, and spawn then gives 0.
  if (path.isNull()) return;
  std::lock_guard lock(mutex_);
  _strLaunchPath = path;
}

void KVTask::KVSetArguments(const QStringList& arguments) {
  std::lock_guard lock(mutex_);
  _arrArguments = arguments;
}

void KVTask::KVSetTimeoutCount(double seconds) {
  std::lock_guard lock(mutex_);
  _dTimeoutCount = seconds;
}

void KVTask::setClockForTesting(Clock* clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
}

void KVTask::KVTimerImp() {
  _bTimerOut = true;
  SystemLog("task timeout");
}

void KVTask::KVStopTask() { _bTimerOut = true; }

KVTask::Run KVTask::setUpRun() {
  std::lock_guard lock(mutex_);
  _bTimerOut = false;
  // A time-out below kMinimumTimeout is raised, and the raised value stays set for later runs.
  if (_dTimeoutCount < kMinimumTimeout) _dTimeoutCount = kMinimumTimeout;
  lastExitStatus_ = -1;
  lastTimedOut_ = false;
  // Run holds copies, so setter calls made during a run do not change it; a test clock takes the
  // place of the real one.
  return Run{_strLaunchPath, _arrArguments, _dTimeoutCount, clock_ ? clock_ : &realClock()};
}

// A cancel that raced the start keeps the program from starting at all.
bool KVTask::abandonedBeforeLaunch(const std::function<bool()>& abandon) const {
  // The caller's abandon test is asked first, then the stop flag.
  return (abandon && abandon()) || _bTimerOut;
}

// The child's pid, 0 when it cannot be started.
pid_t KVTask::spawn(const Run& run) const {
  if (run.launchPath.isEmpty()) return 0;
  const QString program = platform::toolPath(run.launchPath);
  // argv[0] is the resolved program path, followed by the arguments.
  platform::CStringArray argv(QStringList{program} + run.arguments);
  platform::CStringArray envp = platform::toolEnvironmentBlock();
  const platform::OwnSessionAttributes session;
  pid_t pid = 0;
  // A failed posix_spawn is reported as pid 0.
  if (posix_spawn(&pid, program.toLocal8Bit().constData(), nullptr, session.get(), argv.data(), envp.data()) != 0)
    return 0;
  return pid;
}

// The worker keeps the time itself, so the time-out strikes even while the
// main loop is busy.
bool KVTask::waitOrDeadline(pid_t pid, const Run& run, int* status) {
  const double deadline = run.clock->now() + run.timeout;
  bool ended = platform::reapIfEnded(pid, status);
  // The first check comes at once; after that each pass sleeps one second, so a 30-second time-out
  // allows about 30 polls. KVStopTask ends the loop at the next check, with ended still false.
  while (!ended && !_bTimerOut) {
    run.clock->sleepFor(1.0);
    ended = platform::reapIfEnded(pid, status);
    if (!ended && run.clock->now() >= deadline) KVTimerImp();
  }
  return ended;
}

void KVTask::finishRun(int status, bool timedOut) {
  lastExitStatus_ = status;
  lastTimedOut_ = timedOut;
  SystemLog("KVStartTask return");
}

void KVTask::KVStartTask(const std::function<bool()>& abandon) {
  const Run run = setUpRun();
  // A cancel before launch is recorded as timed out with status -1.
  if (abandonedBeforeLaunch(abandon)) return finishRun(-1, true);
  const pid_t pid = spawn(run);
  // A child that could not be started is recorded with status -1 and no time-out.
  if (pid == 0) return finishRun(-1, false);
  int status = -1;
  if (waitOrDeadline(pid, run, &status)) return finishRun(status, false);
  // The grace period is passed in milliseconds.
  platform::stopAndReap(pid, int(kTerminateGrace * 1000));
  finishRun(-1, true);
}

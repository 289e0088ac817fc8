#pragma once
// The engines that run work in child processes sign up here, so that quitting
// can stop what runs as the user's Cancel would, and wait until it has ended and
// its child processes are gone, before the application object goes.
#include <chrono>
#include <functional>

namespace platform {

// Signs an engine up for its lifetime. `busy` says whether a job of it still
// runs (or has not yet cleaned up); `stop` is its Cancel. Both are called on the
// main thread, under the registry's lock, so neither may sign anything up.
class JobOwnerRegistration {
 public:
  JobOwnerRegistration(std::function<bool()> busy, std::function<void()> stop);
  ~JobOwnerRegistration();
  JobOwnerRegistration(const JobOwnerRegistration&) = delete;
  JobOwnerRegistration& operator=(const JobOwnerRegistration&) = delete;

 private:
  int id_;
};

// A quit under way, for as long as one of these lives (main thread). The program
// keeps the one its quit made until it ends: every wait of that quit shares one
// clock, and nothing may ask the user anything or begin an erase meanwhile.
class QuitScope {
 public:
  QuitScope();
  ~QuitScope();
  QuitScope(const QuitScope&) = delete;
  QuitScope& operator=(const QuitScope&) = delete;
};
bool quitUnderWay();

// An erase of a disk or a volume, from its tool's start to its end (any
// thread). A disk cut off halfway through its erase is left without a usable
// map, so while one lives no close or quit may end the program. Not held
// (`held()` false) when a quit is already under way: the erase must then not
// begin. The quit's start and an erase's start are ordered under one lock, so
// neither slips past the other.
class EraseHold {
 public:
  EraseHold();
  ~EraseHold();
  EraseHold(const EraseHold&) = delete;
  EraseHold& operator=(const EraseHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};
// Any thread.
bool eraseUnderWay();

// On the main thread: stops every busy job once, then serves the main queue
// until no job is busy and the global queue is idle. A job started meanwhile is
// stopped too. Children still running a bound after the quit began are sent
// SIGTERM, and SIGKILL a grace later; after one more grace the wait gives up, so a
// quit always ends. The bound counts from the first wait of the quit: a later
// wait of the same quit (a nested close, the start-up code after the run loop)
// does not start it again, and once the quit has given up it waits no more.
void endRunningJobs();

// The bound and the grace (5 s and 2 s); tests shorten them.
void setJobEndBounds(std::chrono::milliseconds bound, std::chrono::milliseconds grace);

}  // namespace platform

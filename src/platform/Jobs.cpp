#include "platform/Jobs.h"

#include "platform/Queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

#include "platform/SystemLog.h"

namespace platform {
namespace {

struct Owner {
  std::function<bool()> busy;
  std::function<void()> stop;
};

struct Registry {
  std::recursive_mutex mutex;
  std::map<int, Owner> owners;
  int nextId = 1;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Stops the busy owners not stopped yet; true while any is busy.
bool stopBusy(std::set<int>& stopped) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  bool anyBusy = false;
  for (auto& [id, owner] : r.owners) {
    if (!owner.busy()) continue;
    anyBusy = true;
    if (stopped.insert(id).second) owner.stop();
  }
  return anyBusy;
}

// Every process below this one, read from /proc: a child that ignores its stop
// may have children of its own, and all of them hold the job open.
std::vector<pid_t> descendants() {
  std::map<pid_t, pid_t> parentOf;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const pid_t pid = pid_t(entry.toInt(&ok));
    if (!ok || pid <= 0) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid …": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) parentOf[pid] = pid_t(fields[1].toInt());
  }
  std::vector<pid_t> out;
  std::set<pid_t> below{::getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parentOf) {
      if (below.count(parent) && below.insert(pid).second) {
        out.push_back(pid);
        grew = true;
      }
    }
  }
  return out;
}

void signalDescendants(int signal) {
  for (pid_t pid : descendants()) ::kill(pid, signal);
}

// One quit's wait, shared by every wait while the quit is under way (main thread).
struct Quit {
  int scopes = 0;
  QElapsedTimer clock;  // started by the quit's first wait
  std::set<int> stopped;
  bool terminated = false, killed = false, gaveUp = false;
};

Quit& quit() {
  static Quit* q = new Quit;
  return *q;
}

// What an erase on a worker must see of the quit, and the quit of the erases.
struct EraseState {
  std::mutex mutex;
  int quits = 0;
  int erases = 0;
};

EraseState& eraseState() {
  static EraseState* e = new EraseState;
  return *e;
}

struct Bounds {
  std::chrono::milliseconds bound{std::chrono::seconds(5)};
  std::chrono::milliseconds grace{std::chrono::seconds(2)};
};

Bounds& bounds() {
  static Bounds b;
  return b;
}

}  // namespace

JobOwnerRegistration::JobOwnerRegistration(std::function<bool()> busy, std::function<void()> stop) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.nextId++;
  r.owners[id_] = Owner{std::move(busy), std::move(stop)};
}

JobOwnerRegistration::~JobOwnerRegistration() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.owners.erase(id_);
}

QuitScope::QuitScope() {
  Quit& q = quit();
  // A new quit begins with its own clock.
  if (q.scopes == 0) q = Quit();
  ++q.scopes;
  std::lock_guard lock(eraseState().mutex);
  ++eraseState().quits;
}

QuitScope::~QuitScope() {
  --quit().scopes;
  std::lock_guard lock(eraseState().mutex);
  --eraseState().quits;
}

EraseHold::EraseHold() {
  EraseState& e = eraseState();
  std::lock_guard lock(e.mutex);
  if (e.quits > 0) return;
  ++e.erases;
  held_ = true;
}

EraseHold::~EraseHold() {
  if (!held_) return;
  EraseState& e = eraseState();
  std::lock_guard lock(e.mutex);
  --e.erases;
}

bool eraseUnderWay() {
  EraseState& e = eraseState();
  std::lock_guard lock(e.mutex);
  return e.erases > 0;
}

bool quitUnderWay() { return quit().scopes > 0; }

void setJobEndBounds(std::chrono::milliseconds bound, std::chrono::milliseconds grace) {
  bounds() = Bounds{bound, grace};
}

void endRunningJobs() {
  QuitScope scope;
  Quit& q = quit();
  if (!q.clock.isValid()) q.clock.start();
  const auto [bound, grace] = bounds();
  const auto past = [&q](std::chrono::milliseconds t) { return q.clock.elapsed() >= t.count(); };
  // Workers hand their last reports and the ends of their children (pipe and
  // process notifications) to the main thread, so it keeps serving while it waits.
  while (!q.gaveUp) {
    const bool busy = stopBusy(q.stopped);
    if (!busy && globalQueueIdle()) break;
    // A child that does not end after its stop is ended here, so quitting never
    // waits for it without limit.
    if (!q.terminated && past(bound)) {
      q.terminated = true;
      SystemLog("quit: a stopped job still runs; its child processes are terminated");
      signalDescendants(SIGTERM);
    } else if (q.terminated && !q.killed && past(bound + grace)) {
      q.killed = true;
      SystemLog("quit: child processes still run; they are killed");
      signalDescendants(SIGKILL);
    } else if (q.killed && past(bound + 2 * grace)) {
      SystemLog("quit: a job did not end after its children were killed");
      q.gaveUp = true;
      break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (busy || !globalQueueIdle()) waitForGlobalQueue(20);
  }
  // A wait after the quit gave up still stops what began since, but waits no more.
  if (q.gaveUp) stopBusy(q.stopped);
  // The stopped jobs' last reports, posted as they ended, still reach the screens.
  QCoreApplication::processEvents();
}

}  // namespace platform

#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <spawn.h>
#include <sys/types.h>
#include <vector>

namespace platform {

// Sets up `process` to run the Mac tool `macTool` with `args` (Mac paths; the
// world's stand-ins map them) in toolEnvironment(), in a session of its own.
void prepareProcess(QProcess& process, const QString& macTool, const QStringList& args);

// Every child tool starts in a session (and so a process group) of its own: a
// Ctrl+C or a hang-up in the program's terminal reaches only the program, whose
// quit then stops its children in order, and never cuts an erase it holds.
void runInOwnSession(QProcess& process);
// posix_spawn attributes that do the same for a spawned child.
class OwnSessionAttributes {
 public:
  OwnSessionAttributes();
  ~OwnSessionAttributes();
  OwnSessionAttributes(const OwnSessionAttributes&) = delete;
  OwnSessionAttributes& operator=(const OwnSessionAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A NULL-terminated array of C strings that owns its bytes, for exec-style calls.
class CStringArray {
 public:
  explicit CStringArray(const QStringList& items);
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<QByteArray> bytes_;
  std::vector<char*> pointers_;
};

// toolEnvironment() as an environment block.
CStringArray toolEnvironmentBlock();

// A child started by spawnTool: its pid (0 when it could not start) and the read
// end of its standard output. The caller closes the descriptor and reaps the
// child with waitForExit().
struct SpawnedTool {
  pid_t pid = 0;
  int stdoutFd = -1;
};

// Starts the Mac tool `macTool` in toolEnvironment(), without the set-up of a
// QProcess, in a process group of its own (so it and its children can be stopped
// together), its standard output on a pipe; standard input and error are
// shared. A tool that cannot be run ends with status 127.
SpawnedTool spawnTool(const QString& macTool, const QStringList& args);
// The same, working in the folder held open by `workingFolderFd`: relative path
// arguments then name what is in that folder, whatever its path has become. A
// child that cannot enter it ends with status 126.
SpawnedTool spawnTool(const QString& macTool, const QStringList& args, int workingFolderFd);

// Waits for `pid` to end: its exit code, or -1 when a signal ended it.
int waitForExit(pid_t pid);
// Reaps `pid` if it has ended: true, with its exit code (-1 after a signal) in
// `status`; false while it runs.
bool reapIfEnded(pid_t pid, int* status);

// The one way a running child is stopped: asked to end (SIGTERM), given
// `graceMs` to do so, then killed (SIGKILL); returns once it has been reaped.
void stopAndReap(pid_t pid, int graceMs);
// The same for a child that a QProcess started and reaps.
void stopAndReap(QProcess& process, int graceMs);

}  // namespace platform

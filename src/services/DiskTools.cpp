/*
 * Runs an external tool to completion, collecting its merged stdout and stderr and stopping it
 * when the caller's cancel flag is raised. The diskutil helpers build a shell line and hand it to
 * the command runners for raw text or a parsed dictionary.
 */
#include "services/DiskTools.h"

#include <QProcess>

#include "platform/Gate.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "services/KVExecCommand.h"
#include "services/KVLog.h"

namespace disktools {

ToolResult runTool(const QString& macTool, const QStringList& args, const ToolOptions& options) {
  ToolResult r;
  QProcess p;
  platform::prepareProcess(p, macTool, args);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  if (!p.waitForStarted(options.startTimeoutMs)) {
    KVLog("%s could not be started", qUtf8Printable(macTool));
    return r;
  }
  r.started = true;
  // The tool sees end of input at once instead of waiting on stdin.
  p.closeWriteChannel();
  if (options.startedGate) platform::gatePoint(options.startedGate);
  auto take = [&] {
    const QByteArray chunk = p.readAll();
    if (chunk.isEmpty()) return;
    r.output += chunk;
    if (options.onOutput) options.onOutput(chunk);
  };
  // Polling every 100 ms streams output to onOutput and checks cancellation; r.stopped makes
  // stopAndReap run only once.
  while (!p.waitForFinished(100)) {
    take();
    if (p.state() == QProcess::NotRunning) break;
    if (options.cancelled && options.cancelled->load() && !r.stopped) {
      r.stopped = true;
      platform::stopAndReap(p, options.stopGraceMs);
    }
  }
  // Collects output written after the last poll.
  take();
  // A crash or signal leaves exitStatus unset.
  if (p.exitStatus() == QProcess::NormalExit) r.exitStatus = p.exitCode();
  return r;
}

std::optional<QByteArray> diskutilText(const QStringList& args, const QString& outputName, int* exitStatus) {
  return KVExecCommandOutput(platform::shellLine(kDiskutil, args), outputName, exitStatus);
}

std::optional<QVariantMap> diskutilPlist(const QStringList& args, const QString& outputName, int* exitStatus) {
  return KVExecCommandDictionary(platform::shellLine(kDiskutil, args), outputName, exitStatus);
}

}  // namespace disktools

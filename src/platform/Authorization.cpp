/*
 * Emulates the authorization calls with one flag per reference: the reference either holds the
 * administrator right or it does not. AuthorizationCreate and AuthorizationExecuteWithPrivileges
 * both get that right through AuthorizationCopyRights. Inside a world, AuthorizationCopyRights
 * takes its answer from the world's authorization knob. Outside one, it grants the right whenever
 * the process is root or pkexec can be found. The tool is then started detached: directly in a
 * world or as root, otherwise wrapped by pkexecCommand so polkit asks for the password at start.
 * References come from new and end in AuthorizationFree.
 */
#include "platform/Authorization.h"

#include "platform/Paths.h"
#include "world/lib/Layout.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <unistd.h>

namespace platform {

// State behind an AuthorizationRef: admin is set only by AuthorizationCopyRights and stays set
// until the reference is freed.
struct AuthorizationOpaqueRef {
  bool admin = false;  // holds "system.privilege.admin"
};

namespace {

// True when any item names kAuthorizationRightExecute, skipping items with a null name; a set
// without that right is granted without asking anything.
bool asksForAdmin(const AuthorizationRights* rights) {
  if (!rights) return false;
  for (uint32_t i = 0; i < rights->count; ++i) {
    const char* name = rights->items[i].name;
    if (name && std::strcmp(name, kAuthorizationRightExecute) == 0) return true;
  }
  return false;
}

// A null set counts as valid because it asks for nothing; a set with a positive count needs an
// items array and a name on every item.
bool validSet(const AuthorizationRights* rights) {
  if (!rights) return true;
  if (rights->count > 0 && !rights->items) return false;
  for (uint32_t i = 0; i < rights->count; ++i)
    if (!rights->items[i].name) return false;
  return true;
}

// The world's answer to a request that needs the administrator's password.
OSStatus worldDecision(const world::Layout& layout) {
  // The knob defaults to "grant" when the world sets nothing; any value other than "grant" or
  // "cancel", such as "deny", ends as errAuthorizationDenied.
  const QString answer =
      world::readKnob(layout, world::knob::kAuthorization, QStringLiteral("grant")).toString();
  if (answer == QLatin1String("grant")) return errAuthorizationSuccess;
  if (answer == QLatin1String("cancel")) return errAuthorizationCanceled;
  return errAuthorizationDenied;
}

// Starts from this process's own environment; in a world the QDC_ variables mark the child as run
// by root under the world's system root.
QProcessEnvironment privilegedEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (inWorld()) {
    env.insert(QStringLiteral("QDC_PROCESS_USER"), QStringLiteral("root"));
    env.insert(QStringLiteral("QDC_ROOT"), systemRoot());
  }
  return env;
}

OSStatus startDetached(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setProcessEnvironment(env);
  process.setStandardInputFile(QProcess::nullDevice());
  // Only whether the launch succeeded is reported; the tool's exit status is never seen here.
  return process.startDetached() ? errAuthorizationSuccess : errAuthorizationToolExecuteFailure;
}

}  // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const void* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization) {
  if (!authorization) return errAuthorizationInvalidRef;
  if (!validSet(rights)) return errAuthorizationInvalidSet;
  *authorization = new AuthorizationOpaqueRef;
  if (rights && rights->count > 0) {
    OSStatus status = AuthorizationCopyRights(*authorization, rights, environment, flags, nullptr);
    if (status != errAuthorizationSuccess) {
      delete *authorization;
      *authorization = nullptr;
      return status;
    }
  }
  return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const void*, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights) {
  if (!authorization) return errAuthorizationInvalidRef;
  if (!validSet(rights)) return errAuthorizationInvalidSet;
  if (authorizedRights) *authorizedRights = nullptr;
  // The authorized set is never filled in. A request without the administrator right succeeds at
  // once, and a reference that already holds it is not asked again.
  if (!asksForAdmin(rights) || authorization->admin) return errAuthorizationSuccess;
  // Without ExtendRights only rights already held count.
  if (!(flags & kAuthorizationFlagExtendRights)) return errAuthorizationDenied;

  if (auto layout = world::Layout::current()) {
    // Denied before the knob is read when no interaction is allowed.
    if (!(flags & kAuthorizationFlagInteractionAllowed)) return errAuthorizationDenied;
    OSStatus status = worldDecision(*layout);
    // A cancel or deny leaves admin false, so the next call asks the world again.
    authorization->admin = status == errAuthorizationSuccess;
    return status;
  }
  // Outside a world polkit asks for the password when the program is started
  // (pkexec cannot hold a right for later), so the right is granted here
  // provisionally when it can be asked for at all.
  if (geteuid() == 0 || !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
    authorization->admin = true;
    return errAuthorizationSuccess;
  }
  return errAuthorizationDenied;
}

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags, char* const* arguments,
                                            FILE** communicationsPipe) {
  if (!authorization) return errAuthorizationInvalidRef;
  // A communications pipe is not offered: a non-null one fails with errAuthorizationInternal, as
  // does a missing tool path.
  if (!pathToTool || communicationsPipe) return errAuthorizationInternal;
  // A reference made without rights obtains the right here, with interaction allowed, so a plainly
  // created reference can still run a tool.
  if (!authorization->admin) {
    AuthorizationItem item{kAuthorizationRightExecute, 0, nullptr, 0};
    AuthorizationRights rights{1, &item};
    OSStatus status = AuthorizationCopyRights(
        authorization, &rights, nullptr,
        kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights, nullptr);
    if (status != errAuthorizationSuccess) return status;
  }

  const QString program = QString::fromLocal8Bit(pathToTool);
  QStringList args;
  // `arguments` ends at its first null pointer; a null array means no arguments.
  for (char* const* arg = arguments; arg && *arg; ++arg) args << QString::fromLocal8Bit(*arg);
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) return errAuthorizationToolExecuteFailure;

  const QProcessEnvironment env = privilegedEnvironment();
  // In a world, or already as root, no password step is needed and the tool starts directly with
  // the prepared environment.
  if (inWorld() || geteuid() == 0) return startDetached(program, args, env);

  PrivilegedCommand command = pkexecCommand(program, args, env);
  // An empty program means pkexec or env could not be found.
  if (command.program.isEmpty()) return errAuthorizationToolExecuteFailure;
  return startDetached(command.program, command.arguments, env);
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags) {
  if (!authorization) return errAuthorizationInvalidRef;
  delete authorization;
  return errAuthorizationSuccess;
}

// For tool /usr/bin/t with argument -x the result is: /bin/sh -c '"$0" "$@"; exit $?' <pkexec>
// <env> NAME=value… /bin/sh -c 'exec "$0" "$@"' /usr/bin/t -x, so pkexec runs env, env sets the
// kept variables, and the inner shell execs the tool.
PrivilegedCommand pkexecCommand(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment) {
  const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
  const QString envTool = QStandardPaths::findExecutable(QStringLiteral("env"));
  if (pkexec.isEmpty() || envTool.isEmpty()) return {};

  QStringList handedOn;
  // The display and language variables a graphical tool needs are handed to env as NAME=value
  // words; only those present in `environment` are passed.
  static const char* const kKept[] = {"DISPLAY",         "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                      "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "LANG",
                                      "LC_ALL",          "LANGUAGE"};
  for (const char* name : kKept) {
    const QString key = QString::fromLatin1(name);
    if (environment.contains(key)) handedOn << key + '=' + environment.value(key);
  }
  QString xauthority = environment.value(QStringLiteral("XAUTHORITY"));
  // With DISPLAY but no XAUTHORITY, $HOME/.Xauthority is used when it exists (QDir's home path
  // when HOME is unset).
  if (xauthority.isEmpty() && environment.contains(QStringLiteral("DISPLAY"))) {
    const QString fallback = environment.value(QStringLiteral("HOME"), QDir::homePath()) +
                             QStringLiteral("/.Xauthority");
    if (QFileInfo::exists(fallback)) xauthority = fallback;
  }
  if (!xauthority.isEmpty()) handedOn << QStringLiteral("XAUTHORITY=") + xauthority;

  // sh -c '"$0" "$@"; exit $?' keeps the shell alive as pkexec's parent: a
  // command run as the last one of -c could otherwise replace the shell.
  // env takes every word holding "=" for one more assignment, a program path
  // too: the program reaches it as an argument of a shell that runs it.
  PrivilegedCommand command;
  command.program = QStringLiteral("/bin/sh");
  command.arguments << QStringLiteral("-c") << QStringLiteral("\"$0\" \"$@\"; exit $?") << pkexec
                    << envTool << handedOn << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                    << QStringLiteral("exec \"$0\" \"$@\"") << program << arguments;
  return command;
}

}  // namespace platform

/*
 * Holds the clone screen's fixed rules: how step codes and percent tags become progress, which
 * text key an error code shows, whether the free space fits, and the probes for Full Disk Access
 * and the processor kind. Most rules are plain functions of their arguments;
 * getAuthorizationStatus and has_m1_chip read the file system and system information and feed
 * those answers to the same rules.
 */
#include "clone/CloneScreenRules.h"

#include <QDir>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/SystemInfo.h"

namespace cloning {

// Steps 6 and 7 and any unknown step give all zeros. Example: step 5 gives 30 and "copy".
StepShow progressForStep(int step) {
  switch (step) {
    case 1: return {5, 2, QStringLiteral("erase")};
    case 2: return {10, 0, {}};
    case 3: return {15, 0, {}};
    case 4: return {20, 0, {}};
    case 5: return {30, 3, QStringLiteral("copy")};
    case 8: return {100, 0, {}};
    default: return {0, 0, {}};
  }
}

// Pass 1 spreads tags 1..10 over 38..65, any other pass over 68..95. Example: tag 4 in pass 1
// gives 47, tag 10 in pass 2 gives 95.
int percentForTag(int tag, int pass) { return tag * 3 + (pass == 1 ? 35 : 65); }

QString errorTextKeyForProgress(int code, bool userCancel) {
  // A non-negative code has no error text, and a user cancel wins over every negative code.
  if (code >= 0) return QString();
  if (userCancel) return QStringLiteral("BOOTABLE_CLONE_STOP_Node");
  switch (code) {
    case -3: return QStringLiteral("BOOTABLE_CLONE_error_2");
    case -4: return QStringLiteral("BOOTABLE_CLONE_error_3");
    case -5: return QStringLiteral("BOOTABLE_CLONE_error_4");
    case -9: return QStringLiteral("BOOTABLE_CLONE_error_disk_gone");
    case -10: return QStringLiteral("BOOTABLE_CLONE_error_disk_changed");
    case -1:
    case -2:
    case -6:
    case -7: return QStringLiteral("BOOTABLE_CLONE_error_1");
    // A job that was stopped before asr ran (a stop that did not come from this
    // screen, such as the one at quit); every closing report must end the pane.
    case -8: return QStringLiteral("BOOTABLE_CLONE_STOP_Node");
    default: return QStringLiteral("BOOTABLE_CLONE_error_1");
  }
}

QString errorTextKeyForStart(int code) {
  if (code >= 0) return QString();
  return code == -3 ? QStringLiteral("BOOTABLE_CLONE_error_2") : QStringLiteral("BOOTABLE_CLONE_error_5");
}

namespace {

std::optional<qint64> bytes(const QVariantMap& info, const char* key) {
  const QVariant value = info.value(QLatin1String(key));
  bool ok = false;
  const qint64 n = value.toLongLong(&ok);
  // A missing value, one that is not a number, or a negative one gives nothing.
  if (!value.isValid() || !ok || n < 0) return std::nullopt;
  return n;
}

}  // namespace

std::optional<qint64> usedBytesOfStartupVolume(const std::optional<QVariantMap>& info, int systemVersion) {
  if (!info) return std::nullopt;
  // From 1015 on the container fields are read, before that the volume's own. Example: size 500
  // and free 200 give 300 used.
  const bool apfs = systemVersion >= 1015;
  const std::optional<qint64> total = bytes(*info, apfs ? "APFSContainerSize" : "TotalSize");
  const std::optional<qint64> free = bytes(*info, apfs ? "APFSContainerFree" : "FreeSpace");
  // A total of zero or less, or more free space than total, cannot be measured.
  if (!total || !free || *total <= 0 || *free > *total) return std::nullopt;
  return *total - *free;
}

SpaceVerdict spaceCheck(qint64 usedSize, bool probeFailed, qint64 freeSize) {
  // A failed probe wins over the -1 still-unknown marks; equal sizes fit.
  if (probeFailed) return SpaceVerdict::UsedUnknown;
  if (usedSize == -1 || freeSize == -1) return SpaceVerdict::Pending;
  return freeSize < usedSize ? SpaceVerdict::TooSmall : SpaceVerdict::Fits;
}

int authorizationStatusFor(bool exists, bool listed) {
  // 0 when the folder is missing, 1 when it exists but cannot be listed, 2 when it can be listed.
  if (!exists) return 0;
  return listed ? 2 : 1;
}

QString fullDiskAccessProbePath(const QString& home) {
  return QDir::cleanPath(home + QStringLiteral("/Library/Safari"));
}

namespace {

QString homeDirectory() {
  // A sandboxed process's own home is its container; the account's home is the
  // one that holds Safari's folder.
  if (qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID")) {
    if (const passwd* pw = ::getpwuid(::getuid()))
      return platform::homeFolderForUser(QString::fromLocal8Bit(pw->pw_name));
  }
  return platform::homeFolderForUser(platform::processUserName());
}

}  // namespace

int getAuthorizationStatus() {
  const QString path = fullDiskAccessProbePath(homeDirectory());
  const bool exists = platform::fileExistsAtPath(path);
  // Listing the folder is the real test; existing alone gives status 1.
  const bool listed = platform::contentsOfDirectoryAtPath(path).has_value();
  return authorizationStatusFor(exists, listed);
}

bool isAppleChipBrand(const QString& cpuBrand) { return cpuBrand.contains(QLatin1String("Apple")); }

// The repair runs on any Apple-chip machine, and on other machines from 1300 on.
bool prebootRepairRuns(bool appleChip, int systemVersion) { return appleChip || systemVersion >= 1300; }

}  // namespace cloning

// The answer is cached per system root and worked out again when the root changes; the mutex
// guards all four statics.
bool has_m1_chip() {
  // The processor does not change while the program runs; a test's world may.
  static std::mutex mutex;
  static QString askedFor;
  static bool answer = false;
  static bool asked = false;
  std::lock_guard lock(mutex);
  const QString system = platform::systemRoot();
  if (!asked || askedFor != system) {
    answer = cloning::isAppleChipBrand(platform::cpuBrandString());
    askedFor = system;
    asked = true;
  }
  return answer;
}

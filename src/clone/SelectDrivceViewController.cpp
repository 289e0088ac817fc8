/*
 * Runs the screen that clones the running system onto a whole disk the user picks, on top of the
 * shared KVBootable engine, whose delegate this controller is. Two panes are built once and
 * swapped by hiding and showing: a choosing pane with a fixed source box and a destination box,
 * and a working pane whose progress part and result part share one area. Picking a destination
 * binds the disk identity the list showed, after a background check. The clone button opens only
 * when the space check fits and that binding stands, and disk and volume watchers keep checking
 * the bound disk while the user is choosing. Starting hands the bound disk to KVStart, and the
 * engine's reports then drive the step bar and progress bar until a closing report; on some
 * systems a preboot repair runs before the result shows. The counters bindToken_ and jobToken_
 * drop background answers that come back after the choice or the job has changed.
 */
#include "clone/SelectDrivceViewController.h"

#include <QAbstractButton>

#include "clone/CloneDiskWork.h"
#include "clone/CloneScreenRules.h"
#include "platform/Bundle.h"
#include "platform/Gate.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/SystemInfo.h"
#include "platform/VolumeWatch.h"
#include "services/WholeDisks.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "uikit/AttachedWindow.h"
#include "uikit/Backgrounds.h"
#include "uikit/ImageButtons.h"
#include "uikit/Layout.h"
#include "uikit/PVPopover.h"
#include "uikit/ProgressBars.h"
#include "uikit/Style.h"
#include "uikit/Tables.h"
#include "uikit/Widgets.h"

using namespace uikit;

namespace {

// The screen's area (AppKit coordinates, origin bottom left).
constexpr double kWidth = 888;
constexpr double kHeight = 652;
// The boxes sit under the error callouts' points of the main window
// (x 446 and 946, the screen area starting at x 252).
constexpr double kBoxY = 210;
constexpr NSRect kSourceBox{{34, kBoxY}, {SelectValueView::kSize.width, SelectValueView::kSize.height}};
constexpr NSRect kDestinationBox{{534, kBoxY}, {SelectValueView::kSize.width, SelectValueView::kSize.height}};
// The step bar is centred across the 888-point screen and sits 500 points up from the bottom,
// above the boxes.
constexpr NSRect kStepBar{{(kWidth - SetpFViewController::kWidth) / 2, 500},
                          {SetpFViewController::kWidth, SetpFViewController::kHeight}};
// Both the progress part and the result part use this 888 by 480 area, so the step bar at y 500
// stays visible above either one.
constexpr double kPartHeight = 480;  // progress and result parts, under the step bar

QString text(const QString& key) { return getLocalizedString(key); }

// Holds the widgets of one built result part, so the caller can keep each of them in its own
// field.
struct ResultPane {
  QWidget* view;
  QLabel* title;
  QLabel* text;
  TextImageButton* done;
};

// A result: its title and text on a tip panel, and the button back to the choice.
ResultPane resultPane(QWidget* parent, const QString& name, const QColor& titleColor, const QString& doneName) {
  // Every piece is centred on x 444, half of 888: the tip panel spans 144 to 744, the title 164 to
  // 724, the text 184 to 704, and the button starts at (888 - 160) / 2 = 364.
  ResultPane r;
  r.view = page(parent, NSMakeRect(0, 0, kWidth, kPartHeight), name);
  auto* tip = new EndViewTipBgView(r.view);
  setFrame(tip, NSMakeRect(144, 170, 600, 190));
  r.title = wrappingLabel(r.view, sBoldFont(22), titleColor, NSMakeRect(164, 300, 560, 40),
                           Qt::AlignHCenter | Qt::AlignVCenter);
  r.text = wrappingLabel(r.view, regularFont(14), getColor(99, 100, 104, 1), NSMakeRect(184, 186, 520, 100),
                          Qt::AlignHCenter | Qt::AlignTop);
  r.done = button(r.view, QStringLiteral("btn_pri"), NSMakeRect((kWidth - 160) / 2, 60, 160, 40), doneName);
  return r;
}

}  // namespace

// Sets the screen's size first, then builds every child against it.
SelectDrivceViewController::SelectDrivceViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SelectDrivceViewController"));
  resize(int(kWidth), int(kHeight));
  awakeFromNib();
}

// Removes the observer and unschedules the disk session so that no notification reaches a
// destroyed controller. Setting the shared stop flag lets a preboot repair that is still running
// wind down, and the guard then drops its answer. The full-disk-access panel is created without a
// parent, so it is deleted here.
SelectDrivceViewController::~SelectDrivceViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  platform::DASessionUnscheduleFromRunLoop(diskNews_);
  if (repairStop_) *repairStop_ = true;
  closePopover();
  delete fullDiskAccess_;
}

void SelectDrivceViewController::setDelegate(SelectDrivceViewControllerDelegate* delegate) { delegate_ = delegate; }

SelectDrivceViewControllerDelegate* SelectDrivceViewController::delegate() const { return delegate_.get(); }

// Does nothing when no delegate is set.
void SelectDrivceViewController::canChangeTab(bool canChange) {
  if (SelectDrivceViewControllerDelegate* target = delegate()) target->canChangeTab(canChange);
}

// ------------------------------------------------------------------ set-up

void SelectDrivceViewController::awakeFromNib() {
  // The controller becomes the engine's delegate, so KVUINotify, changeProLabelValue and
  // changeProTimeWithTag further down are the engine's reports.
  KVBootable* engine = KVBootable::KVShareInstance();
  engine->KVInit();
  engine->KVSetDelegate(this);

  // The panes come first: setUpBoxes places its boxes inside views that buildChoosingPane creates.
  buildChoosingPane();
  buildWorkingPane();
  setUpBoxes();

  // Starts only after the boxes exist, because the measured figure is written into the source
  // box's size label.
  measureUsedSize();
  watchDisks();

  // Every language change refills all texts; the direct call right after fills them the first
  // time.
  platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("UPDATE_LANGUAGE"),
                                                            [this](const QVariant&) { changeLanageue(); });
  changeLanageue();
}

void SelectDrivceViewController::buildChoosingPane() {
  selectDiskView = page(this, NSMakeRect(0, 0, kWidth, kHeight), QStringLiteral("selectDiskView"));
  nodeLabel = wrappingLabel(selectDiskView, regularFont(14), getColor(99, 100, 104, 1),
                             NSMakeRect(60, 576, kWidth - 120, 44), Qt::AlignHCenter | Qt::AlignVCenter);
  stepView = page(selectDiskView, kStepBar, QStringLiteral("stepView"));
  auto* choiceSteps = new SetpFViewController(stepView);
  choiceSteps->setSetpIn(1);

  sourceLabel = wrappingLabel(selectDiskView, mBoldFont(15), getColor(39, 38, 40, 1),
                               NSMakeRect(kSourceBox.x(), kSourceBox.maxY() + 12, kSourceBox.w(), 22), Qt::AlignHCenter);
  destinationLabel = wrappingLabel(selectDiskView, mBoldFont(15), getColor(39, 38, 40, 1),
                                    NSMakeRect(kDestinationBox.x(), kDestinationBox.maxY() + 12, kDestinationBox.w(), 22),
                                    Qt::AlignHCenter);
  selectFromView = page(selectDiskView, kSourceBox, QStringLiteral("selectFromView"));
  selectToView = page(selectDiskView, kDestinationBox, QStringLiteral("selectToView"));
  auto* arrow = new QLabel(selectDiskView);
  arrow->setPixmap(platform::Bundle::mainBundle().imageNamed(QStringLiteral("arrow")));
  arrow->setScaledContents(true);
  setFrame(arrow, NSMakeRect((kWidth - 82) / 2, kBoxY + 90, 82, 39));

  tipLabel = wrappingLabel(selectDiskView, mBoldFont(13), getColor(39, 38, 40, 1), NSMakeRect(40, 146, 560, 20),
                            Qt::AlignLeft | Qt::AlignVCenter);
  tipNodeLabel = wrappingLabel(selectDiskView, regularFont(12), getColor(99, 100, 104, 1),
                                NSMakeRect(40, 92, 580, 52), Qt::AlignLeft | Qt::AlignTop);
  checkFullButton = button(selectDiskView, QStringLiteral("btn_pri"), NSMakeRect(40, 30, 160, 40), QStringLiteral("checkFullButton"));
  cloneButton = button(selectDiskView, QStringLiteral("btn_pri"), NSMakeRect(kWidth - 200, 30, 160, 40), QStringLiteral("cloneButton"));
  // Only changeSelectCopyType enables this button, and only once a fitting destination is bound.
  cloneButton->setButtonEnabled(false);
  connect(checkFullButton, &QAbstractButton::clicked, this, [this] { toCheckFullDiskAccess(); });
  connect(cloneButton, &QAbstractButton::clicked, this, [this] { cloneButtonAction(); });
}

void SelectDrivceViewController::buildWorkingPane() {
  copyProgressView = page(this, NSMakeRect(0, 0, kWidth, kHeight), QStringLiteral("copyProgressView"));
  setp_2 = page(copyProgressView, kStepBar, QStringLiteral("setp_2"));
  stepFVC = new SetpFViewController(setp_2);
  stepFVC->setSetpIn(2);

  progressView = page(copyProgressView, NSMakeRect(0, 0, kWidth, kPartHeight), QStringLiteral("progressView"));
  animImageView = new QLabel(progressView);
  animImageView->setObjectName(QStringLiteral("animImageView"));
  animImageView->setScaledContents(true);
  setFrame(animImageView, NSMakeRect((kWidth - 120) / 2, 290, 120, 120));
  iProgreeBar = new StripedProgressBar(progressView);
  iProgreeBar->setObjectName(QStringLiteral("iProgreeBar"));
  setFrame(iProgreeBar, NSMakeRect(144, 236, 600, 16));
  pathLabel = wrappingLabel(progressView, regularFont(13), getColor(99, 100, 104, 1), NSMakeRect(144, 176, 600, 44),
                             Qt::AlignHCenter | Qt::AlignTop);
  pathLabel->setObjectName(QStringLiteral("pathLabel"));
  // The cancel button asks for confirmation first; see cancelButtonAction.
  cancelButton = button(progressView, QStringLiteral("btn_sec"), NSMakeRect((kWidth - 160) / 2, 60, 160, 40), QStringLiteral("cancelButton"));
  connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancelButtonAction(); });

  endView = page(copyProgressView, NSMakeRect(0, 0, kWidth, kPartHeight), QStringLiteral("endView"));
  // Both results sit in endView. They differ only in title colour and button name, and exactly one
  // of them is shown by showFaile.
  const ResultPane success = resultPane(endView, QStringLiteral("sussView"), getColor(39, 38, 40, 1),
                                        QStringLiteral("succCancelButton"));
  sussView = success.view;
  suessLabel = success.title;
  suessNodeLabel = success.text;
  succCancelButton = success.done;
  const ResultPane failure = resultPane(endView, QStringLiteral("failView"), getColor(230, 70, 70, 1),
                                        QStringLiteral("failCancelButton"));
  failView = failure.view;
  fialeTitleLabel = failure.title;
  errorLable = failure.text;
  errorLable->setObjectName(QStringLiteral("errorLable"));
  failCancelButton = failure.done;
  // Both done buttons lead back to the choosing pane, whatever the result was.
  connect(failCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });
  connect(succCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });

  // Everything in the working pane starts hidden. A hidden copyProgressView is part of what
  // choosing() requires.
  iProgreeBar->setFloatValue(0);
  failView->hide();
  sussView->hide();
  endView->hide();
  copyProgressView->hide();
}

void SelectDrivceViewController::setUpBoxes() {
  // The source box always shows the running system: it cannot be selected and its button is
  // disabled. diskFrom 1 marks it as the source, and doSelectDiskWithVolume ignores picks made
  // from it.
  selectFromVC = new SelectValueView(selectFromView);
  selectFromVC->setDiskFrom(1);
  selectFromVC->setDelegate(this);
  selectFromVC->setIsHaveD(true);
  selectFromVC->setIsCanSelect(false);
  selectFromVC->setSelectImage(QStringLiteral("ic_os_main_b"));
  selectFromVC->selectDiskBut()->setEnabled(false);
  selectFromVC->setBgImage(QStringLiteral("source_sel"));
  selectFromVC->sizeLabel()->clear();
  selectFromVC->nodeSelectLabel()->clear();

  selectToVC = new SelectValueView(selectToView);
  selectToVC->setDiskFrom(2);
  selectToVC->setDelegate(this);
  selectToVC->setIsHaveD(false);
  selectToVC->removeDragView();
  selectToVC->nameLabel()->clear();
  selectToVC->sizeLabel()->clear();
  selectToVC->nodeSelectLabel()->setText(text(QStringLiteral("MAKE_DMG_CUSS_select_destination")));
}

void SelectDrivceViewController::changeLanageue() {
  fialeTitleLabel->setText(text(QStringLiteral("BOOTABLE_CLONE_FAIL_TITLE")));
  // A shown failure keeps its own reason, in the new language.
  errorLable->setText(text(failKey_.isEmpty() ? QStringLiteral("BOOTABLE_CLONE_FAIL_NODE") : failKey_));
  suessLabel->setText(text(QStringLiteral("MAKE_DMG_CUSS_TITLE")));
  sourceLabel->setText(text(QStringLiteral("MAKE_DMG_SOUECE")));
  destinationLabel->setText(text(QStringLiteral("MAKE_DMG_DESTINATION")));
  tipLabel->setText(text(QStringLiteral("BOOTABLE_TIP")));
  tipNodeLabel->setText(text(QStringLiteral("BOOTABLE_TIP_node")));
  suessNodeLabel->setText(text(QStringLiteral("BOOTABLE_TIP_suess_node")));
  nodeLabel->setText(text(QStringLiteral("BOOTABLE_TIP_top_node")));
  cloneButton->setTextWithName(text(QStringLiteral("BOOTABLE_CLONE_NOW")));
  failCancelButton->setTextWithName(text(QStringLiteral("COMM_Done")));
  succCancelButton->setTextWithName(text(QStringLiteral("COMM_Done")));
  checkFullButton->setTextWithName(text(QStringLiteral("BOOTABLE_CLONE_check")));
  selectFromVC->nameLabel()->setText(text(QStringLiteral("BOOTABLE_SYSTEM")));
  cancelButton->setTextWithName(text(QStringLiteral("COMM_CANCEL")));
  // With a destination chosen, "%@" in the free-space text is replaced by its total size text;
  // otherwise the prompt to pick one is shown again.
  if (toVolume)
    selectToVC->sizeLabel()->setText(
        text(QStringLiteral("MAKE_DMG_Free")).replace(QStringLiteral("%@"), toVolume->volumeTotalSize));
  else
    selectToVC->nodeSelectLabel()->setText(text(QStringLiteral("MAKE_DMG_CUSS_select_destination")));
}

// ------------------------------------------------------------- choosing

void SelectDrivceViewController::measureUsedSize() {
  // Allows one measurement at a time; a call made while one runs is ignored, and that run's answer
  // serves the caller.
  if (measuring_) return;
  measuring_ = true;
  // Clears the last figure and the failure flag, so no stale figure from an earlier run is used
  // while the new one runs.
  usedSize_ = -1;
  usedSizeFailed_ = false;
  // The used bytes take a disk-tool run: measured off the main thread, the
  // clone button waits for them.
  QPointer<SelectDrivceViewController> guard(this);
  // The guard drops the answer if the controller is destroyed before the measurement ends.
  platform::dispatchGlobal([guard] {
    platform::gatePoint(kMeasureGate);
    const std::optional<qint64> used = ZZCheckVolumeIsBootDriveImp();
    platform::dispatchMain([guard, used] {
      if (guard) guard->usedSizeMeasured(used);
    });
  });
}

// No figure means usedSize_ -1 with usedSizeFailed_ set, and the source size label keeps its old
// text. The space check is redone only when a destination has been chosen.
void SelectDrivceViewController::usedSizeMeasured(std::optional<qint64> used) {
  measuring_ = false;
  usedSize_ = used.value_or(-1);
  usedSizeFailed_ = !used;
  if (used) selectFromVC->sizeLabel()->setText(KVPublicUtilities::longlongDiskSize(*used));
  if (toVolume) changeSelectCopyType();
}

// A click while the picker is open only closes it, so the button toggles the popover. A new picker
// is made for each opening.
void SelectDrivceViewController::selectDiskButton(int diskFrom, QWidget* sender) {
  closeErrorWindow();
  if (popoverController && popoverController->popoverIsVisible()) {
    closePopover();
    return;
  }
  closePopover();
  if (!sender) return;
  openPopType = diskFrom;
  selectDiskVC = new SelectDiskViewController;
  selectDiskVC->setSelectDiskVCDelegate(this);
  selectDiskVC->setIsOnlyShowEx(true);
  popoverController = presentVolumePicker(selectDiskVC, this, sender, openPopType == 2, 2.0, true);
}

// Both pointers are nulled, so a second call does nothing.
void SelectDrivceViewController::closePopover() {
  // The popover fades out on its own and takes the picker with it.
  if (popoverController) popoverController->closeAndDeleteLater();
  else if (selectDiskVC) selectDiskVC->deleteLater();
  popoverController = nullptr;
  selectDiskVC = nullptr;
}

// Picks from the source box, and empty picks, change nothing after the popover closes.
void SelectDrivceViewController::doSelectDiskWithVolume(const VolumeObjPtr& volume) {
  closePopover();
  if (openPopType == 1 || !volume) return;
  toVolume = volume;
  selectToVC->nameLabel()->setText(volume->volumeName);
  selectToVC->sizeLabel()->setText(
      text(QStringLiteral("MAKE_DMG_Free")).replace(QStringLiteral("%@"), volume->volumeTotalSize));
  selectToVC->nodeSelectLabel()->clear();
  selectToVC->closeDisk()->show();
  selectToVC->setIsHaveD(true);
  selectToVC->setSelectImage(QStringLiteral("ic_usb_main"));
  // The clone takes the whole disk: its total size is what counts.
  freeSize_ = volume->volumeTotalSizeNum;
  selectToVC->changeBgImageViewWithError(false);
  // A measurement that failed may have met a passing fault of the disk tool:
  // each new choice asks again, the check follows its answer.
  if (usedSizeFailed_) measureUsedSize();
  // bindDestination clears bound_ before the space check runs, so the button stays disabled until
  // the background check confirms the disk.
  bindDestination();
  changeSelectCopyType();
}

void SelectDrivceViewController::bindDestination() {
  bound_.reset();
  lookWhenBound_ = false;
  // A new token makes every answer still pending for an earlier choice compare unequal, and such
  // answers are dropped.
  const quint64 token = ++bindToken_;
  // What is bound is the medium the list showed, not whatever answers for its
  // number at the click: a disk plugged into a freed number in between is
  // another medium, however alike.
  const std::optional<DiskIdentity> listed = toVolume->listedIdentity;
  // If the list recorded no identity, or the recorded device no longer matches the BSD identifier
  // of the volume path, the choice fails right away, on this thread, with the same path a "gone"
  // verdict takes.
  if (!listed || listed->device != diskIdentifier(toVolume->volumePath)) {
    destinationChecked(token, std::nullopt, DiskCheck::Gone);
    return;
  }
  QPointer<SelectDrivceViewController> guard(this);
  platform::dispatchGlobal([guard, token, listed] {
    const DiskCheck verdict = checkBoundDisk(*listed);
    platform::dispatchMain([guard, token, listed, verdict] {
      if (guard) guard->destinationChecked(token, listed, verdict);
    });
  });
}

// Answers for an older token, or arriving after the destination was cleared, are ignored.
void SelectDrivceViewController::destinationChecked(quint64 token, const std::optional<DiskIdentity>& listed,
                                                     DiskCheck verdict) {
  if (token != bindToken_ || !toVolume) return;
  // Any verdict other than Same clears the choice and tells the user the target changed.
  if (!listed || verdict != DiskCheck::Same) {
    closeDiskValue(2);
    showErrorWindow(text(cloning::errorTextKeyForProgress(KVBootable::kTargetChanged, false)));
    return;
  }
  // Once bound, the space check can enable the button. A look requested while the binding was
  // pending runs now, and exchange clears that request.
  bound_ = listed;
  changeSelectCopyType();
  if (std::exchange(lookWhenBound_, false)) lookAtDestination();
}

// False while a job or repair runs, and also while a result is shown, until backHomeView hides the
// working pane.
bool SelectDrivceViewController::choosing() const {
  return !jobActive_ && !repairRuns() && copyProgressView->isHidden();
}

void SelectDrivceViewController::watchDisks() {
  QPointer<SelectDrivceViewController> guard(this);
  // A disk that goes is told by the disk list; an eject or a swap also by the
  // volumes that go and come.
  diskNews_ = platform::DASessionCreate();
  // Without a disk session only the volume watch reports changes.
  if (diskNews_) {
    platform::DARegisterDiskDisappearedCallback(diskNews_, [guard](const platform::DADiskRef& disk) {
      if (guard) guard->diskDisappeared(platform::DADiskGetBSDName(disk));
    });
    platform::DARegisterDiskAppearedCallback(diskNews_, [guard](const platform::DADiskRef&) {
      if (guard) guard->lookAtDestination();
    });
    platform::DASessionScheduleWithRunLoop(diskNews_);
  }
  volumeNews_ = std::make_unique<platform::VolumeWatch>();
  connect(volumeNews_.get(), &platform::VolumeWatch::didMount, this, [this] { lookAtDestination(); });
  connect(volumeNews_.get(), &platform::VolumeWatch::didUnmount, this, [this] { lookAtDestination(); });
}

// When the chosen destination's own disk leaves during the choice, the choice is cleared at once.
// Any other disk leaving leads to a full check of the bound disk.
void SelectDrivceViewController::diskDisappeared(const QString& bsdName) {
  if (choosing() && toVolume && diskIdentifier(toVolume->volumePath) == bsdName) {
    closeDiskValue(2);
    return;
  }
  lookAtDestination();
}

void SelectDrivceViewController::lookAtDestination() {
  // While a clone runs its disk changes by design; after it the choice starts afresh.
  if (!choosing() || !toVolume) return;
  // While the binding is still being checked, the request is remembered, and destinationChecked
  // runs it once the binding settles.
  if (!bound_) {
    lookWhenBound_ = true;
    return;
  }
  // The token and identity are copied, so an answer for a binding that has since been replaced is
  // dropped.
  const quint64 token = bindToken_;
  const DiskIdentity bound = *bound_;
  QPointer<SelectDrivceViewController> guard(this);
  platform::dispatchGlobal([guard, token, bound] {
    const DiskCheck verdict = checkBoundDisk(bound);
    platform::dispatchMain([guard, token, verdict] {
      if (guard) guard->destinationLooked(token, verdict);
    });
  });
}

// Unlike destinationChecked, a changed disk here only clears the choice and shows no error
// callout.
void SelectDrivceViewController::destinationLooked(quint64 token, DiskCheck verdict) {
  if (token != bindToken_ || !choosing() || !toVolume) return;
  if (verdict != DiskCheck::Same) closeDiskValue(2);
}

void SelectDrivceViewController::changeSelectCopyType() {
  // Pending leaves the button and the box as they are; the measurement's answer calls back in
  // here.
  switch (cloning::spaceCheck(usedSize_, usedSizeFailed_, freeSize_)) {
    case cloning::SpaceVerdict::Pending: return;
    case cloning::SpaceVerdict::Fits:
      // Fits is not enough on its own: the button stays disabled until a binding exists.
      cloneButton->setButtonEnabled(bound_.has_value());
      selectToVC->changeBgImageViewWithError(false);
      return;
    case cloning::SpaceVerdict::TooSmall:
      cloneButton->setButtonEnabled(false);
      selectToVC->changeBgImageViewWithError(true);
      showErrorWindow(text(QStringLiteral("MAKE_DMG_error_no_space")));
      return;
    case cloning::SpaceVerdict::UsedUnknown:
      cloneButton->setButtonEnabled(false);
      selectToVC->changeBgImageViewWithError(true);
      showErrorWindow(text(QStringLiteral("BOOTABLE_CLONE_error_used_size")));
      return;
  }
}

// The argument is ignored. Raising bindToken_ voids every pending check or look for the old
// choice, and freeSize_ -1 marks that no destination is chosen.
void SelectDrivceViewController::closeDiskValue(int) {
  closeErrorWindow();
  toVolume = nullptr;
  bound_.reset();
  ++bindToken_;
  freeSize_ = -1;
  selectToVC->changeBgImageViewWithError(false);
  selectToVC->setIsHaveD(false);
  selectToVC->setSelectImage(QStringLiteral("add"));
  selectToVC->nameLabel()->clear();
  selectToVC->sizeLabel()->clear();
  selectToVC->nodeSelectLabel()->setText(text(QStringLiteral("MAKE_DMG_CUSS_select_destination")));
  selectToVC->closeDisk()->hide();
  cloneButton->setButtonEnabled(false);
}

// At most one callout is open at a time, and it points at the destination box.
void SelectDrivceViewController::showErrorWindow(const QString& message) {
  closeErrorWindow();
  auto* errorVC = new ErrorViewController;
  errorVC->setObjectName(QStringLiteral("ErrorViewController"));
  errorVC->setErrorStr(message);
  errorPopWin = showTimedErrorCallout(window(), errorVC, kErrorPointDestination);
}

void SelectDrivceViewController::closeErrorWindow() {
  if (errorPopWin) errorPopWin->dismiss();
  errorPopWin = nullptr;
}

// --------------------------------------------------------------- starting

void SelectDrivceViewController::cloneButtonAction() {
  // The confirmation panel is opened from the main queue instead of inside the click handler; the
  // guard drops it if the controller is gone.
  QPointer<SelectDrivceViewController> guard(this);
  platform::dispatchMain([guard] {
    if (guard) guard->doCopyAction();
  });
}

// Panels cover the whole window; the value returned when the panel is shown is given to the panel
// as its superdelegate.
void SelectDrivceViewController::showPanel(ClonePanelView* panel) {
  panel->resize(window()->size());
  panel->setSuperDelegate(uikit::showPanel(window(), panel));
}

// Resets the cancel flag, then asks the user to confirm the erase and clone.
void SelectDrivceViewController::doCopyAction() {
  isUserCancel = false;
  auto* panel = new MakeSureToCloneSystemVC;
  panel->setDelegate(this);
  showPanel(panel);
}

void SelectDrivceViewController::toCheckFullDiskAccess() {
  // Created once and reused; the destructor deletes it.
  if (!fullDiskAccess_) fullDiskAccess_ = new FullDiskAccessViewController;
  fullDiskAccess_->runModal(window());
}

// Clears what the last run left: the bar, the step, the label and the failure reason, so a
// language change shows the generic failure text again.
void SelectDrivceViewController::resetWorkingPane() {
  iProgreeBar->setFloatValue(0);
  stepFVC->setSetpIn(2);
  animImageView->setPixmap(platform::Bundle::mainBundle().imageNamed(QStringLiteral("erase")));
  pathLabel->clear();
  cancelButton->setButtonEnabled(true);
  failKey_.clear();
  errorLable->setText(text(QStringLiteral("BOOTABLE_CLONE_FAIL_NODE")));
  sussView->hide();
  failView->hide();
  endView->hide();
  progressView->show();
}

void SelectDrivceViewController::beginToCopySystem() {
  // The last clone's repair still works on its disk; a new erase must not run beside it.
  if (repairRuns()) {
    showErrorWindowWithErrorStr(text(cloning::errorTextKeyForStart(KVBootable::kJobRunning)));
    return;
  }
  // The chosen disk left while the question was open.
  if (!toVolume || !bound_) {
    showErrorWindowWithErrorStr(text(cloning::errorTextKeyForProgress(KVBootable::kTargetChanged, false)));
    return;
  }
  // On system versions above 1299 the clone needs authorization status 2. For example, version
  // 1300 with any other status opens the access panel instead of starting, while 1299 starts
  // without asking.
  if (cloning::getAuthorizationStatus() != 2 && KVPublicUtilities::getSystemVersion() > 1299) {
    // Run after the panel's click has been delivered: the panel goes away
    // while the window's modal loop runs.
    QPointer<SelectDrivceViewController> guard(this);
    platform::dispatchMain([guard] {
      if (guard) guard->toCheckFullDiskAccess();
    });
    return;
  }
  closeErrorWindow();
  resetWorkingPane();
  selectDiskView->hide();
  copyProgressView->show();
  canChangeTab(false);
  isUserCancel = false;
  // A new job token makes any answer from an earlier job's repair compare unequal, and such
  // answers are dropped.
  ++jobToken_;
  jobActive_ = true;
  // The repair works on this copy: the bound identity, with the device taken from the chosen
  // volume's path.
  jobDisk_ = *bound_;
  jobDisk_.device = diskIdentifier(toVolume->volumePath);
  const int started = KVBootable::KVShareInstance()->KVStart(toVolume, *bound_);
  // 0 means the job is queued; from here the engine's reports drive the working pane.
  if (started >= 0) return;
  // Refused: nothing runs, so the user is back at the choice and told why.
  jobActive_ = false;
  copyProgressView->hide();
  selectDiskView->show();
  canChangeTab(true);
  showErrorWindowWithErrorStr(text(cloning::errorTextKeyForStart(started)));
}

// Unlike the callout, this is a panel that covers the whole window.
void SelectDrivceViewController::showErrorWindowWithErrorStr(const QString& message) {
  auto* panel = new ErrorWindowController;
  panel->changeErrorLabelStr(message);
  showPanel(panel);
}

// --------------------------------------------------------------- progress

void SelectDrivceViewController::KVUINotify(_tagBootableProgress* progress) {
  // Once showFaile has cleared jobActive_, late reports from the engine are dropped.
  if (!jobActive_ || !progress) return;
  if (progress->iErrCode >= 0) {
    const cloning::StepShow show = cloning::progressForStep(progress->iStepCode);
    if (show.stepBar) stepFVC->setSetpIn(show.stepBar);
    if (!show.image.isEmpty())
      animImageView->setPixmap(platform::Bundle::mainBundle().imageNamed(show.image));
    // The percent comes from the step table, so the bar can also move back when a step's figure is
    // lower.
    changeProValue(float(show.percent));
    // Only the engine's closing report ends the clone, never a figure.
    if (progress->iStepCode == 8) cloneSucceeded();
    return;
  }
  // A negative report is the job's last one: the engine has already stopped.
  showFailView(cloning::errorTextKeyForProgress(progress->iErrCode, isUserCancel));
}

void SelectDrivceViewController::changeProLabelValue(const QString& label) {
  if (!jobActive_) return;
  pathLabel->setText(label.trimmed());
}

void SelectDrivceViewController::changeProTimeWithTag(int tag, int step) {
  if (!jobActive_) return;
  changeProValue(float(cloning::percentForTag(tag, step)));
}

// The bar takes a fraction: 50 percent becomes 0.5. The figure is also written out as text through
// writeFileWithTab.
void SelectDrivceViewController::changeProValue(float percent) {
  KVPublicUtilities::writeFileWithTab(QString::number(percent));
  iProgreeBar->animatorSetFloatValue(percent / 100.0);
}

// jobActive_ stays set during the repair, so a cancel goes to stopRepair and the success view
// waits for the repair's answer.
void SelectDrivceViewController::cloneSucceeded() {
  if (cloning::prebootRepairRuns(has_m1_chip(), KVPublicUtilities::getSystemVersion()))
    repairPrebootFile();
  else
    showEndView();
}

// The token, disk and version are copied before the background run. The stop flag is shared
// between that run and the controller, and stopRepair and the destructor set it.
void SelectDrivceViewController::repairPrebootFile() {
  pathLabel->setText(text(QStringLiteral("DISK_COPY_CLONEING")));
  const quint64 token = jobToken_;
  const DiskIdentity clonedDisk = jobDisk_;
  const int version = KVPublicUtilities::getSystemVersion();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  repairStop_ = stop;
  QPointer<SelectDrivceViewController> guard(this);
  platform::dispatchGlobal([guard, token, clonedDisk, version, stop] {
    const cloning::PrebootRepairResult result =
        cloning::repairPrebootFile(clonedDisk, version, [stop] { return stop->load(); });
    platform::dispatchMain([guard, token, result] {
      if (guard) guard->prebootRepairEnded(token, result);
    });
  });
}

// Answers from an older job are ignored. The stop flag is released first, so the repair counts as
// ended even when the job was already closed.
void SelectDrivceViewController::prebootRepairEnded(quint64 token, cloning::PrebootRepairResult result) {
  if (token != jobToken_) return;
  repairStop_.reset();
  if (!jobActive_) return;
  // A stop confirmed during the repair wins over the repair's own result.
  if (isUserCancel) {
    showFailView(QStringLiteral("BOOTABLE_CLONE_STOP_Node"));
    return;
  }
  pathLabel->setText(text(QStringLiteral("BOOTABLE_CLONE_Finishing")));
  switch (result) {
    case cloning::PrebootRepairResult::Failed: showFailView(QStringLiteral("BOOTABLE_CLONE_error_preboot")); return;
    // A disk found changed is reported with the same text as a target that changed after the
    // erase.
    case cloning::PrebootRepairResult::DiskChanged:
      showFailView(cloning::errorTextKeyForProgress(KVBootable::kTargetChangedDuringErase, false));
      return;
    case cloning::PrebootRepairResult::Repaired:
    case cloning::PrebootRepairResult::NothingToRepair: showEndView(); return;
  }
}

void SelectDrivceViewController::stopRepair() {
  isUserCancel = true;
  *repairStop_ = true;
  // Disabling cancel keeps a second confirmation from arriving while the repair finishes its
  // current step.
  cancelButton->setButtonEnabled(false);
}

// ---------------------------------------------------------------- results

void SelectDrivceViewController::showEndView() {
  stepFVC->setSetpIn(4);
  progressView->hide();
  endView->show();
  showFaile(false);
}

// The key is kept so a language change can show the same reason in the new language.
void SelectDrivceViewController::showFailView(const QString& reasonKey) {
  progressView->hide();
  endView->show();
  failKey_ = reasonKey;
  errorLable->setText(text(reasonKey));
  showFaile(true);
}

// Every end, success or failure, passes through here. It clears jobActive_, moves the step bar to
// its last step and gives the tabs back.
void SelectDrivceViewController::showFaile(bool failed) {
  // Whatever the engine still reports about this clone is not shown any more.
  jobActive_ = false;
  stepFVC->setSetpIn(4);
  failView->setVisible(failed);
  sussView->setVisible(!failed);
  canChangeTab(true);
}

// Returning clears the destination, so each clone starts from a new choice and binding. Hiding the
// working pane makes choosing() true again.
void SelectDrivceViewController::backHomeView() {
  iProgreeBar->setFloatValue(0);
  progressView->show();
  endView->hide();
  closeDiskValue(2);
  selectDiskView->show();
  copyProgressView->hide();
}

// ----------------------------------------------------------------- cancel

void SelectDrivceViewController::cancelButtonAction() {
  auto* panel = new MakeSureCancelCloneSystemVC;
  panel->setDelegate(this);
  showPanel(panel);
}

void SelectDrivceViewController::cancelToCopySystem() {
  // A stop confirmed after the clone ended changes nothing.
  if (!jobActive_) return;
  // The pane follows the repair's return: until then it still works on the disk.
  if (repairRuns()) {
    stopRepair();
    return;
  }
  // The cancel flag is set before KVStop so that the stop text is chosen. showFailView then clears
  // jobActive_ right away, and KVUINotify drops the engine's own closing report for this job.
  isUserCancel = true;
  KVBootable::KVShareInstance()->KVStop();
  showFailView(QStringLiteral("BOOTABLE_CLONE_STOP_Node"));
}

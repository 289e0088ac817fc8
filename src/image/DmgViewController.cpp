/*
 * Drives the screen that packs a source into a disk image or a zip on a destination volume. It has
 * a choosing pane (source and destination boxes, copy-mode drop-down, kind radios, create button),
 * a working pane with a progress bar, and a result pane for success or failure. Every rule about
 * what may start lives in choice_ (dmg::Choice), and applyChoice copies its state onto the widgets
 * after each event. A job moves through phase_: Choosing; Listing when a whole volume must be
 * enumerated; a confirmation panel; Delay for the 300 ms timer; Totalling when an image's size
 * must be measured; Working while makeDmg runs; then Ended. Size totals are made on a worker by
 * DmgTotal and come back on the main thread tagged with dropTotal_ or job_, and any answer whose
 * tag no longer matches is ignored.
 */
#include "image/DmgViewController.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHideEvent>
#include <QPainter>

#include "platform/Gate.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/SystemInfo.h"
#include "platform/Workspace.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Selection.h"
#include "uikit/AttachedWindow.h"
#include "uikit/Geometry.h"
#include "uikit/ImageButtons.h"
#include "uikit/Layout.h"
#include "uikit/ListItems.h"
#include "uikit/PVPopover.h"
#include "uikit/ProgressBars.h"
#include "uikit/Style.h"
#include "uikit/Widgets.h"
#include "uikit/Tables.h"

using namespace uikit;

// A radio button drawn from the kit's two images, its title in the screen's grey.
class DmgRadioButton : public QAbstractButton {
 public:
  explicit DmgRadioButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  // Kept apart from QAbstractButton's checked state, so a click never toggles it. makeDmgButAction
  // and makeZipButAction each set both radios, so exactly one shows as selected.
  void setSelected(bool on) {
    selected_ = on;
    update();
  }
  bool selected() const { return selected_; }
  void setTitleStyle(const QFont& font, const QColor& color, Qt::Alignment alignment) {
    titleFont_ = font;
    titleColor_ = color;
    titleAlignment_ = alignment;
    update();
  }

 protected:
  // The 16×16 image is centred vertically at the left edge, and the title starts at x 24, leaving
  // an 8 px gap. At a height of 24 the image's top is at (24 - 16) / 2 = 4.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Image image = Image::named(selected_ ? QStringLiteral("radiobutton_sel") : QStringLiteral("radiobutton_unsel"));
    image.draw(p, QRectF(0, (height() - 16) / 2.0, 16, 16));
    p.setFont(titleFont_);
    p.setPen(titleColor_);
    p.drawText(QRectF(24, 0, width() - 24, height()), titleAlignment_ | Qt::AlignVCenter, text());
  }

 private:
  bool selected_ = false;
  QFont titleFont_;
  QColor titleColor_;
  Qt::Alignment titleAlignment_ = Qt::AlignLeft;
};

namespace {

// The screen's own space: the main window's area right of the sidebar.
constexpr double kWidth = 888;
constexpr double kHeight = 652;

// Adds the running system's version and the console user to dmg::outputFor, so callers pass only
// the destination, the kind and the name.
dmg::Output outputOf(const QString& destinationPath, dmg::Kind kind, const QString& name) {
  return dmg::outputFor(destinationPath, kind, name, KVPublicUtilities::getSystemVersion(), platform::consoleUserName());
}

}  // namespace

DmgViewController::DmgViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DmgViewController"));
  resize(int(kWidth), int(kHeight));
  // Every widget must exist before the setup below, which configures them.
  buildLayout();

  // awakeFromNib
  isMakeZip = false;
  makeDmg = new MakeDmg(this);
  makeDmg->setMakeDmgDelegate(this);
  controller = std::make_unique<Controller>();
  controller->setADelegate(this);
  // Disabled until applyChoice decides. changeLanageue, at the end of the constructor, runs
  // applyChoice and sets the button from choice_.
  cloneButton->setButtonEnabled(false);

  lComboBox = new LComboBox(comboBoxView);
  lComboBox->setLconboBoxDelegate(this);
  lComboBox->setlComboBoxEnde(false);
  lComboBox->move(0, 0);
  // Stays hidden until a source volume or a drop exists; applyChoice shows it through
  // choice_.comboShown().
  comboBoxView->hide();
  selectFromVC = new SelectValueView(selectFromView);
  // 1 marks the source box and 2 the destination box. selectDiskButton and closeDiskValue receive
  // the same numbers back as diskFrom.
  selectFromVC->setDiskFrom(1);
  selectFromVC->setDelegate(this);
  selectToVC = new SelectValueView(selectToView);
  selectToVC->setDiskFrom(2);
  selectToVC->setDelegate(this);
  // Only the source box takes dropped items, which arrive through viewDragAction.
  selectToVC->removeDragView();
  setpVC = new SetpViewController(setpView);
  setpVC->setCopyOrDiskImage(1);
  // The choosing pane's step bar shows step 1 and the working pane's shows step 2. showFaile moves
  // the working bar to step 3.
  setpVC->setSetpIn(1);
  setpVC_2 = new SetpViewController(setp_2);
  setpVC_2->setCopyOrDiskImage(1);
  setpVC_2->setSetpIn(2);

  rogressView->setFloatValue(0);
  cancelButton->setButtonEnabled(true);
  failCancelButton->setButtonEnabled(true);
  succCancelButton->setButtonEnabled(true);
  failView->hide();
  sussView->hide();
  copyProgressView->hide();
  endView->hide();
  // An image is the default kind until the zip radio is clicked.
  makeDmgButAction();

  aTimer = new QTimer(this);
  aTimer->setSingleShot(true);
  aTimer->setInterval(300);
  connect(aTimer, &QTimer::timeout, this, [this] {
    // A timeout already queued when the job was cancelled or replaced finds phase_ no longer Delay
    // and does nothing.
    if (phase_ != Phase::Delay) return;
    if (isMakeZip)
      doMakeZipWithFileArr();
    else
      doMakeDMGWithFileArr();
  });

  // The handler captures this, so the destructor removes the observer before the screen goes away.
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QStringLiteral("UPDATE_LANGUAGE"), [this](const QVariant&) { changeLanageue(); });
  changeLanageue();
}

DmgViewController::~DmgViewController() {
  // Without this, a later language change would call the lambda that captured this.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (errorPopWin) errorPopWin->dismiss();
  // Both are guarded pointers: .data() is null once the object is gone, and deleting null does
  // nothing. selectDiskVC is created without a parent in selectDiskButton.
  delete popoverController.data();
  delete selectDiskVC.data();
}

// Frames use the kit's NSMakeRect, whose y grows upward. That is why the drop-down's rect starts
// at 137 - height: its top edge then sits at 137.
void DmgViewController::buildLayout() {
  // Choosing.
  selectDiskView = page(this, NSMakeRect(0, 0, kWidth, kHeight), QStringLiteral("dmgChoicePane"));
  setpView = page(selectDiskView, NSMakeRect(0, 586, kWidth, SetpViewController::kSize.height), QStringLiteral("dmgStepBar"));
  topLabel = named(label(selectDiskView, systemFont(13), getColor(129, 129, 129, 1)), QStringLiteral("dmgTopLabel"));
  setFrame(topLabel, NSMakeRect(44, 540, 800, 20));
  sourceLabel = named(label(selectDiskView, systemFont(14), getColor(71, 71, 71, 1)), QStringLiteral("dmgSourceLabel"));
  setFrame(sourceLabel, NSMakeRect(34, 405, 320, 22));
  destinationLabel = named(label(selectDiskView, systemFont(14), getColor(71, 71, 71, 1)), QStringLiteral("dmgDestinationLabel"));
  setFrame(destinationLabel, NSMakeRect(534, 405, 320, 22));
  // The boxes sit around x 446 and 946 of the main window (194 and 694 here),
  // the drop-down's top at y 137, where its list opens.
  const NSSize box = SelectValueView::kSize;
  selectFromView = page(selectDiskView, NSMakeRect(194 - box.width / 2, 175, box.width, box.height), QStringLiteral("dmgSourceHost"));
  selectToView = page(selectDiskView, NSMakeRect(694 - box.width / 2, 175, box.width, box.height), QStringLiteral("dmgDestinationHost"));
  const NSSize combo = LComboBox::kSize;
  comboBoxView = page(selectDiskView, NSMakeRect(191 - combo.width / 2, 137 - combo.height, combo.width, combo.height), QStringLiteral("dmgComboHost"));
  makeDmgBut = new DmgRadioButton(selectDiskView);
  makeDmgBut->setObjectName(QStringLiteral("dmgMakeDmgButton"));
  setFrame(makeDmgBut, NSMakeRect(594, 122, 240, 24));
  makeZipBut = new DmgRadioButton(selectDiskView);
  makeZipBut->setObjectName(QStringLiteral("dmgMakeZipButton"));
  setFrame(makeZipBut, NSMakeRect(594, 92, 240, 24));
  connect(makeDmgBut, &QAbstractButton::clicked, this, [this] { makeDmgButAction(); });
  connect(makeZipBut, &QAbstractButton::clicked, this, [this] { makeZipButAction(); });
  cloneButton = button(selectDiskView, QStringLiteral("btn_pri"), NSMakeRect(364, 40, 160, 40), QStringLiteral("dmgCreateButton"));
  connect(cloneButton, &QAbstractButton::clicked, this, [this] { cloneButtonAction(); });

  // Working, then the result.
  copyProgressView = page(this, NSMakeRect(0, 0, kWidth, kHeight), QStringLiteral("dmgWorkPane"));
  setp_2 = page(copyProgressView, NSMakeRect(0, 586, kWidth, SetpViewController::kSize.height), QStringLiteral("dmgWorkStepBar"));
  progressView = page(copyProgressView, NSMakeRect(0, 0, kWidth, 560), QStringLiteral("dmgProgressPane"));
  pathLabel = named(label(progressView, systemFont(13), getColor(71, 71, 71, 1)), QStringLiteral("dmgPathLabel"));
  // This label shows engine output and file names; plain text keeps a name containing '<' from
  // being read as markup.
  pathLabel->setTextFormat(Qt::PlainText);
  setFrame(pathLabel, NSMakeRect(94, 330, 700, 22));
  rogressView = new StripedProgressBar(progressView);
  rogressView->setObjectName(QStringLiteral("dmgProgressBar"));
  setFrame(rogressView, NSMakeRect(94, 290, 700, 20));
  cancelButton = button(progressView, QStringLiteral("btn_sec"), NSMakeRect(364, 170, 160, 40), QStringLiteral("dmgCancelButton"));
  connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancelButtonAction(); });

  endView = page(copyProgressView, NSMakeRect(0, 0, kWidth, 560), QStringLiteral("dmgEndPane"));
  sussView = page(endView, NSMakeRect(0, 0, kWidth, 560), QStringLiteral("dmgSuccessView"));
  succLabel = named(label(sussView, systemFont(20), getColor(39, 38, 40, 1)), QStringLiteral("dmgSuccessTitle"));
  succLabel->setFont(sBoldFont(20));
  setFrame(succLabel, NSMakeRect(94, 360, 700, 32));
  openLabel = named(label(sussView, systemFont(13), getColor(98, 98, 98, 1)), QStringLiteral("dmgOpenLabel"));
  // Rich text is needed because setOpenLabel colours the link word with a span.
  openLabel->setTextFormat(Qt::RichText);
  setFrame(openLabel, NSMakeRect(94, 318, 700, 22));
  openButton = new KVHandButton(sussView);
  openButton->setObjectName(QStringLiteral("dmgOpenButton"));
  // Same frame as openLabel, so the button lies over the sentence and a click anywhere on it opens
  // the result folder.
  setFrame(openButton, NSMakeRect(94, 318, 700, 22));
  connect(openButton, &QAbstractButton::clicked, this, [this] { openPathButtonAction(); });
  succCancelButton = button(sussView, QStringLiteral("btn_pri"), NSMakeRect(364, 170, 160, 40), QStringLiteral("dmgSuccessDone"));
  connect(succCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });

  failView = page(endView, NSMakeRect(0, 0, kWidth, 560), QStringLiteral("dmgFailView"));
  errorLable = named(label(failView, systemFont(18), getColor(39, 38, 40, 1)), QStringLiteral("dmgFailText"));
  errorLable->setFont(sBoldFont(18));
  errorLable->setWordWrap(true);
  setFrame(errorLable, NSMakeRect(94, 350, 700, 52));
  errorNodeLabel = named(label(failView, systemFont(13), getColor(98, 98, 98, 1)), QStringLiteral("dmgFailNode"));
  errorNodeLabel->setWordWrap(true);
  setFrame(errorNodeLabel, NSMakeRect(94, 300, 700, 40));
  failCancelButton = button(failView, QStringLiteral("btn_sec"), NSMakeRect(364, 170, 160, 40), QStringLiteral("dmgFailDone"));
  connect(failCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });
}

void DmgViewController::setDelegate(DmgVCDelegate* delegate) { delegate_ = delegate; }

DmgVCDelegate* DmgViewController::delegate() const { return delegate_.get(); }

// Forwarded with false when a job begins (beginToMakeDMGorZIP) and with true when it ends
// (showFaile), so the user cannot change tabs mid-job.
void DmgViewController::canChangeTab(bool canChange) {
  if (DmgVCDelegate* target = delegate()) target->canChangeTab(canChange);
}

void DmgViewController::changeLanageue() {
  // A shown failure's own title and hint are kept as they were built. The generic texts appear
  // only when those are empty.
  errorLable->setText(failText_.isEmpty() ? getLocalizedString("MAKE_DMG_FAIL_TITEL") : failText_);
  errorNodeLabel->setText(failHint_.isEmpty() ? getLocalizedString("MAKE_DMG_FAIL_NODE") : failHint_);
  topLabel->setText(getLocalizedString("MAKE_DMG_MAIN_NODE"));
  succLabel->setText(getLocalizedString("MAKE_DMG_CUSS_TITLE"));
  sourceLabel->setText(getLocalizedString("MAKE_DMG_SOUECE"));
  destinationLabel->setText(getLocalizedString("MAKE_DMG_DESTINATION"));
  cloneButton->setTextWithName(getLocalizedString("MAKE_DMG_CUSS_CREATE_NOW"));
  cancelButton->setTextWithName(getLocalizedString("COMM_CANCEL"));
  failCancelButton->setTextWithName(getLocalizedString("COMM_CANCEL"));
  succCancelButton->setTextWithName(getLocalizedString("COMM_Done"));
  makeDmgBut->setText(getLocalizedString("MAKE_DMG_MAKE_DMG"));
  makeZipBut->setText(getLocalizedString("MAKE_DMG_MAKE_ZIP"));
  setButtonTitleColor();
  openLabel->setText(getLocalizedString("MAKE_DMG_End_Node").replace(QLatin1String("%@"),
                                                                     getLocalizedString("MAKE_DMG_End_Creart")));
  setOpenLabel();
  // The boxes' texts are localized too, so they are rebuilt from the choice.
  applyChoice();
}

void DmgViewController::setButtonTitleColor() {
  for (DmgRadioButton* radio : {makeDmgBut, makeZipBut})
    radio->setTitleStyle(systemFont(13), getColor(71, 71, 71, 1), Qt::AlignLeft);
}

// ---- choosing -----------------------------------------------------------------

namespace {

// One size total: the totaller reports on its worker; the answer goes to the
// main thread with its number before the screen reads anything.
class DmgTotal : public GetFilesSize, public GetFilesSizeDelegate {
 public:
  using Receiver = void (DmgViewController::*)(quint64, qint64);
  // token is sent back with the total so the receiver can drop stale answers. gate is handed to
  // platform::gatePoint before each report.
  DmgTotal(DmgViewController* screen, Receiver receiver, quint64 token, const char* gate)
      : screen_(screen), receiver_(receiver), token_(token), gate_(gate) {
    setDelegate(this);
  }
  ~DmgTotal() override { stopReports(); }  // the worker's report may still read screen_
  // Runs on the totaller's worker. The lambda captures copies and a guarded screen pointer rather
  // than this, because the shared_ptr made by the starter goes out of scope when the starter
  // returns. If the screen is destroyed first, the report is dropped.
  void allCopyFilesSize(qint64 size) override {
    platform::gatePoint(gate_);
    QPointer<DmgViewController> screen = screen_;
    const Receiver receiver = receiver_;
    const quint64 token = token_;
    platform::dispatchMain([screen, receiver, token, size] {
      if (screen) (screen->*receiver)(token, size);
    });
  }

 private:
  QPointer<DmgViewController> screen_;
  Receiver receiver_;
  quint64 token_;
  const char* gate_;
};

// Replaces every "%@" in the localized text. For example, "MAKE_DMG_Free" with "12 GB" puts "12
// GB" in place of its placeholder.
QString withValue(const char* key, const QString& value) {
  return getLocalizedString(QLatin1String(key)).replace(QLatin1String("%@"), value);
}

}  // namespace

// The boxes, the drop-down and the button show the choice as it stands.
void DmgViewController::applyChoice() {
  applySourceBox();
  applyDestinationBox();
  // A source refused as the destination's own volume stays in its box, without the drop-down.
  comboBoxView->setVisible(choice_.comboShown());
  setComboType(choice_.comboType());
  lComboBox->setlComboBoxEnde(choice_.comboEnabled());
  // Also requires Choosing, so entering Listing and calling applyChoice greys the button even
  // though the choice itself would allow a start.
  cloneButton->setButtonEnabled(choice_.cloneEnabled() && phase_ == Phase::Choosing);
}

void DmgViewController::applySourceBox() {
  const VolumeObjPtr& v = choice_.shownSource();
  // Precedence is a partial browser selection, then a drop, then a volume, then the empty prompt.
  // A browser selection made over a volume therefore shows its root count and size, not the
  // volume.
  if (choice_.selectionIsPartial()) {
    selectFromVC->showChosen(withValue("MAKE_DMG_select_FF_count", QString::number(rootsTouched_)),
                             KVPublicUtilities::longlongConvertVolSpace(choice_.selectFilesSize()),
                             QStringLiteral("ic_folder"));
  } else if (choice_.isDragValue()) {
    selectFromVC->showChosen(getLocalizedString("MAKE_DMG_Drag"),
                             withValue("MAKE_DMG_Select_F_Count", QString::number(filesArr ? filesArr->size() : 0)),
                             QStringLiteral("ic_folder"));
  } else if (v) {
    selectFromVC->showChosen(v->volumeName,
                             withValue("MAKE_DMG_select_count",
                                       KVPublicUtilities::longlongDiskSize(v->volumeTotalSizeNum - v->volumeFreeSizeNum)),
                             volumeIconName(*v));
  } else {
    selectFromVC->showEmpty(getLocalizedString("MAKE_DMG_CUSS_select_source"));
  }
  selectFromVC->changeBgImageViewWithError(choice_.sourceError());
}

void DmgViewController::applyDestinationBox() {
  if (const VolumeObjPtr& v = choice_.shownDestination()) {
    selectToVC->showChosen(v->volumeName, withValue("MAKE_DMG_Free", v->volumeFreeSize),
                           choice_.destinationShowsAdd() ? QStringLiteral("add") : volumeIconName(*v));
  } else {
    selectToVC->showEmpty(getLocalizedString("MAKE_DMG_CUSS_select_destination"));
  }
  selectToVC->changeBgImageViewWithError(choice_.destinationError());
}

// The drop-down reports copy all back; that report is ours, not the user's.
void DmgViewController::setComboType(int type) {
  if (lComboBox->aTageIndex() == type) return;
  // The flag makes changeSelectCopyType ignore the drop-down's echo. Without it, resetToCopyAll
  // would run and forget a browser selection the screen had just applied.
  settingCombo_ = true;
  lComboBox->changeSelectType(type);
  settingCombo_ = false;
}

void DmgViewController::closePopover() {
  if (popoverController && popoverController->popoverIsVisible()) popoverController->closePopover();
}

void DmgViewController::selectDiskButton(int diskFrom, QWidget* sender) {
  if (phase_ != Phase::Choosing) return;
  closeErrorWindow();
  // Any open picker is closed by a click on either box's button, and no new one opens on that
  // click.
  if (popoverController && popoverController->popoverIsVisible()) {
    popoverController->closePopover();
    return;
  }
  // The previous picker and its controller are freed before a new pair is made.
  delete popoverController.data();
  delete selectDiskVC.data();
  // Records which box asked, so doSelectDiskWithVolume knows whether the chosen volume is a source
  // or a destination.
  openPopType = diskFrom;
  selectDiskVC = new SelectDiskViewController;
  selectDiskVC->setSelectDiskVCDelegate(this);
  popoverController = presentVolumePicker(selectDiskVC, this, sender, openPopType == 2, 0.5, false);
}

void DmgViewController::doSelectDiskWithVolume(const VolumeObjPtr& volume) {
  closePopover();
  if (phase_ != Phase::Choosing || !volume) return;
  std::optional<dmg::Choice::Bubble> bubble;
  if (openPopType == 1) {
    // Moves the drop token on, so a total still coming for an earlier drop is ignored. The volume
    // replaces any drop or selection.
    ++dropTotal_;
    filesArr.reset();
    bubble = choice_.chooseSource(volume);
  } else {
    // The destination folder is left out of a dropped set: its total is made again.
    const bool retotal = choice_.isDragValue() && filesArr;
    // dropTotalling comes before the choice changes and totalDrop after it. packPlace then reads
    // the new destination, so the new total leaves out the new destination folder.
    if (retotal) choice_.dropTotalling();
    bubble = choice_.chooseDestination(volume);
    boundDestination_.reset();
    // Binding happens only when the choice took this very record. A refusal leaves
    // choice_.destination() on something else, and boundDestination_ stays empty.
    if (choice_.destination() == volume) {
      // Bound from what the list showed, not described again now: a stick
      // swapped in since would be taken for the one the user saw.
      boundDestination_ = bindListedVolume(volume->description);
      if (!boundDestination_) {
        // Binding failed: the destination is cleared, and its bubble replaces any bubble
        // chooseDestination gave, on the destination side.
        choice_.clearDestination();
        bubble = dmg::Choice::Bubble{QStringLiteral("DESTINATION_UNBOUND"), 1};
      }
    }
    if (retotal) totalDrop();
  }
  applyChoice();
  showBubble(bubble);
}

void DmgViewController::closeDiskValue(int diskFrom) {
  closeErrorWindow();
  // Any preparation under way served the old choice, so it is stopped before the box is cleared.
  dropPendingStart();
  if (diskFrom == 1) {
    ++dropTotal_;
    choice_.clearSource();
    filesArr.reset();
  } else {
    const bool retotal = choice_.isDragValue() && filesArr;
    if (retotal) choice_.dropTotalling();
    choice_.clearDestination();
    boundDestination_.reset();
    if (retotal) totalDrop();
  }
  applyChoice();
}

void DmgViewController::viewDragAction(const FileNodeList& nodes) {
  if (phase_ != Phase::Choosing) return;
  closeErrorWindow();
  for (const FileNodePtr& n : nodes) {
    // One unusable item refuses the whole drop; nothing is kept from it.
    if (!n || n->path().isEmpty()) {
      viewDragRefused({});
      return;
    }
  }
  filesArr = std::make_shared<FileNodeList>(nodes);
  // The size is not yet known, so choice_ holds the start until dropTotalled delivers the total.
  choice_.drop(std::nullopt);
  totalDrop();
  applyChoice();
}

dmg::PackPlace DmgViewController::packPlace(dmg::Kind kind) const {
  dmg::PackPlace place;
  // Only a browser selection is marked, not a drop. dmg::packedPaths then takes roots as their
  // rows offer instead of as given.
  place.browserSelection = !choice_.isDragValue() && choice_.hasSelection();
  if (const VolumeObjPtr& to = choice_.destination())
    place.destinationFolder = outputOf(to->volumePath, kind, QString()).openFolder;
  return place;
}

// The set is totalled as it would be packed: "/Volumes", "/System/Volumes" and
// the destination folder left out (a dropped "/" holds every other volume). A
// large set takes long, so the walk runs on a worker and the screen stays free.
void DmgViewController::totalDrop() {
  // The token moves on even when nothing is held, so a total still coming for a cleared drop is
  // ignored.
  const quint64 token = ++dropTotal_;
  if (!filesArr) return;
  // Same-named items are refused when the job starts, not here.
  dmg::Packed packed;
  // Any errorKey is ignored here. Whatever sources packedPaths keeps are totalled, and the refusal
  // appears only at doMakeZip.
  getZipFilePathArr(*filesArr, packed, dmg::Kind::Zip);
  auto total = std::make_shared<DmgTotal>(this, &DmgViewController::dropTotalled, token, "dmg.dropTotal");
  total->getAllFilesSizeWithArr(dmg::nodesFor(packed.sources));
}

void DmgViewController::dropTotalled(quint64 token, qint64 size) {
  // Example: drop A takes token 5 and drop B takes token 6. A's total then arrives with 5 and is
  // dropped, and B's total decides.
  if (token != dropTotal_) return;
  const auto bubble = choice_.dropTotalled(size);
  applyChoice();
  showBubble(bubble);
}

void DmgViewController::viewDragRefused(const QStringList& macPaths) {
  (void)macPaths;
  // Shown beside the source box (side 0).
  showErrorWindowWithErrorStr(getLocalizedString("MAKE_DMG_error_outside"), 0);
}

// The drop-down's report that it shows copy all again.
void DmgViewController::changeSelectCopyType() {
  if (settingCombo_) return;
  resetToCopyAll();
}

// Type 0 is copy all. Going through selectFormatbyType stops any pending start and forgets a
// browser selection as a user choice would.
void DmgViewController::resetToCopyAll() { selectFormatbyType(0); }

void DmgViewController::doShowSearchView() {
  if (phase_ != Phase::Choosing) return;
  closeErrorWindow();
  const VolumeObjPtr& source = choice_.source();
  // The browser needs either a source volume or a held selection or drop.
  if (!source && !(choice_.hasSelection() && filesArr)) return;
  delete diskListWC.data();
  diskListWC = new DiskListWC(this);
  diskListWC->setDelegate(this);
  if (choice_.hasSelection() && filesArr)
    diskListWC->listFileVC()->setArrForListWithArr(*filesArr, source ? source->volumePath : QString());
  else
    diskListWC->showDetailWithPath(source->volumeMountPoint);
  diskListWC->runModal();
}

void DmgViewController::closeWindowWithSelect(const FileNodeList& roots, quint64 size) {
  if (phase_ != Phase::Choosing) return;
  filesArr = std::make_shared<FileNodeList>(roots);
  // Only the rows the user could tick count as chosen.
  rootsTouched_ = int(chosenBrowserRoots(roots).size());
  choice_.browserResult(qint64(size), rootsTouched_, int(roots.size()));
  applyChoice();
}

void DmgViewController::showSelectAllVC() {
  // Refuses while the list is already open or a job is being prepared.
  if (sortDropDown->isOpen() || phase_ != Phase::Choosing) return;
  auto* list = new SelectAllFilePopVC;
  list->setDelegate(this);
  showCopyModeList(sortDropDown, window(), list);
}

void DmgViewController::closeMattachedWindow() { sortDropDown->close(); }

void DmgViewController::mouseEixtView(bool exited) { sortDropDown->mouseEixtView(exited); }

void DmgViewController::selectFormatbyType(int type) {
  dropPendingStart();
  // filesArr is dropped only for copy all without a drop. This matches Choice forgetting a browser
  // selection while keeping a dropped set.
  const bool forgets = type == 0 && !choice_.isDragValue();
  const auto bubble = choice_.chooseCopyType(type);
  if (forgets) filesArr.reset();
  applyChoice();
  showBubble(bubble);
  mouseEixtView(true);
}

void DmgViewController::showBubble(const std::optional<dmg::Choice::Bubble>& bubble) {
  // The bubble's key is localized here, and its side picks the box it points to.
  if (bubble) showErrorWindowWithErrorStr(getLocalizedString(bubble->key), bubble->side);
}

void DmgViewController::showErrorWindowWithErrorStr(const QString& text, int leftOrRight) {
  // At most one bubble shows; a new one replaces the old.
  closeErrorWindow();
  QWidget* main = window();
  if (!main) return;
  auto* errorVC = new ErrorViewController;
  errorVC->setObjectName(QStringLiteral("dmgErrorBubble"));
  errorVC->setErrorStr(text);
  // Side 1 points at the destination box; any other value points at the source box.
  errorPopWin = showTimedErrorCallout(main, errorVC, leftOrRight == 1 ? kErrorPointDestination : kErrorPointSource);
}

void DmgViewController::closeErrorWindow() {
  if (errorPopWin) errorPopWin->dismiss();
  errorPopWin = nullptr;
}

void DmgViewController::makeZipButAction() {
  makeZipBut->setSelected(true);
  makeDmgBut->setSelected(false);
  // isMakeZip is read when packing (getZipFilePathArr), when naming the result (startJob) and when
  // the timer fires.
  isMakeZip = true;
}

void DmgViewController::makeDmgButAction() {
  makeDmgBut->setSelected(true);
  makeZipBut->setSelected(false);
  isMakeZip = false;
}

// ---- starting -----------------------------------------------------------------

void DmgViewController::cloneButtonAction() {
  if (phase_ != Phase::Choosing) return;
  closeErrorWindow();
  if (makeDmg->isRunning()) {
    // A cancelled job still removes what it made; a new one would be refused.
    showErrorWindowWithErrorStr(getLocalizedString("MAKE_DMG_error_busy"), 1);
    return;
  }
  // A browser selection or a drop is already listed, so packing starts at once.
  if (choice_.hasSelection() && filesArr) {
    doMakeZip();
    return;
  }
  if (!choice_.source()) return;
  // A whole volume is listed into a fresh set. Listing greys the create button, and endScanFiles
  // continues when the listing completes.
  filesArr = std::make_shared<FileNodeList>();
  phase_ = Phase::Listing;
  applyChoice();
  controller->eumeAllRootFileNodeWithRootArr(filesArr, choice_.source()->volumePath, true, false);
}

// The choice changed or the screen went before a job started: what was being
// prepared served the old choice. A listing ends unseen and the choice stands
// again; a delay or a totalling stops as Cancel stops it, before any job.
void DmgViewController::dropPendingStart() {
  switch (phase_) {
    case Phase::Listing:
      // Destroying the controller drops the listing in progress. A late endScanFiles finds phase_
      // no longer Listing and does nothing.
      controller = std::make_unique<Controller>();
      controller->setADelegate(this);
      filesArr.reset();
      phase_ = Phase::Choosing;
      applyChoice();
      break;
    case Phase::Delay:
    case Phase::Totalling:
      // The panes have already switched in these phases, so stopping ends on the result pane with
      // the stop text.
      cancelButtonAction();
      break;
    default:
      break;
  }
}

void DmgViewController::hideEvent(QHideEvent* event) {
  // Another tool took the window; a minimised one (a spontaneous hide) still shows this screen.
  if (!event->spontaneous()) dropPendingStart();
  QWidget::hideEvent(event);
}

void DmgViewController::endScanFiles() {
  if (phase_ != Phase::Listing) return;
  // Returns to Choosing before packing, because beginToMakeDMGorZIP starts only from Choosing.
  phase_ = Phase::Choosing;
  applyChoice();
  doMakeZip();
}

void DmgViewController::getZipFilePathArr(const FileNodeList& files, dmg::Packed& zipArr, dmg::Kind packAs) const {
  // packAs decides how items are packed. The destination folder always follows the screen's
  // current kind, so totalDrop's zip packing still leaves out the folder where the result will
  // really go.
  zipArr = dmg::packedPaths(files, packAs, packPlace(isMakeZip ? dmg::Kind::Zip : dmg::Kind::Image));
}

void DmgViewController::doMakeZip() {
  getZipFilePathArr(filesArr ? *filesArr : FileNodeList(), zipFilesArr, isMakeZip ? dmg::Kind::Zip : dmg::Kind::Image);
  if (!zipFilesArr.errorKey.isEmpty()) {
    // A refusal for having nothing chosen points at the destination box; every other refusal
    // points at the source box.
    const bool aboutSource = zipFilesArr.errorKey != QLatin1String("MAKE_DMG_no_select_file");
    showErrorWindowWithErrorStr(getLocalizedString(zipFilesArr.errorKey), aboutSource ? 0 : 1);
    return;
  }
  QWidget* main = window();
  // A confirmation panel sized to the main window. The job itself is started only in
  // beginToMakeDMGorZIP.
  auto* panel = new DMGMakeSureWC(main->size());
  panel->setDelegate(this);
  panel->setSuperDelegate(showPanel(main, panel));
}

void DmgViewController::beginToMakeDMGorZIP() {
  // Needs a bound destination as well as a chosen one. A destination whose binding failed was
  // cleared in doSelectDiskWithVolume.
  if (phase_ != Phase::Choosing || !choice_.destination() || !boundDestination_) return;
  // A job may have begun while the panel was open, so the busy check is repeated here.
  if (makeDmg->isRunning()) {
    showErrorWindowWithErrorStr(getLocalizedString("MAKE_DMG_error_busy"), 1);
    return;
  }
  closeErrorWindow();
  selectDiskView->hide();
  copyProgressView->show();
  progressView->show();
  endView->hide();
  pathLabel->setText(getLocalizedString("MAKE_DMG_Greating"));
  rogressView->setFloatValue(0);
  setpVC_2->setSetpIn(2);
  canChangeTab(false);
  startJob();
}

void DmgViewController::startJob() {
  // Moves job_ on so that any total still tagged with an earlier job is ignored.
  ++job_;
  phase_ = Phase::Delay;
  const dmg::Kind kind = isMakeZip ? dmg::Kind::Zip : dmg::Kind::Image;
  output_ = outputOf(choice_.destination()->volumePath, kind, dmg::getCreateName(QDateTime::currentDateTime()));
  // Kept apart from output_ so the result link opens the folder that holds the file, even after
  // the choice is cleared.
  openUrl_ = output_.openFolder;
  // The 300 ms single shot moves the job on; until then the phase stays Delay, and Cancel only
  // stops the timer.
  aTimer->start();
}

void DmgViewController::doMakeZipWithFileArr() {
  // Already fired when reached from the timer; the stop also covers any other path here.
  aTimer->stop();
  phase_ = Phase::Working;
  makeDmg->doZipWithPath(*boundDestination_, output_.file, dmg::nodesFor(zipFilesArr.sources));
}


void DmgViewController::doMakeDMGWithFileArr() {
  aTimer->stop();
  // Shows the enumeration text at 10 %, below the 100 that changePathValue treats as done.
  changePathValue(getLocalizedString("MAKE_DMG_Enumerating"), 10);
  switch (dmg::sizeFrom(choice_.selectFilesSize(), choice_.isDragValue(), choice_.comboType())) {
    case dmg::SizeFrom::Known:
      makeImageOfSize(choice_.selectFilesSize());
      return;
    case dmg::SizeFrom::SourceUsedBytes:
      makeImageOfSize(choice_.usedSize());
      return;
    case dmg::SizeFrom::Total: {
      // The image's size must be measured first. The total comes back through allCopyFilesSize,
      // tagged with job_.
      phase_ = Phase::Totalling;
      auto total = std::make_shared<DmgTotal>(this, &DmgViewController::allCopyFilesSize, job_, "dmg.total");
      total->getAllFilesSizeWithArr(dmg::nodesFor(zipFilesArr.sources));
      return;
    }
  }
}

void DmgViewController::allCopyFilesSize(quint64 job, qint64 size) {
  // Both checks are needed: a cancel moves job_ on and ends the phase, and a new job changes job_.
  if (job != job_ || phase_ != Phase::Totalling) return;
  makeImageOfSize(size);
}

void DmgViewController::makeImageOfSize(qint64 size) {
  phase_ = Phase::Working;
  // The image is named by the file's complete base name, so only the last suffix is dropped and a
  // name holding dots keeps them.
  makeDmg->makeTmpDmgWithPath(*boundDestination_, output_.folder, QFileInfo(output_.file).completeBaseName(), size);
}

void DmgViewController::beginToCopyDmg() {
  if (phase_ != Phase::Working) return;
  // Sources and targets are paired by index, each source landing at the same-numbered path inside
  // the image.
  makeDmg->doCopyFilesToDmgWithDmg(zipFilesArr.sources, zipFilesArr.targets);
}

// ---- progress and results ---------------------------------------------------------

void DmgViewController::copyFileToDmgWithFileName(const QString& text, float progress) {
  if (phase_ != Phase::Working) return;
  // Reports arriving after a cancel or a failure find phase_ no longer Working and are dropped.
  if (isMakeZip)
    zipWritProgress(text, progress);
  else
    changePathValue(text, progress);
}

void DmgViewController::zipWritProgress(const QString& text, float progress) {
  // Waits until the main thread has run the update, so the captured reference to text stays valid.
  platform::dispatchMainSync([this, &text, progress] { changePathValue(text, progress); });
}

void DmgViewController::changePathValue(const QString& text, float value) {
  pathLabel->setText(dmg::trimZipOutput(text).trimmed());
  // Progress is 0 to 100, mapped to 0 to 1 and clamped: 45 gives 0.45 and 130 gives 1.
  rogressView->animatorSetFloatValue(qBound(0.0, double(value) / 100.0, 1.0));
  // Reaching 100 is the success path; no other call ends a job well.
  if (value >= 100) {
    phase_ = Phase::Ended;
    progressView->hide();
    endView->show();
    showFaile(false);
  }
}

void DmgViewController::makeDmgFailWithError(int error) {
  if (phase_ != Phase::Working) return;
  if (error == MakeDmgDelegate::kUnreadableItem) {
    // The entry by its name above, by its whole path in the advice below.
    const QString item = makeDmg->unreadableItem();
    // The title names the entry by its file name, while the hint gives its whole path.
    showFailView(withValue("MAKE_DMG_error_unreadable", QFileInfo(item).fileName()), true,
                 withValue("MAKE_DMG_error_unreadable_node", item));
    return;
  }
  if (error == MakeDmgDelegate::kDestinationChanged) {
    // Reported by the engine under its own code, with its own text.
    showFailView(getLocalizedString("DESTINATION_CHANGED"));
    return;
  }
  showFailView(getLocalizedString(error == MakeDmgDelegate::kImageNotFinished ? "MAKE_DMG_error_unfinished"
                                                                                : "MAKE_DMG_Operation"));
}

void DmgViewController::showFailView(const QString& text, bool withHint, const QString& hint) {
  // Stores the title and hint so changeLanageue keeps showing them instead of the generic texts.
  phase_ = Phase::Ended;
  failHint_ = hint;
  errorNodeLabel->setText(hint.isEmpty() ? getLocalizedString("MAKE_DMG_FAIL_NODE") : hint);
  // The hint row appears only when asked for; a stop shows the title alone.
  errorNodeLabel->setVisible(withHint);
  progressView->hide();
  endView->show();
  failText_ = text;
  errorLable->setText(text);
  showFaile(true);
}

void DmgViewController::showFaile(bool failed) {
  // The step bar moves to step 3 on success and failure alike, and tab changes are allowed again.
  setpVC_2->setSetpIn(3);
  failView->setVisible(failed);
  sussView->setVisible(!failed);
  canChangeTab(true);
  if (openLabel->text().size() > 10) setOpenLabel();
}

void DmgViewController::setOpenLabel() {
  const QString link = getLocalizedString("MAKE_DMG_End_Creart");
  // The sentence is escaped before the span is added, so the span is the only markup. The link
  // text is then found in its escaped form, and every occurrence of it is coloured.
  QString text = getLocalizedString("MAKE_DMG_End_Node").replace(QLatin1String("%@"), link).toHtmlEscaped();
  text.replace(link.toHtmlEscaped(), QStringLiteral("<span style=\"color:%1\">%2</span>")
                                         .arg(getColor(2, 125, 255, 1).name(), link.toHtmlEscaped()));
  openLabel->setText(text);
  openLabel->setAlignment(Qt::AlignCenter);
}

void DmgViewController::openPathButtonAction() {
  if (!openUrl_.isEmpty()) platform::Workspace::shared().openFile(openUrl_);
}

void DmgViewController::cancelButtonAction() {
  // Only a job in Delay, Totalling or Working can be cancelled; from any other phase the button
  // does nothing.
  switch (phase_) {
    case Phase::Delay:
      aTimer->stop();
      break;
    case Phase::Totalling:
      // The job_ step after this switch applies too.
      ++job_;  // its total is dropped when it comes
      break;
    case Phase::Working:
      cancelMakeZip();
      break;
    default:
      return;
  }
  // Every cancelled phase ends here. job_ moves on so reports tagged with the old job are ignored,
  // and the fail view shows the stop text without a hint.
  ++job_;
  showFailView(getLocalizedString("MAKE_DMG_Stop"), false);
}

void DmgViewController::cancelMakeZip() {
  // The cancel flag is set before the stop request.
  makeDmg->setIsCancelCopy(true);
  makeDmg->stopMakeDmg();
}

void DmgViewController::backHomeView() {
  // Set to Choosing first, so the dropPendingStart inside closeDiskValue finds nothing pending.
  phase_ = Phase::Choosing;
  failText_.clear();
  failHint_.clear();
  rogressView->setFloatValue(0);
  progressView->show();
  endView->hide();
  // Clearing both boxes also resets filesArr, the drop token and the destination binding.
  closeDiskValue(1);
  closeDiskValue(2);
  // Empties the packed lists, so no sources or targets from the finished job remain for the next
  // one.
  zipFilesArr = {};
  applyChoice();
  selectDiskView->show();
  copyProgressView->hide();
}

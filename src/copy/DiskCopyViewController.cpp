/*
 * Drives the copy screen. A choice page's source and destination boxes, copy-mode drop-down and
 * copy button mirror copyscreen::CopyChoice, and a copy page follows one DoCopyFiles job to a
 * success or failure pane. Each user action changes choice_ and then goes through apply(), which
 * redraws the widgets from the model and shows any callout. Copying all first runs a Controller
 * listing whose end opens the confirmation panel. Confirming starts a job with a fresh token whose
 * JobReports receiver forwards the engine's reports, so those of a replaced or ended job are
 * dropped.
 */
#include "copy/DiskCopyViewController.h"

#include <QHideEvent>
#include <array>

#include "copy/OutputLines.h"
#include "platform/Bundle.h"
#include "platform/FileSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/SystemInfo.h"
#include "platform/Workspace.h"
#include "services/Color.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "uikit/AttachedWindow.h"
#include "uikit/ImageButtons.h"
#include "uikit/Layout.h"
#include "uikit/ListItems.h"
#include "uikit/PVPopover.h"
#include "uikit/ProgressBars.h"
#include "uikit/Style.h"
#include "uikit/Tables.h"
#include "uikit/Widgets.h"

using namespace uikit;
using copyscreen::CopyChoice;
using copyscreen::SourceShows;

namespace {

// The screen's area: the main window's content right of the sidebar.
constexpr NSSize kScreenSize{888, 652};
// The area of the progress and end panes, which stops at y 580 where the step bar starts.
constexpr NSRect kPageFrame{{0, 0}, {888, 580}};

// Looks a localized text up by its Latin-1 key.
QString text(const char* key) { return getLocalizedString(QString::fromLatin1(key)); }

// A table text with its one placeholder filled, whichever form it takes.
QString filled(const char* key, const QString& value) {
  QString t = text(key);
  // The markers are tried in this order and the first one found wins; only its first occurrence is
  // replaced. For example "Free: %@" with "12 GB" gives "Free: 12 GB"; a text with no marker comes
  // back unchanged.
  for (const char* mark : {"%@", "%lld", "%llu", "%ld", "%lu", "%d"}) {
    const int at = t.indexOf(QLatin1String(mark));
    if (at >= 0) return t.replace(at, int(qstrlen(mark)), value);
  }
  return t;
}

// A picture at `frame`, owned by `parent` like the other widgets built here.
QLabel* image(QWidget* parent, const QPixmap& pixmap, const NSRect& frame) {
  auto* l = new QLabel(parent);
  l->setPixmap(pixmap);
  setFrame(l, frame);
  return l;
}

const platform::Bundle& bundle() { return platform::Bundle::mainBundle(); }

}  // namespace

// Reports of one copy job, handed to the screen with the job's token. The
// engine's worker sends copyFileError from its own thread: it is moved to the
// main thread whole, before anything of the screen is touched.
class DiskCopyViewController::JobReports : public QObject, public DoCopyFilesDelegate {
 public:
  // One receiver per job. Every report it forwards carries the token, so the screen can drop those
  // of a job it has replaced.
  JobReports(DiskCopyViewController* screen, quint64 token) : screen_(screen), token_(token) {}
  ~JobReports() override { stopReports(); }  // a worker's report may still read screen_
  void topCopyProgress(float percent) override {
    // This report, like every other one besides copyFileError, calls the screen directly on the
    // thread that sends it; screen_ is null once the screen is gone.
    if (screen_) screen_->jobProgress(token_, percent);
  }
  void topCopyFilePath(const QString& t) override {
    // lines_ keeps the output across chunks and gives the latest whole line, or empty; the raw
    // chunk goes along too.
    if (screen_) screen_->jobOutput(token_, t, lines_.lastCompleteLine(t));
  }
  void copyFileError() override {
    // Pointer and token are copied into the queued call, which then needs nothing of this
    // receiver: it may be erased before the call runs.
    const QPointer<DiskCopyViewController> screen = screen_;
    const quint64 token = token_;
    platform::dispatchMain([screen, token] {
      if (screen) screen->jobError(token);
    });
  }
  void copyFilesFinished(CopyOutcome outcome) override {
    // The final report: jobFinished schedules this receiver's own removal from reports_.
    if (screen_) screen_->jobFinished(token_, outcome);
  }
  void copyFolderMade(const QString& folder) override {
    if (screen_) screen_->jobFolderMade(token_, folder);
  }

 private:
  // Guarded pointer: it turns null once the screen is destroyed, and every report checks it.
  const QPointer<DiskCopyViewController> screen_;
  const quint64 token_;
  copyscreen::OutputLines lines_;  // this job's output, line by line
};

// ------------------------------------------------------------- CopyMakeSureWC

CopyMakeSureWC::CopyMakeSureWC(QWidget* parent)
    : PanelView(QStringLiteral("CopyMakeSureWC"), kMainWindowSize, new WbgView, {440, 220}, QColor(0, 0, 0, 90),
                parent) {
  // box() is the panel's card; the frames below are inside it.
  QWidget* card = box();
  titleLabel_ = label(card, sBoldFont(16), getColor(39, 38, 40, 1), NSMakeRect(20, 160, 400, 28));
  titleLabel_->setText(text("MAKE_DMG_Create_Title"));
  nodeLabel_ = wrappingLabel(card, regularFont(13), getColor(88, 88, 88, 1), NSMakeRect(30, 84, 380, 64),
                             Qt::AlignCenter);
  nodeLabel_->setText(text("FILE_COPY_COPY_NODE"));
  // The buttons are their images' size, as a pair centred in the card: a title
  // is centred on its button's frame, and the image is drawn from its corner.
  cancelButton_ = button(card, QStringLiteral("btn_pop_sec"), NSMakeRect(90, 24, 120, 36),
                         QStringLiteral("copyMakeSureCancel"));
  cancelButton_->setTextWithName(text("COMM_CANCEL"));
  doneButton_ = button(card, QStringLiteral("btn_pop_pri"), NSMakeRect(230, 24, 120, 36),
                       QStringLiteral("copyMakeSureDone"));
  doneButton_->setTextWithName(text("FILE_COPY_COPY_NOW"));
  // Cancel only closes the panel; the delegate hears nothing, so no copy starts.
  connect(cancelButton_, &QAbstractButton::clicked, this, [this] { closeWindow(); });
  connect(doneButton_, &QAbstractButton::clicked, this, [this] {
    // The weak delegate is taken into a local before closeWindow, so the call after it reads
    // nothing of the panel, and a delegate gone meanwhile is skipped.
    const uikit::WeakDelegate<CopyMakeSureWCDelegate> target = delegate_;
    closeWindow();
    if (CopyMakeSureWCDelegate* d = target.get()) d->beginToCopyFiles();
  });
}

// ------------------------------------------------------ DiskCopyViewController

DiskCopyViewController::DiskCopyViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DiskCopyViewController"));
  // The folder name's time comes from this clock; setClock replaces it in tests.
  clock_ = [] { return QDateTime::currentDateTime(); };
  // Widgets first: changeLanageue below dereferences them.
  loadView();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QStringLiteral("UPDATE_LANGUAGE"), [this](const QVariant&) { changeLanageue(); });
  changeLanageue();
}

DiskCopyViewController::~DiskCopyViewController() {
  // Removed first, so a language change cannot reach a screen being torn down.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  closePopover();
  closeErrorWindow();
  closeMattachedWindow();
  doCopy.reset();  // silences a running copy before its report objects go
  controller.reset();
}

void DiskCopyViewController::setDelegate(DiskCopyVCDelegate* delegate) { delegate_ = delegate; }

DiskCopyVCDelegate* DiskCopyViewController::delegate() const { return delegate_.get(); }

void DiskCopyViewController::canChangeTab(bool canChange) {
  if (DiskCopyVCDelegate* target = delegate()) target->canChangeTab(canChange);
}

// ------------------------------------------------------------------ layout

void DiskCopyViewController::loadView() {
  resize(int(kScreenSize.width), int(kScreenSize.height));
  buildChoicePage();
  buildCopyPage();
  // The choice page shows first; beginToCopyFiles swaps the pages.
  aCopyProView->hide();
}

void DiskCopyViewController::buildChoicePage() {
  selectDiskView = page(this, NSMakeRect(0, 0, kScreenSize.width, kScreenSize.height), "copyChoicePage");

  setpView = page(selectDiskView, NSMakeRect(0, 580, 888, 56), "copyStepBar");
  setpVC = new SetpViewController(setpView);
  // The step bar shows step 1 here; the copy page's bar shows 2, and 3 once a copy ends.
  setpVC->setCopyOrDiskImage(0);
  setpVC->setSetpIn(1);

  topLabel = label(selectDiskView, regularFont(14), getColor(88, 88, 88, 1), NSMakeRect(114, 500, 660, 56));
  topLabel->setWordWrap(true);

  sourceLabel = label(selectDiskView, mBoldFont(14), getColor(71, 71, 71, 1), NSMakeRect(34, 428, 320, 22));
  destinationLabel = label(selectDiskView, mBoldFont(14), getColor(71, 71, 71, 1), NSMakeRect(534, 428, 320, 22));

  selectFromView = page(selectDiskView, NSMakeRect(34, 200, 320, 220), "copySelectFrom");
  selectFromVC = new SelectValueView(selectFromView);
  // The source box reports as 1 and the destination box as 2; selectDiskButton, closeDiskValue and
  // openPopType use these numbers.
  selectFromVC->setDiskFrom(1);
  selectFromVC->setDelegate(this);
  selectToView = page(selectDiskView, NSMakeRect(534, 200, 320, 220), "copySelectTo");
  selectToVC = new SelectValueView(selectToView);
  selectToVC->setDiskFrom(2);
  selectToVC->setDelegate(this);
  selectToVC->removeDragView();
  image(selectDiskView, bundle().imageNamed(QStringLiteral("copy_arrow"), QSize(72, 40)),
        NSMakeRect(408, 290, 72, 40));

  // Below the source box: its list opens above (443, 137) of the window.
  comboBoxView = page(selectDiskView, NSMakeRect(41, 96, 300, 36), "copyComboHost");
  lComboBox = new LComboBox(comboBoxView);
  lComboBox->setLconboBoxDelegate(this);
  lComboBox->setlComboBoxEnde(false);
  // Hidden and disabled until apply sets them from the model.
  comboBoxView->hide();

  cloneButton = button(selectDiskView, "btn_pri", NSMakeRect(364, 30, 160, 40), "copyButton");
  // Enabled only through apply, once the model allows a copy.
  cloneButton->setButtonEnabled(false);
  connect(cloneButton, &QAbstractButton::clicked, this, [this] { cloneButtonAction(); });
}

void DiskCopyViewController::buildCopyPage() {
  aCopyProView = page(this, NSMakeRect(0, 0, kScreenSize.width, kScreenSize.height), "copyProgressPage");
  setp_2 = page(aCopyProView, NSMakeRect(0, 580, 888, 56), "copyStepBar2");
  setpVC_2 = new SetpViewController(setp_2);
  setpVC_2->setCopyOrDiskImage(0);
  setpVC_2->setSetpIn(2);

  progressView = page(aCopyProView, kPageFrame, "copyProgress");
  image(progressView, bundle().imageNamed(QStringLiteral("copy_progress"), QSize(80, 80)),
        NSMakeRect(404, 400, 80, 80));
  // Takes a fraction from 0 to 1; jobProgress scales the engine's percent to it.
  rogressView = new StripedProgressBar(progressView);
  rogressView->setObjectName(QStringLiteral("copyProgressBar"));
  setFrame(rogressView, NSMakeRect(144, 340, 600, 16));
  rogressView->setFloatValue(0);
  pathLabel = label(progressView, regularFont(12), getColor(129, 129, 129, 1), NSMakeRect(94, 290, 700, 36));
  pathLabel->setObjectName(QStringLiteral("copyPathLabel"));
  cancelButton = button(progressView, "btn_sec", NSMakeRect(364, 150, 160, 40), "copyCancelButton");
  cancelButton->setButtonEnabled(true);
  connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancelButtonAction(); });

  endView = page(aCopyProView, kPageFrame, "copyEndView");
  endView->hide();
  // The success and failure panes share endView's frame; showFaile shows exactly one of them.
  sussView = page(endView, NSMakeRect(0, 0, 888, 580), "copySuccessPane");
  image(sussView, bundle().imageNamed(QStringLiteral("copy_success"), QSize(80, 80)),
        NSMakeRect(404, 400, 80, 80));
  suessLabel = label(sussView, sBoldFont(18), getColor(39, 38, 40, 1), NSMakeRect(144, 340, 600, 30));
  openLabel = label(sussView, regularFont(14), getColor(88, 88, 88, 1), NSMakeRect(144, 290, 600, 30));
  openLabel->setObjectName(QStringLiteral("copyOpenLabel"));
  openLabel->setTextFormat(Qt::RichText);
  // A button laid over openLabel with the same frame, so a click on the success text opens the
  // copy's folder.
  openButton = new KVHandButton(sussView);
  openButton->setObjectName(QStringLiteral("copyOpenLink"));
  setFrame(openButton, NSMakeRect(144, 290, 600, 30));
  connect(openButton, &QAbstractButton::clicked, this, [this] { openPathButtonAction(); });
  succCancelButton = button(sussView, "btn_pri", NSMakeRect(364, 150, 160, 40), "copyDoneButton");
  succCancelButton->setButtonEnabled(true);
  connect(succCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });

  failView = page(endView, NSMakeRect(0, 0, 888, 580), "copyFailPane");
  image(failView, bundle().imageNamed(QStringLiteral("copy_fail"), QSize(80, 80)),
        NSMakeRect(404, 400, 80, 80));
  fialeTitleLabel = label(failView, sBoldFont(18), getColor(39, 38, 40, 1), NSMakeRect(144, 340, 600, 30));
  errorLable = label(failView, regularFont(14), getColor(88, 88, 88, 1), NSMakeRect(144, 250, 600, 70),
                     Qt::AlignHCenter | Qt::AlignTop);
  errorLable->setObjectName(QStringLiteral("copyFailText"));
  errorLable->setWordWrap(true);
  failCancelButton = button(failView, "btn_sec", NSMakeRect(364, 150, 160, 40), "copyFailBackButton");
  failCancelButton->setButtonEnabled(true);
  connect(failCancelButton, &QAbstractButton::clicked, this, [this] { backHomeView(); });
  // Neither pane shows until a copy ends.
  sussView->hide();
  failView->hide();
}

void DiskCopyViewController::changeLanageue() {
  fialeTitleLabel->setText(text("DISK_COPY_FAIL_TITIL"));
  suessLabel->setText(text("MAKE_DMG_CUSS_TITLE"));
  sourceLabel->setText(text("MAKE_DMG_SOUECE"));
  destinationLabel->setText(text("MAKE_DMG_DESTINATION"));
  // While a job runs, the label holds its latest line, which must not be overwritten by the idle
  // tip.
  if (jobToken_ == 0 && !endView->isVisible()) pathLabel->setText(text("DISK_COPY_CLONEING"));
  cloneButton->setTextWithName(text("FILE_COPY_COPY_NOW"));
  failCancelButton->setTextWithName(text("COMM_CANCEL"));
  cancelButton->setTextWithName(text("COMM_CANCEL"));
  succCancelButton->setTextWithName(text("COMM_Done"));
  // The text is escaped before it goes into the HTML that centres it with a taller line height.
  topLabel->setText(QStringLiteral("<div style=\"line-height:130%\" align=\"center\">%1</div>")
                        .arg(text("DISK_COPY_MAIN_NODE").toHtmlEscaped()));
  // The success text with its link part coloured.
  const QString success = text("DISK_COPY_SUESS_NODE");
  const QString link = text("DISK_COPY_LINK_NODE");
  QString html = success.toHtmlEscaped();
  // The link is coloured only when the success text is longer than 10 characters and holds the
  // link text; every escaped occurrence is wrapped. For example "Done. Open folder" with link
  // "Open folder" gets the span around "Open folder".
  if (success.size() > 10 && !link.isEmpty() && success.contains(link))
    html.replace(link.toHtmlEscaped(),
                 QStringLiteral("<span style=\"color:%1\">%2</span>")
                     .arg(getColor(2, 125, 255, 1).name(), link.toHtmlEscaped()));
  openLabel->setText(html);
  // The boxes carry translated texts too, so they are redrawn.
  refreshSourceBox();
  refreshDestinationBox();
}

// ------------------------------------------------------------- the choice

void DiskCopyViewController::refreshSourceBox() {
  SelectValueView* box = selectFromVC;
  // Each case of the model's source display has its own title, detail and icon.
  switch (choice_.sourceShows) {
    case SourceShows::Nothing:
      box->showEmpty(text("MAKE_DMG_CUSS_select_source"));
      break;
    case SourceShows::Volume: {
      const VolumeObj& v = *choice_.shownSource;
      // The size shown is the used space, total less free: 500 GB total with 120 GB free shows 380
      // GB.
      box->showChosen(v.volumeName,
                      filled("MAKE_DMG_select_count",
                             KVPublicUtilities::longlongDiskSize(v.volumeTotalSizeNum - v.volumeFreeSizeNum)),
                      volumeIconName(v));
      break;
    }
    case SourceShows::Selection:
      box->showChosen(filled("MAKE_DMG_select_FF_count", QString::number(choice_.shownCount)),
                      filled("MAKE_DMG_select_count", KVPublicUtilities::longlongConvertVolSpace(choice_.selectFilesSize)),
                      QStringLiteral("ic_folder"));
      break;
    case SourceShows::Dropped:
      box->showChosen(text("DISK_COPY_ADD_SOME_FILE"),
                      filled("MAKE_DMG_Select_F_Count", QString::number(choice_.shownCount)),
                      QStringLiteral("ic_folder"));
      break;
  }
  // The box's background marks an error from the model, whatever the box shows.
  box->changeBgImageViewWithError(choice_.sourceError);
}

void DiskCopyViewController::refreshDestinationBox() {
  SelectValueView* box = selectToVC;
  // The destination's free space fills the detail; the icon is "add" when the model asks for it,
  // else the volume's own.
  if (const VolumeObjPtr v = choice_.shownDestination)
    box->showChosen(v->volumeName, filled("MAKE_DMG_Free", v->volumeFreeSize),
                    choice_.destinationShowsAdd ? QStringLiteral("add") : volumeIconName(*v));
  else
    box->showEmpty(text("MAKE_DMG_CUSS_select_destination"));
  box->changeBgImageViewWithError(choice_.destinationError);
}

void DiskCopyViewController::apply(const copyscreen::MaybeCallout& callout) {
  refreshSourceBox();
  refreshDestinationBox();
  // The model has decided already: showing its mode is not a new choice.
  lComboBox->showSelectType(choice_.comboMode);
  lComboBox->setlComboBoxEnde(choice_.comboEnabled);
  comboBoxView->setVisible(choice_.comboShown);
  // A running copy-all listing keeps the button off even when the model allows a copy.
  cloneButton->setButtonEnabled(choice_.copyButtonEnabled && !controller);
  // An empty callout leaves any open one as it is; callers close it themselves where needed.
  if (callout) showCallout(*callout);
}

void DiskCopyViewController::showCallout(const copyscreen::Callout& callout) {
  // The key goes to text() as Latin-1. With an empty value the plain text is shown; otherwise the
  // value fills its one placeholder.
  const QByteArray key = callout.key.toLatin1();
  showErrorWindowWithErrorStr(callout.value.isEmpty() ? text(key.constData()) : filled(key.constData(), callout.value),
                              callout.side);
}

void DiskCopyViewController::selectDiskButton(int diskFrom, QWidget* sender) {
  closeErrorWindow();
  // A second press while the picker is open only closes it.
  if (popoverController && popoverController->popoverIsVisible()) {
    closePopover();
    return;
  }
  closePopover();
  // Remembered so doSelectDiskWithVolume knows which box the picked volume is for.
  openPopType = diskFrom;
  auto* picker = new SelectDiskViewController;
  picker->setSelectDiskVCDelegate(this);
  selectDiskVC = picker;
  // Without a sender, the popover points at the box for diskFrom.
  QWidget* anchor = sender ? sender : (diskFrom == 1 ? selectFromView : selectToView);
  popoverController = presentVolumePicker(picker, this, anchor, diskFrom == 2, 1, true);
}

void DiskCopyViewController::closePopover() {
  // The popover fades out on its own and takes the picker with it.
  if (popoverController) popoverController->closeAndDeleteLater();
  else if (selectDiskVC) selectDiskVC->deleteLater();
  // Both are cleared even when already gone, so the next press opens a new picker.
  popoverController = nullptr;
  selectDiskVC = nullptr;
}

void DiskCopyViewController::doSelectDiskWithVolume(const VolumeObjPtr& volume) {
  closePopover();
  // A null volume, the picker dismissed, only closes it.
  if (!volume) return;
  if (openPopType == 1) {
    // A new choice drops any copy-all listing, whose end would confirm the old one.
    stopListing();
    apply(choice_.chooseSource(volume));
  } else if (openPopType == 2) {
    stopListing();
    platform::FileSystemInfo info;
    // A path whose file-system info cannot be read counts as not writable.
    const bool writable = platform::getFileSystemInfoForPath(volume->volumePath, &info) && info.writable;
    copyscreen::MaybeCallout callout = choice_.chooseDestination(volume, writable);
    // Cleared before binding again, so a refused or unbound choice keeps no old binding.
    boundDestination_.reset();
    if (choice_.toVolume == volume) {
      // Bound from what the list showed, not described again now: a stick
      // swapped in since would be taken for the one the user saw.
      boundDestination_ = bindListedVolume(volume->description);
      if (!boundDestination_) {
        // The model's choice is undone too, so choice_.toVolume and the binding agree, and this
        // failure replaces the model's callout.
        choice_.clearDestination();
        callout = copyscreen::Callout{QStringLiteral("DESTINATION_UNBOUND"), copyscreen::CalloutRight};
      }
    }
    apply(callout);
  }
}

void DiskCopyViewController::closeDiskValue(int diskFrom) {
  closeErrorWindow();
  stopListing();
  // Any diskFrom other than 1 clears the destination, and its binding with it.
  if (diskFrom == 1) {
    choice_.clearSource();
  } else {
    choice_.clearDestination();
    boundDestination_.reset();
  }
  apply(std::nullopt);
}

void DiskCopyViewController::viewDragAction(const FileNodeList& nodes) {
  closeErrorWindow();
  stopListing();
  apply(choice_.drop(nodes));
}

void DiskCopyViewController::viewDragRefused(const QStringList& macPaths) {
  (void)macPaths;
  // The refused paths are not shown; the callout points at the source box.
  showErrorWindowWithErrorStr(text("DISK_COPY_Drop_outside"), copyscreen::CalloutLeft);
}

// ------------------------------------------------------- copy-mode drop-down

void DiskCopyViewController::changeSelectCopyType() { chooseCopyMode(0); }

// Any change of mode drops a running copy-all listing: its end would confirm
// the old choice.
void DiskCopyViewController::chooseCopyMode(int type) {
  stopListing();
  apply(choice_.selectCopyMode(type));
}

void DiskCopyViewController::showSelectAllVC() {
  // A second request while the list is open does nothing.
  if (sortDropDown->isOpen()) return;
  auto* list = new SelectAllFilePopVC;
  list->setDelegate(this);
  showCopyModeList(sortDropDown, window(), list);
}

void DiskCopyViewController::closeMattachedWindow() { sortDropDown->close(); }

void DiskCopyViewController::mouseEixtView(bool exited) { sortDropDown->mouseEixtView(exited); }

void DiskCopyViewController::selectFormatbyType(int type) {
  chooseCopyMode(type);
  mouseEixtView(true);
}

// ---------------------------------------------------------------- browser

void DiskCopyViewController::doShowSearchView() {
  closeErrorWindow();
  // The user is choosing again; the listing's confirmation would meet the browser.
  if (controller) {
    stopListing();
    apply(std::nullopt);
  }
  // A new browser replaces any earlier one.
  diskListWC = std::make_unique<DiskListWC>();
  diskListWC->setDelegate(this);
  const QString path = choice_.fromeVolume ? choice_.fromeVolume->volumePath : QString();
  // An earlier selection reopens as it was; otherwise the source volume's root is shown. With
  // neither, the browser does not run.
  if (choice_.copyArr)
    diskListWC->listFileVC()->setArrForListWithArr(*choice_.copyArr, path, choice_.isDragValue);
  else if (choice_.fromeVolume)
    diskListWC->showDetailWithPath(choice_.fromeVolume->volumeMountPoint);
  else
    return;
  diskListWC->runModal();
}

void DiskCopyViewController::closeWindowWithSelect(const FileNodeList& roots, quint64 size) {
  stopListing();
  // The browser's total goes to the model as a signed size.
  apply(choice_.browserResult(roots, qint64(size)));
}

// ------------------------------------------------------------- copy button

void DiskCopyViewController::stopListing() {
  // copyFileScanFiles bails once listing_ is gone.
  listing_.reset();
  // Without its delegate the listing's end reaches no one. The controller may be
  // the caller (its end-of-scan report): it goes once that call has returned.
  if (controller) {
    // Moved into a shared pointer held by an empty queued call: it is destroyed when that call
    // runs, after the current one has returned.
    std::shared_ptr<Controller> ended(controller.release());
    ended->setADelegate(nullptr);
    platform::dispatchMain([ended] {});
  }
}

void DiskCopyViewController::cloneButtonAction() {
  closeErrorWindow();
  // A dropped or browsed selection is copied straight away, with no listing.
  if (choice_.copyArr) {
    doCopyAction(*choice_.copyArr, choice_.isDragValue ? CopyItems::DroppedItems : CopyItems::BrowserSelection);
    return;
  }
  // No source chosen: nothing to do.
  if (!choice_.fromeVolume) return;
  // Copy all: the whole source is listed first; the button waits for it.
  stopListing();
  // Off until the listing ends, so a second press cannot start another listing.
  cloneButton->setButtonEnabled(false);
  listing_ = std::make_shared<FileNodeList>();
  controller = std::make_unique<Controller>();
  controller->setADelegate(this);
  // The listing fills listing_; its end comes back as copyFileScanFiles.
  controller->eumeAllRootFileNodeWithRootArr(listing_, choice_.fromeVolume->volumePath, true, true);
}

void DiskCopyViewController::copyFileScanFiles() {
  // A listing dropped meanwhile has nothing to report.
  if (!controller || !listing_) return;
  // Copied out first, because stopListing resets listing_.
  const FileNodeList roots = *listing_;
  stopListing();
  // The button goes back to what the model allows before the confirmation panel opens.
  cloneButton->setButtonEnabled(choice_.copyButtonEnabled);
  doCopyAction(roots, CopyItems::CopyAllListing);
}

void DiskCopyViewController::doCopyAction(const FileNodeList& roots, CopyItems items) {
  // The model may refuse these roots; its callout says why, and nothing is confirmed.
  if (const copyscreen::MaybeCallout refusal = CopyChoice::refusalToCopy(roots, items)) {
    showCallout(*refusal);
    return;
  }
  // Kept for beginToCopyFiles, which runs only when the panel's copy button is pressed.
  pendingRoots_ = roots;
  pendingItems_ = items;
  auto* panel = new CopyMakeSureWC;
  panel->setDelegate(this);
  QWidget* main = window();
  // The panel covers the whole main window.
  panel->resize(main->size());
  panel->setSuperDelegate(showPanel(main, panel));
}

// ------------------------------------------------------------------ copy

void DiskCopyViewController::beginToCopyFiles() {
  // The pages switch and the sidebar locks before the destination is checked, so a failure shows
  // on the copy page and showFaile unlocks the sidebar.
  selectDiskView->hide();
  aCopyProView->show();
  progressView->show();
  endView->hide();
  pathLabel->setText(text("DISK_COPY_Copying_tip"));
  rogressView->setFloatValue(0);
  cancelButton->setButtonEnabled(true);
  canChangeTab(false);

  doCopy.reset();  // an earlier engine goes silent with it
  reports_.clear();  // so nothing more reaches its receiver
  // 0 means no job: reports with any token are dropped until a new one is set.
  jobToken_ = 0;
  jobSawError_ = false;
  jobCancelled_ = false;

  const VolumeObjPtr to = choice_.toVolume;
  // Without a bound destination no engine starts; the failure pane shows at once.
  if (!to || !boundDestination_) {
    showFailView(text("DESTINATION_UNBOUND"));
    return;
  }
  copyscreen::CopyFolderRequest request;
  // Free space as the volume's list showed it; together with need, it decides the Desktop fallback
  // in copyDestination.
  request.volumeFree = to->volumeFreeSizeNum;
  request.need = choice_.need();
  request.consoleUser = platform::consoleUserName();
  request.now = clock_();
  openUrl_.clear();  // the engine names the folder once it has made it

  // Shared by every screen. The first job gets 1, so 0 never names a job, and no token repeats.
  static quint64 lastToken = 0;
  jobToken_ = ++lastToken;
  // The receiver stays in reports_ under its token until jobFinished schedules its removal, even
  // when a later job replaces this one.
  auto& reports = reports_[jobToken_];
  reports = std::make_unique<JobReports>(this, jobToken_);
  doCopy = std::make_unique<DoCopyFiles>();
  doCopy->setDelegate(reports.get());
  doCopy->doCopyFilesWithArr(pendingRoots_, copyscreen::copyDestination(*boundDestination_, request), pendingItems_);
}

void DiskCopyViewController::jobFolderMade(quint64 token, const QString& folder) {
  // Only the current job sets the folder that the open link uses.
  if (token == jobToken_) openUrl_ = folder;
}

void DiskCopyViewController::jobProgress(quint64 token, float percent) {
  if (token != jobToken_) return;
  // Percent 0 to 100 becomes the bar's fraction: 42.5 gives 0.425.
  rogressView->animatorSetFloatValue(double(percent) / 100.0);
}

void DiskCopyViewController::jobOutput(quint64 token, const QString& chunk, const QString& line) {
  if (token != jobToken_) return;
  // Every chunk goes to the log, whether or not it completed a line.
  KVPublicUtilities::writeFileWithTab(chunk);
  // One line, the latest whole one, cut in the middle to keep the start of the
  // text and the item's name: the label has room for one.
  if (!line.isEmpty())
    pathLabel->setText(pathLabel->fontMetrics().elidedText(filled("DISK_COPY_Copying", line), Qt::ElideMiddle,
                                                           pathLabel->width()));
}

void DiskCopyViewController::jobError(quint64 token) {
  if (token != jobToken_) return;
  // The destination folder has gone: the rest cannot arrive either.
  jobSawError_ = true;
  // Stops the engine without setting jobCancelled_, so the end reads as a partial failure unless
  // the outcome names a cause.
  if (doCopy) doCopy->setIsCancel(true);
}

void DiskCopyViewController::jobFinished(quint64 token, CopyOutcome outcome) {
  // Nothing follows the final report: its receiver goes once this call (made
  // from within it) has returned.
  QPointer<DiskCopyViewController> self(this);
  // Scheduled for every token, stale ones too, so each job's receiver goes after its final report.
  platform::dispatchMain([self, token] {
    if (self) self->reports_.erase(token);
  });
  if (token != jobToken_) return;
  jobToken_ = 0;  // ended: whatever else it sends is dropped
  // Causes named by the outcome come first, then a user cancel, then an error or anything short of
  // AllCopied. For example, a cancel that ends with AllCopied still shows the stop text.
  if (outcome == CopyOutcome::DestinationChanged)
    showFailView(text("DESTINATION_CHANGED"));
  else if (outcome == CopyOutcome::NoFolder)
    showFailView(text("DISK_COPY_Fail_folder"));
  else if (outcome == CopyOutcome::FolderReplaced)
    showFailView(text("DISK_COPY_error_folder_replaced"));
  else if (jobCancelled_)
    showFailView(text("DISK_COPY_STOP"));
  else if (jobSawError_ || outcome != CopyOutcome::AllCopied)
    showFailView(text("DISK_COPY_Fail_some"));
  else {
    // Success: openUrl_ holds the folder if the engine reported it.
    progressView->hide();
    endView->show();
    showFaile(false);
  }
}

void DiskCopyViewController::cancelButtonAction() {
  // Ignored with no job, or once the job has ended.
  if (jobToken_ == 0 || !doCopy) return;
  jobCancelled_ = true;
  cancelButton->setButtonEnabled(false);
  doCopy->setIsCancel(true);  // the pane follows the engine's last report
}

void DiskCopyViewController::showFailView(const QString& failure) {
  progressView->hide();
  endView->show();
  errorLable->setText(failure);
  showFaile(true);
}

void DiskCopyViewController::showFaile(bool failure) {
  // Step 3 and the sidebar unlocked, on success and failure alike.
  setpVC_2->setSetpIn(3);
  failView->setVisible(failure);
  sussView->setVisible(!failure);
  canChangeTab(true);
}

void DiskCopyViewController::openPathButtonAction() {
  // Until the engine reports its folder, the link does nothing.
  if (!openUrl_.isEmpty()) platform::Workspace::shared().openFile(openUrl_);
}

void DiskCopyViewController::backHomeView() {
  // Back to a clean choice: the copy page is reset for the next job, and both choices, the binding
  // and any listing are cleared.
  rogressView->setFloatValue(0);
  progressView->show();
  endView->hide();
  setpVC_2->setSetpIn(2);
  stopListing();
  choice_.clearSource();
  choice_.clearDestination();
  boundDestination_.reset();
  apply(std::nullopt);
  selectDiskView->show();
  aCopyProView->hide();
}

// -------------------------------------------------------------- callouts

void DiskCopyViewController::showErrorWindowWithErrorStr(const QString& message, int leftOrRight) {
  // One callout at a time.
  closeErrorWindow();
  auto* content = new ErrorViewController;
  content->setObjectName(QStringLiteral("copyErrorCallout"));
  content->setErrorStr(message);
  // The side picks the point the callout aims at: left for the source box, anything else for the
  // destination.
  errorPopWin = showTimedErrorCallout(
      window(), content, leftOrRight == copyscreen::CalloutLeft ? kErrorPointSource : kErrorPointDestination);
}

void DiskCopyViewController::closeErrorWindow() {
  // errorPopWin is guarded; one already gone is just cleared.
  if (errorPopWin) errorPopWin->dismiss();
  errorPopWin = nullptr;
}

// Another tab was chosen: the picker closes.
void DiskCopyViewController::chengeTabCloseNode() { closePopover(); }

void DiskCopyViewController::hideEvent(QHideEvent* event) {
  // Another tool took the window: a confirmation would stand over it. A
  // minimised window (a spontaneous hide) still shows this screen when it returns.
  if (!event->spontaneous() && controller) {
    // Dropping the listing lets apply enable the button again.
    stopListing();
    apply(std::nullopt);
  }
  QWidget::hideEvent(event);
}

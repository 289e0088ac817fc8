/*
 * Builds and runs the installer-media screen: a list of installer applications, a list of disks, a
 * version picker, and a Create button that hands the chosen pair to the progress controller. Disk
 * and application scans run on a worker via dispatchGlobal and come back through dispatchMain, and
 * a counter token drops every result but the newest. The chosen app and disk (appInfo, diskInfo)
 * are shared state that changeCreatButState reads to enable Create. Creating runs in order:
 * beginMakeMacOSInstaller confirms, sets afterDiskList_ and rescans, then applyDiskInfo re-matches
 * the disk and calls continueMakeMacOSInstaller. While afterDiskList_ is pending, new choices are
 * refused and the sidebar stays locked; volume mount and unmount signals trigger rescans at any
 * time.
 */
#include "installer/InstallerViewController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "installer/LinkTitleButton.h"
#include "installer/MacOSInstaller.h"
#include "platform/Gate.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Queue.h"
#include "platform/VolumeWatch.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "uikit/ImageButtons.h"
#include "uikit/Layout.h"
#include "uikit/MouseDown.h"
#include "uikit/Style.h"

using namespace uikit;

namespace {

// The add chooser's scripted answer lives in function-local statics, so setNextChosenPath works
// before any screen exists and one answer is shared by all screens.
QString& nextChosenPath() {
  static QString path;
  return path;
}
// Kept apart from the path so an empty path can be a scripted answer: addAppClick clears the flag,
// takes "" and stops, just as a cancelled chooser would.
bool& hasNextChosenPath() {
  static bool has = false;
  return has;
}

// The installer's own icon; our drawing when the bundle has none we can read.
QPixmap installerIcon(const QString& bundlePath) {
  // Both spellings are tried in turn and the first readable image wins, scaled to fit 72×72 with
  // its aspect kept; the drawn fallback is asked for at 36.
  for (const char* name : {"/contents/resources/installassistant.icns", "/Contents/Resources/InstallAssistant.icns"}) {
    const QImage image(platform::hostPath(bundlePath + QString::fromLatin1(name)));
    if (!image.isNull()) return QPixmap::fromImage(image.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  return Image::named("ic_installer_app").pixmap(36);
}

// One row of the two lists: a selectable background with an icon and two lines.
class ListRow : public SelectListBgView {
 public:
  // indent moves the icon and both labels right and narrows the labels by the same amount: indent
  // 24 puts the icon at x 34 and the labels at x 80, 256 wide.
  ListRow(QWidget* parent, const QString& name, double indent, const QPixmap& icon, const QString& title,
          const QString& detail, bool selected, std::function<void()> onClick)
      : SelectListBgView(parent), onClick_(std::move(onClick)) {
    setObjectName(name);
    setFixedSize(348, 55);
    auto* image = new QLabel(this);
    image->setPixmap(icon);
    image->setScaledContents(true);
    setFrame(image, NSMakeRect(10 + indent, 9, 36, 36));
    auto* t = installerLabel(this, "Name", NSMakeRect(56 + indent, 28, 280 - indent, 20), 14, true);
    t->setText(title);
    t->setToolTip(title);
    auto* d = installerLabel(this, "Detail", NSMakeRect(56 + indent, 8, 280 - indent, 18), 12, false, deviceColor(120, 124, 132));
    d->setText(detail);
    d->setToolTip(detail);
    SetListSelect(selected);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The callback is posted to the event loop, so this handler returns before the callback rebuilds
  // the list that holds this row; with the row as context, the call is dropped if the row is gone
  // first.
  void mousePressEvent(QMouseEvent* e) override {
    if (isLeftClick(e) && onClick_) QTimer::singleShot(0, this, onClick_);
  }

 private:
  std::function<void()> onClick_;
};

// The content widget is returned through the out-parameter; widgetResizable makes it follow the
// area's width, and the style sheet keeps the area and its viewport transparent with a 6-pixel bar
// and no arrow buttons.
QScrollArea* scroller(QWidget* parent, const char* name, const NSRect& frame, QWidget** content) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(name);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  area->verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
      "QScrollBar::handle:vertical { background: #c8ccd4; border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
  setFrame(area, frame);
  *content = new QWidget;
  auto* layout = new QVBoxLayout(*content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // The stretch must stay the last layout item: it packs rows at the top, and clearRows and addRow
  // both count on it being last.
  layout->addStretch(1);
  area->setWidget(*content);
  return area;
}

// takeAt(0) repeats until only the stretch is left. Widgets are hidden at once but deleted later,
// because a rebuild can run from a row's own click.
void clearRows(QWidget* content) {
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  while (layout->count() > 1) {
    QLayoutItem* item = layout->takeAt(0);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// The row goes just before the stretch: with three rows and the stretch (count 4) the new row
// lands at index 3.
void addRow(QWidget* content, QWidget* row) {
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  layout->insertWidget(layout->count() - 1, row);
}

}  // namespace

// buildLayout has to run first, because progressView, the progress controller's parent, is created
// there.
InstallerViewController::InstallerViewController(QWidget* parent) : QWidget(parent) {
  setObjectName("installerVC");
  resize(888, 652);
  buildLayout();
  progressVC = new MacOSInatallerProgressViewController(progressView);
  progressVC->setDelegate(this);
  progressView->hide();

  connect(addBut, &QAbstractButton::clicked, this, [this] { addAppClick(); });
  connect(refrshBut, &QAbstractButton::clicked, this, [this] { refrshDownloadApp(); });
  connect(createBut, &QAbstractButton::clicked, this, [this] { beginMakeMacOSInstaller(); });
  connect(reDownLoadBut, &QAbstractButton::clicked, this, [this] { reselectButAction(); });

  platform::NotificationCenter::defaultCenter().addObserver(this, "UPDATE_LANGUAGE",
                                                            [this](const QVariant&) { changeLanageue(); });
  // Called once directly so the labels have text before any language notification arrives.
  changeLanageue();

  // The disk list follows plugs for the screen's whole life, whichever tab shows.
  volumeWatch_ = std::make_unique<platform::VolumeWatch>();
  connect(volumeWatch_.get(), &platform::VolumeWatch::didMount, this, [this] { refreshDiskInfo(); });
  connect(volumeWatch_.get(), &platform::VolumeWatch::didUnmount, this, [this] { refreshDiskInfo(); });

  // The empty-disk page shows until the first scan is applied, and Create starts off because
  // nothing is chosen yet.
  noDiskView->show();
  diskListScrollView->hide();
  changeCreatButState();
}

// The two scans run side by side on workers, so either result may arrive first.
void InstallerViewController::loadData() {
  refreshDiskInfo();
  refrshDownloadApp();
}

InstallerViewController::~InstallerViewController() = default;

// Frames come from NSMakeRect. baseView holds both steps under the titles, and progressView covers
// the whole 652-point height; continueMakeMacOSInstaller and backToMainView show only one of them
// at a time.
void InstallerViewController::buildLayout() {
  // The white ground under both pages, drawn before anything else. The screen
  // area starts 18 points under the sidebar's right edge; the ground leaves
  // that strip to the sidebar.
  auto* ground = new InstallBgView(this);
  ground->setObjectName("installBgView");
  setFrame(ground, NSMakeRect(18, 0, 870, 652));
  titleLabel = installerLabel(this, "titleLabel", NSMakeRect(56, 596, 810, 30), 22, true);
  nodeLabel = installerLabel(this, "nodeLabel", NSMakeRect(56, 566, 810, 22), 13, false, deviceColor(120, 124, 132));

  baseView = installerBox(this, "baseView", NSMakeRect(0, 0, 888, 560));
  auto* bg = new MainBgView(baseView);
  setFrame(bg, NSMakeRect(0, 0, 888, 560));
  progressView = installerBox(this, "progressView", NSMakeRect(0, 0, 888, 652));

  const QColor blue = deviceColor(5, 100, 255);
  setp_1_title = installerLabel(baseView, "setp_1_title", NSMakeRect(86, 515, 350, 20), 13, true, blue);
  option_1_title = installerLabel(baseView, "option_1_title", NSMakeRect(86, 488, 350, 24), 16, true);

  // selectAppView and appInfoListView share one frame; showAppList and reselectButAction swap
  // between them.
  selectAppView = installerBox(baseView, "selectAppView", NSMakeRect(76, 110, 370, 370));
  option_1_node = installerLabel(selectAppView, "option_1_node", NSMakeRect(10, 342, 360, 24), 13);
  option_1_node->setWordWrap(true);
  // Just above the version list, which opens at a fixed point below it.
  selectOSView = installerBox(selectAppView, "selectOSView", NSMakeRect(10, 304, 300, 36));
  lComboBox = new InstallerComboBox(selectOSView);
  lComboBox->setLconboBoxDelegate(this);
  option_1_2_node = installerLabel(selectAppView, "option_1_2_node", NSMakeRect(10, 250, 360, 24), 13);
  option_1_2_node->setWordWrap(true);
  addBut = new TextImageButton(selectAppView);
  addBut->setObjectName("addBut");
  setFrame(addBut, NSMakeRect(10, 206, 120, 36));
  option_1_error = installerLabel(selectAppView, "noAppLabel", NSMakeRect(10, 130, 350, 56), 13, false, deviceColor(230, 70, 70));
  option_1_error->setWordWrap(true);
  option_1_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // noAppLabel and option_1_error name the same widget, so hiding one hides the other.
  noAppLabel = option_1_error;
  noAppLabel->hide();

  appInfoListView = installerBox(baseView, "appInfoListView", NSMakeRect(76, 110, 370, 370));
  appListScrollView = scroller(appInfoListView, "appListScrollView", NSMakeRect(10, 60, 352, 300), &appListContent);
  refrshBut = new TextImageButton(appInfoListView);
  refrshBut->setObjectName("refrshBut");
  setFrame(refrshBut, NSMakeRect(10, 10, 120, 36));
  reDownLoadBut = new LinkTitleButton(appInfoListView);
  reDownLoadBut->setObjectName("reDownLoadBut");
  reDownLoadBut->setFont(regularFont(12));
  reDownLoadBut->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setFrame(reDownLoadBut, NSMakeRect(140, 6, 225, 44));
  appInfoListView->hide();

  setp_2_title = installerLabel(baseView, "setp_2_title", NSMakeRect(476, 515, 360, 20), 13, true, blue);
  option_2_title = installerLabel(baseView, "option_2_title", NSMakeRect(476, 488, 360, 24), 16, true);
  option_2_node = installerLabel(baseView, "option_2_node", NSMakeRect(476, 436, 360, 44), 13);
  option_2_node->setWordWrap(true);
  diskListView = installerBox(baseView, "diskListView", NSMakeRect(466, 150, 380, 280));
  diskListScrollView = scroller(diskListView, "diskListScrollView", NSMakeRect(10, 0, 352, 280), &diskListContent);
  // noDiskView sits over the same frame as diskListScrollView; applyDiskInfo shows exactly one of
  // them.
  noDiskView = installerBox(diskListView, "noDiskView", NSMakeRect(10, 0, 352, 280));
  auto* usb = new QLabel(noDiskView);
  usb->setPixmap(Image::named("ic_usb_main").pixmap(48));
  setFrame(usb, NSMakeRect(152, 170, 48, 48));
  noDiskNodeLabel = installerLabel(noDiskView, "noDiskNodeLabel", NSMakeRect(10, 90, 332, 64), 13, false, deviceColor(120, 124, 132));
  noDiskNodeLabel->setWordWrap(true);
  noDiskNodeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  createBut = new TextImageButton(baseView);
  createBut->setObjectName("createBut");
  setFrame(createBut, NSMakeRect(606, 92, 240, 48));
  addBut->setImageFromFileNormalName("btn_pop_sec", "btn_pop_pri_press", "btn_pop_pri_hover", "btn_pop_pri_disable");
  addBut->setButtonEnabled(true);
  refrshBut->setImageFromFileNormalName("btn_pop_sec", "btn_pop_pri_press", "btn_pop_pri_hover", "btn_pop_pri_disable");
  refrshBut->setButtonEnabled(true);
  createBut->setImageFromFileNormalName("btn_pri_l", "btn_pri_l_press", "btn_pri_l_hover", "btn_pri_l_dis");
  // Only changeCreatButState enables Create from here on.
  createBut->setButtonEnabled(false);
}

// delegate() can return null when no delegate is set, which is why canChangeTab checks it before
// forwarding.
void InstallerViewController::setDelegate(InstallerVCDelegate* delegate) { delegate_ = delegate; }

InstallerVCDelegate* InstallerViewController::delegate() const { return delegate_.get(); }

void InstallerViewController::canChangeTab(bool canChange) {
  if (InstallerVCDelegate* target = delegate()) target->canChangeTab(canChange);
}

// The progress controller's unlock request; it always passes true.
void InstallerViewController::canChangeTag() { canChangeTab(true); }

// Runs at construction and on each UPDATE_LANGUAGE notification, setting the labels' and buttons'
// texts from the localization table.
void InstallerViewController::changeLanageue() {
  titleLabel->setText(getLocalizedString("INSTALLER_TITLE"));
  nodeLabel->setText(getLocalizedString("INSTALLER_NODE"));
  setp_1_title->setText(getLocalizedString("INSTALLER_Setp_1"));
  setp_2_title->setText(getLocalizedString("INSTALLER_Setp_2"));
  option_1_title->setText(getLocalizedString("INSTALLER_Setp_Option_1"));
  option_1_node->setText(getLocalizedString("INSTALLER_Setp_Select_OS_1"));
  option_1_2_node->setText(getLocalizedString("INSTALLER_Setp_Select_OS_2"));
  option_1_error->setText(getLocalizedString("INSTALLER_Setp_Select_OS_ERROR"));
  option_2_title->setText(getLocalizedString("INSTALLER_Setp_Option_2"));
  option_2_node->setText(getLocalizedString("INSTALLER_Setp_Option_2_NODE"));
  noDiskNodeLabel->setText(getLocalizedString("INSTALLER_SELECT_DES_TIP"));
  refrshBut->setTextWithName(getLocalizedString("COMM_Refresh"));
  addBut->setTextWithName(getLocalizedString("COMM_ADD"));
  createBut->setTextWithName(getLocalizedString("INSTALLER_CREATE"));
  lComboBox->setStrLabelValue(getLocalizedString("INSTALLER_SELECT"));
  setReSelectButStyle();
}

void InstallerViewController::setReSelectButStyle() {
  reDownLoadBut->setLinkTitle(getLocalizedString("INSTALLER_REDOWNLOAD"), getLocalizedString("INSTALLER_DWNLOAD_OR_ADD"));
}

// Both choices are needed, and the screen must be idle: no create waiting on a disk scan, no
// progress job, no installer running. After a confirmation, for example, Create stays off with
// both choices set until the rescan is applied.
void InstallerViewController::changeCreatButState() {
  const bool idle = !awaitingDiskList() && !progressVC->jobActive() && !MacOSInstaller::GetInstall()->isRunning();
  createBut->setButtonEnabled(appInfo && diskInfo && idle);
}

// The button is re-evaluated once the progress job reports its end.
void InstallerViewController::creationEnded() { changeCreatButState(); }

// ---- disks ------------------------------------------------------------------

void InstallerViewController::refreshDiskInfo() {
  // Each call bumps the counter, and a result is applied only if its token is still the newest. If
  // two plugs start scans 5 and 6, only scan 6's list is applied, whichever finishes first. The
  // QPointer drops the result if the screen has been destroyed.
  const quint64 token = ++diskRefresh_;
  QPointer<InstallerViewController> self(this);
  platform::dispatchGlobal([self, token] {
    platform::gatePoint("installer.diskList");
    const QList<MacOSInstallerDiskInfoPtr> disks = MacOSInstaller::GetInstall()->getInstallerDiskInfo();
    platform::dispatchMain([self, token, disks] {
      if (self && token == self->diskRefresh_) self->applyDiskInfo(disks);
    });
  });
}

// findSameMedium replaces the old choice with the matching entry of the new list. reloadDiskList
// highlights rows by pointer equality, so the choice must point into arrDiskInfos.
void InstallerViewController::applyDiskInfo(const QList<MacOSInstallerDiskInfoPtr>& disks) {
  arrDiskInfos = disks;
  // The chosen disk is kept only while the same medium is still there.
  if (diskInfo) diskInfo = MacOSInstallerDiskInfo::findSameMedium(arrDiskInfos, diskInfo);
  noDiskView->setVisible(arrDiskInfos.isEmpty());
  diskListScrollView->setVisible(!arrDiskInfos.isEmpty());
  reloadDiskList();
  // Taken before it runs: a list that comes in later starts nothing of it.
  const AfterDiskList action = std::exchange(afterDiskList_, AfterDiskList::Nothing);
  // The action is already cleared, so the button sees the screen as idle before a continued create
  // runs and updates it again.
  changeCreatButState();
  runAfterDiskList(action);
}

void InstallerViewController::runAfterDiskList(AfterDiskList action) {
  switch (action) {
    case AfterDiskList::Nothing:
      break;
    case AfterDiskList::ContinueCreate:
      continueMakeMacOSInstaller();
      break;
  }
}

// The scroll position is kept across the rebuild so a rescan does not jump the list. Rows are
// named diskRow_ plus the BSD name.
void InstallerViewController::reloadDiskList() {
  const int scroll = diskListScrollView->verticalScrollBar()->value();
  clearRows(diskListContent);
  const QPixmap usb = Image::named("ic_usb_main").pixmap(36);
  // A std::function lets the lambda call itself for partitions, with 24 more indent per level: a
  // partition's partition sits at 48.
  std::function<void(const MacOSInstallerDiskInfoPtr&, double)> add = [&](const MacOSInstallerDiskInfoPtr& d,
                                                                             double indent) {
    addRow(diskListContent,
           new ListRow(diskListContent, "diskRow_" + d->strBSDName, indent, usb, d->strName,
                       KVPublicUtilities::longlongDiskSize(d->numSize), d == diskInfo, [this, d] { chooseDisk(d); }));
    // Every disk shows its partitions.
    if (d->arrChildren)
      for (const MacOSInstallerDiskInfoPtr& child : *d->arrChildren) add(child, indent + 24);
  };
  for (const MacOSInstallerDiskInfoPtr& disk : arrDiskInfos) add(disk, 0);
  diskListScrollView->verticalScrollBar()->setValue(scroll);
}

void InstallerViewController::chooseDisk(const MacOSInstallerDiskInfoPtr& disk) {
  // The confirmed choice stays until its disk has been looked up again.
  if (awaitingDiskList()) return;
  // The list is rebuilt so the highlight moves to the new choice.
  diskInfo = disk;
  reloadDiskList();
  changeCreatButState();
}

// ---- installers ---------------------------------------------------------------

void InstallerViewController::refrshDownloadApp() {
  // The error is cleared on each refresh and comes back only if this scan finds nothing.
  noAppLabel->hide();
  // The same newest-token rule as the disk scan.
  const quint64 token = ++appRefresh_;
  QPointer<InstallerViewController> self(this);
  // Summing the bundles' sizes reads every file: not on the main thread.
  platform::dispatchGlobal([self, token] {
    const QList<MacOSInstallerAppInfoPtr> found = MacOSInstaller::GetInstall()->getMacOSInfo();
    platform::dispatchMain([self, token, found] {
      if (self && token == self->appRefresh_) self->applyFoundApps(found);
    });
  });
}

void InstallerViewController::applyFoundApps(const QList<MacOSInstallerAppInfoPtr>& found) {
  // An empty scan shows the error but leaves the apps already added and the page as they are.
  if (found.isEmpty()) {
    noAppLabel->show();
    return;
  }
  // Results are merged by path, so a refresh never drops an app that was added by hand.
  for (const MacOSInstallerAppInfoPtr& app : found) addApp(app);
  if (!arrAddApps.isEmpty()) showAppList();
}

// Duplicates are found by exact, case-sensitive comparison of strOSPath.
void InstallerViewController::addApp(const MacOSInstallerAppInfoPtr& app) {
  for (const MacOSInstallerAppInfoPtr& listed : arrAddApps)
    if (listed->strOSPath == app->strOSPath) return;
  arrAddApps.append(app);
}

void InstallerViewController::showAppList() {
  appInfoListView->show();
  selectAppView->hide();
  reloadAppList();
}

void InstallerViewController::reloadAppList() {
  clearRows(appListContent);
  // Each row's click captures its index, and chooseApp checks that index against the list before
  // using it.
  for (int row = 0; row < arrAddApps.size(); ++row) {
    const MacOSInstallerAppInfoPtr& app = arrAddApps[row];
    addRow(appListContent, new ListRow(appListContent, QStringLiteral("appRow_%1").arg(row), 0,
                                       installerIcon(app->strOSPath),
                                       QStringLiteral("Install macOS %1.app").arg(app->strOSName), app->strOSVersion,
                                       app == appInfo, [this, row] { chooseApp(row); }));
  }
}

void InstallerViewController::chooseApp(int row) {
  // Refused while a create waits for the disk list, so the confirmed pair cannot change under it.
  if (awaitingDiskList() || row < 0 || row >= arrAddApps.size()) return;
  appInfo = arrAddApps[row];
  reloadAppList();
  changeCreatButState();
}

void InstallerViewController::setNextChosenPath(const QString& macPath) {
  nextChosenPath() = macPath;
  hasNextChosenPath() = true;
}

// A missing item is refused. Anything other than an .app is allowed only if it is a folder, so
// "/Applications/Utilities" passes. An .app passes only if the engine knows it as an installer.
bool InstallerViewController::checkBundleWith(const QString& macPath) {
  const QFileInfo item(platform::hostPath(macPath));
  if (!item.exists()) return false;
  if (item.suffix().toLower() != QLatin1String("app")) return item.isDir();
  return MacOSInstaller::GetInstall()->knownInstallerOfBundle(macPath) != nullptr;
}

void InstallerViewController::addAppClick() {
  QString macPath;
  // A scripted answer is used once and then cleared.
  if (hasNextChosenPath()) {
    hasNextChosenPath() = false;
    macPath = nextChosenPath();
  } else {
    // A bundle is a folder here: the chooser picks folders, and only a known
    // installer's bundle is taken.
    const QString host = QFileDialog::getExistingDirectory(this, QString(), platform::hostPath("/Applications"));
    if (host.isEmpty()) return;
    // In world mode the host path from the chooser is turned back into a Mac path.
    macPath = platform::inWorld() ? platform::macPathFromHost(host) : host;
  }
  // The .app suffix check refuses the plain folders that checkBundleWith lets through for
  // browsing.
  if (macPath.isEmpty() || !macPath.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) || !checkBundleWith(macPath))
    return;
  const MacOSInstallerAppInfoPtr app = MacOSInstaller::GetInstall()->getMacOSAppInfoByPath(macPath);
  if (!app) return;
  addApp(app);
  showAppList();
}

// Only the choice is dropped; arrAddApps stays, and the list page returns on the next add or
// refresh that finds an app.
void InstallerViewController::reselectButAction() {
  if (awaitingDiskList()) return;
  appInfo.reset();
  changeCreatButState();
  appInfoListView->hide();
  selectAppView->show();
}

// ---- version picker -------------------------------------------------------------

void InstallerViewController::showSelectAllVC() {
  // Only one picker opens at a time. If open returns null, nothing is wired to the window.
  if (sortDropDown->isOpen()) return;
  auto* list = new SelectOSFilePopVC;
  list->setDelegate(this);
  RAttachedWindow* shown = sortDropDown->open(window(), list, kDropDownPointInstaller);
  if (!shown) return;
  shown->setObjectName("sortAttachedWindow");
  shown->setMattachedWDelegate(this);
}

void InstallerViewController::closeMattachedWindow() {
  // The window's delegate is detached before closing, so it no longer reports back to this screen.
  if (RAttachedWindow* w = sortDropDown->window()) w->setMattachedWDelegate(nullptr);
  sortDropDown->close();
}

void InstallerViewController::mouseEixtView(bool exited) { sortDropDown->mouseEixtView(exited); }

void InstallerViewController::selectFormatbyType(int index) {
  lComboBox->changeSelectType(index);
  // Closed from the event loop: an alert the choice raises runs its own loop,
  // and the list goes while it shows.
  QTimer::singleShot(0, this, [this] { mouseEixtView(true); });
  // The picked index is turned into its label and handled like a combo change.
  comboBoxSelectionChanged(InstallerComboBox::labelForIndex(index));
}

void InstallerViewController::comboBoxSelectionChanged(const QString& text) {
  // Null text is ignored; empty text goes on and matches nothing unless a name is empty.
  if (text.isNull()) return;
  QString name = text;
  // The prefix is removed wherever it appears, so "macOS X" is matched as "X" against strOSName.
  name.remove(QStringLiteral("macOS "));
  MacOSInstaller* engine = MacOSInstaller::GetInstall();
  // The loop does not stop at the first match: each entry with that name is set on the engine and
  // opens its store page, and each failed launch raises its own alert.
  for (const MacOSInstallerAppInfoPtr& known : engine->getSelectOSVersion()) {
    if (known->strOSName != name) continue;
    engine->setAppInfo(known);
    if (!engine->LaunchAppStore(known->strOSAppID))
      KVPublicUtilities::askAlert(
          getLocalizedString("INSTALLER_ERROR_TITLE"), getLocalizedString("INSTALLER_ERROR_NODE"),
          getLocalizedString("COMMNT_OK"), QString());
  }
}

// ---- creating -------------------------------------------------------------------

void InstallerViewController::beginMakeMacOSInstaller() {
  if (!appInfo || !diskInfo || awaitingDiskList()) return;
  // "%@" in the title is replaced by the disk's name. Only answer 1, the erase-and-create button,
  // goes on; any other answer stops here.
  const int answer = KVPublicUtilities::askAlert(
      getLocalizedString("INSTALLER_TIP_TITLE").replace(QStringLiteral("%@"), diskInfo->strDiskName),
      getLocalizedString("INSTALLER_TIP_NODE"), getLocalizedString("INSTALLER_ERASE_AND_CREATE"),
      getLocalizedString("INSTALLER_CANCEL_CREATION"));
  if (answer != 1) return;
  // A list that came in while the question was open may have taken the disk
  // away: the answer was given to a disk that is no longer there.
  if (!diskInfo) return tellDiskGone();
  // If the app choice is gone, the screen stops without an alert.
  if (!appInfo) return;
  // The list may be older than the disks now plugged in: look once more, on a
  // worker as every scan is; the first list scanned after the confirmation decides.
  afterDiskList_ = AfterDiskList::ContinueCreate;
  // The sidebar stays locked until continueMakeMacOSInstaller finds the disk gone or
  // backToMainView unlocks it.
  canChangeTab(false);
  changeCreatButState();
  refreshDiskInfo();
}

// By now applyDiskInfo has re-matched diskInfo against the fresh list, so null means the medium
// was not found.
void InstallerViewController::continueMakeMacOSInstaller() {
  if (!diskInfo) {
    // The fresh list no longer has the confirmed medium: it was unplugged, or
    // another disk took its name. The choice is gone and Create is off already.
    canChangeTab(true);
    return tellDiskGone();
  }
  // The engine gets both choices before the progress page starts.
  MacOSInstaller::GetInstall()->setInstallerAppInfo(appInfo, diskInfo);
  baseView->hide();
  progressView->show();
  // A failed start goes straight back: both choices are dropped, the sidebar is unlocked and the
  // disks are rescanned.
  if (!progressVC->startCreation()) backToMainView();
  changeCreatButState();
}

void InstallerViewController::tellDiskGone() {
  // An alert with one button; its answer is not used.
  KVPublicUtilities::askAlert(getLocalizedString("INSTALLER_PROE_ERROR"), getLocalizedString("INSTALLER_DISK_GONE"),
                              getLocalizedString("COMMNT_OK"), QString());
}

// Both choices are dropped and both lists rebuilt so no row stays highlighted. The disks are then
// scanned again because they may have changed, but the apps are not rescanned.
void InstallerViewController::backToMainView() {
  canChangeTag();
  baseView->show();
  progressView->hide();
  diskInfo.reset();
  appInfo.reset();
  reloadAppList();
  reloadDiskList();
  refreshDiskInfo();
  changeCreatButState();
}

/*
 * The disk-manager screen lists the mounted volumes as heading rows and volume rows, and runs
 * rename, eject and format on the selected volume. A scan runs on a global queue and hands its
 * records, identities and startup devices to scanEnded on the main thread. Mount, unmount and
 * language notifications trigger a rescan or a relabel. Each command binds the selected record on
 * the main thread with bindRow and does the disk work off it, returning through a QPointer so that
 * a destroyed screen drops the result. Cells are built once and refilled by fillViewForRow from
 * the row model, selectIndex and isRenameEdit.
 */
#include "disktool/RepairDiskViewController.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/Workspace.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/WatchMountUnmount.h"
#include "services/WholeDisks.h"
#include "uikit/ImageButtons.h"
#include "uikit/Style.h"
#include "uikit/TCImageWindow.h"

using diskmanager::DiskOutcome;

namespace {

// Size of the screen; buildLayout converts its frames with uikit::toQt against kScreenHeight.
constexpr double kScreenWidth = 888;
constexpr double kScreenHeight = 652;
constexpr double kCellHeight = 84;

// The rect is turned into a QRect by uikit::toQt against parentHeight, which defaults to a volume
// row's height.
QRect cellFrame(double x, double y, double w, double h, double parentHeight = kCellHeight) {
  return uikit::toQt(uikit::NSMakeRect(x, y, w, h), parentHeight);
}

// The round "?" of the help button.
class HelpButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // Draws a circle 1.4 wide, inset one pixel, blue while the mouse is over it and grey otherwise,
  // with a bold "?" centred in it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(underMouse() ? getColor(75, 159, 255, 1) : getColor(150, 150, 155, 1), 1.4));
    p.drawEllipse(r);
    p.setFont(uikit::boldSystemFont(13));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
  }
  // Enter and leave repaint the button so the hover colour follows the mouse.
  void enterEvent(QEnterEvent* e) override { QAbstractButton::enterEvent(e); update(); }
  void leaveEvent(QEvent* e) override { QAbstractButton::leaveEvent(e); update(); }
};

// What decides which buttons a selected row shows.
struct RowState {
  // A reference, so a RowState lives only as long as the record fillViewForRow builds it from.
  const VolumeObj& volume;
  bool editing;   // a rename is under way on the screen
  bool renaming;  // ... on this row
  bool system;    // the volume belongs to the running system, and is not "/" itself
};

// The buttons of a selected row, each with its place, action and when it shows.
struct RowButton {
  // The objectName the button is created with in makeCellSubviews and found by in fillRowButtons.
  const char* id;
  // Localization key for the button's title, applied on every fill.
  const char* title;
  double x;
  void (RepairDiskViewController::*action)();
  // Predicate that decides visibility, applied only on the selected row.
  bool (*shown)(const RowState&);
};
// Save and rename share x 520 but never show together: save needs this row renaming, which implies
// editing, and rename needs no editing. Example: a non-system, non-ejectable volume at "/" with no
// rename under way shows only rename.
const RowButton kRowButtons[] = {
    {"save", "Diskmanager_btn_save", 520, &RepairDiskViewController::saveButtonAction,
     [](const RowState& s) { return s.renaming; }},
    {"rename", "Diskmanager_btn_rename", 520, &RepairDiskViewController::renameButtonAction,
     [](const RowState& s) { return !s.editing && !s.system; }},
    {"format", "Diskmanager_btn_format", 612, &RepairDiskViewController::formatButtonAction,
     [](const RowState& s) { return !s.editing && !s.system && s.volume.volumeMountPoint != QLatin1String("/"); }},
    {"eject", "Diskmanager_btn_eject", 704, &RepairDiskViewController::ejectButtonAction,
     [](const RowState& s) { return !s.editing && !s.system && s.volume.bCanEject; }},
};

// The subviews of a row cell, by their identifiers; made once per cell.
void makeCellSubviews(RepairDiskTableCellView* cell, RepairDiskViewController* owner) {
  // Every child gets an objectName because the fill functions find children only by those names,
  // so the names here must match theirs.
  auto* select = new QLabel(cell);
  select->setObjectName(QStringLiteral("select"));
  select->setScaledContents(true);
  select->setGeometry(cellFrame(0, 6, 810, 72));
  // Mouse events pass through the background and icon labels to the cell, so a click on them still
  // selects the row.
  select->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* icon = new QLabel(cell);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setScaledContents(true);
  icon->setGeometry(cellFrame(20, 18, 48, 48));
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);

  const QColor dark = getColor(58, 58, 58, 1), grey = getColor(128, 128, 133, 1);
  makeTextField(cell, QStringLiteral("name"), uikit::sBoldFont(14), dark)->setGeometry(cellFrame(84, 46, 330, 22));
  makeTextField(cell, QStringLiteral("type"), uikit::regularFont(12), grey)->setGeometry(cellFrame(84, 14, 120, 18));
  makeTextField(cell, QStringLiteral("size"), uikit::regularFont(12), grey)->setGeometry(cellFrame(214, 14, 200, 18));
  // The heading title is converted against a parent 40 high instead of kCellHeight.
  makeTextField(cell, QStringLiteral("Tip"), uikit::sBoldFont(14), getColor(200, 200, 204, 1))
      ->setGeometry(cellFrame(14, 8, 400, 24, 40));
  auto* pro = new WipeDiskProView(cell);
  pro->setObjectName(QStringLiteral("pro"));
  pro->setGeometry(cellFrame(84, 36, 330, 4));

  auto* edit = new TextFiledBgView(cell);
  edit->setObjectName(QStringLiteral("editname"));
  edit->setGeometry(cellFrame(84, 42, 330, 28));
  // textEdited fires only on user edits, not on setText, so editStr holds only what the user
  // typed.
  QLineEdit* field = makeEditField(edit, QStringLiteral("editnameField"), QRect(8, 2, 314, 24));
  QObject::connect(field, &QLineEdit::textEdited, owner, &RepairDiskViewController::controlTextDidChange);

  // Each kRowButtons entry gets one button with the same rename images, and its click calls that
  // entry's member action on the owner.
  for (const RowButton& b : kRowButtons) {
    auto* button = new TextImageButton(cell);
    button->setObjectName(QString::fromLatin1(b.id));
    button->setImageFromFileNormalName(QStringLiteral("btn_rename"), QStringLiteral("btn_rename_press"),
                                       QStringLiteral("btn_rename_hover"), QStringLiteral("btn_rename_disable"));
    button->setGeometry(cellFrame(b.x, 28, 80, 28));
    QObject::connect(button, &QAbstractButton::clicked, owner, b.action);
  }
}

// Used space is total minus free bytes, formatted by longlongConvertVolSpace and shown before the
// total's own string, for example "<used>/<total>".
QString usedAndTotal(const VolumeObj& v) {
  return QStringLiteral("%1/%2").arg(
      KVPublicUtilities::longlongConvertVolSpace(v.volumeTotalSizeNum - v.volumeFreeSizeNum), v.volumeTotalSize);
}

// A heading row shows its group's title and nothing else.
void fillHeadingRow(RepairDiskTableCellView* cell, bool internal) {
  // Every direct child is hidden, so a reused cell that last showed a volume shows none of its
  // widgets.
  for (QWidget* w : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->hide();
  auto* tip = cell->findChild<QLabel*>(QStringLiteral("Tip"));
  tip->setText(getLocalizedString(internal ? QStringLiteral("DISK_MANAGE_Internal")
                                           : QStringLiteral("DISK_MANAGE_External")));
  tip->show();
  cell->isStr = true;
  cell->isSelect = false;
  cell->update();
}

// The row's background and its kind of disk.
void fillRowLook(RepairDiskTableCellView* cell, const VolumeObj& v, bool selected) {
  // Clears the heading flag that fillHeadingRow may have set on this reused cell, then repaints
  // with the selection state.
  cell->isStr = false;
  cell->isSelect = selected;
  cell->update();
  cell->findChild<QLabel*>(QStringLiteral("Tip"))->hide();
  const platform::Bundle& bundle = platform::Bundle::mainBundle();
  auto* select = cell->findChild<QLabel*>(QStringLiteral("select"));
  select->setPixmap(selected ? bundle.imageNamed(QStringLiteral("diskManagerSelectCell"), QSize(1620, 144))
                             : bundle.imageNamed(QStringLiteral("disk_bg"), QSize(1620, 144)));
  select->show();
  auto* icon = cell->findChild<QLabel*>(QStringLiteral("icon"));
  // The ejectable check comes first, so an ejectable volume gets the USB icon even when it is
  // mounted at "/".
  if (v.bCanEject)
    icon->setPixmap(bundle.imageNamed(QStringLiteral("ic_usb_main"), QSize(96, 96)));
  else if (v.volumeMountPoint == QLatin1String("/"))
    icon->setPixmap(bundle.imageNamed(QStringLiteral("ic_os_main_b"), QSize(96, 96)));
  else
    icon->setPixmap(bundle.imageNamed(QStringLiteral("ic_disk_main"), QSize(96, 96)));
  icon->show();
}

// Only the selected row has buttons, and only those its volume and the rename allow.
void fillRowButtons(RepairDiskTableCellView* cell, const RowState& state, bool selected) {
  for (const RowButton& b : kRowButtons) {
    auto* button = cell->findChild<TextImageButton*>(QString::fromLatin1(b.id));
    // Each fill re-enables the button and retitles it, so a language change (changeLanageue
    // reloads the table) reaches every button.
    button->setButtonEnabled(true);
    button->setTextWithName(getLocalizedString(QString::fromLatin1(b.title)));
    button->setVisible(selected && b.shown(state));
  }
}

// The name (or its edit field while renaming), type, sizes and usage bar.
void fillRowTexts(RepairDiskTableCellView* cell, const VolumeObj& v, bool renaming) {
  auto* name = cell->findChild<QLabel*>(QStringLiteral("name"));
  name->setText(v.volumeName);
  name->setToolTip(v.volumeName);
  name->setVisible(!renaming);
  auto* type = cell->findChild<QLabel*>(QStringLiteral("type"));
  type->setText(v.diskType);
  type->setToolTip(v.diskType);
  type->show();
  auto* size = cell->findChild<QLabel*>(QStringLiteral("size"));
  size->setText(usedAndTotal(v));
  size->setToolTip(size->text());
  size->show();
  auto* edit = cell->findChild<QWidget*>(QStringLiteral("editname"));
  auto* field = edit->findChild<QLineEdit*>(QStringLiteral("editnameField"));
  // The field is reset to the volume's name unless it is already showing during a rename, so a
  // reload in mid-rename keeps the typed text.
  if (!edit->isVisible() || !renaming) field->setText(v.volumeName);
  edit->setVisible(renaming);
  if (renaming) field->setFocus();
  auto* pro = cell->findChild<WipeDiskProView*>(QStringLiteral("pro"));
  pro->show();
  // The usage bar's value comes from the record's total and free byte counts.
  pro->changeProgressValue(diskmanager::usagePercent(v.volumeTotalSizeNum, v.volumeFreeSizeNum));
}

}  // namespace

// Builds the widgets only; no scan starts until loadData.
RepairDiskViewController::RepairDiskViewController(QWidget* parent) : QWidget(parent) { buildLayout(); }

RepairDiskViewController::~RepairDiskViewController() {
  // The notification lambdas capture this, so they are removed before the object goes.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void RepairDiskViewController::buildLayout() {
  setObjectName(QStringLiteral("RepairDiskViewController"));
  resize(int(kScreenWidth), int(kScreenHeight));
  // Screen frames are converted against the screen's own height.
  auto frame = [](double x, double y, double w, double h) {
    return uikit::toQt(uikit::NSMakeRect(x, y, w, h), kScreenHeight);
  };
  auto* bg = new RepaorTableBGView(this);
  bg->setObjectName(QStringLiteral("RepaorTableBGView"));
  bg->setGeometry(frame(20, 20, 848, 580));
  parTableView = new CustomTableView(this);
  parTableView->setObjectName(QStringLiteral("parTableView"));
  parTableView->setGeometry(frame(28, 26, 832, 568));
  parTableView->setSource(this);
  // Clicks go through shouldSelectRow, whose refusal of heading rows is dropped here.
  connect(parTableView, &CustomTableView::rowClicked, this, [this](int row) { shouldSelectRow(row); });

  auto* help = new HelpButton(this);
  help->setObjectName(QStringLiteral("helpButton"));
  help->setGeometry(frame(840, 612, 24, 24));
  connect(help, &QAbstractButton::clicked, this, &RepairDiskViewController::helpButtonAction);

  // The loading overlay covers the same frame as the table background and stays hidden until a
  // scan shows it.
  loadProView = new QWidget(this);
  loadProView->setObjectName(QStringLiteral("loadProView"));
  loadProView->setGeometry(frame(20, 20, 848, 580));
  loadProView->setAttribute(Qt::WA_StyledBackground);
  loadProView->setStyleSheet(QStringLiteral("#loadProView { background: rgba(40,40,44,150); border-radius: 10px; }"));
  loadLabel = makeTextField(loadProView, QStringLiteral("loadLabel"), uikit::sBoldFont(15), Qt::white);
  loadLabel->setAlignment(Qt::AlignCenter);
  loadLabel->setGeometry(0, 0, loadProView->width(), loadProView->height());
  loadProView->hide();
}

// Resets the rename, scan and format flags and scans only when no list has been loaded yet; the
// mount watcher is created once.
void RepairDiskViewController::loadData() {
  formatend = true;
  isRenameEdit = false;
  isScanV = false;
  if (allVolumeArr.isEmpty()) getallVolumes();
  if (!watchMu) watchMu = new WatchMountUnmount(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(this, QLatin1String(MCVolumeMountNotification), [this](const QVariant&) { getallVolumes(); });
  center.addObserver(this, QLatin1String(MCVolumeUnmountNotification), [this](const QVariant&) { getallVolumes(); });
  center.addObserver(this, QStringLiteral("UPDATE_LANGUAGE"), [this](const QVariant&) { changeLanageue(); });
  // Sets the loading label's text and reloads the table in the current language.
  changeLanageue();
}

void RepairDiskViewController::changeLanageue() {
  loadLabel->setText(getLocalizedString(QStringLiteral("DISK_MANAGE_LOAD")));
  reloadData();
}

void RepairDiskViewController::reloadData() { parTableView->reloadData(); }

void RepairDiskViewController::selectRow(int row) {
  // Index, the table's highlight and the selected record are kept in step.
  selectIndex = row;
  parTableView->setSelectNum(row);
  selectVolume = allSortVolumeArr.volumeAt(row);
}

void RepairDiskViewController::normalSelectCell() {
  isRenameEdit = false;
  // Row 1 is selected only when it is the first selectable row; otherwise the selection is left as
  // it is.
  if (allSortVolumeArr.firstSelectableRow() == 1) selectRow(1);
  reloadData();
}

// ---- scan -------------------------------------------------------------------

void RepairDiskViewController::getallVolumes() {
  if (isScanV) {
    // The running scan may have listed /Volumes before this change: run once more after it.
    rescanAsked_ = true;
    return;
  }
  // The overlay is shown only when no format is pending. formatEnded rescans while formatend is
  // still false, so no overlay covers its end window.
  isScanV = true;
  if (formatend) {
    loadProView->show();
    loadProView->raise();
  }
  // The selection is cleared before the scan so no row points at a record the new list may drop.
  // selectIndex 0 is the internal heading, which never draws as selected.
  selectVolume = nullptr;
  selectIndex = 0;
  parTableView->setSelectNum(0);
  reloadData();
  // A screen destroyed during the scan drops its result.
  QPointer<RepairDiskViewController> self(this);
  platform::dispatchGlobal([self] {
    // Each scan builds its own list; the screen takes it on the main thread.
    diskmanager::VolumeIdentities identities;
    std::optional<QStringList> startup;
    QList<VolumeObjPtr> found = diskmanager::scanVolumes(&identities, &startup);
    platform::dispatchMain([self, found, identities, startup] {
      if (self) self->scanEnded(found, identities, startup);
    });
  });
}

void RepairDiskViewController::scanEnded(const QList<VolumeObjPtr>& found,
                                         const diskmanager::VolumeIdentities& identities,
                                         const std::optional<QStringList>& startup) {
  loadProView->hide();
  // Records, identities and startup devices are replaced together, so bindRow and holdsSystem
  // always describe the same scan.
  allVolumeArr = found;
  volumeIdentities_ = identities;
  startupDevices_ = startup;
  allSortVolumeArr = diskmanager::buildRows(found);
  inRowCount = allSortVolumeArr.inRowCount;
  isRenameEdit = false;
  isScanV = false;
  // Rows are rebuilt, so any rename ends and row 1 is reselected when it comes first.
  if (allSortVolumeArr.firstSelectableRow() == 1) selectRow(1);
  reloadData();
  // However many requests arrived during the scan, exactly one more scan starts.
  if (rescanAsked_) {
    rescanAsked_ = false;
    getallVolumes();
  }
}

// ---- table ------------------------------------------------------------------

int RepairDiskViewController::numberOfRowsInTableView() { return allSortVolumeArr.count(); }

int RepairDiskViewController::heightOfRow(int row) { return allSortVolumeArr.height(row); }

bool RepairDiskViewController::shouldSelectRow(int row) {
  // Heading rows and rows without a record refuse selection. A successful selection also ends any
  // rename.
  if (allSortVolumeArr.isHeading(row) || !allSortVolumeArr.volumeAt(row)) return false;
  isRenameEdit = false;
  selectRow(row);
  reloadData();
  return true;
}

void RepairDiskViewController::fillViewForRow(RepairDiskTableCellView* cell, int row) {
  // A cell with no "name" child has not been built yet.
  if (!cell->findChild<QWidget*>(QStringLiteral("name"))) makeCellSubviews(cell, this);
  cell->row = row;
  if (allSortVolumeArr.isHeading(row)) {
    // Row 0 is the internal group's heading; any other heading is the external one.
    fillHeadingRow(cell, row == 0);
    return;
  }
  const VolumeObjPtr v = allSortVolumeArr.volumeAt(row);
  // A row with no record keeps whatever the cell last showed.
  if (!v) return;
  const bool selected = row == selectIndex;
  const bool renaming = selected && isRenameEdit;
  fillRowLook(cell, *v, selected);
  fillRowButtons(cell, RowState{*v, isRenameEdit, renaming, holdsSystem(*v)}, selected);
  fillRowTexts(cell, *v, renaming);
}

// ---- rename and eject -----------------------------------------------------------

void RepairDiskViewController::renameButtonAction() {
  // editStr is cleared, so a save without typing passes an empty string to renameName.
  editStr.clear();
  isRenameEdit = true;
  reloadData();
}

diskmanager::ChosenVolume RepairDiskViewController::bindRow(const VolumeObjPtr& v) const {
  // A null record is bound with a default DiskIdentity; otherwise the identity comes from the same
  // scan as the record, keyed by volRootDir.
  return diskmanager::bindVolume(v, v ? volumeIdentities_.value(v->volRootDir) : DiskIdentity());
}

bool RepairDiskViewController::holdsSystem(const VolumeObj& v) const {
  // Unknown when listed: the command itself tells the user.
  return startupDevices_ && v.volumeMountPoint != QLatin1String("/") &&
         startupDevices_->contains(diskIdentifier(v.volRootDir));
}

namespace {

// What the user is told when a rename or an eject did not happen.
QString refusalText(DiskOutcome outcome, const char* failedKey) {
  // Done gives no text. A quit under way, a rename failure or a plain failure all fall through to
  // the caller's failedKey. For example, a failed eject shows "Diskmanager_eject_failed".
  switch (outcome) {
    case DiskOutcome::Done: return QString();
    case DiskOutcome::HoldsStartup: return getLocalizedString(QStringLiteral("Diskmanager_volume_system"));
    case DiskOutcome::StartupUnknown: return getLocalizedString(QStringLiteral("Diskmanager_startup_unknown"));
    case DiskOutcome::NotBound:
    case DiskOutcome::TargetChanged: return getLocalizedString(QStringLiteral("Diskmanager_volume_changed"));
    case DiskOutcome::QuitUnderWay:
    case DiskOutcome::RenameFailed:
    case DiskOutcome::Failed: break;
  }
  return getLocalizedString(QLatin1String(failedKey));
}

}  // namespace

void RepairDiskViewController::saveButtonAction() {
  const VolumeObjPtr v = selectVolume;
  // No selection, or a name renameName rejects, ends rename mode without starting any work.
  const std::optional<QString> name = v ? diskmanager::renameName(v->diskType, editStr) : std::nullopt;
  editStr.clear();
  isRenameEdit = false;
  // The screen leaves rename mode before the rename runs.
  reloadData();
  if (!name) return;
  // Bound here, on the main thread: a rescan meanwhile cannot change the volume renamed.
  const diskmanager::ChosenVolume bound = bindRow(v);
  const QString newName = *name;
  QPointer<RepairDiskViewController> self(this);
  platform::dispatchGlobal([self, v, bound, newName] {
    const DiskOutcome outcome = diskmanager::renameVolume(bound, newName);
    // The record and the name go with the result, so renameEnded patches exactly the record that
    // was renamed.
    platform::dispatchMain([self, v, newName, outcome] {
      if (self) self->renameEnded(v, newName, outcome);
    });
  });
}

void RepairDiskViewController::renameEnded(const VolumeObjPtr& v, const QString& name, DiskOutcome outcome) {
  // On any failure the records stay as they were, and the user sees the refusal text.
  if (outcome != DiskOutcome::Done) {
    showFailure(refusalText(outcome, "Diskmanager_rename_failed"));
    return;
  }
  // Records are shared and not changed once made: the renamed volume gets a new one.
  auto renamed = std::make_shared<VolumeObj>(*v);
  renamed->volumeName = name;
  // Every holder of the old pointer (list, rows and selection) switches to the copy, matched by
  // pointer. The copy keeps volRootDir, so bindRow still finds its identity.
  for (VolumeObjPtr& r : allVolumeArr)
    if (r == v) r = renamed;
  for (diskmanager::Row& r : allSortVolumeArr.rows)
    if (r.volume == v) r.volume = renamed;
  if (selectVolume == v) selectVolume = renamed;
  reloadData();
}

void RepairDiskViewController::ejectButtonAction() {
  // The volume is bound here, on the main thread, before any rescan can replace it;
  // a click while its eject runs, or once it is ejected, adds nothing.
  const VolumeObjPtr v = selectVolume;
  // A record without a root directory is not ejected.
  if (!v || v->volRootDir.isEmpty() || ejecting_ || v == ejected_) return;
  ejecting_ = true;
  const diskmanager::ChosenVolume bound = bindRow(v);
  QPointer<RepairDiskViewController> self(this);
  platform::dispatchGlobal([self, v, bound] {
    const DiskOutcome outcome = diskmanager::ejectVolume(bound);
    platform::dispatchMain([self, v, outcome] {
      if (!self) return;
      // The guard is cleared on every outcome. Only a success records ejected_, which then blocks
      // further clicks on that record.
      self->ejecting_ = false;
      if (outcome == DiskOutcome::Done) self->ejected_ = v;
      self->reloadData();
      if (outcome != DiskOutcome::Done) self->showFailure(refusalText(outcome, "Diskmanager_eject_failed"));
    });
  });
}

void RepairDiskViewController::helpButtonAction() {
  // The support link is opened only when it is non-empty.
  const QString link = KVPublicUtilities::setLangWithLink(KVLinkUrl::GetUrl(QStringLiteral("Support")));
  if (!link.isEmpty()) platform::Workspace::shared().openURL(QUrl(link));
}

void RepairDiskViewController::showFailure(const QString& text) {
  KVPublicUtilities::askAlert(text, QString(), getLocalizedString(QStringLiteral("COMMNT_OK")));
}

// ---- format -----------------------------------------------------------------------

void RepairDiskViewController::formatButtonAction() {
  // formatend is false while a format awaits confirmation or runs, so a second click starts
  // nothing.
  if (!formatend) return;
  const VolumeObjPtr v = selectVolume;
  // The startup volume and the system's other volumes are never offered for erasing.
  if (!v || v->volumeMountPoint == QLatin1String("/") || holdsSystem(*v)) return;
  formatend = false;
  // The target is bound at the click. Confirmation later uses this binding even if a rescan has
  // replaced the records.
  formatTarget_ = bindRow(v);
  // Any leftover confirm panel is closed before a new one opens.
  if (makeSureFormatVC) makeSureFormatVC->closeWindow();
  auto* panel = new MakeSureFormatViewController(mainWindow()->size());
  panel->setDelegate(this);
  makeSureFormatVC = panel;
  panel->setSuperDelegate(uikit::showPanel(mainWindow(), panel->view()));
  panel->setName(v->volumeName, v->diskType);
}

void RepairDiskViewController::cancelFormatVoluem() {
  // Frees the format button and drops the bound target.
  formatend = true;
  formatTarget_ = {};
}

void RepairDiskViewController::makeSureToFormatSelectVolumeWithName(const QString& name, const QString& type) {
  const diskmanager::ChosenVolume target = formatTarget_;
  // With no bound target, the format attempt ends without work.
  if (!target.bound) {
    formatend = true;
    return;
  }
  // The window's close is held from Continue on: the erase holds the quit only
  // once its worker has begun, and a quit in between would find it not begun
  // and end the program under the user's confirmed format. Once a quit is
  // under way none begins.
  if (auto* window = qobject_cast<TCImageWindow*>(mainWindow()); window && !window->holdClose(this, true))
    return cancelFormatVoluem();
  // Each confirmed format gets a new job number. The delayed progress panel and formatEnded act
  // only for the current job.
  const quint64 job = ++formatJob_;
  formatRunning_ = true;
  QTimer::singleShot(100, this, [this, job] {
    // Work that ended within the delay never leaves a progress panel behind.
    if (formatRunning_ && job == formatJob_) showFormatingView();
  });
  // The plan is made on the main thread from the bound disk type and the name and type the user
  // confirmed.
  const diskmanager::FormatPlan plan = diskmanager::formatPlan(target.diskType, name, type);
  QPointer<RepairDiskViewController> self(this);
  platform::dispatchGlobal([self, job, target, plan] {
    const DiskOutcome outcome = diskmanager::runFormat(target, plan);
    platform::dispatchMain([self, job, outcome] {
      if (self) self->formatEnded(job, outcome);
    });
  });
}

void RepairDiskViewController::showFormatingView() {
  // Any earlier progress panel is closed before a new one opens.
  if (formatingVC) formatingVC->closeWindow();
  auto* panel = new FormatingViewController(mainWindow()->size());
  formatingVC = panel;
  panel->setSuperDelegate(uikit::showPanel(mainWindow(), panel->view()));
}

void RepairDiskViewController::formatEnded(quint64 job, DiskOutcome outcome) {
  // A result from an older job, or one that arrives when no format is running, is ignored.
  if (job != formatJob_ || !formatRunning_) return;
  formatRunning_ = false;
  formatTarget_ = {};
  // Releases the close hold taken at confirmation.
  if (auto* window = qobject_cast<TCImageWindow*>(mainWindow())) window->holdClose(this, false);
  if (formatingVC) formatingVC->closeWindow();
  getallVolumes();
  // The end window comes 1000 ms later; only showFormatEndWindow sets formatend back to true.
  QTimer::singleShot(1000, this, [this, outcome] { showFormatEndWindow(outcome); });
}

void RepairDiskViewController::showFormatEndWindow(DiskOutcome outcome) {
  if (formatEndVC) formatEndVC->closeWindow();
  auto* panel = new FormatEndViewController(mainWindow()->size());
  formatEndVC = panel;
  const char* failure = nullptr;
  // Done leaves the panel without failure text. Every other outcome maps to one format failure
  // key, with a quit under way treated as a plain failure.
  switch (outcome) {
    case DiskOutcome::Done: break;
    case DiskOutcome::HoldsStartup: failure = "Format_failed_startup"; break;
    case DiskOutcome::StartupUnknown: failure = "Diskmanager_startup_unknown"; break;
    case DiskOutcome::NotBound:
    case DiskOutcome::TargetChanged: failure = "Format_failed_changed"; break;
    case DiskOutcome::RenameFailed: failure = "Format_failed_rename"; break;
    case DiskOutcome::QuitUnderWay:
    case DiskOutcome::Failed: failure = "Format_failed"; break;
  }
  if (failure) panel->setFailureText(getLocalizedString(QLatin1String(failure)));
  panel->setSuperDelegate(uikit::showPanel(mainWindow(), panel->view()));
  formatend = true;
}

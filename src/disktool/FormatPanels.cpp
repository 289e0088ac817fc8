/*
 * The format flow's panels, each built on FormatPanelBase: a view the size of the main window with
 * a box centred in it, whose widgets are placed by boxFrame in the box's y-up coordinates. The
 * confirmation panel shows the volume's name in an editable field and its file system in a field
 * that opens a drop-down of FormatTypeViewController rows, and choosing a row sets the type label.
 * OK or Cancel is taken once: the panel closes its status window first and then tells its
 * delegate, and a panel destroyed unanswered reports a cancel. The progress panel shows a busy
 * bar, and the completion panel shows a close button and a title that a failure text can replace.
 */
#include "disktool/FormatPanels.h"

#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include "disktool/DiskManagerModel.h"
#include "disktool/DiskManagerViews.h"
#include "platform/Bundle.h"
#include "platform/Queue.h"
#include "services/Localization.h"
#include "uikit/Backgrounds.h"
#include "uikit/Layout.h"
#include "uikit/Style.h"

namespace {

// Width of every panel's box, centred across the window; a 1000-wide window gives the box an x of
// (1000 - 520) / 2 = 240.
constexpr double kBoxWidth = 520;

// A panel button: primary (blue) or secondary, with its localized title.
TextImageButton* makePopButton(QWidget* parent, const QString& name, bool primary, const QRect& frame,
                               const QString& titleKey) {
  auto* b = new TextImageButton(parent);
  b->setObjectName(name);
  // A primary button takes the blue image set and any other button the secondary set; both share
  // one disabled image.
  if (primary)
    b->setImageFromFileNormalName(QStringLiteral("btn_pop_pri"), QStringLiteral("btn_pop_pri_press"),
                                  QStringLiteral("btn_pop_pri_hover"), QStringLiteral("btn_pop_disable"));
  else
    b->setImageFromFileNormalName(QStringLiteral("btn_pop_sec"), QStringLiteral("btn_pop_press"),
                                  QStringLiteral("btn_pop_hover"), QStringLiteral("btn_pop_disable"));
  b->setGeometry(frame);
  b->setTextWithName(getLocalizedString(titleKey));
  // Enabled explicitly, so every panel button starts clickable.
  b->setButtonEnabled(true);
  return b;
}

// The small chevron of the file-system field.
class DropArrow : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Draws a downward V through points at 20%, 50% and 80% of the width; in a 16 by 16 view these
  // are (3.2, 5.6), (8, 10.4) and (12.8, 5.6).
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(getColor(58, 58, 58, 1), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double w = width(), h = height();
    p.drawPolyline(QPolygonF({QPointF(w * 0.2, h * 0.35), QPointF(w * 0.5, h * 0.65), QPointF(w * 0.8, h * 0.35)}));
  }
};

}  // namespace

// ---- base ------------------------------------------------------------------

FormatPanelBase::FormatPanelBase(const QSize& windowSize, double boxHeight, QWidget* parent) : QWidget(parent) {
  // The panel itself takes the whole window size, and only the box inside it is drawn as the
  // panel.
  resize(windowSize);
  box = new PopBgView(this);
  box->setObjectName(QStringLiteral("panelBox"));
  // Centred across the window, so that the file-system field of the
  // confirmation lies just below the drop-down's fixed point (665, 182).
  const double x = (windowSize.width() - kBoxWidth) / 2;
  // Puts the box's vertical centre at 245 whatever its height; the 330-high confirmation box gets
  // y = 245 - 165 = 80.
  const double y = 245 - boxHeight / 2;
  uikit::setFrame(box, uikit::NSMakeRect(x, y, kBoxWidth, boxHeight));
}

// Converted against the box's own height, so a small y such as the buttons' 18 lies near the
// bottom of the box.
QRect FormatPanelBase::boxFrame(double x, double y, double w, double h) const {
  return uikit::toQt(uikit::NSMakeRect(x, y, w, h), box->height());
}

// The pointer is cleared before close and dismiss, so a second call, including one made while the
// window closes, returns at once and the window is closed only once.
void FormatPanelBase::closeWindow() {
  if (!superDelegate) return;
  StatusAttachedWindow* w = superDelegate;
  superDelegate = nullptr;
  w->close();
  w->dismiss();
}

// ---- drop-down list ---------------------------------------------------------

FormatTypeViewController::FormatTypeViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormatTypeViewController"));
  setAttribute(Qt::WA_Hover);
  // Four 30-high rows start at y 4, so the list is 4 * 30 + 8 = 128 high, with 4 spare above and
  // below.
  resize(290, 4 * 30 + 8);
  for (int i = 0; i < 4; ++i) {
    auto* row = new SortSelectBgView(this);
    row->setObjectName(QStringLiteral("view_%1").arg(i + 1));
    // The row's index is stored as text and read back with toInt by selectSortType to choose the
    // personality.
    row->setIdentifier(QString::number(i));
    row->setDelegate(this);
    row->setGeometry(0, 4 + i * 30, 290, 30);
    auto* label = makeTextField(row, QStringLiteral("label_%1").arg(i + 1), uikit::regularFont(13), getColor(58, 58, 58, 1));
    label->setText(QString::fromLatin1(diskmanager::kFormatPersonalities[i]));
    label->setGeometry(14, 0, 262, 30);
    // The label lets the mouse through, so the row itself gets the hover and the click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    views_[i] = row;
    labels_[i] = label;
  }
}

// Only the hovered row's label turns white; every other label goes back to dark, and when the
// pointer is outside every label is dark.
void FormatTypeViewController::mouseInView(bool inside, int tag) {
  for (int i = 0; i < 4; ++i)
    setTextFieldColor(labels_[i], inside && tag == i ? QColor(Qt::white) : getColor(58, 58, 58, 1));
}

void FormatTypeViewController::selectSortType(SortSelectBgView* row) {
  if (auto* d = delegate_.get()) d->selectFormatbyType(row->identifier().toInt());
}

void FormatTypeViewController::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  // Entering the list reports false and leaving it reports true, passed on through the delegate to
  // the drop-down.
  if (auto* d = delegate_.get()) d->mouseEixtView(false);
}

void FormatTypeViewController::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (auto* d = delegate_.get()) d->mouseEixtView(true);
}

// ---- confirmation -----------------------------------------------------------

MakeSureFormatViewController::MakeSureFormatViewController(const QSize& windowSize, QWidget* parent)
    : FormatPanelBase(windowSize, 330, parent) {
  setObjectName(QStringLiteral("MakeSureFormatViewController"));
  const QColor dark = getColor(58, 58, 58, 1);
  titleLabel = makeTextField(box, QStringLiteral("titleLabel"), uikit::sBoldFont(16), dark);
  titleLabel->setGeometry(boxFrame(30, 272, 460, 30));
  titleLabel->setWordWrap(true);
  nodeLabel = makeTextField(box, QStringLiteral("nodeLabel"), uikit::regularFont(12), getColor(110, 110, 110, 1));
  nodeLabel->setGeometry(boxFrame(30, 196, 460, 68));
  nodeLabel->setWordWrap(true);
  nodeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  nameLabel = makeTextField(box, QStringLiteral("nameLabel"), uikit::regularFont(13), dark);
  nameLabel->setGeometry(boxFrame(30, 130, 170, 30));
  nameLabel->setText(getLocalizedString(QStringLiteral("Format_name")));
  auto* nameBg = new TextFiledBgView(box);
  nameBg->setGeometry(boxFrame(210, 130, 290, 30));
  nameTextFiled = makeEditField(nameBg, QStringLiteral("nameTextFiled"), QRect(8, 3, 274, 24));

  fileSystemLabel = makeTextField(box, QStringLiteral("fileSystemLabel"), uikit::regularFont(13), dark);
  fileSystemLabel->setGeometry(boxFrame(30, 70, 170, 30));
  fileSystemLabel->setText(getLocalizedString(QStringLiteral("Format_tyle")));
  fileSysBg = new QLabel(box);
  fileSysBg->setObjectName(QStringLiteral("fileSysBg"));
  fileSysBg->setScaledContents(true);
  fileSysBg->setGeometry(boxFrame(210, 70, 290, 30));
  typeLabel = makeTextField(box, QStringLiteral("typeLabel"), uikit::regularFont(13), dark);
  typeLabel->setGeometry(boxFrame(222, 73, 240, 24));
  openImageV = new DropArrow(box);
  openImageV->setObjectName(QStringLiteral("openImageV"));
  openImageV->setGeometry(boxFrame(470, 77, 16, 16));
  typeSelectBut = new QPushButton(box);
  typeSelectBut->setObjectName(QStringLiteral("typeSelectBut"));
  typeSelectBut->setFlat(true);
  typeSelectBut->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  typeSelectBut->setGeometry(boxFrame(210, 70, 290, 30));
  connect(typeSelectBut, &QPushButton::clicked, this, &MakeSureFormatViewController::openMenuAction);

  noButton = makePopButton(box, QStringLiteral("noButton"), false, boxFrame(244, 18, 120, 36),
                           QStringLiteral("COMM_CANCEL"));
  connect(noButton, &QAbstractButton::clicked, this, &MakeSureFormatViewController::noButtonAction);
  okButton = makePopButton(box, QStringLiteral("okButton"), true, boxFrame(380, 18, 120, 36),
                           QStringLiteral("COMM_Continue"));
  connect(okButton, &QAbstractButton::clicked, this, &MakeSureFormatViewController::okButtonAction);
}

MakeSureFormatViewController::~MakeSureFormatViewController() {
  // A panel that goes without an answer (its window closed some other way)
  // counts as cancelled, so the next Format click opens a new one.
  if (!answered_)
    if (auto* d = delegate_.get()) d->cancelFormatVoluem();
}

void MakeSureFormatViewController::setName(const QString& volumeName, const QString& fileSystem) {
  titleLabel->setText(getLocalizedString(QStringLiteral("Format_title")).replace(QStringLiteral("%@"), volumeName));
  nodeLabel->setText(getLocalizedString(QStringLiteral("Format_node")).replace(QStringLiteral("%@"), volumeName));
  // The name is set while the field is read-only, and the field becomes editable again on a later
  // turn of the main queue; the QPointer skips that step if the field is gone by then.
  nameTextFiled->setReadOnly(true);
  nameTextFiled->setText(volumeName);
  QPointer<QLineEdit> field(nameTextFiled);
  platform::dispatchMain([field] {
    if (field) field->setReadOnly(false);
  });
  typeLabel->setText(fileSystem);
  // Every call resets the type field to its enabled look first, so a panel reused for a non-APFS
  // volume does not keep the disabled state.
  setTextFieldColor(typeLabel, getColor(58, 58, 58, 1));
  openImageV->show();
  fileSysBgName_ = QStringLiteral("format_input");
  fileSysBg->setPixmap(platform::Bundle::mainBundle().imageNamed(QStringLiteral("format_input"), QSize(580, 60)));
  // An APFS file system, matched without regard to case, locks the type: grey text, no arrow, a
  // disabled button and the disabled background image.
  if (fileSystem.toLower().contains(QLatin1String("apfs"))) {
    setTextFieldColor(typeLabel, getColor(218, 220, 224, 1));
    openImageV->hide();
    typeSelectBut->setEnabled(false);
    fileSysBgName_ = QStringLiteral("format_input_disable");
    fileSysBg->setPixmap(
        platform::Bundle::mainBundle().imageNamed(QStringLiteral("format_input_disable"), QSize(580, 60)));
  }
}

void MakeSureFormatViewController::openMenuAction() {
  // Opens only while no list is open and the panel has a status window to anchor the list to; each
  // open makes a new list with this panel as its delegate.
  if (sortDropDown->isOpen() || !superDelegate) return;
  auto* content = new FormatTypeViewController;
  content->setDelegate(this);
  formatTypeVC = content;
  sortDropDown->open(superDelegate, content->view(), uikit::kDropDownPointFormat);
}

void MakeSureFormatViewController::closeMattachedWindow() {
  sortDropDown->close();
  // Clears the pointer to the list as it closes, so a later open starts from a new one.
  formatTypeVC = nullptr;
}

void MakeSureFormatViewController::mouseEixtView(bool exited) { sortDropDown->mouseEixtView(exited); }

void MakeSureFormatViewController::selectFormatbyType(int index) {
  // An index outside 0 to 3 leaves the type unchanged, but the list is still told that the pointer
  // left it.
  if (index >= 0 && index < 4) typeLabel->setText(QString::fromLatin1(diskmanager::kFormatPersonalities[index]));
  mouseEixtView(true);
}

void MakeSureFormatViewController::okButtonAction() {
  // The answered flag makes a repeated click, or a click after a cancel, do nothing and keeps the
  // destructor from reporting a cancel.
  if (answered_) return;
  answered_ = true;
  // Name and type are read before the window closes, so the delegate gets the values shown at the
  // moment of the click.
  const QString name = nameTextFiled->text();
  const QString type = typeLabel->text();
  // The window goes first: the delegate may show the next panel at once.
  closeWindow();
  if (auto* d = delegate_.get()) d->makeSureToFormatSelectVolumeWithName(name, type);
}

void MakeSureFormatViewController::noButtonAction() {
  // Like OK: taken once, the window closes first, and only then does the delegate hear of the
  // cancel.
  if (answered_) return;
  answered_ = true;
  closeWindow();
  if (auto* d = delegate_.get()) d->cancelFormatVoluem();
}

// ---- progress ---------------------------------------------------------------

FormatingViewController::FormatingViewController(const QSize& windowSize, QWidget* parent)
    : FormatPanelBase(windowSize, 160, parent) {
  setObjectName(QStringLiteral("FormatingViewController"));
  nodelLabel = makeTextField(box, QStringLiteral("nodelLabel"), uikit::sBoldFont(15), getColor(58, 58, 58, 1));
  nodelLabel->setAlignment(Qt::AlignCenter);
  nodelLabel->setWordWrap(true);
  nodelLabel->setGeometry(boxFrame(30, 86, 460, 44));
  nodelLabel->setText(getLocalizedString(QStringLiteral("Format_formatting")));
  auto* busy = new QProgressBar(box);
  busy->setObjectName(QStringLiteral("formatBusy"));
  // A range of 0 to 0 makes the bar a busy indicator with no percentage, since the format's
  // progress is not measured.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setGeometry(boxFrame(60, 46, 400, 8));
}

// ---- completion -------------------------------------------------------------

FormatEndViewController::FormatEndViewController(const QSize& windowSize, QWidget* parent)
    : FormatPanelBase(windowSize, 190, parent) {
  setObjectName(QStringLiteral("FormatEndViewController"));
  titleLabel = makeTextField(box, QStringLiteral("titleLabel"), uikit::sBoldFont(15), getColor(58, 58, 58, 1));
  titleLabel->setAlignment(Qt::AlignCenter);
  titleLabel->setWordWrap(true);
  titleLabel->setGeometry(boxFrame(30, 80, 460, 84));
  titleLabel->setText(getLocalizedString(QStringLiteral("Format_complet")));
  closeButton = makePopButton(box, QStringLiteral("closeButton"), true, boxFrame(200, 24, 120, 36),
                              QStringLiteral("COMMNT_OK"));
  // The close button only closes the status window; no delegate is told.
  connect(closeButton, &QAbstractButton::clicked, this, &FormatEndViewController::closeWindow);
}

void FormatEndViewController::setFailureText(const QString& text) {
  titleLabel->setText(text);
  // The failure text replaces the completion title and is shown in red.
  setTextFieldColor(titleLabel, getColor(230, 72, 72, 1));
}

/*
 * Builds the update window on first use, runs the update check on a detached thread and shows one
 * of four panes: the progress pane, no network, up to date, or the new version with a scrolled
 * list of notes. window() creates the window once and calls windowDidLoad, which lays out every
 * pane, starts the check thread and subscribes to language changes. The thread holds the
 * controller only through a QPointer and posts each result to the main thread, where it is dropped
 * once closed_ is set. A close from the window system is caught by the event filter and turned
 * into a fade-out that ends in closeWindow.
 */
#include "shell/KVCheckUpdateWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <cmath>
#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/Color.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Settings.h"
#include "shell/UpdateCheck.h"
#include "shell/WindowSetup.h"
#include "uikit/WindowSetup.h"
#include "uikit/ModalSession.h"
#include "uikit/Style.h"
#include "uikit/TCWindowButton.h"

using namespace uikit;

namespace {
constexpr NSSize kUpdateWindowSize{480, 420};
constexpr double kTitleBar = 38;
// 420 − 38 = 382 points of content below the title bar.
constexpr double kContentHeight = kUpdateWindowSize.height - kTitleBar;

// Each pane covers the whole content area, so all four overlap and showPane keeps exactly one
// visible.
QWidget* pane(QWidget* content) {
  auto* view = new QWidget(content);
  setFrame(view, NSMakeRect(0, 0, kUpdateWindowSize.width, kContentHeight));
  return view;
}

qint64 localVersionCheck() {
  return update::versionCheckValue(bundleSettings().value(QStringLiteral("VersionCheck")));
}
}  // namespace

// A missing source is filled with the default here, so a caller can replace only the probe or only
// the URL.
KVCheckUpdateWindowController::KVCheckUpdateWindowController(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  if (!sources_.networkProbe) sources_.networkProbe = [] { return KVPublicUtilities::isCanBeUseNetWork(); };
  if (!sources_.descriptionURL)
    sources_.descriptionURL = [] { return QUrl(KVLinkUrl::GetUrl(QStringLiteral("IniURL"))); };
}

// closed_ is set first, so a result already queued to the main thread finds the controller closed;
// the window has no Qt parent and is deleted here.
KVCheckUpdateWindowController::~KVCheckUpdateWindowController() {
  closed_ = true;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  delete aWindow;
}

TCImageWindow* KVCheckUpdateWindowController::window() {
  if (!aWindow) {
    // The filter is installed before anything else, so every later Close event on this window goes
    // through eventFilter.
    aWindow = shell::newFixedWindow(kUpdateWindowSize);
    aWindow->installEventFilter(this);
    // Fade in when first shown.
    setAlphaValue(0);
    fadeTo(1);
    windowDidLoad();
  }
  return aWindow;
}

void KVCheckUpdateWindowController::windowDidLoad() {
  titleBarView = aWindow->titleBarView();
  uikit::setUpWindow(aWindow, {kTitleBar, 15, 0}, this, [this] { closeWindow(); });
  QWidget* content = aWindow->contentView();

  checkProgressView = pane(content);
  progressBar = new QProgressBar(checkProgressView);
  progressBar->setTextVisible(false);
  setFrame(progressBar, NSMakeRect(140, 200, 200, 10));
  checkUpdateLabel = shell::centredLabel(checkProgressView, regularFont(14), getColor(71, 71, 71, 1),
                                         NSMakeRect(40, 160, 400, 24));

  noNetworkView = pane(content);
  faileCheckLabel = shell::centredLabel(noNetworkView, regularFont(14), getColor(71, 71, 71, 1),
                                        NSMakeRect(40, 150, 400, 64));

  noUpdateView = pane(content);
  CongreLabel = shell::centredLabel(noUpdateView, sBoldFont(20), getColor(51, 51, 51, 1), NSMakeRect(40, 200, 400, 30));
  lastVersionLabel = shell::centredLabel(noUpdateView, regularFont(14), getColor(99, 100, 104, 1),
                                         NSMakeRect(40, 166, 400, 24));

  haveUpdateView = pane(content);
  newTitleLabel = shell::centredLabel(haveUpdateView, sBoldFont(18), getColor(51, 51, 51, 1),
                                      NSMakeRect(33, kContentHeight - 52, 414, 28));
  versionLabel = shell::centredLabel(haveUpdateView, regularFont(13), getColor(99, 100, 104, 1),
                                     NSMakeRect(33, kContentHeight - 76, 414, 20));
  whatNewLabel = shell::centredLabel(haveUpdateView, sBoldFont(13), getColor(71, 71, 71, 1),
                                     NSMakeRect(33, kContentHeight - 104, 414, 20));
  whatNewLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  changeValueScrollView = new QScrollArea(haveUpdateView);
  changeValueScrollView->setFrameShape(QFrame::NoFrame);
  // The list's white border of 5 and white ground.
  changeValueScrollView->setStyleSheet(QStringLiteral("QScrollArea { border: 5px solid white; background: white; }"));
  changeValueScrollView->viewport()->setAutoFillBackground(true);
  uikit::setWhiteGround(changeValueScrollView->viewport());
  changeValueScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Height 382 − 104 − 84 − 6 = 188: the list rises from the button area at 84 to 272, six below
  // the "what's new" label at 278.
  setFrame(changeValueScrollView, NSMakeRect(28, 84, 424, kContentHeight - 104 - 84 - 6));
  showVersionScrollView = new QWidget;
  // The document starts at its minimum size; whatIsNewVersionDiff resizes it to the laid-out
  // notes.
  showVersionScrollView->resize(int(update::kDocumentWidth), int(update::kDocumentMinHeight));
  changeValueScrollView->setWidget(showVersionScrollView);
  // The scroll area fills its document with the window grey; the list is white.
  uikit::setWhiteGround(showVersionScrollView);
  installButton = new TextImageButton(haveUpdateView);
  setFrame(installButton, NSMakeRect(180, 24, 120, 36));  // the image's own size
  installButton->setImageFromFileNormalName(QStringLiteral("btn_pop_pri"), QStringLiteral("btn_pop_pri_press"),
                                            QStringLiteral("btn_pop_pri_hover"), QStringLiteral("btn_pop_disable"));
  installButton->setButtonEnabled(true);
  QObject::connect(installButton, &QAbstractButton::clicked, this, [this] { updateClickHereAction(); });

  noNetworkView->hide();
  noUpdateView->hide();
  haveUpdateView->hide();
  // A range of 0 to 0 makes the bar an endless busy indicator.
  progressBar->setRange(0, 0);  // animating until a pane replaces it

  // descriptionURL() is evaluated here on the main thread; the thread gets its result and a copy
  // of the probe, and nothing joins it.
  std::thread(&KVCheckUpdateWindowController::getVersionChange, QPointer<KVCheckUpdateWindowController>(this),
              sources_.networkProbe, sources_.descriptionURL())
      .detach();
  changeValueScrollView->ensureVisible(0, 0);
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QStringLiteral("UPDATE_LANGUAGE"), [this](const QVariant&) { changeLanageue(); });
  // The first call fills every label before any language change arrives.
  changeLanageue();
}

void KVCheckUpdateWindowController::changeLanageue() {
  checkUpdateLabel->setText(getLocalizedString(QStringLiteral("UPDATE_CHECKUPDATE")));
  faileCheckLabel->setText(getLocalizedString(QStringLiteral("UPDATE_FAILECHECK")));
  CongreLabel->setText(getLocalizedString(QStringLiteral("UPDATE_CONGRELABEL")));
  lastVersionLabel->setText(getLocalizedString(QStringLiteral("UPDATE_LAST_VERSION")));
  whatNewLabel->setText(getLocalizedString(QStringLiteral("UPDATE_WHAT_NEW")));
  installButton->setTextWithName(getLocalizedString(QStringLiteral("UPDATE_install")));
}

void KVCheckUpdateWindowController::getVersionChange(QPointer<KVCheckUpdateWindowController> self,
                                                     const std::function<bool()>& networkProbe,
                                                     const QUrl& descriptionURL) {
  // Touches nothing of the window here: each result goes to the main thread,
  // where one that arrives after the window closed (or went away) is dropped.
  if (!networkProbe()) {
    platform::dispatchMain([self] {
      if (self && !self->closed_) self->showNoNetwork();
    });
    return;
  }
  // An empty result is still posted; the main thread decides what it means.
  std::optional<QVariantMap> description = update::dictionaryWithContentsOfURL(descriptionURL);
  platform::dispatchMain([self, description] {
    // A QPointer becomes null once the controller is destroyed, so a result that outlives the
    // controller is dropped.
    if (self && !self->closed_) self->whatIsNewVersionDiff(description);
  });
}

void KVCheckUpdateWindowController::showPane(QWidget* pane) {
  for (QWidget* view : {checkProgressView, noNetworkView, noUpdateView, haveUpdateView})
    view->setVisible(view == pane);
}

void KVCheckUpdateWindowController::showNoNetwork() { showPane(noNetworkView); }

void KVCheckUpdateWindowController::whatIsNewVersionDiff(const std::optional<QVariantMap>& description) {
  SystemLog("check update -----------------------------5");
  // isUpdateAvailable must refuse an empty description, because description is dereferenced below
  // without a check.
  if (!update::isUpdateAvailable(localVersionCheck(), description)) {
    showPane(noUpdateView);
    return;
  }
  showPane(haveUpdateView);
  const QString version = update::textValue(description->value(QStringLiteral("Version")));
  // QString::replace substitutes every "%@" in the localized text with the version.
  newTitleLabel->setText(getLocalizedString(QStringLiteral("UPDATE_TITLE")).replace(QStringLiteral("%@"), version));
  versionLabel->setText(
      getLocalizedString(QStringLiteral("UPDATE_NEW_VERSION")).replace(QStringLiteral("%@"), version));
  SystemLog("check update -----------------------------6");

  const QVariantMap notes = update::notesForLanguage(*description, KVPublicUtilities::getLangSort());
  SystemLog("check update -----------------------------7");
  const QFont font = systemFont(12);
  // Each note is measured at kNoteWidth in the same 12-point font the labels use, so the measured
  // rows match what is drawn.
  const update::NotesLayout layout = update::layoutNotes(notes, [&font](const QString& text) {
    return update::heightForStringDrawing(text, font, update::kNoteWidth);
  });
  SystemLog("check update -----------------------------8");
  // The height is rounded up so the last row is not cut off; 240.3 becomes 241.
  showVersionScrollView->resize(int(update::kDocumentWidth), int(std::ceil(layout.documentHeight)));
  for (const update::NoteRow& row : layout.rows) {
    auto* field = new QLabel(showVersionScrollView);
    // noteFields finds these labels by this object name. Plain text keeps markup in a note from
    // being rendered, and the tooltip carries the full text when the shown text differs.
    field->setObjectName(QStringLiteral("note"));
    field->setWordWrap(true);
    field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    field->setFont(font);
    field->setTextFormat(Qt::PlainText);
    setTextColor(field, getColor(129, 129, 129, 1));
    field->setText(row.shown);
    field->setToolTip(row.text);
    setFrame(field, NSMakeRect(row.frame.x(), row.frame.y(), row.frame.width(), row.frame.height()));
    field->show();
  }
  changeValueScrollView->ensureVisible(0, 0);
  SystemLog("check update -----------------------------9");
}

QList<QLabel*> KVCheckUpdateWindowController::noteFields() const {
  QList<QLabel*> fields;
  if (!showVersionScrollView) return fields;
  for (QObject* child : showVersionScrollView->children())
    if (auto* label = qobject_cast<QLabel*>(child); label && label->objectName() == QLatin1String("note"))
      fields << label;
  return fields;
}

// Before the window is loaded the panes do not exist, so 0 is returned. Otherwise the panes are
// checked from the last outcome back, and 0 means only the progress pane shows.
int KVCheckUpdateWindowController::visiblePane() const {
  if (!checkProgressView) return 0;
  if (!haveUpdateView->isHidden()) return 3;
  if (!noUpdateView->isHidden()) return 2;
  if (!noNetworkView->isHidden()) return 1;
  return 0;
}

void KVCheckUpdateWindowController::updateClickHereAction() {
  const QString address = KVLinkUrl::GetUrl(QStringLiteral("UpdateURL"));
  // An empty "UpdateURL" link opens nothing.
  if (!address.isEmpty()) platform::Workspace::shared().openURL(QUrl(address));
}

// closed_ makes repeat calls do nothing. shuttingDown is set before close() so the event filter
// lets this Close through instead of starting another fade.
void KVCheckUpdateWindowController::closeWindow() {
  if (closed_) return;
  closed_ = true;
  shuttingDown = true;
  if (!aWindow) return;
  uikit::stopModalForWindow(aWindow);
  aWindow->close();
}

void KVCheckUpdateWindowController::fadeTo(double opacity) {
  // Stopping the running fade deletes it (DeleteWhenStopped), so the QPointer fade_ reads null
  // afterwards.
  if (fade_) fade_->stop();
  auto* animation = new QPropertyAnimation(this, "alphaValue", this);
  animation->setDuration(250);
  animation->setEndValue(opacity);
  QObject::connect(animation, &QPropertyAnimation::finished, this, [this, opacity] {
    // Only the end of a fade-out closes; the end of the fade-in does nothing.
    if (opacity == 0.0 && alpha_ == 0.0) closeWindow();
  });
  fade_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KVCheckUpdateWindowController::setAlphaValue(double alpha) {
  alpha_ = alpha;
  // Headless platforms have no window alpha and say so on every change.
  static const bool supported = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                QGuiApplication::platformName() != QLatin1String("minimal");
  if (aWindow && supported) aWindow->setWindowOpacity(alpha);
}

bool KVCheckUpdateWindowController::eventFilter(QObject* watched, QEvent* event) {
  // Only the window's own Close is caught, and only while closeWindow has not yet set
  // shuttingDown.
  if (watched == aWindow && event->type() == QEvent::Close && !shuttingDown) {
    // A close from the window system fades out first.
    event->ignore();
    fadeTo(0);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

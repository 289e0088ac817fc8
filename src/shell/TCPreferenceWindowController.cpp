#include "shell/TCPreferenceWindowController.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "services/Color.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "shell/WindowSetup.h"
#include "uikit/WindowSetup.h"
#include "uikit/ModalSession.h"
#include "uikit/Style.h"
#include "uikit/TCWindowButton.h"

using namespace uikit;

namespace {
constexpr NSSize kAboutWindowSize{480, 380};
constexpr double kTitleBar = 38;
// The content area is the window less its title bar: 380 − 38 = 342, the height the frames below
// are measured up from.
constexpr double kContentHeight = kAboutWindowSize.height - kTitleBar;
}  // namespace

// Fills the event's rectangle as a shape with 4-point rounded corners, the pale badge behind the
// version text.
void AboutVersionBgView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(event->rect()), 4, 4);
  painter.fillPath(path, getColor(229, 239, 255, 1));
}

TCPreferenceWindowController::TCPreferenceWindowController(QObject* parent) : QObject(parent) {}

TCPreferenceWindowController::~TCPreferenceWindowController() {
  // The observer goes first: its handler writes to this object's labels, which go with the window
  // deleted next.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  delete aWindow;
}

TCImageWindow* TCPreferenceWindowController::window() {
  // Only the first call builds the window; windowDidLoad must run on a window that exists and is
  // new.
  if (!aWindow) {
    aWindow = shell::newFixedWindow(kAboutWindowSize);
    windowDidLoad();
  }
  return aWindow;
}

void TCPreferenceWindowController::windowDidLoad() {
  titleBarView = aWindow->titleBarView();
  // The close handler routes the window's close control through closeWindow, so the modal session
  // ends too.
  uikit::setUpWindow(aWindow, {kTitleBar, 15, 0}, this, [this] { closeWindow(); });

  QWidget* content = aWindow->contentView();
  auto* logo = new QLabel(content);
  logo->setPixmap(platform::Bundle::mainBundle().imageNamed(QStringLiteral("about_logo"), QSize(192, 192)));
  logo->setScaledContents(true);
  // An 80-point logo centred across the 480-wide window (200 + 40 = 240), its top 24 points under
  // the content's top: 342 − 104 + 80 = 318.
  setFrame(logo, NSMakeRect(200, kContentHeight - 104, 80, 80));

  name = shell::centredLabel(content, sBoldFont(20), getColor(51, 51, 51, 1),
                             NSMakeRect(40, kContentHeight - 144, 400, 30));
  auto* versionBg = new AboutVersionBgView(content);
  // The 150-wide badge is centred the same way (165 + 75 = 240); the version label sits 3 points
  // up inside its 24-point height.
  setFrame(versionBg, NSMakeRect(165, kContentHeight - 176, 150, 24));
  verson = shell::centredLabel(versionBg, regularFont(13), getColor(22, 110, 255, 1), NSMakeRect(0, 3, 150, 18));
  Introduction = shell::centredLabel(content, regularFont(13), getColor(99, 100, 104, 1),
                                     NSMakeRect(40, 86, 400, 68));
  linkButton = new QPushButton(content);
  linkButton->setFlat(true);
  linkButton->setCursor(Qt::PointingHandCursor);
  linkButton->setFocusPolicy(Qt::NoFocus);
  setFrame(linkButton, NSMakeRect(120, 50, 240, 26));
  copyright = shell::centredLabel(content, regularFont(11), getColor(150, 150, 155, 1),
                                  NSMakeRect(40, 16, 400, 18));

  linkButton->setFont(systemFont(14));
  // The style sheet drops the flat button's border and background and shows its title in the link
  // blue.
  linkButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                .arg(getColor(22, 110, 255, 1).name()));
  QObject::connect(linkButton, &QPushButton::clicked, this, [this] { linkButtonAction(); });

  // Subscribed before the first fill, so a language change after loading refills every text.
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QStringLiteral("UPDATE_LANGUAGE"), [this](const QVariant&) { changeLanageue(); });
  changeLanageue();
}

void TCPreferenceWindowController::changeLanageue() {
  name->setText(getLocalizedString(QStringLiteral("WINDOW_TOP_TITLE")));
  Introduction->setText(getLocalizedString(QStringLiteral("ABOUT_NODE")));
  copyright->setText(getLocalizedString(QStringLiteral("COPYRIGHT")));
  // The version line and the link's title are the layout's texts; they follow
  // the language as well.
  const QString version =
      platform::Bundle::mainBundle().infoDictionary().value(QStringLiteral("CFBundleShortVersionString")).toString();
  // The "%@" placeholder in the localised text takes the bundle's short version string.
  verson->setText(getLocalizedString(QStringLiteral("ABOUT_VERSION")).replace(QStringLiteral("%@"), version));
  linkButton->setText(getLocalizedString(QStringLiteral("ABOUT_LINK")));
}

QString TCPreferenceWindowController::aboutAddress() {
  const QString pattern = KVLinkUrl::GetUrl(QStringLiteral("AboutURL"));
  // Without an AboutURL pattern there is no address; otherwise setLangWithLink fills the interface
  // language into it.
  if (pattern.isEmpty()) return QString();
  return KVPublicUtilities::setLangWithLink(pattern);
}

void TCPreferenceWindowController::linkButtonAction() {
  const QString address = aboutAddress();
  // An empty address opens nothing.
  if (!address.isEmpty()) platform::Workspace::shared().openURL(QUrl(address));
}

void TCPreferenceWindowController::closeWindow() {
  // Before window() has run there is no window and no session to end.
  if (!aWindow) return;
  aWindow->close();
  // The window is closed first, then its modal session is stopped.
  uikit::stopModalForWindow(aWindow);
}

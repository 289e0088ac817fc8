/*
 * Builds an application menu bar in code (app, edit, language and help menus), leaves every title
 * empty until setLangauageState fills them in the current language, and can move the bar into a
 * window's title bar, where it stays right-aligned. The language items are titled from a
 * name-to-code table, and the check mark follows the stored language name; picking another item
 * stores it, applies its code, retitles everything and posts UPDATE_LANGUAGE so other views
 * re-read their texts. The other items open modal About and update windows, open help links with a
 * language segment, or close the main window to quit.
 */
#include "shell/MainMenu.h"

#include <QApplication>
#include <QScreen>
#include <QUrl>

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/KVLinkUrl.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "shell/EditShortcuts.h"
#include "shell/KVCheckUpdateWindowController.h"
#include "shell/TCPreferenceWindowController.h"
#include "uikit/ModalSession.h"
#include "uikit/TCImageWindow.h"

namespace {

struct LanguageSlot {
  const char* code;
  const char* fallbackName;  // used when the table has no entry for the code
};
// Index i here pairs with the i-th action pointer in build's items array and with languageItems,
// so the three orders must stay in step.
constexpr LanguageSlot kLanguages[8] = {
    {"en", "English"}, {"ja", "日本語"},        {"de", "Deutsch"},   {"fr", "Français"},
    {"es", "Español"}, {"pt-BR", "Português"}, {"zh-Hant", "繁體中文"}, {"tr", "Türkçe"},
};

// Centres the window's outer frame on the primary screen's available area, and leaves it where it
// is when no screen is reported.
void centre(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace

MainMenu::MainMenu(QObject* parent) : QObject(parent) { build(); }

// bar_ is a QPointer: if the title bar it was moved into has already destroyed it, it reads null
// and the delete does nothing.
MainMenu::~MainMenu() { delete bar_; }

void MainMenu::build() {
  bar_ = new QMenuBar;
  // The bar is drawn as a widget rather than handed to a platform menu bar, so it can sit inside a
  // title bar.
  bar_->setNativeMenuBar(false);

  appMenu_ = bar_->addMenu(QStringLiteral("Quorvan Disk Clone"));
  about = appMenu_->addAction(QString(), this, [this] { aboutMenuItemAction(); });
  checkUpMenuItem = appMenu_->addAction(QString(), this, [this] { checkUpdateMenuItemAction(); });
  lineMenuItem = appMenu_->addSeparator();
  // Minimizes every visible top-level window of this application; Show All restores those that are
  // minimized.
  hideSelf = appMenu_->addAction(QString(), this, [] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) window->showMinimized();
  });
  hideSelf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  // Other programs' windows are not ours to hide on Linux.
  hideOther = appMenu_->addAction(QString());
  hideOther->setEnabled(false);
  showAll = appMenu_->addAction(QString(), this, [] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isMinimized()) window->showNormal();
  });
  appMenu_->addSeparator();
  menuExit = appMenu_->addAction(QString(), this, [this] { quitMenuItemAction(); });
  menuExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // With application scope, Ctrl+Q works from any of the application's windows, not only the one
  // holding the bar.
  menuExit->setShortcutContext(Qt::ApplicationShortcut);

  editMenu_ = bar_->addMenu(QString());
  menuEidt = editMenu_->menuAction();
  auto editItem = [this](EditAction action, const QKeySequence& keys) {
    QAction* item = editMenu_->addAction(QString(), this, [action] {
      // The target is looked up when the item fires, so the action goes to whichever widget has
      // focus at that moment.
      sendEditAction(QApplication::focusWidget(), action);
    });
    item->setShortcut(keys);
    return item;
  };
  menuCut = editItem(EditAction::Cut, QKeySequence(Qt::CTRL | Qt::Key_X));
  menuCopy = editItem(EditAction::Copy, QKeySequence(Qt::CTRL | Qt::Key_C));
  menuPaste = editItem(EditAction::Paste, QKeySequence(Qt::CTRL | Qt::Key_V));
  menuSelectAll = editItem(EditAction::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A));

  languageMenu_ = bar_->addMenu(QString());
  menuLanguage = languageMenu_->menuAction();
  const QVariantMap table = mainLanguageTable();
  QAction** items[8] = {&English, &Japese, &Deutsch, &French, &Spanish, &Brazil, &ChineseHant, &Turkish};
  for (int i = 0; i < 8; ++i) {
    // An item's title is the table's name for its code, so that the title
    // looks the code up again.
    QString name = languageNameForCode(table, QLatin1String(kLanguages[i].code));
    if (name.isEmpty()) name = QString::fromUtf8(kLanguages[i].fallbackName);
    QAction* item = languageMenu_->addAction(name);
    item->setCheckable(true);
    // item is captured so that ChangeLanguage learns which language was picked; QAction::triggered
    // has already flipped its check state by then.
    QObject::connect(item, &QAction::triggered, this, [this, item] { ChangeLanguage(item); });
    *items[i] = item;
  }

  helpMenu_ = bar_->addMenu(QString());
  menuHelp = helpMenu_->menuAction();
  userGuide = helpMenu_->addAction(QString(), this, [this] { userGuideMenuItemAction(); });
  menuSupport = helpMenu_->addAction(QString(), this, [this] { helpMenuItemAction(); });
}

void MainMenu::attachToTitleBar(QWidget* titleBarView, int rightMargin) {
  if (!titleBarView || !bar_) return;
  rightMargin_ = rightMargin;
  // Reparenting makes the bar a child of the title bar, so it is moved and shown with it; the
  // placement is redone by setLangauageState after the titles change width.
  bar_->setParent(titleBarView);
  bar_->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; color: rgb(94,96,97); }"
                                     "QMenuBar::item { background: transparent; padding: 4px 8px; }"
                                     "QMenuBar::item:selected { background: rgb(229,239,255); border-radius: 4px; }"));
  bar_->show();
  placeInTitleBar();
}

void MainMenu::quitMenuItemAction() {
  // Quitting is closing the main window, whose close path stops the running
  // jobs within its bound; a panel over the window holds both, so a running
  // erase is never cut.
  if (auto* window = bar_ ? qobject_cast<TCImageWindow*>(bar_->window()) : nullptr) {
    window->performClose();
    return;
  }
  // Without the main window the start-up code's wait after the loop is the quit's.
  QCoreApplication::exit(0);
}

void MainMenu::placeInTitleBar() {
  QWidget* titleBarView = bar_ ? bar_->parentWidget() : nullptr;
  if (!titleBarView) return;
  // Right-aligned, so that longer titles in other languages grow away from the
  // window's centred title.
  const QSize size = bar_->sizeHint();
  // Example: a 1100-wide, 48-high title bar, a margin of 16 and a 300×24 bar give x = 1100 − 16 −
  // 300 = 784 and y = (48 − 24) / 2 = 12.
  bar_->setGeometry(titleBarView->width() - rightMargin_ - size.width(),
                    (titleBarView->height() - size.height()) / 2, size.width(), size.height());
}

QList<QAction*> MainMenu::languageItems() const {
  return {English, Japese, Deutsch, French, Spanish, Brazil, ChineseHant, Turkish};
}

void MainMenu::setLangauageState() {
  QString name = KVPublicUtilities::getLangauage();
  if (name.isEmpty()) {
    name = QStringLiteral("English");
    KVPublicUtilities::setLangauage(name);
  }
  menuLanguage->setEnabled(true);
  marked_ = nullptr;
  for (QAction* item : languageMenu_->actions()) {
    // Every item whose title equals the stored name is checked and marked_ keeps the last of them;
    // if none matches, no item is checked and marked_ stays null.
    const bool on = item->text() == name;
    item->setChecked(on);
    if (on) marked_ = item;
  }

  about->setText(getLocalizedString(QStringLiteral("MENU_ABOUT")));
  userGuide->setText(getLocalizedString(QStringLiteral("MENU_USER_GUIDE")));
  menuSupport->setText(getLocalizedString(QStringLiteral("MENU_SUPPORT_CENTER")));
  checkUpMenuItem->setText(getLocalizedString(QStringLiteral("MENU_UPDATE")));
  hideSelf->setText(getLocalizedString(QStringLiteral("MENU_HIDE_UI")));
  hideOther->setText(getLocalizedString(QStringLiteral("MENU_HIDE_OTHER")));
  showAll->setText(getLocalizedString(QStringLiteral("MENU_SHOW_ALL")));
  menuExit->setText(getLocalizedString(QStringLiteral("MENU_EXIT")));
  editMenu_->setTitle(getLocalizedString(QStringLiteral("MENU_EDIT")));
  menuCut->setText(getLocalizedString(QStringLiteral("MENU_CUT")));
  menuCopy->setText(getLocalizedString(QStringLiteral("MENU_COPY")));
  menuPaste->setText(getLocalizedString(QStringLiteral("MENU_Paste")));
  menuSelectAll->setText(getLocalizedString(QStringLiteral("MENU_SELECT_ALL")));
  languageMenu_->setTitle(getLocalizedString(QStringLiteral("MENU_Language")));
  helpMenu_->setTitle(getLocalizedString(QStringLiteral("MENU_HELP")));
  // The titles just changed length, so the bar is placed again to stay right-aligned.
  placeInTitleBar();
}

void MainMenu::ChangeLanguage(QAction* item) {
  if (!item) return;
  if (item == marked_) {
    // The menu toggled the mark off on its way here; the choice changes nothing.
    item->setChecked(true);
    return;
  }
  QString name = item->text();
  if (name.isEmpty()) name = QStringLiteral("English");
  SystemLog("set ---Lang : %s", qPrintable(name));
  KVPublicUtilities::setLangauage(name);
  // The table maps display names to codes; a name it lacks falls back to the English code.
  QString code = mainLanguageTable().value(name).toString();
  if (code.isEmpty()) code = QStringLiteral("en");
  applyLanguageCode(code);
  setLangauageState();
  // Posted after the menu is retitled, so observers such as the sidebar panel re-read their
  // strings in the new language.
  platform::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("UPDATE_LANGUAGE"));
}

QString MainMenu::helpAddress(const QString& linkKey) {
  const QString pattern = KVLinkUrl::GetUrl(linkKey);
  if (pattern.isEmpty()) return QString();
  return KVPublicUtilities::setLangWithLink(pattern);
}

void MainMenu::userGuideMenuItemAction() {
  const QString address = helpAddress(QStringLiteral("OnlineHelp"));
  if (!address.isEmpty()) platform::Workspace::shared().openURL(QUrl(address));
}

void MainMenu::helpMenuItemAction() {
  const QString address = helpAddress(QStringLiteral("Support"));
  if (!address.isEmpty()) platform::Workspace::shared().openURL(QUrl(address));
}

void MainMenu::aboutMenuItemAction() {
  // Lives on the stack: runModalForWindow blocks until the session ends, and the controller is
  // destroyed when this method returns.
  TCPreferenceWindowController controller;
  centre(controller.window());
  uikit::runModalForWindow(controller.window());
}

void MainMenu::checkUpdateMenuItemAction() {
  auto* controller = new KVCheckUpdateWindowController;
  centre(controller->window());
  // The session ends on the window's own close paths only: its buttons, or the
  // end of the fade-out that a close from the window system starts.
  uikit::runModalForWindow(controller->window());
  // A check still on its way finds the controller gone and drops its result.
  controller->deleteLater();
}

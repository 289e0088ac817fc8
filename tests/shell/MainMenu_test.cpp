/*
 * Tests MainMenu's language submenu and what follows from a language change. The LanguageMenu
 * fixture copies the bundle into a TestWorld, counts UPDATE_LANGUAGE notifications, builds the
 * menu and calls setLangauageState. ChangeLanguage stores the item's title as the language and
 * writes its code from mainLanguageTable to AppleLanguages. It then checks only that item,
 * retitles the menu items and posts once, and choosing the current language again does nothing.
 * The tests also follow a change into the main window's labels and fonts and into help addresses.
 */
#include "shell/MainMenu.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/KVPublicUtilities.h"
#include "services/Localization.h"
#include "services/Settings.h"
#include "shell/MainWindowController.h"
#include "support/TestWorld.h"

#include <QWidget>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

class LanguageMenu : public ::testing::Test {
 protected:
  // The bundle is copied before the menu is built, so the string tables exist. The observer is
  // added before the menu, so every post the menu makes is counted.
  void SetUp() override {
    world.copyBundle();
    token = platform::NotificationCenter::defaultCenter().addObserver(
        &owner, "UPDATE_LANGUAGE", [this](const QVariant&) { ++posted; });
    menu = std::make_unique<MainMenu>();
    menu->setLangauageState();
  }
  // The observer's callback captures this fixture, so the observer is removed here.
  void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token); }

  QStringList appleLanguages() const {
    return platform::UserDefaults::standard().objectForKey("AppleLanguages").toStringList();
  }
  QList<QAction*> checked() const {
    QList<QAction*> on;
    for (QAction* item : menu->languageItems())
      if (item->isChecked()) on << item;
    return on;
  }

  TestWorld world;
  QObject owner;
  int token = 0;
  int posted = 0;
  std::unique_ptr<MainMenu> menu;
};

// Item titles are keys in mainLanguageTable, and the items follow the order of codes. On a first
// start the stored language is "English" and only the English item is checked.
TEST_F(LanguageMenu, ItemsCarryTheTableNamesAndAFirstStartMarksEnglish) {
  const QVariantMap table = mainLanguageTable();
  const QStringList codes = {"en", "ja", "de", "fr", "es", "pt-BR", "zh-Hant", "tr"};
  ASSERT_EQ(menu->languageItems().size(), 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(table.value(menu->languageItems()[i]->text()).toString(), codes[i]) << i;
  EXPECT_EQ(KVPublicUtilities::getLangauage(), "English");
  EXPECT_EQ(checked(), QList<QAction*>{menu->English});
  EXPECT_EQ(menu->about->text(), getLocalizedString("MENU_ABOUT"));
  // A title equal to its key would mean the string lookup found nothing.
  EXPECT_NE(menu->about->text(), "MENU_ABOUT") << "the string tables reach the menu";
}

TEST_F(LanguageMenu, ChoosingALanguageSwitchesEverythingAndPostsOnce) {
  const QString englishAbout = menu->about->text();
  menu->ChangeLanguage(menu->Japese);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(KVPublicUtilities::getLangauage(), menu->Japese->text());
  EXPECT_EQ(appleLanguages(), QStringList{"ja"});
  EXPECT_EQ(checked(), QList<QAction*>{menu->Japese});
  EXPECT_NE(menu->about->text(), englishAbout);
  // Every one of the menu's fourteen titles, in the new language.
  const std::pair<QString, const char*> titles[] = {
      {menu->about->text(), "MENU_ABOUT"},
      {menu->userGuide->text(), "MENU_USER_GUIDE"},
      {menu->menuSupport->text(), "MENU_SUPPORT_CENTER"},
      {menu->checkUpMenuItem->text(), "MENU_UPDATE"},
      {menu->hideSelf->text(), "MENU_HIDE_UI"},
      {menu->hideOther->text(), "MENU_HIDE_OTHER"},
      {menu->showAll->text(), "MENU_SHOW_ALL"},
      {menu->menuExit->text(), "MENU_EXIT"},
      {menu->menuEidt->menu()->title(), "MENU_EDIT"},
      {menu->menuCut->text(), "MENU_CUT"},
      {menu->menuCopy->text(), "MENU_COPY"},
      {menu->menuPaste->text(), "MENU_Paste"},
      {menu->menuSelectAll->text(), "MENU_SELECT_ALL"},
      {menu->menuLanguage->menu()->title(), "MENU_Language"},
  };
  for (const auto& [shown, key] : titles) EXPECT_EQ(shown, getLocalizedString(key)) << key;

  // The same item again: nothing, not even after the menu toggled its mark.
  menu->Japese->trigger();
  menu->ChangeLanguage(menu->Japese);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(checked(), QList<QAction*>{menu->Japese});

  // trigger reaches ChangeLanguage through the item's own connection, so a real selection posts as
  // well.
  menu->Deutsch->trigger();
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(appleLanguages(), QStringList{"de"});
}

// A title missing from the table is still stored as the language, but AppleLanguages gets "en". An
// empty title is stored as "English".
TEST_F(LanguageMenu, ANameWithoutACodeGivesEnglishText) {
  menu->ChangeLanguage(menu->French);
  menu->Turkish->setText("Esperanto");
  menu->ChangeLanguage(menu->Turkish);
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(KVPublicUtilities::getLangauage(), "Esperanto");
  EXPECT_EQ(appleLanguages(), QStringList{"en"});
  EXPECT_EQ(checked(), QList<QAction*>{menu->Turkish});

  menu->Spanish->setText("");
  menu->ChangeLanguage(menu->Spanish);
  EXPECT_EQ(KVPublicUtilities::getLangauage(), "English") << "an empty title means English";
  EXPECT_EQ(appleLanguages(), QStringList{"en"});
}

// The window's labels take the new language's strings. With French, tab 4's label drops from 14 to
// 13 px, and the panel name shows 14 px after switching to the manager tab. Back in English, the
// tab returns to 14 px and the panel name to 18 px.
TEST_F(LanguageMenu, TheMainWindowFollowsTheLanguageAtRunTime) {
  MainWindowController controller;
  controller.window();
  menu->ChangeLanguage(menu->Deutsch);
  EXPECT_EQ(controller.tabButton(1)->label()->text(), getLocalizedString("MAIN_LETF_OS_CLONE"));
  EXPECT_EQ(controller.panel()->name()->text(), getLocalizedString("MAIN_LETF_DISK_COPY"));
  EXPECT_EQ(controller.tabButton(4)->label()->font().pixelSize(), 14);

  menu->ChangeLanguage(menu->French);
  EXPECT_EQ(controller.tabButton(4)->label()->text(), getLocalizedString("MAIN_LETF_DISK_MANAGER"));
  EXPECT_EQ(controller.tabButton(4)->label()->font().pixelSize(), 13) << "French shrinks the manager tab";
  controller.TopDiskToolButtonAction();
  // Waits up to 3000 ms for the tab-switch animation to finish before reading the panel font.
  ASSERT_TRUE(waitUntil([&] { return !controller.isAnimating(); }, 3000));
  EXPECT_EQ(controller.panel()->name()->font().pixelSize(), 14);

  menu->ChangeLanguage(menu->English);
  EXPECT_EQ(controller.tabButton(4)->label()->font().pixelSize(), 14);
  EXPECT_EQ(controller.panel()->name()->font().pixelSize(), 18);
  EXPECT_EQ(controller.panel()->name()->text(), getLocalizedString("MAIN_LETF_DISK_MANAGER"));
}

// helpAddress inserts the language's segment for Japanese, none for English, and returns an empty
// string for an unknown key. helpMenuItemAction opens the Support address, which the world records
// as a "url" entry.
TEST_F(LanguageMenu, HelpLinksCarryTheLanguageSegment) {
  menu->ChangeLanguage(menu->Japese);
  EXPECT_EQ(MainMenu::helpAddress("OnlineHelp"), "https://www.quorvan.example/jp/guide/disk-clone.html");
  menu->ChangeLanguage(menu->English);
  EXPECT_EQ(MainMenu::helpAddress("Support"), "https://www.quorvan.example/support.html");
  EXPECT_EQ(MainMenu::helpAddress("NoSuchLink"), "");

  menu->helpMenuItemAction();
  const QStringList opened = world::openedRecords(world.layout());
  ASSERT_FALSE(opened.isEmpty());
  EXPECT_EQ(opened.last(), "url\thttps://www.quorvan.example/support.html");
}

}  // namespace

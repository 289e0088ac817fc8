/*
 * Tests how Control key combinations become edit actions and reach a widget. editActionForKey maps
 * a key and its modifiers to an EditAction, and editActionSelector gives that action's name.
 * editActionTarget finds the widget that takes the action, sendEditAction performs it, and
 * handleEditShortcutEvent does the same for a QKeyEvent. The last test runs on MyNSApplication,
 * installed through makeTestApplication, so real key clicks go through the application's own
 * dispatch before any widget sees them.
 */
#include "shell/EditShortcuts.h"
#include "shell/MyNSApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// One row of the mapping table: a key, its modifiers and the action expected.
struct KeyCase {
  const char* what;
  int key;
  Qt::KeyboardModifiers modifiers;
  EditAction expected;
};

// Control is required, and the keypad flag makes no difference. Shift or Alt added to C gives no
// action, yet Ctrl+Shift+Z stays redo even with Alt added. Meta alone never counts as Control.
TEST(EditShortcuts, MapsControlCombinationsAsCommandWouldBeMapped) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  const KeyCase cases[] = {
      {"ctrl x", Qt::Key_X, ctrl, EditAction::Cut},
      {"ctrl c", Qt::Key_C, ctrl, EditAction::Copy},
      {"ctrl v", Qt::Key_V, ctrl, EditAction::Paste},
      {"ctrl z", Qt::Key_Z, ctrl, EditAction::Undo},
      {"ctrl a", Qt::Key_A, ctrl, EditAction::SelectAll},
      {"ctrl shift z", Qt::Key_Z, ctrlShift, EditAction::Redo},
      {"ctrl alt shift z still has ctrl and Z", Qt::Key_Z, ctrlShift | Qt::AltModifier,
       EditAction::Redo},
      {"ctrl on the keypad", Qt::Key_C, ctrl | Qt::KeypadModifier, EditAction::Copy},
      {"ctrl q is not an edit key", Qt::Key_Q, ctrl, EditAction::None},
      {"shift z alone is typed text", Qt::Key_Z, Qt::ShiftModifier, EditAction::None},
      {"plain c", Qt::Key_C, Qt::NoModifier, EditAction::None},
      {"ctrl shift c is not copy", Qt::Key_C, ctrlShift, EditAction::None},
      {"ctrl alt c is not copy", Qt::Key_C, ctrl | Qt::AltModifier, EditAction::None},
      {"super c (the Linux Meta key) is not Command", Qt::Key_C, Qt::MetaModifier,
       EditAction::None},
      {"alt z", Qt::Key_Z, Qt::AltModifier, EditAction::None},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(editActionForKey(c.key, c.modifiers), c.expected) << c.what;
}

// Each action has a selector name; None has none and gives nullptr.
TEST(EditShortcuts, SelectorNames) {
  EXPECT_STREQ(editActionSelector(EditAction::Cut), "cut");
  EXPECT_STREQ(editActionSelector(EditAction::SelectAll), "selectAll");
  EXPECT_STREQ(editActionSelector(EditAction::Redo), "redo");
  EXPECT_EQ(editActionSelector(EditAction::None), nullptr);
}

// All the widgets share one window, so editActionTarget has a parent chain to search above each of
// them.
TEST(EditShortcuts, ActionsReachTheFocusedEditorThroughTheChain) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit("hello world");
  auto* text = new QTextEdit;
  auto* button = new QPushButton("ok");
  auto* spin = new QSpinBox;
  auto* combo = new QComboBox;
  combo->setEditable(true);
  layout->addWidget(field);
  layout->addWidget(text);
  layout->addWidget(button);
  layout->addWidget(spin);
  layout->addWidget(combo);

  // The steps depend on order: select all, then cut puts the whole text on the clipboard and
  // empties the field, then undo restores the text.
  ASSERT_TRUE(sendEditAction(field, EditAction::SelectAll));
  EXPECT_EQ(field->selectedText(), "hello world");
  ASSERT_TRUE(sendEditAction(field, EditAction::Cut));
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(QApplication::clipboard()->text(), "hello world");
  ASSERT_TRUE(sendEditAction(field, EditAction::Undo));
  EXPECT_EQ(field->text(), "hello world");

  // This paste reads the clipboard that the cut above filled.
  ASSERT_TRUE(sendEditAction(text, EditAction::Paste));
  EXPECT_EQ(text->toPlainText(), "hello world");

  // A spin box and an editable combo box are themselves the target of the action.
  EXPECT_EQ(editActionTarget(spin, EditAction::Copy), spin);
  EXPECT_EQ(editActionTarget(combo, EditAction::Paste), combo);

  // A button takes no edit action and nothing above it in its window does: the
  // key goes on to the normal dispatch.
  EXPECT_EQ(editActionTarget(button, EditAction::Cut), nullptr);
  EXPECT_FALSE(sendEditAction(button, EditAction::Cut));
  // A null widget and the None action both report that nothing was done.
  EXPECT_FALSE(sendEditAction(nullptr, EditAction::Copy));
  EXPECT_FALSE(sendEditAction(field, EditAction::None));
}

}  // namespace

namespace {

// handleEditShortcutEvent returns true only when some widget took the action. A shortcut override
// is accepted to claim the key without performing the action. Key releases, unmapped keys and
// widgets that take no edit action return false.
TEST(EditShortcuts, KeyEventsAreConsumedOnlyWhenAResponderTakesThem) {
  QLineEdit field("abc");
  QPushButton button("ok");
  field.selectAll();

  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::clipboard()->clear();
  EXPECT_TRUE(handleEditShortcutEvent(&field, &copy));
  EXPECT_EQ(QApplication::clipboard()->text(), "abc");

  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier, "v");
  // The event is marked ignored first, so isAccepted afterwards proves that the handler accepted
  // it.
  override.ignore();
  EXPECT_TRUE(handleEditShortcutEvent(&field, &override));
  EXPECT_TRUE(override.isAccepted());
  EXPECT_EQ(field.text(), "abc") << "the override only claims the key; the press pastes";

  QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
  EXPECT_FALSE(handleEditShortcutEvent(&field, &quit));

  QKeyEvent cutOnButton(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, "x");
  EXPECT_FALSE(handleEditShortcutEvent(&button, &cutOnButton));
  QKeyEvent overrideOnButton(QEvent::ShortcutOverride, Qt::Key_X, Qt::ControlModifier, "x");
  overrideOnButton.ignore();
  EXPECT_FALSE(handleEditShortcutEvent(&button, &overrideOnButton));
  // On a button the override stays ignored, so the key continues through normal shortcut handling.
  EXPECT_FALSE(overrideOnButton.isAccepted());

  QKeyEvent release(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier, "c");
  EXPECT_FALSE(handleEditShortcutEvent(&field, &release));
}

}  // namespace

// This test program runs on the program's own application object, so that keys
// take its way through notify.
QApplication* makeTestApplication(int& argc, char** argv) { return new MyNSApplication(argc, argv); }

namespace {

// A text field that does nothing with a key itself (it records it): whatever a
// key does to it came through the application's edit mapping.
struct DeafField : QLineEdit {
  // Every key press except bare Control and Shift is recorded; nothing else is done with it.
  QList<int> keys;
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() != Qt::Key_Control && e->key() != Qt::Key_Shift) keys << e->key();
  }
};

// The steps run in order on one field, and each expectation depends on the state the earlier steps
// left. Only Ctrl+Q, which is no edit key, may reach the field's own key handler.
TEST(EditShortcuts, KeysTakeTheApplicationsWayToTheFocusedField) {
  // Fails early unless the test program was started with the application's own class.
  ASSERT_NE(qobject_cast<MyNSApplication*>(QCoreApplication::instance()), nullptr);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new DeafField;
  layout->addWidget(field);
  window.show();
  window.activateWindow();
  field->setFocus();
  // Key clicks go to the focused widget, so the window must be active before any step runs.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setText("hello world");
  QApplication::clipboard()->clear();

  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const struct {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text, selected, clipboard;
    bool reachesField;
  } steps[] = {
      {"ctrl a selects all", Qt::Key_A, ctrl, "hello world", "hello world", "", false},
      {"ctrl c copies", Qt::Key_C, ctrl, "hello world", "hello world", "hello world", false},
      {"ctrl x cuts", Qt::Key_X, ctrl, "", "", "hello world", false},
      {"ctrl z undoes", Qt::Key_Z, ctrl, "hello world", "hello world", "hello world", false},
      {"ctrl shift z redoes", Qt::Key_Z, ctrl | Qt::ShiftModifier, "", "", "hello world", false},
      {"ctrl v pastes", Qt::Key_V, ctrl, "hello world", "", "hello world", false},
      {"ctrl q is no edit key: the field gets it", Qt::Key_Q, ctrl, "hello world", "", "hello world", true},
  };
  for (const auto& step : steps) {
    field->keys.clear();
    QTest::keyClick(field, Qt::Key(step.key), step.modifiers);
    EXPECT_EQ(field->text(), step.text) << step.what;
    EXPECT_EQ(field->selectedText(), step.selected) << step.what;
    EXPECT_EQ(QApplication::clipboard()->text(), step.clipboard) << step.what;
    // reachesField checks that mapped keys were consumed before keyPressEvent and unmapped keys
    // were not.
    EXPECT_EQ(!field->keys.isEmpty(), step.reachesField) << step.what;
  }
}

}  // namespace

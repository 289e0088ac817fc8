/*
 * Drives the real main window from a test. The constructor builds a world, the language and alert
 * state, then the controller, and waits until the screens start loading. The destructor undoes
 * this in reverse. Lookups walk every top-level window by object name, so the waits and clicks see
 * popovers and modal windows as well as the main one. The waits poll through `waitUntil`, while
 * `when` acts from inside whatever event loop is running. `grab` lays the open windows over the
 * main one for screenshots.
 */
#include "ScreenDriver.h"

#include "platform/Gate.h"
#include "platform/Queue.h"
#include "services/KVPublicUtilities.h"
#include "shell/MainWindowController.h"
#include "shell/Startup.h"
#include "uikit/ImageButtons.h"
#include "uikit/TCImageWindow.h"
#include "world/lib/Layout.h"
#include "world/lib/Tools.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {
// A function-local static, shared by every driver made after `setStartLanguage`; empty leaves the
// language alone.
QString& startLanguage() {
  static QString code;
  return code;
}
}  // namespace

void ScreenDriver::setStartLanguage(const QString& code) { startLanguage() = code; }

ScreenDriver::ScreenDriver(const world::CreateOptions& options, const std::function<void(TestWorld&)>& prepare)
    : world_(std::make_unique<TestWorld>(options)) {
  // Set before the controller exists, so its screens build their text in this language.
  if (!startLanguage().isEmpty()) setCurLanguage(startLanguage().toLatin1().constData());
  // Skipped when the world failed to come up, so `prepare` never sees a broken world.
  if (prepare && world_->ok()) prepare(*world_);
  // Clears any answers left by an earlier driver before this window can raise alerts.
  KVPublicUtilities::clearAnsweredAlerts();
  main_ = std::make_unique<MainWindowController>();
  TCImageWindow* w = main_->window();
  w->show();
  // The screens start loading after the window's first paint.
  waitUntil([this] { return main_->screensLoading(); }, 5000);
}

ScreenDriver::~ScreenDriver() {
  // Gates are released first, so no job stays held at one while its window is torn down.
  platform::gates::releaseAll();
  KVPublicUtilities::clearAnsweredAlerts();
  // Windows laid over the main one (callouts, panels, popovers) go with it.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible()) top->close();
  main_.reset();
  // Runs the events queued by the closes and the reset before the next driver starts.
  QApplication::processEvents();
}

TCImageWindow* ScreenDriver::window() const { return main_->window(); }

bool ScreenDriver::chooseTab(int tab) {
  LeftButton* button = main_->tabButton(tab);
  if (!button || !click(static_cast<QWidget*>(button))) return false;
  return waitUntil([this, tab] { return main_->selectedTab() == tab && !main_->isAnimating(); }, 5000);
}

QList<QWidget*> ScreenDriver::findAll(const QString& objectName) const {
  QList<QWidget*> found;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The top-level window itself counts, because `findChildren` searches only below it.
    if (top->objectName() == objectName) found.append(top);
    found += top->findChildren<QWidget*>(objectName);
  }
  return found;
}

QWidget* ScreenDriver::find(const QString& objectName) const {
  const QList<QWidget*> all = findAll(objectName);
  for (QWidget* w : all)
    if (w->isVisible()) return w;
  // Falls back to a hidden match, so a caller can still inspect a widget that is not on screen;
  // nullptr only when the name is unknown.
  return all.isEmpty() ? nullptr : all.first();
}

bool ScreenDriver::isShown(const QString& objectName) const {
  for (QWidget* w : findAll(objectName))
    if (w->isVisible()) return true;
  return false;
}

bool ScreenDriver::isUsable(const QString& objectName) const {
  for (QWidget* w : findAll(objectName)) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    // An image button can be visible and widget-enabled yet refuse clicks, so its own flag is
    // checked too.
    if (auto* b = qobject_cast<FourImageButton*>(w); b && !b->buttonEnabled()) continue;
    return true;
  }
  return false;
}

bool ScreenDriver::waitShown(const QString& objectName, int timeoutMs) {
  return waitUntil([&] { return isShown(objectName); }, timeoutMs);
}

bool ScreenDriver::waitHidden(const QString& objectName, int timeoutMs) {
  return waitUntil([&] { return !isShown(objectName); }, timeoutMs);
}

bool ScreenDriver::click(const QString& objectName, int timeoutMs) {
  QWidget* target = nullptr;
  const bool ready = waitUntil(
      [&] {
        // Searched again on every poll, because screens may replace their widgets while loading.
        // The last visible, enabled match wins.
        target = nullptr;
        for (QWidget* w : findAll(objectName))
          if (w->isVisible() && w->isEnabled()) target = w;
        return target != nullptr;
      },
      timeoutMs);
  return ready && click(target);
}

bool ScreenDriver::click(QWidget* widget, QPoint at) {
  if (!widget || !widget->isVisible()) return false;
  // The default (-1, -1) means the centre. An explicit point needs a non-negative x.
  const QPoint point = at.x() < 0 ? widget->rect().center() : at;
  QPointer<QWidget> guard(widget);
  QTest::mouseMove(widget, point);
  // A hover can close or delete the widget, for example a list that hides. The click is then
  // skipped, yet this still reports success.
  if (!guard) return true;
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
  return true;
}

bool ScreenDriver::type(const QString& objectName, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(find(objectName));
  if (!edit) return false;
  edit->setFocus();
  edit->selectAll();
  // Select-all then delete empties the field, so the typed text replaces what it held.
  edit->del();
  QTest::keyClicks(edit, text);
  return true;
}

bool ScreenDriver::settle(int timeoutMs) {
  // Waiting for idle workers alone is not enough, since their posts to the main thread may still
  // be pending.
  if (!waitUntil([] { return platform::globalQueueIdle(); }, timeoutMs)) return false;
  // The main queue keeps its order: this runs after what the workers posted.
  auto ran = std::make_shared<bool>(false);
  platform::dispatchMain([ran] { *ran = true; });
  return waitUntil([ran] { return *ran; }, timeoutMs);
}

void ScreenDriver::when(std::function<bool()> condition, std::function<void()> action, int timeoutMs) {
  // The timer has no parent and deletes itself when it stops. Its timeout is handled in any
  // running event loop, which is how it acts inside a modal dialog. On expiry the action never
  // runs and nothing reports it, so the caller must check the outcome afterwards.
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, condition, action, deadline] {
    if (condition()) {
      timer->stop();
      timer->deleteLater();
      action();
    } else if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

bool ScreenDriver::waitStill(int timeoutMs) const {
  const auto moving = [](const QObject* holder) {
    for (const QAbstractAnimation* a : holder->findChildren<QAbstractAnimation*>())
      if (a->state() == QAbstractAnimation::Running && a->totalDuration() >= 0) return true;
    return false;
  };
  return waitUntil(
      [&] {
        // Animations owned by the controller and by each visible top-level window are both
        // checked.
        if (moving(main_.get())) return false;
        for (const QWidget* top : QApplication::topLevelWidgets())
          if (top->isVisible() && moving(top)) return false;
        return true;
      },
      timeoutMs);
}

QWidget* ScreenDriver::topWindow(const QString& objectName) {
  // An active modal widget wins. An empty name accepts any modal; otherwise the first visible
  // top-level window with that name is returned.
  if (QWidget* modal = QApplication::activeModalWidget())
    if (objectName.isEmpty() || modal->objectName() == objectName) return modal;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && (objectName.isEmpty() ? top->isModal() : top->objectName() == objectName))
      return top;
  return nullptr;
}

int ScreenDriver::worldCommand(const QString& command, const QStringList& args, QString* output) {
  return world_->command(command, args, output);
}

QStringList ScreenDriver::opened() const { return world::openedRecords(world_->layout()); }

QImage ScreenDriver::grab() const {
  QWidget* mainWidget = main_->window();
  QImage image = mainWidget->grab().toImage();
  QPainter painter(&image);
  const QPoint origin = mainWidget->mapToGlobal(QPoint(0, 0));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The desktop widget and hidden windows are skipped; the main window is already the base
    // image.
    if (top == mainWidget || !top->isVisible() || top->windowType() == Qt::Desktop) continue;
    // Offsets are taken from global positions. An overlay at global (300,200) over a main window
    // at (100,50) is drawn at (200,150).
    const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
    painter.drawPixmap(at, top->grab());
  }
  painter.end();
  return image;
}

// Saves in the format given by the file's suffix; false when grabbing or writing fails.
bool ScreenDriver::saveShot(const QString& file) const { return grab().save(file); }

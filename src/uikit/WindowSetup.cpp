/*
 * Gives a program window its white ground, lays out its title bar from a TitleBarPlace and routes
 * its close button to a callback.
 */
#include "uikit/WindowSetup.h"

#include <QPalette>

namespace uikit {

void setWhiteGround(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
}

void setUpWindow(TCImageWindow* window, const TitleBarPlace& bar, QObject* context, std::function<void()> close) {
  setWhiteGround(window);
  window->setTitleBarHeight(bar.height);
  window->setTrafficLightButtonsLeftMargin(bar.leftMargin);
  window->setTopButtonMoveUp(bar.moveUp);
  // Runs after all three bar values are set.
  window->layoutTrafficLightsAndContent();
  window->setCloseAction(context, std::move(close));
}

}  // namespace uikit

#pragma once
// What every program window (main, About, update, browser, Full Disk Access)
// sets up alike after loading.
#include <QObject>
#include <QWidget>
#include <functional>

#include "uikit/TCImageWindow.h"

namespace uikit {

// The title bar's height, the buttons' left margin and how far they move up.
struct TitleBarPlace {
  double height;
  double leftMargin;
  double moveUp;
};

// White as the widget's ground.
void setWhiteGround(QWidget* widget);

// White ground, the title bar and its buttons laid out, and the close button's
// click pointed at `close` (on `context`) instead of closing the window.
void setUpWindow(TCImageWindow* window, const TitleBarPlace& bar, QObject* context, std::function<void()> close);

}  // namespace uikit

#pragma once
// What the window system does to a window from outside the program, as the
// events it delivers: spontaneous, unlike the program's own close() or hide().
#include <Qt>

class QPoint;
class QWidget;

// The window system gives the focus to `window`, or with nullptr to another
// application: this one is then inactive, as when the user switches away.
void windowSystemActivate(QWidget* window);

// A close asked by the window manager (a title-bar button, Alt+F4, the task bar).
void windowSystemClose(QWidget* window);
// A minimise, as the window system reports it.
void windowSystemMinimise(QWidget* window);
// A press at `at` (window coordinates), a move by `by` with the button held and
// the release, delivered as Qt does: to the widget under the pointer, handed up
// to its parents while ignored, the move and release to the pressed widget.
void dragOnWindow(QWidget* window, QPoint at, Qt::MouseButton button, QPoint by);

#pragma once
// AppKit's mouseDown: and mouseUp: are the left button's; the right and the
// other buttons have messages of their own. A row or list item chooses, and a
// button or tab shows itself pressed, on the left button alone: a right or
// middle click chooses nothing and ends nothing (a rename under way stays).
#include <QMouseEvent>

namespace uikit {

// A press, double press or release of the left button.
bool isLeftClick(const QMouseEvent* e);

// An item view (table, outline) whose rows answer the left button only: the
// other buttons' presses, double presses and releases never reach the view's
// own handling, which would make their row current and select it.
template <class View>
class LeftClickRows : public View {
 public:
  using View::View;

 protected:
  // Whether a press or double press may act on the rows; a view narrows it.
  virtual bool pressChoosesRow(QMouseEvent* e) { return isLeftClick(e); }

  void mousePressEvent(QMouseEvent* e) override {
    if (!pressChoosesRow(e)) return e->accept();
    View::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (!pressChoosesRow(e)) return e->accept();
    View::mouseDoubleClickEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!isLeftClick(e)) return e->accept();
    View::mouseReleaseEvent(e);
  }
};

}  // namespace uikit

/*
 * Tests whether a mouse event, if any, is the left button's.
 */
#include "uikit/MouseDown.h"

#include <QMouseEvent>

namespace uikit {

bool isLeftClick(const QMouseEvent* e) { return e && e->button() == Qt::LeftButton; }

}  // namespace uikit

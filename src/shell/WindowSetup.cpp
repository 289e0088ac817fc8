/*
 * Makes the parts the app's windows share: a fixed-size window with the app's title and an empty
 * content view, and a top-aligned, centred, wrapping label placed at an AppKit frame.
 */
#include "shell/WindowSetup.h"

#include "uikit/Style.h"

namespace shell {

TCImageWindow* newFixedWindow(const uikit::NSSize& size) {
  auto* window = new TCImageWindow;
  window->setWindowTitle(QStringLiteral("Quorvan Disk Clone"));
  // Fractional sizes are truncated to whole pixels.
  window->setFixedSize(int(size.width), int(size.height));
  window->setContentView(new QWidget);
  return window;
}

QLabel* centredLabel(QWidget* parent, const QFont& font, const QColor& color, const uikit::NSRect& frame) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setFont(font);
  uikit::setTextColor(label, color);
  uikit::setFrame(label, frame);
  return label;
}

}  // namespace shell

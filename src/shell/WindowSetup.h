#pragma once
// What the app's own windows (main, About, update) are made of alike; their
// set-up after loading is uikit::setUpWindow.
#include <QColor>
#include <QFont>
#include <QLabel>

#include "uikit/Geometry.h"
#include "uikit/TCImageWindow.h"

namespace shell {

// A window of the app's title and of a fixed size, with an empty content view.
TCImageWindow* newFixedWindow(const uikit::NSSize& size);

// A centred, word-wrapped label of the given font and colour at an AppKit frame.
QLabel* centredLabel(QWidget* parent, const QFont& font, const QColor& color, const uikit::NSRect& frame);

}  // namespace shell

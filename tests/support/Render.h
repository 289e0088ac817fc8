#pragma once
// A widget and its children drawn on a transparent image, as the screen would show them.
#include <QImage>
#include <QWidget>

inline QImage renderWidget(QWidget& w) {
  QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

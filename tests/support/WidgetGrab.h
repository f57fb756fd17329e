#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace corvallet::test {

// Lays the widget out at `size` on the offscreen platform, renders it with
// grab() and saves the picture as "<name>.png" in the folder named by
// CORVALLET_TEST_PICTURES (or the test's isolated root). Returns the image so a
// test can sample pixels; the saved file is for a person to look at.
QImage grabToPng(QWidget& widget, const QString& name, QSize size = {});

}  // namespace corvallet::test

#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace corvallet::test {

// Lays the widget out at `size` on the offscreen platform, renders it with
// grab() and saves the picture as "<name>.png" in the folder named by
// CORVALLET_TEST_PICTURES (or the test's isolated root). Returns the image so a
// test can sample pixels; the saved file is for a person to look at.
QImage grabToPng(QWidget& widget, const QString& name, QSize size = {});

// Where `child` lies in a picture grabbed from `root` (an ancestor), in the
// picture's pixels.
QRect rectIn(const QWidget& root, const QWidget& child, const QImage& picture);

// `ink` drawn over `background`, as a translucent colour ends up on screen.
QColor composited(const QColor& ink, const QColor& background);

// How many pixels of `area` lie within `tolerance` (on each of red, green and
// blue) of `colour`.
int pixelsNear(const QImage& picture, const QRect& area, const QColor& colour, int tolerance = 24);

// What a person could not read or reach under `root` as it is laid out now,
// one line each, empty when all is well:
// - cutLabels: shown labels whose text does not fit, a one-line label
//   narrower than its text or a wrapped one shorter than its lines at its
//   width;
// - overlappingWidgets: shown widgets placed by one layout that overlap (a
//   layout squeezed below what its rows need);
// - unreachableWidgets: shown widgets a layout places that lie outside
//   their parent with no scroll area to bring them into view.
QStringList cutLabels(const QWidget& root);
QStringList overlappingWidgets(const QWidget& root);
QStringList unreachableWidgets(const QWidget& root);

}  // namespace corvallet::test

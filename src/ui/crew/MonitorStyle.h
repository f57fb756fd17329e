#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvallet::monitor {

// A plain-text label of the monitor in `font` and `colour`.
QLabel* label(QWidget* parent, const QFont& font, const QColor& colour, const QString& text = QString());
void setColour(QWidget* widget, const QColor& colour);
// A capsule behind a label: `fill` at its own alpha, padded by `h` and `v`.
void setCapsule(QLabel* label, const QColor& fill, int h, int v, int radius = -1);

}  // namespace corvallet::monitor

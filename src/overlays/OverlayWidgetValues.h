#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QColor>
#include <QDateTime>
#include <QString>

namespace corvallet {

// The widget's text colour: its `color` with surrounding spaces and tabs and
// every "#" removed, read as six hexadecimal digits; white otherwise.
QColor textColor(const OverlayWidgetConfig& widget);

// The wall-clock text of a widget: "yyyy", "yy", "MM", "dd", "HH", "mm" and
// "ss" replaced, in that order, by the date's local parts; other characters
// kept.
QString formatWallClock(const QDateTime& date, const QString& pattern);

}  // namespace corvallet

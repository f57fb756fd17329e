#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

// The widget's text colour: its `color` with surrounding spaces and tabs and
// every "#" removed, read as six hexadecimal digits; white otherwise.
QColor textColor(const OverlayWidgetConfig& widget);
// The same reading of a colour text; none when it is not six hexadecimal digits.
std::optional<QColor> parseOverlayColor(const std::optional<QString>& text);

// The wall-clock text of a widget: "yyyy", "yy", "MM", "dd", "HH", "mm" and
// "ss" replaced, in that order, by the date's local parts; other characters
// kept.
QString formatWallClock(const QDateTime& date, const QString& pattern);

// Where an image widget's file is: its stored relative path joined to the show
// folder when a file is there, else its bookmark when that resolves to a
// file; none otherwise. A relative path that is absolute or climbs out with
// ".." names nothing, so an imported layout cannot reach files outside the
// show folder.
std::optional<QString> resolvedPNGPath(const OverlayWidgetConfig& widget, const QString& showFolder);

}  // namespace corvallet

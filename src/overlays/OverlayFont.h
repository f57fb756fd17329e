#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace corvallet {

// The font of overlay text: the widget's family at exactly `pixelSize` when
// that family is installed, else the monospaced system font of that size;
// `weight` applied either way. Never fails.
QFont overlayWidgetFont(const std::optional<QString>& family, double pixelSize, QFont::Weight weight);

// A text's width in that font, rounded up to whole points.
double overlayTextWidth(const QString& text, const QFont& font);

}  // namespace corvallet

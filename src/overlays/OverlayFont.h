#pragma once

#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The font of overlay text: the widget's family at exactly `pixelSize` when
// that family is installed, else the monospaced system font of that size;
// `weight` applied either way. Never fails.
QFont overlayWidgetFont(const std::optional<QString>& family, double pixelSize, QFont::Weight weight);

// The installed font families for the font picker: fixed-pitch families
// first, then the others, each group sorted. Built once per process.
const QStringList& overlayFontFamilies();
// The fixed-pitch families of that list.
const QSet<QString>& monospacedFontFamilies();

// A text's width in that font, rounded up to whole points.
double overlayTextWidth(const QString& text, const QFont& font);

// The largest size ≤ `size` at which `text` fits `maxWidth` in the overlay
// font of `family` and `weight` (with `letterSpacing` points between
// letters), not below size × minFactor.
double fitOverlayFontSize(const QString& text, const std::optional<QString>& family, double size,
                          QFont::Weight weight, double maxWidth, double minFactor, double letterSpacing = 0);

}  // namespace corvallet

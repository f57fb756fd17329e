#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace corvallet {

// Icons by SF-style symbol name ("trash", "xmark.circle.fill"), drawn from
// Debian's Breeze icon set or from a few glyphs painted in code, tinted to one
// colour. Variants are derived from a mapped base name: "<base>.fill" draws the
// filled form where the glyph has one, "<base>.circle" / "<base>.square" put the
// glyph in a ring or rounded square, and "<base>.circle.fill" /
// "<base>.square.fill" knock it out of a filled disc or square. An unknown
// name draws a neutral placeholder and logs once.
//
// image() is thread-safe (overlay burn-in and PDF pages draw symbols off the
// GUI thread); pixmap() and icon() belong to the GUI thread.
class SymbolIcon {
public:
    // Symbol sizes are given as point sizes of the symbol font; the drawn
    // square is that many device-independent pixels plus the font's line
    // padding (about 20 %), so a 13-point symbol sits in a 16-pixel square.
    static int boxSizeForPointSize(qreal pointSize);

    static QImage image(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio = 1.0);
    static QPixmap pixmap(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio = 1.0);
    // An icon that renders at any requested size; disabled mode draws the
    // tint at reduced opacity.
    static QIcon icon(const QString& name, const QColor& tint);

    // Draws the symbol into `rect` of an existing painter (tinted).
    static void paint(class QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint);

    // Whether `name` maps to a glyph, directly or through a variant rule.
    static bool isMapped(const QString& name);
    // The names of `names` that do not map.
    static QStringList unmappedNames(const QStringList& names);
    // The icon files the table refers to that cannot be found (empty when the
    // icon package is complete).
    static QStringList missingIconFiles();
    // Every name of the table (base names; variants are derived).
    static QStringList mappedBaseNames();

    // Folders searched for Breeze icons, in order (breeze-dark, then breeze).
    static QStringList iconThemeRoots();
};

}  // namespace corvallet

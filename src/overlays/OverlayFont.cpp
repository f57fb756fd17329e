/*
 * Picks a QFont for a widget, measures text in it and searches for a size that fits a given width.
 * The search builds its trial fonts through overlayWidgetFont, so it shares that function's family
 * fallback and pixel rounding. Apart from this, one catalogue of installed families is filled on
 * first request; both list accessors return references into it, so a font installed later does not
 * appear.
 */
#include "overlays/OverlayFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

namespace corvallet {

QFont overlayWidgetFont(const std::optional<QString>& family, double pixelSize, QFont::Weight weight)
{
    QFont font;
    const QString wanted = family ? family->trimmed() : QString();
    if (!wanted.isEmpty() && QFontDatabase::hasFamily(wanted))
        font = QFont(wanted);
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // setPixelSize takes a whole number above zero: 23.5 becomes 24, and 0.3 rounds to 0 and is
    // raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

namespace {

struct OverlayFontCatalogue {
    QStringList families;
    QSet<QString> monospaced;

    OverlayFontCatalogue()
    {
        QStringList fixed;
        QStringList others;
        for (const QString& family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family)) {
                fixed.append(family);
                monospaced.insert(family);
            } else {
                others.append(family);
            }
        }
        fixed.sort();
        others.sort();
        families = fixed + others;
    }
};

const OverlayFontCatalogue& overlayFontCatalogue()
{
    static const OverlayFontCatalogue catalogue;  // thread-safe first use
    return catalogue;
}

}  // namespace

const QStringList& overlayFontFamilies()
{
    return overlayFontCatalogue().families;
}

const QSet<QString>& monospacedFontFamilies()
{
    return overlayFontCatalogue().monospaced;
}

double overlayTextWidth(const QString& text, const QFont& font)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

double fitOverlayFontSize(const QString& text, const std::optional<QString>& family, double size,
                          QFont::Weight weight, double maxWidth, double minFactor, double letterSpacing)
{
    const auto width = [&](double s) {
        QFont font = overlayWidgetFont(family, s, weight);
        if (letterSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        return overlayTextWidth(text, font);
    };
    // The measurement comes last because it builds a font; the cheap tests spare it.
    if (text.isEmpty() || maxWidth <= 0 || size <= 0 || width(size) <= maxWidth)
        return size;
    const double smallest = size * minFactor;
    // At the lower limit the text may still be too wide; the limit wins over the fit.
    if (width(smallest) >= maxWidth)
        return smallest;
    double low = smallest;
    double high = size;
    // Each pass keeps `low` at a size that fits. Ten halvings cut the range to 1/1024: between 20
    // and 40 the result is within about 0.02 of the limit.
    for (int i = 0; i < 10; ++i) {
        const double middle = (low + high) / 2;
        if (width(middle) <= maxWidth)
            low = middle;
        else
            high = middle;
    }
    return low;
}

}  // namespace corvallet

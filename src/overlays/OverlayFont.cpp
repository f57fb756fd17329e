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

}  // namespace corvallet

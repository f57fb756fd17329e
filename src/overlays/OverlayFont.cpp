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

double overlayTextWidth(const QString& text, const QFont& font)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace corvallet

/*
 * Supplies fixed colours from getters and a few operations on them. Each getter builds its QColor
 * anew, most through rgb(), so no shared colour can be altered by a caller. named() maps a string
 * to one of these getters, withOpacity() derives a fainter colour from a given one, and cssRgba()
 * turns a colour into text for a style sheet.
 */
#include "Palette.h"

#include <QHash>

#include <algorithm>

namespace corvallet {

namespace {
QColor rgb(int r, int g, int b, qreal alpha = 1.0)
{
    // The channels run from 0 to 255, but alpha is a fraction from 0 to 1.
    QColor c(r, g, b);
    c.setAlphaF(alpha);
    return c;
}
}  // namespace

QColor Palette::accent() { return rgb(59, 110, 246); }
QColor Palette::black() { return rgb(0, 0, 0); }
// A level of 0.1 is 25.5 on the 0 to 255 scale, so it is given as a fraction and not through
// rgb().
QColor Palette::gray10() { return QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f); }
QColor Palette::white10() { return rgb(255, 255, 255, 0.10); }
QColor Palette::white62() { return rgb(255, 255, 255, 0.62); }
QColor Palette::white92() { return rgb(255, 255, 255, 0.92); }
// The two alphas multiply: 0.55 * 0.45 gives white at about 0.25, not at 0.45.
QColor Palette::secondary45() { return withOpacity(secondary(), 0.45); }

// The platform's dark-appearance system colours.
QColor Palette::red() { return rgb(255, 69, 58); }
QColor Palette::orange() { return rgb(255, 159, 10); }
QColor Palette::yellow() { return rgb(255, 214, 10); }
QColor Palette::green() { return rgb(50, 215, 75); }
QColor Palette::mint() { return rgb(102, 212, 207); }
QColor Palette::teal() { return rgb(106, 196, 220); }
QColor Palette::cyan() { return rgb(90, 200, 245); }
QColor Palette::blue() { return rgb(10, 132, 255); }
QColor Palette::indigo() { return rgb(94, 92, 230); }
QColor Palette::purple() { return rgb(191, 90, 242); }
QColor Palette::pink() { return rgb(255, 55, 95); }
QColor Palette::brown() { return rgb(172, 142, 104); }
QColor Palette::gray() { return rgb(152, 152, 157); }
QColor Palette::white() { return rgb(255, 255, 255); }

// These are white at falling alpha, so what lies beneath shows through and the result depends on
// the surface.
QColor Palette::primary() { return rgb(255, 255, 255, 0.85); }
QColor Palette::secondary() { return rgb(255, 255, 255, 0.55); }
QColor Palette::tertiary() { return rgb(255, 255, 255, 0.25); }
QColor Palette::quaternary() { return rgb(255, 255, 255, 0.10); }
QColor Palette::separator() { return rgb(255, 255, 255, 0.10); }
QColor Palette::windowBackground() { return rgb(30, 30, 30); }
QColor Palette::controlBackground() { return rgb(30, 30, 30); }
QColor Palette::controlFill() { return rgb(255, 255, 255, 0.10); }
QColor Palette::selection() { return rgb(0, 88, 208); }

std::optional<QColor> Palette::named(const QString& name)
{
    using Getter = QColor (*)();
    // Built once, on the first call, and only read afterwards. Keys must be lower case, since the
    // lookup lowers the name it is given.
    static const QHash<QString, Getter> table = {
        {QStringLiteral("accent"), &Palette::accent},
        {QStringLiteral("accentblue"), &Palette::accent},
        {QStringLiteral("black"), &Palette::black},
        {QStringLiteral("white"), &Palette::white},
        {QStringLiteral("red"), &Palette::red},
        {QStringLiteral("orange"), &Palette::orange},
        {QStringLiteral("yellow"), &Palette::yellow},
        {QStringLiteral("green"), &Palette::green},
        {QStringLiteral("mint"), &Palette::mint},
        {QStringLiteral("teal"), &Palette::teal},
        {QStringLiteral("cyan"), &Palette::cyan},
        {QStringLiteral("blue"), &Palette::blue},
        {QStringLiteral("indigo"), &Palette::indigo},
        {QStringLiteral("purple"), &Palette::purple},
        {QStringLiteral("pink"), &Palette::pink},
        {QStringLiteral("brown"), &Palette::brown},
        {QStringLiteral("gray"), &Palette::gray},
        {QStringLiteral("grey"), &Palette::gray},
        {QStringLiteral("primary"), &Palette::primary},
        {QStringLiteral("secondary"), &Palette::secondary},
        {QStringLiteral("tertiary"), &Palette::tertiary},
        {QStringLiteral("quaternary"), &Palette::quaternary},
    };
    // Spaces around the name are dropped too, so " Mint " finds "mint". An empty name matches no
    // key.
    const auto it = table.constFind(name.trimmed().toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return (*it)();
}

QColor Palette::withOpacity(const QColor& color, qreal opacity)
{
    QColor c = color;
    // An opacity above 1 can raise the alpha, but only to opaque: 0.85 * 2 gives 1.7, held to 1.
    c.setAlphaF(std::clamp(static_cast<float>(color.alphaF() * opacity), 0.0f, 1.0f));
    return c;
}

QString Palette::cssRgba(const QColor& color)
{
    // QString::number writes a decimal point in any locale, as a style sheet needs. The accent
    // gives "rgba(59, 110, 246, 1.000)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace corvallet

/*
 * Paints the pieces that library rows share: card, film tile, trailing mark and note badges.
 * Nothing here keeps state or chooses a position; each function draws into the rectangle it is
 * handed. The loaded look wins over the hover look wherever both could apply, and functions that
 * change the painter's pen or brush put them back.
 */
#include "ui/recordings/LibraryRowElements.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

QColor elementWhite(qreal opacity)
{
    return Palette::withOpacity(Qt::white, opacity);
}

}  // namespace

void LibraryRowBackground::paint(QPainter& p, const QRect& card, bool isLoaded, bool hovering)
{
    QPainterPath path;
    // The half-point inset keeps the 1-point outline inside the card: with a left edge at 10 the
    // path runs at 10.5, so the stroke covers 10 to 11 instead of straddling the edge.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.fillPath(path, isLoaded ? Palette::withOpacity(Palette::accentBlue(), 0.12) : elementWhite(hovering ? 0.05 : 0.025));
    p.save();
    p.setPen(QPen(isLoaded ? Palette::withOpacity(Palette::accentBlue(), 0.5) : elementWhite(0.05), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void LibraryFilmTile::paint(QPainter& p, const QRect& tile, bool isLoaded)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), 7, 7);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, isLoaded ? Palette::withOpacity(Palette::accentBlue(), 0.55) : elementWhite(0.10));
    gradient.setColorAt(1, isLoaded ? Palette::withOpacity(Palette::accentBlue(), 0.30) : elementWhite(0.04));
    p.fillPath(path, gradient);
    // QRect::center() gives whole numbers: a 46 by 32 tile at the origin has its centre at (22,
    // 15), so the 13-point symbol starts at (15.5, 8.5).
    SymbolIcon::paint(p, QRectF(tile.center().x() - 6.5, tile.center().y() - 6.5, 13, 13),
                      isLoaded ? QStringLiteral("play.fill") : QStringLiteral("film.fill"),
                      isLoaded ? QColor(Qt::white) : Palette::secondary());
    p.save();
    p.setPen(QPen(elementWhite(0.08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void LibraryPlayChevron::paint(QPainter& p, const QRectF& mark, bool isLoaded, bool hovering)
{
    // The chevron is inset within the mark: of 16 points of width it gets 10.
    if (isLoaded)
        SymbolIcon::paint(p, mark, QStringLiteral("waveform"), Palette::accentBlue());
    else if (hovering)
        SymbolIcon::paint(p, mark.adjusted(3, 1, -3, -1), QStringLiteral("chevron.right"), Palette::secondary());
}

void TakeNoteBadge::paint(QPainter& p, const QRectF& badge)
{
    SymbolIcon::paint(p, badge, symbol(), Palette::secondary());
}

void SessionNoteBadge::paint(QPainter& p, const QRectF& badge)
{
    SymbolIcon::paint(p, badge, symbol(), Palette::secondary());
}

}  // namespace corvallet

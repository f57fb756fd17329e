/*
 * Draws one message button from four pieces of state: colour, active, flashes and badge. The
 * colour is fixed at construction, while the setters change the rest and ask for a repaint. All
 * drawing happens in paintEvent, which measures symbols and label together so that the row they
 * form sits centred in the face.
 */
#include "ui/stagedisplay/StageMessageTile.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace corvallet {

namespace {
constexpr int kTileSymbol = 10;
constexpr int kTileGap = 6;
}  // namespace

std::optional<QColor> StageMessageTile::colorFromHex(const QString& text)
{
    // QColor would also take names such as "red" and short forms such as "#f00"; the pattern lets
    // through six hex digits only.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QColor(text);
}

StageMessageTile::StageMessageTile(const QString& title, const QString& colorHex, QWidget* parent)
    : QAbstractButton(parent), m_color(colorFromHex(colorHex).value_or(Palette::accent()))
{
    // Names typed by the operator are shown as typed, never as markup.
    setText(title);
    setFont(Typography::font(Typography::TextStyle::Callout, Typography::Weight::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void StageMessageTile::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void StageMessageTile::setFlashes(bool flashes)
{
    m_flashes = flashes;
    update();
}

void StageMessageTile::setBadge(Badge badge)
{
    m_badge = badge;
    update();
}

QSize StageMessageTile::sizeHint() const
{
    // The vertical policy is Fixed, so this height, which follows the font, is the one a layout
    // gives the tile.
    return {168, fontMetrics().height() + 18};
}

QSize StageMessageTile::minimumSizeHint() const
{
    return {80, fontMetrics().height() + 18};
}

void StageMessageTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel in on each side keeps the one-pixel outline, which is centred on the path,
    // inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, 7, 7);
    painter.fillPath(shape, Palette::withOpacity(m_color, m_active ? 0.85 : 0.16));
    painter.setPen(QPen(Palette::withOpacity(m_color, m_active ? 0.9 : 0.35), 1));
    painter.drawPath(shape);

    const QColor ink = m_active ? QColor(Qt::black) : m_color;
    // The label shrinks to 80 % before it is cut short.
    QFont label = font();
    // Each symbol brings its own gap, so both together take 32 points. On a tile 168 wide that
    // leaves 168 - 16 - 32 = 120 for the label.
    const int symbols = (m_flashes ? kTileSymbol + kTileGap : 0) + (m_badge != Badge::none ? kTileSymbol + kTileGap : 0);
    const int room = std::max(0, width() - 16 - symbols);
    if (QFontMetrics(label).horizontalAdvance(text()) > room)
        label.setPixelSize(std::max(1, int(label.pixelSize() * 0.8)));
    const QFontMetrics metrics(label);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, room);
    const int total = metrics.horizontalAdvance(shown) + symbols;
    // With both symbols and a label 60 wide, total is 92 and x starts at 38. The triangle is drawn
    // there, the label at 54 and the badge at 120, ending at 130, which leaves 38 on the right as
    // well.
    int x = (width() - total) / 2;
    const int middle = height() / 2;
    if (m_flashes) {
        SymbolIcon::paint(painter, QRectF(x, middle - kTileSymbol / 2, kTileSymbol, kTileSymbol),
                          QStringLiteral("exclamationmark.triangle.fill"), ink);
        x += kTileSymbol + kTileGap;
    }
    painter.setFont(label);
    painter.setPen(ink);
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(shown), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    x += metrics.horizontalAdvance(shown) + kTileGap;
    if (m_badge != Badge::none)
        SymbolIcon::paint(painter, QRectF(x, middle - kTileSymbol / 2, kTileSymbol, kTileSymbol),
                          m_badge == Badge::pinned ? QStringLiteral("pin.fill") : QStringLiteral("timer"),
                          Palette::withOpacity(ink, 0.55));
}

}  // namespace corvallet

/*
 * Supplies the application picture at a given size and pixel ratio, either by scaling an image
 * resource or, when that does not load, by painting one. The painted form places its parts as
 * fractions of the side, so it keeps its proportions at any size.
 */
#include "ui/kit/SplashIcon.h"

#include "ui/kit/Palette.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

QPixmap SplashIcon::pixmap(int pixelSize, qreal devicePixelRatio)
{
    const QImage resource(QStringLiteral(":/SplashIcon"));
    if (!resource.isNull()) {
        // Size 48 at ratio 1.5 gives 72 real pixels; the ratio set on the result makes it show as
        // 48 again.
        const int side = qRound(pixelSize * devicePixelRatio);
        QPixmap scaled = QPixmap::fromImage(
            resource.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled.setDevicePixelRatio(devicePixelRatio);
        return scaled;
    }
    return QPixmap::fromImage(drawn(pixelSize, devicePixelRatio));
}

QImage SplashIcon::drawn(int pixelSize, qreal devicePixelRatio)
{
    // A zero-sized image could not be painted on, so the side is at least one pixel.
    const int side = std::max(1, qRound(pixelSize * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    // The accent square, lighter at the top.
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, Palette::accentBlue().lighter(125));
    fill.setColorAt(1, Palette::accentBlue().darker(130));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    // The slate's board and its hinged clapper with three stripes.
    const QRectF board(s * 0.2, s * 0.44, s * 0.6, s * 0.36);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(board, s * 0.04, s * 0.04);
    painter.save();
    painter.translate(s * 0.2, s * 0.4);
    // Turns about the clapper's lower left corner, now the origin; the negative angle lifts its
    // right end.
    painter.rotate(-14);
    const QRectF clapper(0, -s * 0.12, s * 0.6, s * 0.12);
    painter.drawRoundedRect(clapper, s * 0.03, s * 0.03);
    painter.setBrush(Palette::accentBlue().darker(130));
    // Stripes start at 0.08, 0.26 and 0.44 of the side; the last ends at 0.57, inside the
    // clapper's 0.6.
    for (int i = 0; i < 3; ++i) {
        QPainterPath stripe;
        const qreal x = s * (0.08 + i * 0.18);
        stripe.moveTo(x, 0);
        stripe.lineTo(x + s * 0.07, 0);
        stripe.lineTo(x + s * 0.13, -s * 0.12);
        stripe.lineTo(x + s * 0.06, -s * 0.12);
        stripe.closeSubpath();
        painter.drawPath(stripe);
    }
    painter.restore();
    // A record dot on the board.
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawEllipse(QPointF(board.center().x(), board.center().y()), s * 0.07, s * 0.07);
    painter.end();
    // Set after painting, because a ratio on the image would have scaled the painter's
    // coordinates, which are real pixels here.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace corvallet

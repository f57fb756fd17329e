/*
 * Paints a coloured dot over the window icon and swaps the result in when either recording flag
 * changes. install() reads the plain icon once, so the application's icon must be set before it
 * runs. Both signals share one update that rereads both flags, so it does not matter which arrives
 * first.
 */
#include "app/windows/DockBadge.h"

#include "appstate/AppState.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

namespace corvallet {

QImage DockBadge::draw(const QImage& icon, bool recording, bool finalising)
{
    constexpr int side = 128;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull())
        painter.drawImage(QRect(0, 0, side, side), icon);
    if (!recording && !finalising)
        return image;
    // The drawing's origin is the lower left: y 6 from the bottom edge.
    const QRectF dot(78, side - 6 - 44, 44, 44);
    painter.setPen(Qt::NoPen);
    painter.setBrush(finalising ? QColor(59, 110, 246) : QColor(255, 0, 0));
    painter.drawEllipse(dot);
    QPen ring(QColor(255, 255, 255, int(0.9 * 255 + 0.5)));
    ring.setWidthF(2.5);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path: 1.5 outwards with a width of 2.5 covers 0.25 to 2.75 beyond
    // the dot's edge, so the ring leaves the dot's colour uncovered.
    painter.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
    return image;
}

void DockBadge::install(AppState& state, QObject* context)
{
    const QIcon plain = QApplication::windowIcon();
    const QImage base = plain.isNull() ? QImage() : plain.pixmap(128, 128).toImage();
    QPointer<AppState> weak(&state);
    const auto update = [weak, plain, base] {
        if (!weak)
            return;
        const bool recording = weak->isRecording();
        const bool finalising = weak->isFinalizingRecording();
        if (!recording && !finalising) {
            // Restores the captured icon itself, not a 128 x 128 redraw, so its other sizes return
            // too.
            QApplication::setWindowIcon(plain);
            return;
        }
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(draw(base, recording, finalising))));
    };
    QObject::connect(&state, &AppState::isRecordingChanged, context, update);
    QObject::connect(&state, &AppState::isFinalizingRecordingChanged, context, update);
}

}  // namespace corvallet

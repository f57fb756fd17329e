#include "WidgetGrab.h"

#include "TestSupport.h"

#include <QDir>
#include <QPoint>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace corvallet::test {

QImage grabToPng(QWidget& widget, const QString& name, QSize size)
{
    if (size.isValid())
        widget.resize(size);
    else
        widget.adjustSize();
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.show();
    processEvents();
    const QImage image = widget.grab().toImage();
    QString folder = qEnvironmentVariable("CORVALLET_TEST_PICTURES");
    if (folder.isEmpty())
        folder = isolatedRoot() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

QRect rectIn(const QWidget& root, const QWidget& child, const QImage& picture)
{
    const qreal scale = picture.devicePixelRatio();
    const QRect logical(child.mapTo(&root, QPoint(0, 0)), child.size());
    const QRect scaled(QPoint(qRound(logical.left() * scale), qRound(logical.top() * scale)),
                       QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)));
    return scaled & picture.rect();
}

QColor composited(const QColor& ink, const QColor& background)
{
    const qreal a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                            float(ink.greenF() * a + background.greenF() * (1 - a)),
                            float(ink.blueF() * a + background.blueF() * (1 - a)));
}

int pixelsNear(const QImage& picture, const QRect& area, const QColor& colour, int tolerance)
{
    int count = 0;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

}  // namespace corvallet::test

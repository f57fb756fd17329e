#include "overlays/OverlayShadow.h"

#include "foundation/BoxBlur.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvallet {

namespace {

QImage overlayShadowLayer(const QRectF& bounds, int margin, const std::function<void(QPainter&)>& draw,
                          QPoint& origin)
{
    const QRect area = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    origin = area.topLeft();
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(-origin);
    draw(p);
    p.end();
    return layer;
}

QImage overlayShadowTinted(const QImage& layer, const QColor& colour, double blur)
{
    const int width = layer.width();
    const int height = layer.height();
    std::vector<std::uint8_t> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = std::uint8_t(qAlpha(row[x]));
    }
    const int r = int(std::lround(blur / 2.0));
    boxBlurPlane(alpha.data(), width, height, width, r);
    QImage shadow(layer.size(), QImage::Format_ARGB32_Premultiplied);
    const int cr = colour.red(), cg = colour.green(), cb = colour.blue(), ca = colour.alpha();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = alpha[size_t(y) * size_t(width) + size_t(x)] * ca / 255;
            row[x] = qRgba(cr * a / 255, cg * a / 255, cb * a / 255, a);
        }
    }
    return shadow;
}

}  // namespace

void OverlayShadow::paintShadowOnly(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur,
                                    QPointF offset, const std::function<void(QPainter&)>& draw)
{
    QPoint origin;
    const QImage layer = overlayShadowLayer(bounds, int(std::ceil(blur * 1.5)) + 2, draw, origin);
    if (layer.isNull())
        return;
    painter.drawImage(QPointF(origin) + offset, overlayShadowTinted(layer, colour, blur));
}

void OverlayShadow::paint(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur, QPointF offset,
                          const std::function<void(QPainter&)>& draw)
{
    QPoint origin;
    const QImage layer = overlayShadowLayer(bounds, int(std::ceil(blur * 1.5)) + 2, draw, origin);
    if (layer.isNull())
        return;
    painter.drawImage(QPointF(origin) + offset, overlayShadowTinted(layer, colour, blur));
    painter.drawImage(QPointF(origin), layer);
}

}  // namespace corvallet

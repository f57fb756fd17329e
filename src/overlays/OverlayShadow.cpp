#include "overlays/OverlayShadow.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvallet {

namespace {

// One box-blur pass of radius r along rows (horizontal) or columns over an
// 8-bit alpha plane, with a running sum.
void overlayShadowBoxPass(std::vector<std::uint8_t>& plane, int width, int height, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    std::vector<std::uint8_t> line(static_cast<size_t>(length));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* base = plane.data() + (horizontal ? size_t(l) * size_t(width) : size_t(l));
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[size_t(i) * size_t(step)];
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            base[size_t(i) * size_t(step)] = std::uint8_t(sum / window);
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0)
                sum -= line[size_t(out)];
            if (in < length)
                sum += line[size_t(in)];
        }
    }
}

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
    for (int pass = 0; pass < 3; ++pass) {
        overlayShadowBoxPass(alpha, width, height, r, true);
        overlayShadowBoxPass(alpha, width, height, r, false);
    }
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

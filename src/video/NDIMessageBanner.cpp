/*
 * Turns a stage message into a cached image and blends it over video frames. A frame passes
 * through draw, which rebuilds the image through render only when size, colour or text changed;
 * render takes its geometry from ndiBannerLayout and its fill from bannerColor. The cached image,
 * its position and its key change together under m_lock, while the blending into the frame runs
 * outside it.
 */
#include "video/NDIMessageBanner.h"

#include "platform/media/VideoFrame.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

struct NDIBannerLayout {
    double margin = 0;
    double fontSize = 0;
    double textHeight = 0;
    QRectF banner;
};

bool ndiBannerCanDrawText()
{
    // qobject_cast gives null both for a plain QCoreApplication and for no application at all, so
    // either case means no text.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont ndiBannerFont(double size)
{
    QFont font;
    font.setBold(true);
    // Qt needs a pixel size above zero, hence the floor of 1 for tiny pictures.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

NDIBannerLayout ndiBannerLayout(const QString& text, int width, int height, bool withText)
{
    NDIBannerLayout layout;
    const double w = width;
    const double h = height;
    layout.margin = 0.03 * w;
    const double textWidth = std::max(1.0, w - 4 * layout.margin);
    double size = 0.09 * h;
    double textHeight = 0;
    // Ends after at most 11 reductions, since 0.9^11 is below one third; the last step can leave
    // the font slightly under 0.03 of the height. At 1920x1080 without text, 97.2 x 1.2 = 116.64
    // is within 302.4, so the first size stands and the banner is 204.12 tall.
    for (;;) {
        textHeight = withText ? QFontMetricsF(ndiBannerFont(size))
                                    .boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text)
                                    .height()
                              : size * 1.2;
        if (textHeight <= 0.28 * h || size <= 0.03 * h)
            break;
        size *= 0.9;
    }
    layout.fontSize = size;
    layout.textHeight = textHeight;
    const double bannerHeight = std::min(0.4 * h, textHeight + 2 * 0.45 * size);
    layout.banner = QRectF(layout.margin, h - layout.margin - bannerHeight, w - 2 * layout.margin, bannerHeight);
    return layout;
}

}  // namespace

QColor NDIMessageBanner::bannerColor(const QString& colorHex)
{
    QString digits = colorHex.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    bool ok = digits.size() == 6;
    // With every character checked here, toUInt below cannot fail and needs no status flag:
    // "#FF8000" gives 255, 128, 0.
    for (const QChar c : digits)
        ok = ok && ((c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f'));
    if (!ok)
        return QColor::fromRgbF(1.0f, 0.27f, 0.27f);
    const uint value = digits.toUInt(nullptr, 16);
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QImage NDIMessageBanner::render(const QString& text, const QString& colorHex, int width, int height) const
{
    const bool withText = ndiBannerCanDrawText();
    const NDIBannerLayout layout = ndiBannerLayout(text, width, height, withText);
    const QSize size(std::max(1, int(std::ceil(layout.banner.width()))), std::max(1, int(std::ceil(layout.banner.height()))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = bannerColor(colorHex);
    fill.setAlphaF(0.94f);
    const double radius = 0.45 * layout.fontSize;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, layout.banner.width(), layout.banner.height()), radius, radius);
    painter.fillPath(shape, fill);
    if (withText) {
        painter.setFont(ndiBannerFont(layout.fontSize));
        painter.setPen(Qt::white);
        // This width equals the one the layout measured with (1804.8 - 115.2 = 1689.6 at 1920
        // wide), so lines wrap where they were measured.
        const QRectF inner(layout.margin, 0, layout.banner.width() - 2 * layout.margin, layout.banner.height());
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    return image;
}

void NDIMessageBanner::draw(const QString& text, const QString& colorHex, VideoFrame& picture)
{
    if (picture.isNull() || picture.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return;
    const int width = picture.width();
    const int height = picture.height();
    const QString key = QString::number(width) + QLatin1Char('x') + QString::number(height) + QLatin1Char('|') + colorHex
                        + QLatin1Char('|') + text;
    QImage banner;
    QPoint at;
    {
        std::lock_guard guard(m_lock);
        // A null image is rendered again even when the key matches.
        if (key != m_key || m_banner.isNull()) {
            m_banner = render(text, colorHex, width, height);
            const double margin = 0.03 * width;
            m_bannerX = int(std::lround(margin));
            // Anchored by the rounded-up image height: at 1920x1080 without text, 1022 - 205 =
            // 817.
            m_bannerY = int(std::lround(height - margin)) - m_banner.height();
            m_key = key;
        }
        // QImage shares its pixels, so this copy is cheap and stays intact if another thread
        // replaces m_banner.
        banner = m_banner;
        at = QPoint(m_bannerX, m_bannerY);
    }
    std::uint8_t* data = picture.mutableData(0);
    if (!data)
        return;
    // Wraps the frame's own memory without copying, so painting changes the picture itself;
    // picture must outlive target.
    QImage target(data, width, height, picture.bytesPerLine(0), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.drawImage(at, banner);
}

QString NDIMessageBanner::cachedKey() const
{
    std::lock_guard guard(m_lock);
    return m_key;
}

}  // namespace corvallet

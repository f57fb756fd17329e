/*
 * Encodes text into a grid of modules with libqrencode and paints that grid through QPainter. Both
 * makeQRImage() forms go through encode(), toImage() and paint(), and differ in how they choose
 * the side. m_modules holds the code alone, row by row; the quiet zone is added in painting and in
 * working out sizes.
 */
#include "platform/qr/QRCode.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace corvallet {

std::optional<QRCode> QRCode::encode(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Byte mode over the UTF-8 text, the smallest version that holds it.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QRCode result;
    result.m_width = code->width;
    result.m_modules.resize(code->width * code->width);
    // The lowest bit of each byte says whether the module is dark; the others tell its role in the
    // code.
    for (int i = 0; i < code->width * code->width; ++i)
        result.m_modules[i] = (code->data[i] & 1) != 0;
    return result;
}

void QRCode::paint(QPainter& painter, const QRectF& target) const
{
    painter.save();
    // Smoothing would blur module edges that fall between pixels into grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(target, Qt::white);
    // A code 21 modules wide spans 25, so a target of 250 gives modules of 10.
    const int span = m_width + 2 * quietModules;
    const double module = std::min(target.width(), target.height()) / double(span);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < m_width; ++y) {
        // Runs of dark modules as one rectangle each: fewer, seamless shapes.
        int x = 0;
        while (x < m_width) {
            if (!isDark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < m_width && isDark(x, y))
                ++x;
            // With modules of 10, a run over columns 0 to 6 starts 20 from the left edge and is 70
            // wide.
            painter.drawRect(QRectF(target.left() + (start + quietModules) * module,
                                    target.top() + (y + quietModules) * module, (x - start) * module, module));
        }
    }
    painter.restore();
}

QImage QRCode::toImage(int side) const
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

QImage QRCode::toScaledImage(int moduleSize) const
{
    // A size of zero or less counts as 1. At the default of 10, 21 modules make 250 pixels.
    return toImage(std::max(1, moduleSize) * (m_width + 2 * quietModules));
}

std::optional<QImage> QRCode::makeQRImage(const QString& text)
{
    const std::optional<QRCode> code = encode(text);
    if (!code)
        return std::nullopt;
    return code->toScaledImage();
}

std::optional<QImage> QRCode::makeQRImage(const QString& text, int side)
{
    const std::optional<QRCode> code = encode(text);
    // A side of zero or less gives no picture, while a small one is raised: 10 becomes 25 for a
    // code of 21 modules.
    if (!code || side <= 0)
        return std::nullopt;
    // Never smaller than one pixel a module: a tiny side still scans.
    return code->toImage(std::max(side, code->width() + 2 * quietModules));
}

}  // namespace corvallet

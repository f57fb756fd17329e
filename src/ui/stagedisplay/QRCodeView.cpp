/*
 * Keeps an encoded code and a cached picture of it behind a fixed square widget. New content
 * replaces the code and drops the picture; the next paint or picture request makes a new one at
 * the screen's current pixel size.
 */
#include "ui/stagedisplay/QRCodeView.h"

#include "platform/qr/QRCode.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace corvallet {

QRCodeView::QRCodeView(int side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
}

void QRCodeView::setContent(const QString& content)
{
    if (content == m_content)
        return;
    m_content = content;
    m_code = QRCode::encode(content);
    m_hasCode = m_code.has_value();
    m_image = QImage();
    update();
}

QImage QRCodeView::codeImage() const
{
    if (!m_code)
        return {};
    // A side of 130 at scale 1.5 asks for 195 pixels. On a screen of scale 2 it asks for 260, so a
    // cached picture 195 wide is made again.
    const int pixels = qMax(1, qRound(m_side * devicePixelRatioF()));
    if (m_image.isNull() || m_image.width() != pixels) {
        m_image = m_code->toImage(pixels);
        m_image.setDevicePixelRatio(devicePixelRatioF());
    }
    return m_image;
}

void QRCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(0, 0, m_side, m_side);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 6, 6);
    if (m_code) {
        painter.setClipPath(rounded);
        painter.drawImage(box, codeImage());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Palette::withOpacity(Palette::secondary(), 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inward, the 1 wide stroke covers 0 to 1 and 129 to 130 of a 130 side, so none
    // of it is cut off.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const double symbol = m_side * 0.3;
    SymbolIcon::paint(painter, QRectF((m_side - symbol) / 2, (m_side - symbol) / 2, symbol, symbol),
                      QStringLiteral("qrcode"), Palette::secondary());
}

}  // namespace corvallet

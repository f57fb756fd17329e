#include "ui/stagedisplay/QRCodeView.h"

#include "stagedisplay/QRCode.h"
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
    m_hasCode = QRCode::encode(content).has_value();
    update();
}

void QRCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(0, 0, m_side, m_side);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 6, 6);
    const auto code = QRCode::encode(m_content);
    if (code) {
        painter.setClipPath(rounded);
        code->paint(painter, box);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Palette::withOpacity(Palette::secondary(), 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const double symbol = m_side * 0.3;
    SymbolIcon::paint(painter, QRectF((m_side - symbol) / 2, (m_side - symbol) / 2, symbol, symbol),
                      QStringLiteral("qrcode"), Palette::secondary());
}

}  // namespace corvallet

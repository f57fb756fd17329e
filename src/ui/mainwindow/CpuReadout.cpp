/*
 * Polls a load source on a two-second ticker, turns the figure into a text and a level through
 * BottomBarFigures, and paints them beside a symbol. refresh() is the one place that writes the
 * cached text and level; painting and colour() only read them, so a repaint never calls the
 * source.
 */
#include "ui/mainwindow/CpuReadout.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kCpuReadoutSymbol = 11;
constexpr int kCpuReadoutGap = 4;
}  // namespace

CpuReadout::CpuReadout(Source source, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("cpuReadout"));
    // Set before the minimum width is taken, because sizeHint() measures with this font.
    setFont(Typography::monospacedFont(10));
    // The widest text, so the bar does not shift as the figure changes.
    setMinimumWidth(sizeHint().width());
    m_ticker = std::make_unique<Ticker>(std::chrono::seconds(2), [this](std::chrono::nanoseconds) { refresh(); },
                                        scheduler);
    m_ticker->attach(this);
    m_ticker->start();
    // Gives the readout its figure at construction, without waiting on a tick.
    refresh();
}

// Defined here, where Ticker is a complete type: the header only forward declares it, and
// unique_ptr needs the full type to delete it.
CpuReadout::~CpuReadout() = default;

void CpuReadout::refresh()
{
    const double percent = m_source ? m_source() : 0.0;
    const QString text = BottomBarFigures::cpuText(percent);
    const BottomBarFigures::CpuLevel level = BottomBarFigures::cpuLevel(percent);
    // Both are compared because the colour follows the level and not the text.
    if (text == m_text && level == m_level)
        return;
    m_text = text;
    m_level = level;
    setToolTip(plainToolTip(m_text));
    update();
}

QColor CpuReadout::colour() const
{
    switch (m_level) {
    case BottomBarFigures::CpuLevel::high:
        return Palette::red();
    case BottomBarFigures::CpuLevel::busy:
        return Palette::orange();
    case BottomBarFigures::CpuLevel::normal:
        break;
    }
    return Palette::white62();
}

QSize CpuReadout::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {kCpuReadoutSymbol + kCpuReadoutGap + metrics.horizontalAdvance(QStringLiteral("CPU 100%")) + 2,
            std::max(metrics.height(), kCpuReadoutSymbol) + 4};
}

void CpuReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = colour();
    // The symbol is centred vertically: in a widget 17 high its top lies at (17 - 11) / 2 = 3.
    SymbolIcon::paint(painter, QRectF(0, (height() - kCpuReadoutSymbol) / 2.0, kCpuReadoutSymbol, kCpuReadoutSymbol),
                      QStringLiteral("cpu"), tint);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kCpuReadoutSymbol + kCpuReadoutGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     m_text);
}

}  // namespace corvallet

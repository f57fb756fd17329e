/*
 * Measures and paints a pulsing capsule with a muted speaker, optional words and a running
 * duration. The size hints and the painting walk through the same paddings, gaps and fonts, so a
 * change to one must be made in the other. New seconds or a switch of the compact state both ask
 * for a new layout and a repaint.
 */
#include "ToolbarSilentAudioChip.h"
#include "ui/kit/PlainToolTip.h"

#include "PulsePhase.h"
#include "ToolbarChipPainter.h"
#include "foundation/TextFormat.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kSilentChipPadX = 11;
constexpr int kSilentChipPadY = 5;
constexpr int kSilentChipSpacing = 7;
constexpr int kSilentChipIcon = 12;

QFont silentChipFont()
{
    QFont font = Typography::systemFont(11, Typography::Weight::Heavy);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

QFont silentChipDigitsFont()
{
    // Digits of equal width keep the chip from changing its width with every second.
    QFont font = Typography::monospacedDigitFont(11, Typography::Weight::Heavy);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

const QString& silentChipWords()
{
    static const QString words = QStringLiteral("AUDIO SILENT");
    return words;
}
}  // namespace

ToolbarSilentAudioChip::ToolbarSilentAudioChip(double seconds, Scheduler& scheduler, QWidget* parent)
    : ToolbarPulsingChip(kHalfPeriod, scheduler, parent)
{
    setSeconds(seconds);
}

void ToolbarSilentAudioChip::setCompact(bool compact)
{
    // ToolbarRowFit sets this on every pass, and updateGeometry can lead to a layout request that
    // starts another pass; returning here ends that circle.
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

void ToolbarSilentAudioChip::setSeconds(double seconds)
{
    m_seconds = seconds;
    setToolTip(plainToolTip(toolTipFor(seconds)));
    // The width follows the text, so a duration that gains a digit needs more room.
    updateGeometry();
    update();
}

QString ToolbarSilentAudioChip::durationText() const
{
    return formatClockDuration(m_seconds);
}

QString ToolbarSilentAudioChip::toolTipFor(double seconds)
{
    return QStringLiteral("No sound on the program audio for ") + formatClockDuration(seconds);
}

double ToolbarSilentAudioChip::fillOpacity(double pulse)
{
    return PulsePhase::mix(0.7, 0.9, pulse);
}

QSize ToolbarSilentAudioChip::fullSizeHint() const
{
    const QFontMetrics words(silentChipFont());
    const QFontMetrics digits(silentChipDigitsFont());
    // With words 90 wide and digits 28 this is 22 + 12 + 7 + 90 + 7 + 28 + 1 = 167.
    const int width = kSilentChipPadX * 2 + kSilentChipIcon + kSilentChipSpacing + words.horizontalAdvance(silentChipWords())
        + kSilentChipSpacing + digits.horizontalAdvance(durationText()) + 1;
    return {width, kSilentChipPadY * 2 + std::max(words.height(), kSilentChipIcon)};
}

QSize ToolbarSilentAudioChip::compactSizeHint() const
{
    const QSize full = fullSizeHint();
    const QFontMetrics words(silentChipFont());
    // Takes off the words and the one gap that goes with them: 167 - 90 - 7 = 70. The height stays
    // the same, so the row does not jump when the words go.
    return {full.width() - words.horizontalAdvance(silentChipWords()) - kSilentChipSpacing, full.height()};
}

QSize ToolbarSilentAudioChip::sizeHint() const
{
    return m_compact ? compactSizeHint() : fullSizeHint();
}

void ToolbarSilentAudioChip::paintChip(QPainter& painter, double pulse)
{
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(Palette::red(), fillOpacity(pulse)));
    qreal x = kSilentChipPadX;
    SymbolIcon::paint(painter, QRectF(x, (height() - kSilentChipIcon) / 2.0, kSilentChipIcon, kSilentChipIcon),
                      QStringLiteral("speaker.slash.fill"), Qt::white);
    // x is now 30, where the words start, or the digits when compact.
    x += kSilentChipIcon + kSilentChipSpacing;
    if (showsWords()) {
        painter.setFont(silentChipFont());
        painter.setPen(Qt::white);
        const QFontMetrics words(silentChipFont());
        // The rectangle is one pixel wider than the text's advance, but x moves on by the plain
        // advance, as fullSizeHint counts it.
        painter.drawText(QRectF(x, 0, words.horizontalAdvance(silentChipWords()) + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, silentChipWords());
        x += words.horizontalAdvance(silentChipWords()) + kSilentChipSpacing;
    }
    painter.setFont(silentChipDigitsFont());
    painter.setPen(Palette::withOpacity(Qt::white, 0.85));
    // The digits get all that is left, right padding included: in the 167 wide chip x is 127,
    // which leaves 40 for 28 of text.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, durationText());
}

}  // namespace corvallet

/*
 * Sizes and paints a labelled warning chip whose colours, glow and opacity follow the pulse. The
 * base class supplies the timing and calls paintChip with the current phase; lookAt turns that
 * phase into drawing values, which are applied to the tint given through setLabel.
 */
#include "ToolbarNotRecordingChip.h"
#include "ui/kit/PlainToolTip.h"

#include "LiveStatusChipChoice.h"
#include "PulsePhase.h"
#include "ToolbarChipPainter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>

namespace corvallet {

namespace {
// sizeHint and paintChip share these measures, so a change here moves the drawing and the reserved
// space together.
constexpr int kNotRecordingPadX = 11;
constexpr int kNotRecordingPadY = 5;
constexpr int kNotRecordingSpacing = 7;
constexpr int kNotRecordingDot = 7;

QFont notRecordingFont()
{
    QFont font = Typography::systemFont(11, Typography::Weight::Heavy);
    // The spacing adds one pixel per letter. Measuring and drawing both use this font, so the
    // extra width is counted in the hint.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}
}  // namespace

// The values are matched to the fields of Look by position, so reordering the fields means
// reordering these too.
ToolbarNotRecordingChip::Look ToolbarNotRecordingChip::lookAt(double p)
{
    return {PulsePhase::mix(0.16, 0.3, p), PulsePhase::mix(0.45, 0.9, p), PulsePhase::mix(0.1, 0.5, p),
            PulsePhase::mix(3, 10, p),     PulsePhase::mix(1, 5, p),      PulsePhase::mix(0.85, 1.0, p)};
}

ToolbarNotRecordingChip::ToolbarNotRecordingChip(const QString& label, const QColor& tint, Scheduler& scheduler,
                                                 QWidget* parent)
    : ToolbarPulsingChip(kHalfPeriod, scheduler, parent)
{
    setLabel(label, tint);
}

void ToolbarNotRecordingChip::setLabel(const QString& label, const QColor& tint)
{
    m_label = label;
    m_tint = tint;
    setToolTip(plainToolTip(LiveStatusChipChoice::notRecordingToolTip(label)));
    // A new label changes the width, so the layout must ask for the size again; update() covers
    // the case where only the tint differs.
    updateGeometry();
    update();
}

QSize ToolbarNotRecordingChip::sizeHint() const
{
    const QFontMetrics metrics(notRecordingFont());
    // The fixed parts come to 22 + 7 + 7 + 1 = 37 pixels, so a label 60 wide asks for 97.
    return {kNotRecordingPadX * 2 + kNotRecordingDot + kNotRecordingSpacing + metrics.horizontalAdvance(m_label) + 1,
            kNotRecordingPadY * 2 + metrics.height()};
}

void ToolbarNotRecordingChip::paintChip(QPainter& painter, double pulse)
{
    const Look look = lookAt(pulse);
    // The opacity stays set on the painter, so the capsule, the dot and the text fade together.
    painter.setOpacity(look.opacity);
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(m_tint, look.fill),
                                Palette::withOpacity(m_tint, look.stroke), 1);
    // The dot's centre lies at x = 14.5 and the text begins at x = 25.
    const QPointF dot(kNotRecordingPadX + kNotRecordingDot / 2.0, height() / 2.0);
    // The dot's glow: the tint fading out over the glow radius.
    QRadialGradient glow(dot, kNotRecordingDot / 2.0 + look.dotGlowRadius);
    glow.setColorAt(0, Palette::withOpacity(m_tint, 0.8));
    glow.setColorAt(1, Palette::withOpacity(m_tint, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(dot, kNotRecordingDot / 2.0 + look.dotGlowRadius, kNotRecordingDot / 2.0 + look.dotGlowRadius);
    // The solid dot is painted after the glow and covers its middle, leaving just the outer ring
    // of the glow visible.
    painter.setBrush(m_tint);
    painter.drawEllipse(dot, kNotRecordingDot / 2.0, kNotRecordingDot / 2.0);
    painter.setFont(notRecordingFont());
    painter.setPen(Qt::white);
    const qreal x = kNotRecordingPadX + kNotRecordingDot + kNotRecordingSpacing;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

}  // namespace corvallet

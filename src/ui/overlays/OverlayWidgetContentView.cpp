#include "ui/overlays/OverlayWidgetContentView.h"

#include "appstate/AppState.h"
#include "cues/CueText.h"
#include "overlays/CueMarqueeText.h"
#include "overlays/CueProgressPillView.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayPictureCache.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/ScrollingTitle.h"
#include "overlays/TimecodeSourcePill.h"
#include "ui/overlays/ShowNameView.h"

#include <QPainter>

#include <algorithm>

namespace corvallet {

namespace {

constexpr double kOverlayTextShare = 0.032;
constexpr double kCueLineShare = 0.044;
constexpr double kCueLineGapFactor = 1.8;

Qt::Alignment overlayContentAlignment(TextJustification justification)
{
    switch (justification) {
    case TextJustification::center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextJustification::trailing: return Qt::AlignRight | Qt::AlignVCenter;
    case TextJustification::leading: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// White-on-picture text with the overlay's shadow: black at 0.8, 1 pt down right.
void overlayContentShadowedText(QPainter& p, const QRectF& rect, Qt::Alignment align, const QString& text,
                                const QColor& colour)
{
    p.setPen(QColor(0, 0, 0, int(0.8 * 255)));
    p.drawText(rect.translated(1, 1), int(align) | Qt::TextSingleLine, text);
    p.setPen(colour);
    p.drawText(rect, int(align) | Qt::TextSingleLine, text);
}

}  // namespace

OverlayWidgetContentView::OverlayWidgetContentView(AppState& state) : m_state(state) {}

void OverlayWidgetContentView::setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour)
{
    m_ltcOverride = text;
    m_ltcColourOverride = colour;
}

double OverlayWidgetContentView::textPixelSize(double pictureHeight, double share, double fontScale)
{
    return std::max(9.0, pictureHeight * share * fontScale);
}

bool OverlayWidgetContentView::isShown(const OverlayWidgetConfig& widget) const
{
    if (!widget.isVisible)
        return false;
    if (widget.kind == OverlayWidgetKind::recordingStatus)
        return m_state.isRecording() || m_state.isFinalizingRecording();
    return true;
}

QString OverlayWidgetContentView::text(const OverlayWidgetConfig& widget, const OverlayState& v) const
{
    switch (widget.kind) {
    case OverlayWidgetKind::showName: return m_state.showName().toUpper();
    case OverlayWidgetKind::showType: return v.showType;
    case OverlayWidgetKind::showNumber: return v.showNumber;
    case OverlayWidgetKind::ltc: return m_ltcOverride.value_or(m_state.timecodeClock().currentLTC());
    case OverlayWidgetKind::timecodeSource: return TimecodeSourcePill::label(m_state.timecodeSource());
    case OverlayWidgetKind::recordingStatus:
        return RecordingStatusIndicator::label(m_state.isFinalizingRecording());
    case OverlayWidgetKind::cueNumber: return v.cueNumber;
    case OverlayWidgetKind::cueLabel: return v.cueLabel;
    case OverlayWidgetKind::audioScene: return v.audioScene;
    case OverlayWidgetKind::cueElapsed: return v.cueElapsed.value_or(QString());
    case OverlayWidgetKind::prevCueDuration: return v.prevCueDuration.value_or(QString());
    case OverlayWidgetKind::cueLine:
    case OverlayWidgetKind::secondaryCueLine: return v.cueString;
    case OverlayWidgetKind::customText: return v.expandCompanionVariables(widget.customText);
    case OverlayWidgetKind::wallClock:
        return formatWallClock(v.wallClockDate.isValid() ? v.wallClockDate : QDateTime::currentDateTime(),
                               widget.wallClockFormat);
    case OverlayWidgetKind::theatremixCue: return v.theatremixCue;
    case OverlayWidgetKind::cueProgress:
        return v.cueProgress ? QString::number(CueProgressPillView::percent(*v.cueProgress)) + QLatin1Char('%') : QString();
    case OverlayWidgetKind::positionData:
        return v.expandPositionTokens(widget.positionTemplate, widget.positionUnitsFeet);
    case OverlayWidgetKind::showState:
        // Only a show's session has a curtain to count to.
        if (m_state.sessionType() != SessionType::show || v.showStateDisplay.hidden)
            return QString();
        return v.showStateDisplay.label + QLatin1Char(' ') + v.showStateDisplay.timerText;
    case OverlayWidgetKind::qlabRunningCues: {
        QStringList numbers;
        for (const QLabRunningCue& cue : v.qlabRunningCues.mid(0, std::max(0, widget.maxCues)))
            numbers << (cue.number.isEmpty() ? cue.name : cue.number);
        return numbers.join(QStringLiteral("  "));
    }
    case OverlayWidgetKind::pngImage:
    case OverlayWidgetKind::numberLine:
    case OverlayWidgetKind::videoSource: break;
    }
    return QString();
}

bool OverlayWidgetContentView::paint(QPainter& p, const OverlayWidgetConfig& widget, const QRectF& rect,
                                     QSizeF canvasSize, const OverlayState& values, ScrollingTitle* title, double now,
                                     bool nameEditing) const
{
    if (!isShown(widget))
        return false;
    const double h = canvasSize.height();
    const QColor colour = textColor(widget);
    switch (widget.kind) {
    case OverlayWidgetKind::recordingStatus:
        RecordingStatusIndicator::paint(p, rect, m_state.isFinalizingRecording(), widget.fontScale, widget.fontFamily);
        break;
    case OverlayWidgetKind::timecodeSource:
        TimecodeSourcePill::paint(p, rect, m_state.timecodeSource(), widget.fontScale, widget.fontFamily);
        break;
    case OverlayWidgetKind::cueLine:
    case OverlayWidgetKind::secondaryCueLine: {
        const auto [badge, cueTitle] = splitTitleAtDash(text(widget, values));
        const CueMarqueeText::Layout layout = CueMarqueeText::layout(
            badge, cueTitle, kCueLineShare * h, rect.width(), widget.fontScale, widget.fontFamily, kCueLineGapFactor);
        double shift = 0;
        if (title) {
            // A title that fits rests; one that starts scrolling starts from 0.
            title->setCycle(layout.scrolls ? layout.cycleWidth : 0, layout.scrolls ? layout.speed : 0, now);
            shift = title->shift(now);
        }
        CueMarqueeText::paint(p, rect, layout, colour, shift, true);
        return layout.scrolls;
    }
    case OverlayWidgetKind::showName:
        // While it is renamed, the field shows the name.
        if (nameEditing)
            break;
        p.setFont(ShowNameView::nameFont(widget.fontFamily, widget.fontScale, h));
        overlayContentShadowedText(p, rect, Qt::AlignCenter, text(widget, values), Qt::white);
        break;
    case OverlayWidgetKind::ltc:
        p.setFont(overlayWidgetFont(widget.fontFamily, textPixelSize(h, kOverlayTextShare, widget.fontScale),
                                    QFont::DemiBold));
        overlayContentShadowedText(p, rect, overlayContentAlignment(widget.textJustification), text(widget, values),
                                   m_ltcColourOverride.value_or(colour));
        break;
    case OverlayWidgetKind::showState:
        if (!text(widget, values).isEmpty())
            RecordingOverlayWidgetSnapshotView::paint(p, widget, values, rect, h);
        break;
    case OverlayWidgetKind::videoSource:
        break;
    default:
        // Every other kind as the recorded frames show it: the number line,
        // the cue progress pill, the running cues, chips, pictures.
        RecordingOverlayWidgetSnapshotView::paint(p, widget, values, rect, h, [this, &widget]() -> std::optional<QImage> {
            if (!m_pictures)
                return std::nullopt;
            return m_pictures->cachedPicture(widget);
        });
        break;
    }
    return false;
}

}  // namespace corvallet

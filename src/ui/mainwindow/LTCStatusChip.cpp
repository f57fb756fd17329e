/*
 * Draws a two-line timecode capsule and keeps an arm panel open while the pointer hovers. Signals
 * from the application state, the clock and the trigger all lead to changed(), and texts and
 * colour are read afresh at every size query and paint, so no live value is cached here. A set
 * playback timecode overrides the live readings and keeps the panel shut. Enter and leave events
 * feed the hover hand-off, whose callback hoverChanged() creates or removes the panel.
 */
#include "LTCStatusChip.h"

#include "HoverPanel.h"
#include "LTCChipText.h"
#include "TimecodeArmPanel.h"
#include "ToolbarChipPainter.h"
#include "ToolbarColors.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/environment/Environment.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>

namespace corvallet {

namespace {
constexpr int kLtcChipPadX = 9;
constexpr int kLtcChipPadY = 4;
constexpr int kLtcChipSpacing = 6;
constexpr int kLtcChipDot = 7;
constexpr int kLtcChipLineGap = 1;

QFont ltcChipTimecodeFont()
{
    return Typography::monospacedFont(13, Typography::Weight::Bold);
}

QFont ltcChipCaptionFont()
{
    return Typography::monospacedFont(8, Typography::Weight::Semibold);
}
}  // namespace

// An environment without a clock falls back to the application state's own one. The application
// state itself is dereferenced unchecked, so it has to be set.
LTCStatusChip::LTCStatusChip(const Environment& environment, std::optional<QString> playbackTimecode, QWidget* parent)
    : LTCStatusChip(*environment.appState,
                    environment.timecodeClock ? *environment.timecodeClock : environment.appState->timecodeClock(),
                    environment.timecodeRecordTrigger, std::move(playbackTimecode), parent)
{
}

LTCStatusChip::LTCStatusChip(AppState& appState, TimecodeClock& clock, TimecodeRecordTrigger* trigger,
                             std::optional<QString> playbackTimecode, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_clock(&clock),
      m_trigger(trigger),
      m_playbackTimecode(std::move(playbackTimecode)),
      m_hover(appState.scheduler(), [this] { hoverChanged(); })
{
    // With a fixed policy the layout gives the chip exactly its sizeHint(), so a change of text
    // has to be announced with updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&appState, &AppState::ltcStatusChanged, this, [this] { changed(); });
    connect(&appState, &AppState::detectedFpsChanged, this, [this] { changed(); });
    connect(&appState, &AppState::ltcSpeedChanged, this, [this] { changed(); });
    connect(&appState, &AppState::timecodeSourceChanged, this, [this] { changed(); });
    connect(&clock, &TimecodeClock::currentLTCChanged, this, [this] { changed(); });
    if (trigger)
        connect(trigger, &TimecodeRecordTrigger::enabledChanged, this, [this] { changed(); });
}

LTCStatusChip::~LTCStatusChip()
{
    // The panel's callback captures this chip, so the panel goes before the members it uses. If it
    // is already gone, the QPointer is null and the delete does nothing.
    delete m_panel;
}

void LTCStatusChip::setPlaybackTimecode(std::optional<QString> timecode)
{
    if (timecode == m_playbackTimecode)
        return;
    m_playbackTimecode = std::move(timecode);
    // From here on leaveEvent() no longer reports to m_hover, so a hover still open has to be
    // ended now.
    if (m_playbackTimecode)
        m_hover.dismissed();
    changed();
}

QString LTCStatusChip::timecodeText() const
{
    if (m_playbackTimecode)
        return *m_playbackTimecode;
    // The QPointer turns null when the clock is destroyed before the chip; dashes then stand in
    // for the timecode.
    return m_clock ? m_clock->currentLTC() : QStringLiteral("--:--:--:--");
}

QString LTCStatusChip::captionText() const
{
    if (m_playbackTimecode)
        return LTCChipText::recordedCaption();
    return LTCChipText::caption(m_appState.ltcStatus(), m_trigger && m_trigger->enabled(),
                                {m_appState.timecodeSource(), m_appState.detectedFps(), m_appState.ltcSpeed()});
}

QColor LTCStatusChip::colour() const
{
    if (m_playbackTimecode)
        return Palette::accent();
    return ToolbarColors::ltcStatusColor(m_appState.ltcStatus());
}

QSize LTCStatusChip::sizeHint() const
{
    const QFontMetrics timecode(ltcChipTimecodeFont());
    const QFontMetrics caption(ltcChipCaptionFont());
    const int text = std::max(timecode.horizontalAdvance(timecodeText()), caption.horizontalAdvance(captionText()));
    // The fixed part of the width is 18 + 7 + 6 + 1 = 32, so a widest line of 100 gives 132. The
    // height is 8 + 1 = 9 plus the heights of the two fonts.
    return {kLtcChipPadX * 2 + kLtcChipDot + kLtcChipSpacing + text + 1,
            kLtcChipPadY * 2 + timecode.height() + kLtcChipLineGap + caption.height()};
}

void LTCStatusChip::changed()
{
    // A longer caption changes the size hint, while a new colour changes only the pixels, hence
    // both calls.
    updateGeometry();
    update();
}

void LTCStatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = colour();
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(tint, 0.12),
                                Palette::withOpacity(tint, 0.25), 0.5);
    const QPointF centre(kLtcChipPadX + kLtcChipDot / 2.0, height() / 2.0);
    if (m_playbackTimecode) {
        SymbolIcon::paint(painter, QRectF(kLtcChipPadX, centre.y() - kLtcChipDot / 2.0, kLtcChipDot, kLtcChipDot),
                          QStringLiteral("play.fill"), tint);
    } else {
        // The glowing dot.
        QRadialGradient glow(centre, kLtcChipDot / 2.0 + 4);
        // The glow has a radius of 3.5 + 4 = 7.5 around x = 12.5 and fades to nothing at its rim,
        // so it starts at x = 5, inside the capsule.
        glow.setColorAt(0, Palette::withOpacity(tint, 0.9));
        glow.setColorAt(1, Palette::withOpacity(tint, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, kLtcChipDot / 2.0 + 4, kLtcChipDot / 2.0 + 4);
        painter.setBrush(tint);
        painter.drawEllipse(centre, kLtcChipDot / 2.0, kLtcChipDot / 2.0);
    }
    const QFontMetrics timecode(ltcChipTimecodeFont());
    const QFontMetrics caption(ltcChipCaptionFont());
    const qreal x = kLtcChipPadX + kLtcChipDot + kLtcChipSpacing;
    // Centres the two lines as one block; at the height from sizeHint() this comes to
    // kLtcChipPadY, 4.
    const qreal top = (height() - timecode.height() - kLtcChipLineGap - caption.height()) / 2.0;
    painter.setFont(ltcChipTimecodeFont());
    painter.setPen(tint);
    painter.drawText(QRectF(x, top, width() - x, timecode.height()), Qt::AlignLeft | Qt::AlignVCenter, timecodeText());
    painter.setFont(ltcChipCaptionFont());
    painter.setPen(Palette::withOpacity(tint, 0.8));
    painter.drawText(QRectF(x, top + timecode.height() + kLtcChipLineGap, width() - x, caption.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, captionText());
}

void LTCStatusChip::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_playbackTimecode && m_trigger)
        m_hover.anchorHoverChanged(true, 0);
}

void LTCStatusChip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!m_playbackTimecode && m_trigger)
        m_hover.anchorHoverChanged(false, 0);
}

void LTCStatusChip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_hover.dismissed();
}

// Brings the panel in line with the hover state and can be called repeatedly: an open panel is
// kept, and closing without one does nothing.
void LTCStatusChip::hoverChanged()
{
    const bool open = m_hover.shown().has_value() && m_trigger && !m_playbackTimecode && isVisible();
    if (!open) {
        if (m_panel) {
            m_panel->hide();
            // Deferred deletion keeps the panel alive when the close begins in its own hover
            // callback. The pointer is cleared at once, or a reopening before the deletion would
            // take the hidden panel for an open one.
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        return;
    }
    if (m_panel)
        return;
    m_panel = new HoverPanel(this, new TimecodeArmPanel(*m_trigger),
                             [this](bool inside) { m_hover.panelHoverChanged(inside); });
    m_panel->openAt();
}

HoverPanel* LTCStatusChip::armPanel() const
{
    return m_panel;
}

}  // namespace corvallet

/*
 * Keeps a snapshot of what to show in m_shown and paints from that alone. The ticker, the clock
 * and the state all lead to refresh, which asks the model for a new snapshot, shows or hides the
 * bar and requests a repaint. Painting runs from left to right, except that the time left is
 * pinned to the right edge and measured before the name is cut to fit.
 */
#include "ui/live/NextCueBar.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

using namespace std::chrono_literals;

namespace {

// The style hint lets Qt fall back to another fixed-width font when no family called monospace is
// installed.
QFont nextCueBarFont(int size, QFont::Weight weight, bool mono)
{
    QFont font;
    if (mono) {
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
    }
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

}  // namespace

NextCueBar::NextCueBar(AppState& state, TimecodeClock& clock, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_state(&state), m_clock(&clock)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The ticker is not stopped when refresh hides the bar, so a later tick can bring it back.
    // Ticks also pick up changed cuepoints, for which no signal is connected.
    m_ticker = new Ticker(250ms, [this](std::chrono::nanoseconds) { refresh(); }, scheduler, this);
    m_ticker->start();
    connect(&clock, &TimecodeClock::currentLTCChanged, this, &NextCueBar::refresh);
    connect(&state, &AppState::ltcStatusChanged, this, &NextCueBar::refresh);
    refresh();
}

void NextCueBar::setCuepointSource(std::function<QList<NextCueBarModel::Cuepoint>()> source)
{
    m_source = std::move(source);
    refresh();
}

void NextCueBar::refresh()
{
    // Both are guarded pointers; once either object is destroyed, the bar keeps its last snapshot.
    if (!m_state || !m_clock)
        return;
    const QList<NextCueBarModel::Cuepoint> cuepoints = m_source ? m_source() : QList<NextCueBarModel::Cuepoint>{};
    m_shown = NextCueBarModel::shown(m_state->ltcStatus(), m_clock->currentLTC(), cuepoints);
    setVisible(m_shown.has_value());
    update();
}

QSize NextCueBar::sizeHint() const
{
    // The vertical size policy is Fixed, so this sets the bar's height: one line of the time font
    // plus 12.
    return QSize(400, int(QFontMetricsF(nextCueBarFont(14, QFont::Bold, true)).height()) + 12);
}

void NextCueBar::paintEvent(QPaintEvent*)
{
    if (!m_shown)
        return;
    const NextCueBarModel::Shown& s = *m_shown;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Palette::withOpacity(s.color, s.backgroundOpacity));
    const qreal cy = height() / 2.0;
    // x is the left edge of the next item. The icon covers 14 to 26, and a gap of 10 puts the
    // badge at 36.
    qreal x = 14;

    SymbolIcon::paint(painter, QRectF(x, cy - 6, 12, 12), QStringLiteral("megaphone.fill"), s.color);
    x += 12 + 10;

    QFont badgeFont = nextCueBarFont(11, QFont::Black, false);
    // Set before badgeMetrics is made, so that the measured width includes the spacing.
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFontMetricsF badgeMetrics(badgeFont);
    // The text is centred, so the added 16 and 4 become 8 at each side and 2 above and below.
    const QRectF badge(x, cy - (badgeMetrics.height() + 4) / 2, badgeMetrics.horizontalAdvance(s.phaseText) + 16,
                       badgeMetrics.height() + 4);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.fillPath(capsule, s.go ? s.color : Palette::withOpacity(s.color, 0.18));
    painter.setFont(badgeFont);
    painter.setPen(s.go ? QColor(Qt::black) : s.color);
    painter.drawText(badge, Qt::AlignCenter, s.phaseText);
    x = badge.right() + 10;

    const QFont timeFont = nextCueBarFont(14, QFont::Bold, true);
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(s.timeLeft);
    // In a bar 600 wide, a time 60 wide starts at 526. The name's room ends far enough before that
    // to fit the cue's own time and two gaps of 10.
    const qreal timeLeftX = width() - 14 - timeWidth;

    const QFont atFont = nextCueBarFont(10, QFont::Normal, true);
    const qreal atWidth = QFontMetricsF(atFont).horizontalAdvance(s.atText);
    const QFont nameFont = nextCueBarFont(12, QFont::DemiBold, false);
    const QFontMetricsF nameMetrics(nameFont);
    // The cuepoint's text comes from the cloud: drawn as plain text, cut to its room.
    const QString name = nameMetrics.elidedText(s.name, Qt::ElideRight, std::max<qreal>(20, timeLeftX - 10 - atWidth - 10 - x));
    painter.setFont(nameFont);
    painter.setPen(Palette::primary());
    painter.drawText(QRectF(x, 0, nameMetrics.horizontalAdvance(name) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    // Moves on by the width of the cut name, not by the room it was given, so the cue's time
    // follows a short name directly.
    x += nameMetrics.horizontalAdvance(name) + 10;

    painter.setFont(atFont);
    painter.setPen(Palette::secondary());
    painter.drawText(QRectF(x, 0, atWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, s.atText);

    painter.setFont(timeFont);
    painter.setPen(s.color);
    painter.drawText(QRectF(timeLeftX, 0, timeWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, s.timeLeft);
}

}  // namespace corvallet

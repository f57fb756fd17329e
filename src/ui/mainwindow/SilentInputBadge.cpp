/*
 * Polls the audio set-up through a ticker and paints the length of the silence in a centred
 * capsule. check stores the result in m_seconds, the value that the text, the size hint, the
 * capsule and the painting all work from; while it is empty nothing is drawn.
 */
#include "SilentInputBadge.h"

#include "ToolbarChipPainter.h"
#include "ToolbarSilenceCheck.h"
#include "audio/AudioSetupManager.h"
#include "foundation/TextFormat.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvallet {

namespace {
constexpr int kPadX = 4;
constexpr int kPadY = 2;
}  // namespace

QFont SilentInputBadge::textFont()
{
    return Typography::monospacedDigitFont(8, Typography::Weight::Heavy);
}

SilentInputBadge::SilentInputBadge(AudioSetupManager& audioSetup, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_audioSetup(&audioSetup),
      m_ticker(new Ticker(std::chrono::seconds(1), [this](std::chrono::nanoseconds) { check(); }, &scheduler, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ticker->attach(this);
    m_ticker->start();
    // Takes a first reading now, without waiting for the ticker.
    check();
}

QString SilentInputBadge::text() const
{
    return m_seconds ? QStringLiteral("SILENT ") + formatClockDuration(*m_seconds) : QString();
}

void SilentInputBadge::check()
{
    // Stays empty when the manager is gone or the alert is off, which clears a badge shown before.
    std::optional<double> seconds;
    if (m_audioSetup && m_audioSetup->silentAlertEnabled()) {
        seconds = ToolbarSilenceCheck::nextValue(
            true, m_audioSetup->secondsSinceAudibleSignal(m_audioSetup->monotonicNow()),
            m_audioSetup->silentAlertSeconds());
    }
    const bool wasShown = m_seconds.has_value();
    // Measured before m_seconds changes, since sizeHint reads it through text.
    const QSize before = sizeHint();
    m_seconds = seconds;
    if (sizeHint() != before)
        updateGeometry();
    // wasShown brings one last repaint when the silence ends, which wipes the old capsule.
    if (wasShown || m_seconds)
        update();
}

QSize SilentInputBadge::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // The sample text sets a least width, so the badge holds its size as the seconds run; a wider
    // time makes it grow.
    const int advance = std::max(metrics.horizontalAdvance(QStringLiteral("SILENT 00:00")),
                                 metrics.horizontalAdvance(text()));
    return {advance + 2 * kPadX, metrics.height() + 2 * kPadY};
}

QRectF SilentInputBadge::capsuleRect() const
{
    const QFontMetrics metrics(textFont());
    // The capsule hugs its text: 52 wide in a widget of 80 gives 52 + 8 = 60, placed at (80 - 60)
    // / 2 = 10.
    const int width = std::min(this->width(), metrics.horizontalAdvance(text()) + 2 * kPadX);
    return {(this->width() - width) / 2.0, 0, qreal(width), qreal(height())};
}

QRect SilentInputBadge::textRect() const
{
    return capsuleRect().adjusted(kPadX, kPadY, -kPadX, -kPadY).toRect();
}

void SilentInputBadge::paintEvent(QPaintEvent*)
{
    if (!m_seconds)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge = capsuleRect();
    ToolbarChipPainter::capsule(painter, badge, Palette::withOpacity(Palette::red(), 0.9));
    painter.setFont(textFont());
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text());
}

}  // namespace corvallet

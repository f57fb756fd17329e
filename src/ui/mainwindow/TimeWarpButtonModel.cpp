/*
 * Derives the button's look, texts and click action from one fixed set of inputs, without touching
 * the application. Availability is decided first, and the look, style, badge and click all depend
 * on it.
 */
#include "TimeWarpButtonModel.h"

namespace corvallet {

bool TimeWarpButtonModel::isAvailable() const
{
    // A scrub under way keeps the button offered even when time-shift is no longer armed, so there
    // is still a way back to live.
    return m_in.isRecording && (m_in.timeWarpArmed || m_in.scrubbing) && !m_in.offForThisTake;
}

TimeWarpButtonModel::Look TimeWarpButtonModel::look() const
{
    if (!isAvailable())
        return Look::hidden;
    return m_in.scrubbing ? Look::scrubbing : Look::ready;
}

QString TimeWarpButtonModel::title() const
{
    return m_in.scrubbing ? QStringLiteral("TIMEWARP \u25CF") : QStringLiteral("TIMEWARP");
}

QString TimeWarpButtonModel::toolTip() const
{
    return m_in.scrubbing ? QStringLiteral("TimeWarp, click to return to live (Esc)")
                          : QStringLiteral("TimeWarp, scrub back without stopping the recording (D)");
}

TimeWarpButtonModel::Style TimeWarpButtonModel::style() const
{
    switch (look()) {
    case Look::hidden:
        // Keeps the ready colours at zero width and without glow, so a button that is closing does
        // not change colour.
        return {0, QColor::fromRgbF(0.97f, 0.30f, 0.34f), QColor::fromRgbF(0.80f, 0.13f, 0.20f),
                QColor::fromRgbF(1, 1, 1, 0.22f), 0.5, 0.0, 5};
    case Look::ready:
        return {112, QColor::fromRgbF(0.97f, 0.30f, 0.34f), QColor::fromRgbF(0.80f, 0.13f, 0.20f),
                QColor::fromRgbF(1, 1, 1, 0.22f), 0.5, 0.45, 5};
    case Look::scrubbing:
        break;
    }
    return {124, QColor::fromRgbF(1.00f, 0.36f, 0.40f), QColor::fromRgbF(0.88f, 0.16f, 0.22f),
            QColor::fromRgbF(1, 1, 1, 0.85f), 1.5, 0.7, 8};
}

TimeWarpButtonModel::Click TimeWarpButtonModel::click(AppMode mode) const
{
    Click click;
    if (!isAvailable())
        return click;
    // Notes are cleared only when going back, not when returning to live.
    click.clearsNotes = !m_in.scrubbing;
    if (m_in.scrubbing)
        click.step = Click::Step::endScrub;
    else if (mode != AppMode::live)
        click.step = Click::Step::requestEntryInLive;
    else
        click.step = Click::Step::beginScrub;
    return click;
}

}  // namespace corvallet
